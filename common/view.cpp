/*
 * Turns model points into drawing coordinates in stages that depend on each other. place_viewer
 * needs a Box that already holds every point. Each point then passes through see and flatten, and
 * the results widen a Bounds. Only after the last point can scale_factor give the factor that
 * drawing_header applies to the ranges.
 */
#include "view.h"

#include <cmath>

#include "extended.h"
#include "numbers.h"

namespace zwm {

void set_view_option(View& view, int letter, const char* value)
{
    switch (letter) {
    case 't': view.latitude = parse_real(value); break;
    case 'n': view.longitude = parse_real(value); break;
    case 'd': view.distance = parse_real(value); break;
    }
}

bool take_view_option(View& view, int letter, const char* value)
{
    double v = 0;
    if (!parse_whole_real(value, v))
        return false;
    set_view_option(view, letter, value);
    return true;
}

double Range::centre() const { return stored((ext(min) + max) / 2); }

Viewer place_viewer(const View& view, const Box& box)
{
    double diagonal2 = 0;
    for (const Range* r : {&box.x, &box.y, &box.z})
        diagonal2 = stored(ext(diagonal2) + (ext(r->max) - r->min) * (ext(r->max) - r->min));

    double d = view.distance;
    // For a box of diagonal D the result is sqrt(D^2 * d^2 + D^2 / 4) / 0.99, more than half the
    // diagonal, so no point reaches the eye. A unit cube at -3 has D^2 = 3: q ends near -1.7737
    // and d becomes about 5.321, positive again.
    if (d < -1e-9) {
        double q = stored(0.25 / (ext(d) * d));
        q = stored(ext(q) + 1);
        q = stored(ext(q) * diagonal2);
        q = stored(std::sqrt(ext(q)));
        q = stored(ext(q) / -0.99);
        d = stored(ext(q) * d);
    }

    // The angle constant is 3.141592 itself, not pi to full precision: the
    // case "the two-point model from longitude 90" pins it.
    const double a = stored(ext(view.longitude) * 3.141592 / 180);
    const double b = stored(ext(view.latitude) * 3.141592 / 180);
    const double sin_a = stored(std::sin(ext(a))), cos_a = stored(std::cos(ext(a)));
    const double sin_b = stored(std::sin(ext(b))), cos_b = stored(std::cos(ext(b)));
    return {
        .centre = {box.x.centre(), box.y.centre(), box.z.centre()},
        .distance = d,
        .perspective = d > 1e-9,
        .horizontal = {cos_a, -sin_a},
        .depth = {stored(ext(cos_b) * sin_a), stored(ext(cos_b) * cos_a), sin_b},
        .vertical = {stored(-ext(sin_b) * sin_a), stored(-ext(sin_b) * cos_a), cos_b},
    };
}

Seen see(const Viewer& v, const Point& p)
{
    const double vx = stored(ext(p.x) - v.centre[0]), vy = stored(ext(p.y) - v.centre[1]),
                 vz = stored(ext(p.z) - v.centre[2]);
    return {
        .x = stored(ext(v.horizontal[0]) * vx + ext(v.horizontal[1]) * vy),
        .y = stored(ext(v.vertical[0]) * vx + ext(v.vertical[1]) * vy + ext(v.vertical[2]) * vz),
        .depth = stored(ext(v.depth[0]) * vx + ext(v.depth[1]) * vy + ext(v.depth[2]) * vz),
    };
}

double perspective_factor(const Viewer& v, double depth)
{
    return stored(1 - ext(depth) / v.distance);
}

Flat flatten(const Viewer& v, const Seen& s)
{
    if (!v.perspective)
        return {s.x, s.y};
    // At the eye's own depth the factor is 0 and the quotients are infinite or NaN, which
    // Bounds::widen records.
    const double f = perspective_factor(v, s.depth);
    return {stored(ext(s.x) / f), stored(ext(s.y) / f)};
}

void Bounds::widen(Flat p)
{
    x.widen(p.x);
    y.widen(p.y);
    // A NaN fails both comparisons in Range::widen and leaves no trace in the ranges, so this flag
    // must remember it.
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
}

Scale scale_factor(const Bounds& b)
{
    // Without any points the extent stays at minus infinity, and the finiteness test below rejects
    // it.
    double extent = b.x.max;
    if (-b.x.min > extent)
        extent = -b.x.min;
    if (b.y.max > extent)
        extent = b.y.max;
    if (-b.y.min > extent)
        extent = -b.y.min;
    if (!b.finite || !std::isfinite(extent))
        return {.failure = "Model cannot be projected from this view"};
    if (extent == 0)
        return {.failure = "Model has no extent in this view"};
    const double k = stored(1 / ext(extent));
    // An extent of 1e-310 is finite and not zero, yet its reciprocal overflows a double.
    if (!std::isfinite(k))
        return {.failure = "Model cannot be projected from this view"};
    return {.k = k};
}

DrawingHeader drawing_header(int records, const Bounds& b, double k, const View& view,
                             const Viewer& viewer)
{
    // The second value undoes k: an extent of 4 gives k = 0.25 and is written as 4. The distance
    // is the effective one, not the option's.
    return {records,
            stored(1 / ext(k)),
            {scaled(k, b.x.min), scaled(k, b.x.max), scaled(k, b.y.min), scaled(k, b.y.max)},
            view.latitude,
            view.longitude,
            viewer.distance};
}

}  // namespace zwm
