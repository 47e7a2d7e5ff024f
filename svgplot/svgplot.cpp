// svgplot: draws what penplot would plot as an SVG picture. It takes
// penplot's options and reads the drawing the same way (the first line's
// ranges, the comment lines, the records up to the first that cannot be
// read whole, each from the drawing module); the page spans
// the plotter units from (0, 0) to twice the window's centre, grown where
// that does not hold the whole window, with the drawing fitted into the
// window as penplot fits it and y pointing up. Each draw record is a line
// in its pen's colour from the point before it; the draws of one pen in a
// row form one path, a move starting a subpath. Every number written is
// finite and within what a renderer holds: a range or a record that would
// put another number there ends the run.
#include "svgplot.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "drawing.h"
#include "lines.h"
#include "plot.h"
#include "svgplot_usage.h"  // the bytes of usage.txt

namespace zwm {

namespace {

constexpr OptionName svgplot_options[] = {
    {'s', "square", nullptr}, {'x', "centre-x", "centre x"}, {'y', "centre-y", "centre y"},
    {'w', "width", "width"},  {'h', "height", "height"},     {'p', "pens", "pen map"},
};
constexpr Manners svgplot_manners = {svgplot_options, std::size(svgplot_options), "drawing"};

const Program svgplot_program = {
    .name = "svgplot",
    .usage = svgplot_usage,
    .end = plot_end_messages,
    .manners = &svgplot_manners,
};

// The colours of pens 1 to 9, black first; pen 0 draws nothing.
constexpr std::string_view pen_colours[] = {"",        "#000000", "#d7191c", "#1a9641", "#2b83ba",
                                            "#c51b7d", "#00a0b0", "#f07d00", "#8c510a", "#7f7f7f"};

// A plotter unit is 0.025 mm; lines are 0.35 mm wide.
constexpr double millimetres_per_unit = 0.025;
constexpr double line_width = 0.35 / millimetres_per_unit;

// The farthest a point may lie from the document's origin, in plotter
// units (25 km): renderers hold coordinates in single precision, which far
// beyond any page places them coarsely or not at all.
constexpr double farthest_point = 1e9;

// Where a drawing's points land on the page, in plotter units with y
// pointing down, as penplot's IP and SC place them on the plotter.
struct Page {
    double left, top, width, height;  // the viewBox
    double flip;                      // page y = flip - plotter y
    double x0, x_scale, y0, y_scale;  // plotter x = x0 + x_scale * x, and so for y

    double x(double drawing_x) const { return x0 + x_scale * drawing_x; }
    double y(double drawing_y) const { return flip - (y0 + y_scale * drawing_y); }
};

// A point a renderer can place.
bool on_page(double x, double y)
{
    return std::fabs(x) <= farthest_point && std::fabs(y) <= farthest_point;
}

// One axis: the drawing's range from `low` to `high` onto the plotter units
// from `from` to `to` (the scale of user units cancels out); an empty range
// onto the middle.
void map_axis(double low, double high, int from, int to, double& offset, double& scale)
{
    if (high == low) {
        offset = (from + to) / 2.0;
        scale = 0;
        return;
    }
    scale = (to - from) / (high - low);
    offset = from - scale * low;
}

// One axis of the page, in plotter units: from 0 to twice the centre,
// grown to hold the window the options set and the window the drawing is
// fitted into (their sizes may be negative); with no extent, one line
// width around its point, so that a dot there shows whole.
void page_axis(int centre, int half_size, int fit1, int fit2, double& low, double& high)
{
    const auto ends = {0, 2 * centre, centre - half_size, centre + half_size, fit1, fit2};
    low = std::min(ends);
    high = std::max(ends);
    if (low == high) {
        low -= line_width / 2;
        high += line_width / 2;
    }
}

Page page_of(const PlotSettings& settings, const DrawingRange& range)
{
    const PlotWindow w = fit_window(settings, range);
    Page page{};
    double left, right, bottom, top;
    page_axis(settings.centre_x, settings.half_width, w.x1, w.x2, left, right);
    page_axis(settings.centre_y, settings.half_height, w.y1, w.y2, bottom, top);
    page.flip = 2.0 * settings.centre_y;
    page.left = left;
    page.top = page.flip - top;
    page.width = right - left;
    page.height = top - bottom;
    map_axis(range.x_min, range.x_max, w.x1, w.x2, page.x0, page.x_scale);
    map_axis(range.y_min, range.y_max, w.y1, w.y2, page.y0, page.y_scale);
    return page;
}

// Text as XML character data, well-formed whatever its bytes: the markup
// characters escaped, the line end dropped, control characters and bytes
// that are no UTF-8 (or no XML character) replaced by U+FFFD.
void put_xml_text(Output& out, std::string_view text)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '&' || c == '<' || c == '>') {
            put(out, c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;");
            ++i;
        } else if (c == '\n' || c == '\r') {
            ++i;
        } else if (c < 0x80) {
            if (c < 0x20 && c != '\t')
                put(out, replacement);
            else
                put(out, static_cast<char>(c));
            ++i;
        } else {
            // A sequence of 2 to 4 bytes for a code point beyond U+007F, not
            // overlong, no surrogate, at most U+10FFFF, neither U+FFFE nor U+FFFF.
            const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            uint32_t code = n == 4 ? c & 0x07u : n == 3 ? c & 0x0Fu : c & 0x1Fu;
            size_t k = 1;
            for (; n != 0 && k < n && i + k < text.size(); ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                if ((b & 0xC0) != 0x80)
                    break;
                code = code << 6 | (b & 0x3Fu);
            }
            const uint32_t least = n == 4 ? 0x10000 : n == 3 ? 0x800 : 0x80;
            const bool valid = n != 0 && k == n && code >= least && code <= 0x10FFFF &&
                               (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
            if (valid) {
                put(out, text.substr(i, n));
                i += n;
            } else {
                put(out, replacement);
                ++i;
            }
        }
    }
}

void put_point(Output& out, double x, double y)
{
    put_g(out, x);
    put(out, ' ');
    put_g(out, y);
}

// The text of a point, "%g %g", kept so that a point that ends one line
// and starts the next path is formatted once.
struct PointText {
    char bytes[2 * longest_g + 1];
    size_t length = 0;  // 0: not formatted

    std::string_view of(double x, double y)
    {
        if (length == 0) {
            length = format_g(bytes, x);
            bytes[length++] = ' ';
            length += format_g(bytes + length, y);
        }
        return {bytes, length};
    }
};

// Closes the open path, if any, and the document, so that it is whole
// whatever the end of the run reports.
void finish_document(Output& out, bool path_open)
{
    if (path_open)
        put(out, "\"/>\n");
    put(out, "</g>\n</svg>\n");
}

// Reads a drawing from the run's input and writes it as an SVG document.
Status draw(Run& run, const PlotSettings& settings)
{
    Input& in = run.in;
    Output& out = run.out;

    DrawingRange range;
    std::string first_line;
    if (Status status =
            read_plot_range(in, settings, range, first_line, run.program->end.input_error))
        return status;
    // A range without a value or beyond every number places no point.
    if (!std::isfinite(range.x_min) || !std::isfinite(range.x_max))
        return fail_at_line(1, "Bad or invalid x_range");
    if (!std::isfinite(range.y_min) || !std::isfinite(range.y_max))
        return fail_at_line(1, "Bad or invalid y_range");
    const Page page = page_of(settings, range);

    // The title is the drawing's first comment line: its first line, or
    // with /s the first line the comment lines begin with.
    const bool first_is_comment = !first_line.empty() && first_line[0] == '#';
    std::string_view title = first_is_comment ? std::string_view(first_line).substr(1) : "";
    std::string comment;
    bool titled = first_is_comment;
    auto take_comment = [&] {
        if (titled) {
            copy_line(in, nullptr);
            return;
        }
        read_line(in, comment, 64 * 1024);
        title = comment;
        titled = true;
    };
    if (!read_comment_lines(in, take_comment))
        return fail_system("Bad input");
    // The document starts here: what could fail before it has failed.
    if (Status status = open_output(run))
        return status;

    put(out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "version=\"1.1\" width=\"");
    put_g(out, page.width * millimetres_per_unit);
    put(out, "mm\" height=\"");
    put_g(out, page.height * millimetres_per_unit);
    put(out, "mm\" viewBox=\"");
    put_point(out, page.left, page.top);
    put(out, ' ');
    put_point(out, page.width, page.height);
    put(out, "\">\n<title>");
    put_xml_text(out, title);
    put(out, "</title>\n<g fill=\"none\" stroke-width=\"");
    put_g(out, line_width);
    put(out, "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");

    // The pen in hand (0: none, no path open), the point before the next
    // record, whether that point can be placed on the page (the drawing's
    // origin may not be; every record's point is checked as it is read),
    // and whether the open path ends there. A record whose line cannot be
    // placed ends the picture before it, the document closed whole.
    int pen = 0;
    double x = page.x(0), y = page.y(0);
    PointText here;  // the text of (x, y)
    bool placed = on_page(x, y);
    bool path_ends_here = false;
    CoordinateRecord r;
    for (long long record = 1; read_coordinate_record(in, r); ++record) {
        const double to_x = page.x(r.x), to_y = page.y(r.y);
        const int wanted = r.colour == 0 ? 0 : pen_of(settings, r.colour);
        if (!on_page(to_x, to_y) || (wanted != 0 && !placed)) {
            finish_document(out, pen != 0);
            return fail("Record %lld cannot be placed on the page", record);
        }
        placed = true;
        if (wanted != 0) {
            if (wanted != pen) {
                if (pen != 0)
                    put(out, "\"/>\n");
                put(out, "<path stroke=\"");
                put(out, pen_colours[wanted]);
                put(out, "\" d=\"M ");
                put(out, here.of(x, y));
                pen = wanted;
            } else if (!path_ends_here) {
                put(out, " M ");
                put(out, here.of(x, y));
            }
            here.length = 0;
            put_line(out, " L ", here.of(to_x, to_y));
        } else {
            here.length = 0;
        }
        path_ends_here = wanted != 0;
        x = to_x;
        y = to_y;
    }
    finish_document(out, pen != 0);
    return end_run(run);
}

}  // namespace

int svgplot_main(int argc, char** argv, const Streams& streams)
{
    return run_program(svgplot_program, argc, argv, streams, take_plot_option, draw);
}

}  // namespace zwm
