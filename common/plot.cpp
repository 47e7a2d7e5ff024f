#include "plot.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "extended.h"
#include "frame.h"
#include "numbers.h"

namespace zwm {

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

bool take_plot_option(PlotSettings& s, int letter, const char* value)
{
    long v = 0;
    switch (letter) {
    case 'x':
    case 'y':
        if (!parse_whole_integer(value, INT16_MIN, INT16_MAX, v))
            return false;
        break;
    case 'w':
    case 'h':
        if (!parse_whole_integer(value, 0, 65535, v))
            return false;
        (letter == 'w' ? s.half_width : s.half_height) = static_cast<int16_t>(v / 2);
        return true;
    case 'p': {
        const size_t n = std::strlen(value);
        if (n == 0 || n > 15 || std::strspn(value, "0123456789") != n)
            return false;
        break;
    }
    }
    set_plot_option(s, letter, value);
    return true;
}

Status read_plot_range(Input& in, const PlotSettings& settings, DrawingRange& range,
                       std::string& first, const char* read_error)
{
    first.clear();
    if (settings.fit_square)
        return status_success;
    return read_drawing_range(in, range, first, range_line_most, read_error);
}

// A half-size of the window, truncated toward zero straight from extended
// precision; a quotient with no value gives 0, one beyond `most` is held at
// the end of the range.
static long truncate_half(ext q, long most)
{
    if (std::isnan(q))
        return 0;
    if (q >= ext(most) + 1)
        return most;
    if (q <= -ext(most) - 2)
        return -most - 1;
    return static_cast<long>(static_cast<long long>(q));
}

WindowHalves fit_halves(long half_width, long half_height, ext dx, ext dy, long most)
{
    // Keep the half-size on the side where the drawing is relatively wider
    // and shrink the other; the comparison and the quotient are in extended
    // precision, which the cases "the window fit is computed in extended
    // precision" and "the half-width is fitted in extended precision too" pin.
    // The half-sizes are whole plotter units far below 2^53: exact as reals.
    const ext w = static_cast<ext>(half_width), h = static_cast<ext>(half_height);
    if (dx == 0 && dy == 0)
        return {0, 0};  // nothing to keep the proportions of: the window is its centre
    if (h * dx > w * dy)
        return {half_width, truncate_half(w * dy / dx, most)};
    return {truncate_half(h * dx / dy, most), half_height};
}

PlotWindow fit_window(const PlotSettings& settings, const DrawingRange& range)
{
    const ext dx = ext(range.x_max) - range.x_min, dy = ext(range.y_max) - range.y_min;
    const WindowHalves h = fit_halves(settings.half_width, settings.half_height, dx, dy, INT16_MAX);
    return {clamp_int16(settings.centre_x - h.width), clamp_int16(settings.centre_y - h.height),
            clamp_int16(settings.centre_x + h.width), clamp_int16(settings.centre_y + h.height)};
}

// The slot of the pen map that a colour takes: 1 to 15, the colours beyond
// wrapping round.
static constexpr int slot_of(int colour)
{
    const int r = (colour - 1) % 15;
    return (r < 0 ? r + 15 : r) + 1;
}

// The slot of every 16-bit colour, worked out when the program is built, so
// that a draw record costs one look-up and a run starts no later.
static constexpr auto colour_slots = [] {
    std::array<uint8_t, 65536> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(slot_of(static_cast<int>(i) + INT16_MIN));
    return table;
}();

int pen_of(const PlotSettings& settings, int colour)
{
    const auto index = static_cast<size_t>(static_cast<unsigned>(colour - INT16_MIN));
    return settings.pens[index < colour_slots.size() ? colour_slots[index] : slot_of(colour)];
}

}  // namespace zwm
