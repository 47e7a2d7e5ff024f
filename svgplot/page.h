// svgplot's page: where a drawing's points land in the document. By
// default the page is penplot's, twice its window's centre; on a sheet of
// paper (--paper) the drawing is fitted within the margins as penplot fits
// it into its window, or laid at a true scale, and centred.
#pragma once

#include <string>
#include <string_view>

#include "drawing.h"
#include "frame.h"
#include "plot.h"

namespace zwm::svgplot {

// Lengths are in plotter units of 0.025 mm, as on the pen plotter.
constexpr double units_per_mm = 40;
constexpr double millimetres_per_unit = 0.025;

// A unit that a length is given in, and a sheet's size written in.
struct Unit {
    std::string_view name;  // "mm", "cm" or "in"
    double units;           // plotter units in one
};

// A sheet of paper, its sides as they are named, either way round.
struct Paper {
    std::string name;  // as given, for messages
    double width = 0, height = 0;
    Unit unit;  // of the sides
};

// A sheet by its name, "a0" to "a6", "b4", "b5", "letter", "legal" or
// "tabloid" in any case, or by its size, "WxH" with a unit after it
// ("300x200mm", "8.5x11in"; millimetres without one). False for anything
// else, and for a side that is not positive or longer than 100 m.
bool parse_paper(const char* text, Paper& paper);

// A length: a number, with mm, cm or in after it or millimetres without;
// in plotter units. False for anything else and for a negative length.
bool parse_length(const char* text, double& units);

enum class Orientation { by_drawing, portrait, landscape };

// How the drawing lies on the sheet.
struct Layout {
    Paper paper;
    Orientation orientation = Orientation::by_drawing;
    double margin = 10 * units_per_mm;  // on every side
    double scale = 0;  // plotter units on paper for one model unit; 0: the largest that fits
};

// True when the margins leave some of the sheet to draw on.
bool leaves_room(const Layout& layout);

// Where a drawing's points land on the page, in plotter units with y
// pointing down, as penplot's IP and SC place them on the plotter.
struct Page {
    double left, top, width, height;  // the viewBox
    double flip;                      // page y = flip - plotter y
    double x0, x_scale, y0, y_scale;  // plotter x = x0 + x_scale * x, and so for y
    double size_width, size_height;   // the document's size, in `unit`
    std::string_view unit;

    double x(double drawing_x) const { return x0 + x_scale * drawing_x; }
    double y(double drawing_y) const { return flip - (y0 + y_scale * drawing_y); }
};

// penplot's page: the plotter units from (0, 0) to twice the window's
// centre, grown to hold the whole window, with the drawing's range fitted
// into the window as penplot fits it. With no extent on an axis it spans
// `line_width` there, so that a dot shows whole.
Page plotter_page(const PlotSettings& settings, const DrawingRange& range, double line_width);

// The page of a sheet: the range (the drawing's, or with /s the square)
// within the margins, centred, fitted as penplot fits its window (the
// sheet less its margins taken to whole plotter units), or at the
// layout's scale, `drawing_scale` model units to a drawing unit. In the
// orientation asked for, or else in the one where the drawing is larger
// (at a scale, the one that holds it). Fails when the drawing does not fit
// at the scale.
Status paper_page(const Layout& layout, const DrawingRange& range, double drawing_scale,
                  Page& page);

}  // namespace zwm::svgplot
