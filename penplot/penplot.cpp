// penplot: turns a 2-D drawing into HP-GL for a pen plotter. The drawing's
// range is fitted into the plotting window at the largest scale that keeps
// its proportions; each record becomes one pen-up move or pen-down stroke,
// with a pen selection whenever a stroke needs another pen.
#include "penplot.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "drawing.h"
#include "extended.h"
#include "lines.h"
#include "numbers.h"

namespace zwm {

const Program penplot_program = {
    .name = "penplot",
    .shape = Shape::options_then_files,
    .option_letters = "x:y:w:h:sp:",
    .usage =
        "usage: penplot [/s] [/xn] [/yn] [/wn] [/hn] [/pn] [input_file [output_file]]\n"
        "\tIf file names are omitted, the standard i/o streams are used.\n"
        "\tOptions (with defaults, numbers in plotter units):\n"
        "\t\t/s       -  Fit full (-1,-1) to (1,1) square\n"
        "\t\t            (default is maximum magnification)\n"
        "\t\t/x5450   -  Center x coordinate\n"
        "\t\t/y3825   -  Center y coordinate\n"
        "\t\t/w10000  -  Maximum width\n"
        "\t\t/h7200   -  Maximum height\n"
        "\t\t/p123456781234567  -  Mapping colours to pens\n",
    .input_mode = "rt",
    .end = {.input_error = "Error on input",
            .input_at_end = nullptr,
            .output_error = "Error on output"},
};

namespace {

// Plotter user units are hundredths of a drawing unit.
constexpr double user_units = 100.0;

// A half-size of the window, truncated toward zero straight from extended
// precision; a quotient with no value gives 0, one beyond 16 bits is held
// at the end of the range.
int16_t truncate_half(ext q)
{
    if (std::isnan(q))
        return 0;
    if (q >= 32768)
        return INT16_MAX;
    if (q <= -32769)
        return INT16_MIN;
    return static_cast<int16_t>(static_cast<long long>(q));
}

// Reads the two numbers of "key=[a:b]" where the key first occurs in the line.
bool read_range(const std::string& line, const char* key, double& low, double& high)
{
    size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    std::string format = std::string(key) + "=[%lf:%lf]";
    return std::sscanf(line.c_str() + at, format.c_str(), &low, &high) == 2;
}

// Colours beyond 1..15 wrap round onto the fifteen pen slots.
int pen_slot(int colour)
{
    int r = (colour - 1) % 15;
    return (r < 0 ? r + 15 : r) + 1;
}

}  // namespace

void set_plot_option(PlotSettings& s, int letter, const char* value)
{
    switch (letter) {
    case 'x': s.centre_x = parse_int(value); break;
    case 'y': s.centre_y = parse_int(value); break;
    case 'w': s.half_width = static_cast<int16_t>(parse_int(value) / 2); break;
    case 'h': s.half_height = static_cast<int16_t>(parse_int(value) / 2); break;
    case 's': s.fit_square = true; break;
    case 'p':
        // One digit a slot from colour 1 on; digits past the fifteenth are ignored.
        for (int slot = 1; std::isdigit(static_cast<unsigned char>(*value)); ++value, ++slot)
            if (slot <= 15)
                s.pens[slot] = static_cast<int16_t>(*value - '0');
        break;
    }
}

int plot(Run& run, const PlotSettings& settings)
{
    std::FILE* in = run.in;
    std::FILE* out = run.out;

    double x_min = -1, x_max = 1, y_min = -1, y_max = 1;
    if (!settings.fit_square) {
        std::string first;
        read_line(in, first);
        if (!read_range(first, "x_range", x_min, x_max))
            return fail("Bad or invalid x_range");
        if (!read_range(first, "y_range", y_min, y_max))
            return fail("Bad or invalid y_range");
    }

    // Keep the half-size on the side where the drawing is relatively wider
    // and shrink the other; the comparison and the quotient are in extended
    // precision, which the cases "the window fit is computed in extended
    // precision" and "the half-width is fitted in extended precision too" pin.
    int16_t hw = settings.half_width, hh = settings.half_height;
    const ext dx = ext(x_max) - x_min, dy = ext(y_max) - y_min;
    if (dx == 0 && dy == 0)
        hw = hh = 0;  // nothing to keep the proportions of: the window is its centre
    else if (hh * dx > hw * dy)
        hh = truncate_half(hw * dy / dx);
    else
        hw = truncate_half(hh * dx / dy);

    std::fprintf(out, "DF;\nIP %d,%d,%d,%d;\n", clamp_int16(settings.centre_x - hw),
                 clamp_int16(settings.centre_y - hh), clamp_int16(settings.centre_x + hw),
                 clamp_int16(settings.centre_y + hh));
    std::fprintf(out, "SC %.4f,%.4f,%.4f,%.4f;\n", user_units * x_min, user_units * x_max,
                 user_units * y_min, user_units * y_max);

    if (!read_comment_lines(in, [in] { copy_line(in, nullptr); }))
        return fail_system("Bad input");

    int pen = 0;
    CoordinateRecord r;
    while (read_coordinate_record(in, r)) {
        if (r.colour == 0) {
            std::fprintf(out, "PU %.4f,%.4f;\n", user_units * r.x, user_units * r.y);
            continue;
        }
        int wanted = settings.pens[pen_slot(r.colour)];
        if (wanted != pen) {
            std::fprintf(out, "SP %d;\n", wanted);
            pen = wanted;
        }
        std::fprintf(out, "PD %.4f,%.4f;\n", user_units * r.x, user_units * r.y);
    }
    std::fputs("PU;SP;", out);

    if (int status = end_input(run))
        return status;
    return end_output(run);
}

int penplot_main(int argc, char** argv, const Streams& streams)
{
    PlotSettings settings;
    return run_program(
        penplot_program, argc, argv,
        [&](int letter, const char* value) { set_plot_option(settings, letter, value); },
        [&](Run& run) { return plot(run, settings); }, streams);
}

}  // namespace zwm
