// A key that orders points along a curve through the drawing, so that
// points near each other are mostly near in the order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// A key that keeps points near each other mostly near in its order: the
// bits of the point's place in a 2^32 by 2^32 grid over the drawing,
// interleaved. Points that are not finite come last.
struct Grid {
    double x0, y0, x_step, y_step;
};

inline uint64_t spread(uint64_t v)
{
    v &= 0xffffffffULL;
    v = (v | v << 16) & 0x0000ffff0000ffffULL;
    v = (v | v << 8) & 0x00ff00ff00ff00ffULL;
    v = (v | v << 4) & 0x0f0f0f0f0f0f0f0fULL;
    v = (v | v << 2) & 0x3333333333333333ULL;
    v = (v | v << 1) & 0x5555555555555555ULL;
    return v;
}

inline uint64_t grid_key(const Grid& grid, const Point& p)
{
    if (!finite(p))
        return UINT64_MAX;
    auto cell = [](double offset, double step) {
        const double c = std::floor(offset * step);
        return static_cast<uint64_t>(std::clamp(c, 0.0, 4294967295.0));
    };
    return spread(cell(p.x - grid.x0, grid.x_step)) << 1 | spread(cell(p.y - grid.y0, grid.y_step));
}

inline Grid grid_over(const std::vector<Point>& points)
{
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const Point& p : points)
        if (finite(p)) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    auto step = [](double low, double high) {
        const double extent = high - low;
        return extent > 0 && std::isfinite(extent) ? 4294967295.0 / extent : 1.0;
    };
    return {x0, y0, step(x0, x1), step(y0, y1)};
}

}  // namespace zwm::plotopt
