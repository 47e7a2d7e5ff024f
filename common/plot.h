// A drawing's plot on a pen plotter's page: the plotting window and the pen
// map set by the options /s /x /y /w /h /p, the part of the drawing that is
// plotted, and the fit of that part into the window at the largest scale
// that keeps its proportions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drawing.h"
#include "extended.h"
#include "frame.h"
#include "input.h"

namespace zwm {

// Lengths are in plotter units of 0.025 mm.
struct PlotSettings {
    int16_t centre_x = 5450;
    int16_t centre_y = 3825;
    int16_t half_width = 5000;
    int16_t half_height = 3600;
    bool fit_square = false;  // plot the square (-1,-1)..(1,1), not the drawing's range
    int16_t pens[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7};  // pen of colour 1..15
};

// The option letters of the settings, for the option parser.
constexpr const char* plot_option_letters = "x:y:w:h:sp:";

// What the end of a run reports, for every program that reads a drawing for
// a plot: a read error, and a write error (the end of the input is no
// failure, as the records end at the first that cannot be read whole).
constexpr EndMessages plot_end_messages = {"Error on input", nullptr, "Error on output"};

// Sets one option letter of the command line, as penplot takes them: each
// number converted as atoi does, the pen map from the leading digits.
void set_plot_option(PlotSettings& settings, int letter, const char* value);
// The same as our programs take them, each value read whole: the centre
// within 16 bits, a width or height from 0 to 65535, a pen map of 1 to 15
// digits and nothing else. False for a bad value.
bool take_plot_option(PlotSettings& settings, int letter, const char* value);

// The part of the drawing that is plotted: the range of its first line, or
// with /s the whole square (the first line is then left to be read as a
// comment or data, and `first` stays empty). `first` gets the line as far
// as it was searched. Fails as read_drawing_range does, `read_error` too.
Status read_plot_range(Input& in, const PlotSettings& settings, DrawingRange& range,
                       std::string& first, const char* read_error = nullptr);
inline Status read_plot_range(Input& in, const PlotSettings& settings, DrawingRange& range)
{
    std::string first;
    return read_plot_range(in, settings, range, first);
}

// The window on the page, as the scaling points P1 and P2 of HP-GL's IP.
struct PlotWindow {
    int16_t x1, y1, x2, y2;
};

// The largest window of the range's proportions within the settings' width
// and height around their centre.
PlotWindow fit_window(const PlotSettings& settings, const DrawingRange& range);

// The same fit for any window, in whole plotter units: the half-sizes of
// the largest window of a drawing dx wide and dy high within the half-sizes
// given. The side on which the drawing is relatively wider keeps its
// half-size; the other's becomes the quotient that keeps the proportions,
// in extended precision and truncated toward zero, held within -most-1 to
// most. A drawing of no size on either axis gives a window of none.
struct WindowHalves {
    long width, height;
};
WindowHalves fit_halves(long half_width, long half_height, ext dx, ext dy, long most);

// Plotter user units are hundredths of a drawing unit.
constexpr double user_units = 100.0;

// The pen that draws a colour; colours beyond 1..15 wrap round onto the
// fifteen slots of the pen map.
int pen_of(const PlotSettings& settings, int colour);

}  // namespace zwm
