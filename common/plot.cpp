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
// precision; a quotient with no value gives 0, one beyond 16 bits is held
// at the end of the range.
static int16_t truncate_half(ext q)
{
    if (std::isnan(q))
        return 0;
    if (q >= 32768)
        return INT16_MAX;
    if (q <= -32769)
        return INT16_MIN;
    return static_cast<int16_t>(static_cast<long long>(q));
}

PlotWindow fit_window(const PlotSettings& settings, const DrawingRange& range)
{
    // Keep the half-size on the side where the drawing is relatively wider
    // and shrink the other; the comparison and the quotient are in extended
    // precision, which the cases "the window fit is computed in extended
    // precision" and "the half-width is fitted in extended precision too" pin.
    int16_t hw = settings.half_width, hh = settings.half_height;
    const ext dx = ext(range.x_max) - range.x_min, dy = ext(range.y_max) - range.y_min;
    if (dx == 0 && dy == 0)
        hw = hh = 0;  // nothing to keep the proportions of: the window is its centre
    else if (hh * dx > hw * dy)
        hh = truncate_half(hw * dy / dx);
    else
        hw = truncate_half(hh * dx / dy);
    return {clamp_int16(settings.centre_x - hw), clamp_int16(settings.centre_y - hh),
            clamp_int16(settings.centre_x + hw), clamp_int16(settings.centre_y + hh)};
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
