// svgplot: draws what penplot would plot as an SVG picture. It takes
// penplot's options and reads the drawing the same way (the first line's
// ranges, the comment lines, the records up to the first that cannot be
// read whole, each from the drawing module). The page (page.h) is
// penplot's, twice its window's centre, or a sheet of paper. Each draw
// record is a line in its pen's colour from the point before it; the
// draws of one pen in a row form one path, a move starting a subpath. By
// default the paths stand in one group, each with its pen's colour; on
// paper, or with the pens' colours or widths asked for, each pen is a
// layer of its own, as the software of plotters that take SVG plots it, a
// layer a pen. Every number written is finite and within what a renderer
// holds: a range or a record that would put another number there ends the
// run.
#include "svgplot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "command_line.h"
#include "drawing.h"
#include "lines.h"
#include "numbers.h"
#include "page.h"
#include "plot.h"
#include "svgplot_usage.h"  // the bytes of usage.txt

namespace zwm {

namespace {

using namespace svgplot;

// The options with a long name alone.
enum : int {
    paper_key = 256,
    landscape_key,
    portrait_key,
    margin_key,
    scale_key,
    colours_key,
    pen_width_key,
    title_key,
    dash_key,
};

constexpr OptionName svgplot_options[] = {
    {'s', "square", nullptr},
    {'x', "centre-x", "centre x"},
    {'y', "centre-y", "centre y"},
    {'w', "width", "width"},
    {'h', "height", "height"},
    {'p', "pens", "pen map"},
    {paper_key, "paper", "paper"},
    {landscape_key, "landscape", nullptr},
    {portrait_key, "portrait", nullptr},
    {margin_key, "margin", "margin"},
    {scale_key, "scale", "scale"},
    {colours_key, "colours", "colours"},
    {pen_width_key, "pen-width", "pen width"},
    {title_key, "title", "title"},
    {dash_key, "dash", "dashed pens"},
};
constexpr Manners svgplot_manners = {svgplot_options, std::size(svgplot_options), "drawing"};

const Program svgplot_program = {
    .name = "svgplot",
    .usage = svgplot_usage,
    .end = plot_end_messages,
    .manners = &svgplot_manners,
};

// The pens a pen map can name: 0, which draws nothing, to 9.
constexpr size_t pen_count = 10;

// The colours of pens 1 to 9, black first.
constexpr std::string_view palette[pen_count] = {"",        "#000000", "#d7191c", "#1a9641",
                                                 "#2b83ba", "#c51b7d", "#00a0b0", "#f07d00",
                                                 "#8c510a", "#7f7f7f"};

// The colours --colours takes by name, beside #rgb and #rrggbb: SVG's own
// names for them.
constexpr std::string_view colour_names[] = {
    "black",  "white",  "grey",    "gray",    "silver", "red",  "maroon", "orange",
    "yellow", "olive",  "lime",    "green",   "teal",   "aqua", "cyan",   "blue",
    "navy",   "purple", "fuchsia", "magenta", "brown",  "pink"};

// penplot's page draws its lines 0.35 mm wide; the pens draw 0.3 mm by
// default, and at most 100 mm.
constexpr double plotter_line_width = 0.35 / millimetres_per_unit;
constexpr double pen_width = 0.3 * units_per_mm;
constexpr double widest_pen = 100 * units_per_mm;

// The farthest a point may lie from the document's origin, in plotter
// units (25 km): renderers hold coordinates in single precision, which far
// beyond any page places them coarsely or not at all.
constexpr double farthest_point = 1e9;

struct Settings {
    PlotSettings plot;
    bool window_given = false;  // /x /y /w /h: penplot's window, which a sheet replaces
    bool on_paper = false;      // --paper
    Layout layout;
    const char* needs_paper = nullptr;  // the first option given that lays out on paper
    bool pens_given = false;            // --colours or --pen-width
    std::array<std::string, pen_count> colours;
    std::array<double, pen_count> widths;
    const char* title = nullptr;           // --title: the drawing's name in the title
    std::array<bool, pen_count> dashed{};  // --dash: the pens whose lines are dashed

    Settings()
    {
        std::copy(std::begin(palette), std::end(palette), colours.begin());
        widths.fill(pen_width);
    }
    // Each pen a layer of its own, and the title naming the view.
    bool layered() const { return on_paper || pens_given; }
};

// A list of at most one item a pen, from pen 1 on, separated by commas:
// `take` gets each item and its pen, and says whether it is good.
template <typename Take>
bool take_pens_list(std::string_view list, Take take)
{
    size_t pen = 1;
    for (size_t at = 0;; ++pen) {
        const size_t comma = std::min(list.find(',', at), list.size());
        if (pen >= pen_count || !take(list.substr(at, comma - at), pen))
            return false;
        if (comma == list.size())
            return true;
        at = comma + 1;
    }
}

// A colour: #rgb, #rrggbb or one of the names, in any case; an empty item
// keeps the palette's colour.
bool take_colours(Settings& s, const char* value)
{
    if (*value == '\0')
        return false;
    std::copy(std::begin(palette), std::end(palette), s.colours.begin());
    return take_pens_list(value, [&](std::string_view item, size_t pen) {
        std::string colour(item);
        std::transform(colour.begin(), colour.end(), colour.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool hex = (colour.size() == 4 || colour.size() == 7) && colour[0] == '#' &&
                         colour.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
        const bool named = std::find(std::begin(colour_names), std::end(colour_names), colour) !=
                           std::end(colour_names);
        if (!colour.empty() && !hex && !named)
            return false;
        if (!colour.empty())
            s.colours[pen] = colour;
        return true;
    });
}

// Widths from pen 1 on; the pens after the list take its last.
bool take_widths(Settings& s, const char* value)
{
    size_t last = 0;
    const bool good = take_pens_list(value, [&](std::string_view item, size_t pen) {
        const std::string text(item);
        last = pen;
        return parse_length(text.c_str(), s.widths[pen]) && s.widths[pen] > 0 &&
               s.widths[pen] <= widest_pen;
    });
    std::fill(s.widths.begin() + static_cast<ptrdiff_t>(last) + 1, s.widths.end(), s.widths[last]);
    return good;
}

// Pens from 1 to 9, separated by commas.
bool take_dashed(Settings& s, const char* value)
{
    s.dashed.fill(false);
    const std::string_view list = value;
    for (size_t at = 0;;) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string item(list.substr(at, comma - at));
        long pen = 0;
        if (!parse_whole_integer(item.c_str(), 1, pen_count - 1, pen))
            return false;
        s.dashed[static_cast<size_t>(pen)] = true;
        if (comma == list.size())
            return true;
        at = comma + 1;
    }
}

bool set_option(Settings& s, int key, const char* value)
{
    auto lays_out = [&](const char* option) {
        if (s.needs_paper == nullptr)
            s.needs_paper = option;
    };
    switch (key) {
    case 'x':
    case 'y':
    case 'w':
    case 'h': s.window_given = true; return take_plot_option(s.plot, key, value);
    case paper_key: s.on_paper = true; return parse_paper(value, s.layout.paper);
    case landscape_key:
    case portrait_key:
        lays_out(key == landscape_key ? "--landscape" : "--portrait");
        s.layout.orientation =
            key == landscape_key ? Orientation::landscape : Orientation::portrait;
        return true;
    case margin_key: lays_out("--margin"); return parse_length(value, s.layout.margin);
    case scale_key:
        lays_out("--scale");
        return parse_length(value, s.layout.scale) && s.layout.scale > 0;
    case colours_key: s.pens_given = true; return take_colours(s, value);
    case pen_width_key: s.pens_given = true; return take_widths(s, value);
    case title_key: s.title = value; return true;
    case dash_key: return take_dashed(s, value);
    default: return take_plot_option(s.plot, key, value);
    }
}

// What the options ask for together, before anything is read.
Status check_options(const Program& program, const Settings& s)
{
    if (s.on_paper && s.window_given)
        return bad_command_line(program,
                                "--paper sets the window: /x, /y, /w and /h do not go with it");
    if (!s.on_paper && s.needs_paper != nullptr)
        return bad_command_line(program, "%s lays the drawing out on paper: give --paper too",
                                s.needs_paper);
    if (s.on_paper && !leaves_room(s.layout))
        return bad_command_line(program, "margins of %g mm leave nothing of %s",
                                s.layout.margin * millimetres_per_unit,
                                s.layout.paper.name.c_str());
    return status_success;
}

// The drawing's header lines: the first two of the comment lines that lead
// it (its first line among them), without their '#'.
struct Header {
    std::string lines[2];
    int count = 0;

    std::string_view field(std::string_view key) const
    {
        for (int k = 0; k < count; ++k)
            if (std::string_view value = header_field(lines[k], key); !value.empty())
                return value;
        return {};
    }
};

// A header field's number; false where the field is missing or no number.
bool header_number(const Header& header, std::string_view key, double& value)
{
    const std::string text(header.field(key));
    return parse_whole_real(text.c_str(), value);
}

// The title of the layered document: the drawing's name (--title, or the
// input file's name without its folders) and the view its header gives,
// as "cube.drw, latitude 30, longitude 45, distance 10.6421", or
// "orthographic" for a distance of 0.
std::string view_title(const Settings& settings, const char* input_name, const Header& header)
{
    std::string title;
    auto add = [&](std::string_view part) {
        if (part.empty())
            return;
        if (!title.empty())
            title += ", ";
        title += part;
    };
    if (settings.title != nullptr) {
        add(settings.title);
    } else if (input_name != nullptr) {
        const std::string_view name = input_name;
        add(name.substr(name.rfind('/') + 1));
    }
    double value = 0;
    for (const char* key : {"latitude", "longitude"})
        if (header_number(header, key, value))
            add(std::string(key) + " " + std::string(header.field(key)));
    if (header_number(header, "distance", value))
        add(std::fabs(value) <= 1e-9 ? "orthographic"
                                     : "distance " + std::string(header.field("distance")));
    return title;
}

// A point a renderer can place.
bool on_page(double x, double y)
{
    return std::fabs(x) <= farthest_point && std::fabs(y) <= farthest_point;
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

// Where the paths go as the records make them: straight into the
// document's one group, each with its pen's colour, or into the layer of
// their pen, each layer held until the records are read and then written
// in pen order.
struct Paths {
    Output& out;
    const Settings& settings;
    bool layered;
    std::array<std::string, pen_count> layers{};
    std::string* layer = nullptr;  // the open path's, when layered
    bool open = false;

    void put_text(std::string_view text)
    {
        if (layer != nullptr)
            layer->append(text);
        else
            put(out, text);
    }

    // Starts a path of `pen` at the point `from`, closing the open one.
    void start(size_t pen, std::string_view from)
    {
        close();
        if (layered) {
            layer = &layers[pen];
            put_text("<path d=\"M ");
        } else {
            put(out, "<path stroke=\"");
            put(out, settings.colours[pen]);
            put(out, "\" d=\"M ");
        }
        put_text(from);
        open = true;
    }
    // A subpath of the open path from `from`.
    void move(std::string_view from)
    {
        put_text(" M ");
        put_text(from);
    }
    void line(std::string_view to)
    {
        if (layer != nullptr) {
            layer->append(" L ");
            layer->append(to);
        } else {
            put_line(out, " L ", to);
        }
    }
    void close()
    {
        if (open)
            put_text("\"/>\n");
        open = false;
    }

    // Closes the open path and the document, so that it is whole whatever
    // the end of the run reports: the layers that draw, in pen order.
    void finish()
    {
        close();
        layer = nullptr;
        if (!layered) {
            put(out, "</g>\n</svg>\n");
            return;
        }
        for (size_t pen = 1; pen < pen_count; ++pen) {
            if (layers[pen].empty())
                continue;
            put(out, "<g inkscape:groupmode=\"layer\" inkscape:label=\"pen ");
            put_int(out, static_cast<long>(pen));
            put(out, "\" fill=\"none\" stroke=\"");
            put(out, settings.colours[pen]);
            put(out, "\" stroke-width=\"");
            put_g(out, settings.widths[pen]);
            put(out, "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
            put(out, layers[pen]);
            put(out, "</g>\n");
        }
        put(out, "</svg>\n");
    }
};

// A pen's lines dashed as technical drawings draw hidden lines: dashes of
// twelve pen widths and gaps of three, the pen's round ends (half a width
// beyond each end of a dash's line) counted in the dash. Each dash is a
// subpath, so that a plotter that draws the paths as they are draws the
// dashes, whether or not it knows SVG's dash patterns. The dashes run on
// along a polyline, round its corners, and start again with each.
struct Dashes {
    double dash = 0, gap = 0;  // the lengths of a dash's line and of a gap between
    double done = 0;           // along the present dash or gap
    bool in_gap = false;
    bool from_pending = false;  // a dash starts at (from_x, from_y), not yet written
    double from_x = 0, from_y = 0;

    void restart(double width)
    {
        dash = 11 * width;
        gap = 4 * width;
        done = 0;
        in_gap = false;
        from_pending = false;
    }

    // The dashes of the line from (x0, y0) to (x1, y1).
    template <typename Paths>
    void along(double x0, double y0, double x1, double y1, Paths& paths)
    {
        const double length = std::hypot(x1 - x0, y1 - y0);
        PointText text;
        for (double at = 0; at < length;) {
            const double step = std::min((in_gap ? gap : dash) - done, length - at);
            at += step;
            done += step;
            const double t = at / length, x = x0 + t * (x1 - x0), y = y0 + t * (y1 - y0);
            if (!in_gap) {
                if (from_pending) {
                    text.length = 0;
                    paths.move(text.of(from_x, from_y));
                    from_pending = false;
                }
                text.length = 0;
                paths.line(text.of(x, y));
            }
            if (done >= (in_gap ? gap : dash)) {
                in_gap = !in_gap;
                done = 0;
                if (!in_gap) {
                    from_pending = true;
                    from_x = x;
                    from_y = y;
                }
            }
        }
    }
};

// The document up to its paths: the page's size in its unit, the viewBox
// in plotter units, the title, and by default the group of all paths.
void start_document(Output& out, const Page& page, bool layered, std::string_view title)
{
    put(out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ");
    if (layered)
        put(out, "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" ");
    put(out, "version=\"1.1\" width=\"");
    put_g(out, page.size_width);
    put(out, page.unit);
    put(out, "\" height=\"");
    put_g(out, page.size_height);
    put(out, page.unit);
    put(out, "\" viewBox=\"");
    put_point(out, page.left, page.top);
    put(out, ' ');
    put_point(out, page.width, page.height);
    put(out, "\">\n<title>");
    put_xml_text(out, title);
    put(out, "</title>\n");
    if (!layered) {
        put(out, "<g fill=\"none\" stroke-width=\"");
        put_g(out, plotter_line_width);
        put(out, "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
    }
}

// Reads a drawing from the run's input and writes it as an SVG document.
Status draw(Run& run, const Settings& settings)
{
    if (Status status = check_options(*run.program, settings))
        return status;
    Input& in = run.in;
    Output& out = run.out;

    DrawingRange range;
    std::string first_line;
    if (Status status =
            read_plot_range(in, settings.plot, range, first_line, run.program->end.input_error))
        return status;
    // A range without a value or beyond every number places no point.
    if (!std::isfinite(range.x_min) || !std::isfinite(range.x_max))
        return fail_at_line(1, "Bad or invalid x_range");
    if (!std::isfinite(range.y_min) || !std::isfinite(range.y_max))
        return fail_at_line(1, "Bad or invalid y_range");

    // The header: the first line when it is a comment (with /s the first
    // line is the first of the comment lines), and the comment line after.
    Header header;
    if (!first_line.empty() && first_line[0] == '#')
        header.lines[header.count++] = first_line.substr(1);
    auto take_comment = [&] {
        if (header.count == 2)
            copy_line(in, nullptr);
        else
            read_line(in, header.lines[header.count++], 64 * 1024);
    };
    if (!read_comment_lines(in, take_comment))
        return fail_system("Bad input");

    const bool layered = settings.layered();
    Page page;
    if (settings.on_paper) {
        double drawing_scale = 1;
        if (settings.layout.scale > 0 &&
            (!header_number(header, "scale", drawing_scale) || drawing_scale <= 0))
            return fail("the drawing's header gives no scale (scale=), which --scale needs");
        if (Status status = paper_page(settings.layout, range, drawing_scale, page))
            return status;
    } else {
        page = plotter_page(settings.plot, range, plotter_line_width);
    }
    // The document starts here: what could fail before it has failed.
    if (Status status = open_output(run))
        return status;
    // By default the title is the drawing's first comment line; layers, or
    // a name for the drawing, ask for the view's title.
    const bool view_titled = layered || settings.title != nullptr;
    start_document(out, page, layered,
                   view_titled ? view_title(settings, run.input_name, header) : header.lines[0]);

    // The pen in hand (0: none, no path open), the point before the next
    // record, whether that point can be placed on the page (the drawing's
    // origin may not be; every record's point is checked as it is read),
    // and whether the open path ends there. A record whose line cannot be
    // placed ends the picture before it, the document closed whole.
    Paths paths{out, settings, layered};
    Dashes dashes;
    int pen = 0;
    double x = page.x(0), y = page.y(0);
    PointText here;  // the text of (x, y)
    bool placed = on_page(x, y);
    bool path_ends_here = false;
    CoordinateRecord r;
    for (long long record = 1; read_coordinate_record(in, r); ++record) {
        const double to_x = page.x(r.x), to_y = page.y(r.y);
        const int wanted = r.colour == 0 ? 0 : pen_of(settings.plot, r.colour);
        if (!on_page(to_x, to_y) || (wanted != 0 && !placed)) {
            paths.finish();
            return fail("Record %lld cannot be placed on the page", record);
        }
        placed = true;
        if (wanted != 0) {
            const auto at = static_cast<size_t>(wanted);
            // A new subpath, where the dashes start again.
            if (wanted != pen || !path_ends_here)
                dashes.restart(layered ? settings.widths[at] : plotter_line_width);
            if (wanted != pen) {
                paths.start(at, here.of(x, y));
                pen = wanted;
            } else if (!path_ends_here) {
                paths.move(here.of(x, y));
            }
            here.length = 0;
            if (settings.dashed[at])
                dashes.along(x, y, to_x, to_y, paths);
            else
                paths.line(here.of(to_x, to_y));
        } else {
            here.length = 0;
        }
        path_ends_here = wanted != 0;
        x = to_x;
        y = to_y;
    }
    paths.finish();
    return end_run(run);
}

}  // namespace

int svgplot_main(int argc, char** argv, const Streams& streams)
{
    return run_program(svgplot_program, argc, argv, streams, set_option, draw);
}

}  // namespace zwm
