#include "page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "extended.h"
#include "numbers.h"

namespace zwm::svgplot {

namespace {

constexpr Unit millimetres{"mm", units_per_mm}, centimetres{"cm", 10 * units_per_mm},
    inches{"in", 25.4 * units_per_mm};

// The sheets known by name, portrait.
struct NamedSheet {
    std::string_view name;
    double width, height;
    Unit unit;
};
constexpr NamedSheet named_sheets[] = {
    {"a0", 841, 1189, millimetres}, {"a1", 594, 841, millimetres}, {"a2", 420, 594, millimetres},
    {"a3", 297, 420, millimetres},  {"a4", 210, 297, millimetres}, {"a5", 148, 210, millimetres},
    {"a6", 105, 148, millimetres},  {"b4", 250, 353, millimetres}, {"b5", 176, 250, millimetres},
    {"letter", 8.5, 11, inches},    {"legal", 8.5, 14, inches},    {"tabloid", 11, 17, inches},
};

// The longest side of a sheet: 100 m, a long roll.
constexpr double longest_side = 100e3 * units_per_mm;

// A number written in decimals at the start of `text`; `rest` is what
// follows it. False unless the number is whole and finite.
bool leading_number(std::string_view text, double& value, std::string_view& rest)
{
    const size_t n = std::min(text.find_first_not_of("0123456789.eE+-"), text.size());
    const std::string number(text.substr(0, n));
    rest = text.substr(n);
    return parse_whole_real(number.c_str(), value);
}

// A length's unit by its name; a length without one is in millimetres.
bool unit_named(std::string_view name, Unit& unit)
{
    for (const Unit& u : {millimetres, centimetres, inches})
        if (name == u.name || (name.empty() && u.name == millimetres.name)) {
            unit = u;
            return true;
        }
    return false;
}

// The farthest a plotter unit of the window may lie from the origin.
constexpr long most_units = 1000000000;

// A sheet the way round it lies, its sides in the paper's unit.
struct Sheet {
    double width, height;
};

Sheet lying(const Paper& paper, bool landscape)
{
    const double short_side = std::min(paper.width, paper.height);
    const double long_side = std::max(paper.width, paper.height);
    return landscape ? Sheet{long_side, short_side} : Sheet{short_side, long_side};
}

// The room within the margins on a side of `side` units.
double room(double side, const Layout& layout) { return side - 2 * layout.margin; }

// The window's half-sizes, fitted as penplot fits its window into the
// room within the margins, taken to whole plotter units.
WindowHalves fitted(const Sheet& sheet, const Layout& layout, ext dx, ext dy)
{
    const double units = layout.paper.unit.units;
    auto half = [&](double side) {
        return static_cast<long>(std::floor(room(side * units, layout) / 2));
    };
    return fit_halves(half(sheet.width), half(sheet.height), dx, dy, most_units);
}

// One axis: the drawing's range from `low` to `high` onto the plotter units
// from `from` to `to` (the scale of user units cancels out); an empty range
// onto the middle.
void map_axis(double low, double high, double from, double to, double& offset, double& scale)
{
    if (high == low) {
        offset = (from + to) / 2.0;
        scale = 0;
        return;
    }
    scale = (to - from) / (high - low);
    offset = from - scale * low;
}

// One axis at a true scale: `factor` plotter units a drawing unit, the
// middle of the range on `centre`, low to high as the range runs.
void centre_axis(double low, double high, double centre, double factor, double& offset,
                 double& scale)
{
    scale = high < low ? -factor : factor;
    offset = centre - scale * ((low + high) / 2);
}

// One axis of penplot's page, in plotter units: from 0 to twice the
// centre, grown to hold the window the options set and the window the
// drawing is fitted into (their sizes may be negative); with no extent,
// one line width around its point.
void page_axis(int centre, int half_size, int fit1, int fit2, double line_width, double& low,
               double& high)
{
    const auto ends = {0, 2 * centre, centre - half_size, centre + half_size, fit1, fit2};
    low = std::min(ends);
    high = std::max(ends);
    if (low == high) {
        low -= line_width / 2;
        high += line_width / 2;
    }
}

}  // namespace

bool parse_length(const char* text, double& units)
{
    double value = 0;
    std::string_view rest;
    Unit unit;
    if (!leading_number(text, value, rest) || !unit_named(rest, unit) || value < 0)
        return false;
    units = value * unit.units;
    return std::isfinite(units);
}

bool parse_paper(const char* text, Paper& paper)
{
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    paper.name = text;
    for (const NamedSheet& sheet : named_sheets)
        if (name == sheet.name) {
            paper.width = sheet.width;
            paper.height = sheet.height;
            paper.unit = sheet.unit;
            return true;
        }
    // "WxH" and a unit.
    std::string_view rest;
    if (!leading_number(name, paper.width, rest) || rest.empty() || rest[0] != 'x' ||
        !leading_number(rest.substr(1), paper.height, rest) || !unit_named(rest, paper.unit))
        return false;
    auto side = [&](double length) {
        return length > 0 && length * paper.unit.units <= longest_side;
    };
    return side(paper.width) && side(paper.height);
}

bool leaves_room(const Layout& layout)
{
    const Sheet sheet = lying(layout.paper, false);
    return room(sheet.width * layout.paper.unit.units, layout) > 0;
}

Page plotter_page(const PlotSettings& settings, const DrawingRange& range, double line_width)
{
    const PlotWindow w = fit_window(settings, range);
    Page page{};
    double left, right, bottom, top;
    page_axis(settings.centre_x, settings.half_width, w.x1, w.x2, line_width, left, right);
    page_axis(settings.centre_y, settings.half_height, w.y1, w.y2, line_width, bottom, top);
    page.flip = 2.0 * settings.centre_y;
    page.left = left;
    page.top = page.flip - top;
    page.width = right - left;
    page.height = top - bottom;
    page.size_width = page.width * millimetres_per_unit;
    page.size_height = page.height * millimetres_per_unit;
    page.unit = millimetres.name;
    map_axis(range.x_min, range.x_max, w.x1, w.x2, page.x0, page.x_scale);
    map_axis(range.y_min, range.y_max, w.y1, w.y2, page.y0, page.y_scale);
    return page;
}

Status paper_page(const Layout& layout, const DrawingRange& range, double drawing_scale, Page& page)
{
    // The fit keeps the proportions of the drawing's size, whichever way
    // its range runs.
    const ext dx = std::fabs(ext(range.x_max) - range.x_min);
    const ext dy = std::fabs(ext(range.y_max) - range.y_min);
    const double units = layout.paper.unit.units;
    auto larger = [&](bool landscape) {
        const WindowHalves h = fitted(lying(layout.paper, landscape), layout, dx, dy);
        return h.width + h.height;
    };
    bool landscape =
        layout.orientation == Orientation::landscape ||
        (layout.orientation == Orientation::by_drawing && larger(true) > larger(false));

    // At a scale: the drawing's size on paper, and whether a sheet holds it.
    const double factor = drawing_scale * layout.scale;  // plotter units a drawing unit
    const double size_x = stored(factor * dx), size_y = stored(factor * dy);
    auto holds = [&](bool across) {
        const Sheet sheet = lying(layout.paper, across);
        constexpr double slack = 1 + 1e-12;  // the rounding of the products
        return size_x <= room(sheet.width * units, layout) * slack &&
               size_y <= room(sheet.height * units, layout) * slack;
    };
    if (layout.scale > 0 && !holds(landscape)) {
        if (layout.orientation != Orientation::by_drawing || !holds(!landscape)) {
            const Sheet sheet = lying(layout.paper, landscape);
            return fail(
                "at --scale %g the drawing is %g by %g mm, more than %s holds %s within "
                "its margins (%g by %g mm)",
                layout.scale / units_per_mm, size_x / units_per_mm, size_y / units_per_mm,
                layout.paper.name.c_str(),
                layout.orientation == Orientation::by_drawing ? "either way round"
                : landscape                                   ? "in landscape"
                                                              : "in portrait",
                room(sheet.width * units, layout) / units_per_mm,
                room(sheet.height * units, layout) / units_per_mm);
        }
        landscape = !landscape;
    }

    const Sheet sheet = lying(layout.paper, landscape);
    page = Page{};
    page.width = sheet.width * units;
    page.height = sheet.height * units;
    page.flip = page.height;
    page.size_width = sheet.width;
    page.size_height = sheet.height;
    page.unit = layout.paper.unit.name;
    const double cx = page.width / 2, cy = page.height / 2;
    if (layout.scale > 0) {
        centre_axis(range.x_min, range.x_max, cx, factor, page.x0, page.x_scale);
        centre_axis(range.y_min, range.y_max, cy, factor, page.y0, page.y_scale);
    } else {
        const WindowHalves h = fitted(sheet, layout, dx, dy);
        const double hw = static_cast<double>(h.width), hh = static_cast<double>(h.height);
        map_axis(range.x_min, range.x_max, cx - hw, cx + hw, page.x0, page.x_scale);
        map_axis(range.y_min, range.y_max, cy - hh, cy + hh, page.y0, page.y_scale);
    }
    return status_success;
}

}  // namespace zwm::svgplot
