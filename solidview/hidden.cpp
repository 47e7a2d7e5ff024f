// The visibility test of each edge against the triangles that may cover it.
//
// Triangles are kept in a grid of cells over the drawing, each triangle in
// every cell it crosses; an edge is tested against the triangles of the
// cells it passes through, each once, after cheap rejections by box and by
// depth, and a first look in double precision. Against one triangle the
// hidden part of an edge is where four functions that are linear along it
// are positive: the three sides of the triangle (or zero: a triangle covers
// its own sides), and how far the triangle lies in front of the edge. Each
// is evaluated at the edge's ends in extended precision, and the part is
// bounded where it crosses zero. An edge stops being tested once what is
// hidden of it joins up from end to end.
//
// The sides are evaluated with their two ends in one fixed order (the
// lesser point first), so the two triangles of a shared side see it with
// values of exactly opposite sign, and the parts they hide meet at exactly
// the same point: no gap and no overlap where faces meet edge to edge. A
// corner of a triangle lies on its sides exactly.
#include "hidden.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "extended.h"

namespace zwm::solidview {

namespace {

bool less(const ScreenPoint& u, const ScreenPoint& v) { return u.x != v.x ? u.x < v.x : u.y < v.y; }

ext det(const ScreenPoint& u, const ScreenPoint& v, const ScreenPoint& p)
{
    return (ext(v.x) - u.x) * (ext(p.y) - u.y) - (ext(v.y) - u.y) * (ext(p.x) - u.x);
}

// Positive when p lies to the left of the line from u to v.
ext side(const ScreenPoint& u, const ScreenPoint& v, const ScreenPoint& p)
{
    return less(u, v) ? det(u, v, p) : -det(v, u, p);
}

// The triangle's orientation times how far it lies in front of p (in z):
// positive when p is behind a counterclockwise triangle.
ext depth_side(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
               const ScreenPoint& p)
{
    const ext ax = ext(a.x) - p.x, ay = ext(a.y) - p.y, az = ext(a.z) - p.z;
    const ext bx = ext(b.x) - p.x, by = ext(b.y) - p.y, bz = ext(b.z) - p.z;
    const ext cx = ext(c.x) - p.x, cy = ext(c.y) - p.y, cz = ext(c.z) - p.z;
    return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

// The same in double precision, for a first look that rejects at once what
// cannot hide a part of the tolerance's length.
double rough_side(const ScreenPoint& u, const ScreenPoint& v, const ScreenPoint& p)
{
    return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x);
}

double rough_depth_side(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                        const ScreenPoint& p)
{
    const double ax = a.x - p.x, ay = a.y - p.y, az = a.z - p.z;
    const double bx = b.x - p.x, by = b.y - p.y, bz = b.z - p.z;
    const double cx = c.x - p.x, cy = c.y - p.y, cz = c.z - p.z;
    return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

// A triangle as the tests see it: counterclockwise, with its box.
// Its box in single precision, rounded outwards, keeps it small.
struct Occluder {
    float x0, x1, y0, y1, z1;
    uint32_t p[3];
    uint32_t face;
    double area;  // twice its area
};

// A float at or below v, and one at or above it.
float float_below(double v)
{
    if (!(v > -std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::max();
    const auto f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float float_above(double v) { return -float_below(-v); }

struct Grid {
    double x0 = 0, y0 = 0, to_cell_x = 0, to_cell_y = 0;
    double slack = 0;  // a width far below a cell's and far above rounding
    long nx = 1, ny = 1;
    std::vector<uint32_t> start;  // cell c holds members[start[c] .. start[c + 1])
    std::vector<uint32_t> members;

    // The column and the row of a point, held within the grid (an extent
    // beyond double's range puts everything in the first).
    long cell_x(double x) const
    {
        const double c = std::floor((x - x0) * to_cell_x);
        return !(c >= 0) ? 0 : c >= static_cast<double>(nx) ? nx - 1 : static_cast<long>(c);
    }
    long cell_y(double y) const
    {
        const double c = std::floor((y - y0) * to_cell_y);
        return !(c >= 0) ? 0 : c >= static_cast<double>(ny) ? ny - 1 : static_cast<long>(c);
    }
};

// The cells that a triangle (k = 3 points) or a segment (k = 2) meets, row
// by row: visit(row, first column, last column). In each row, the stretch
// where the shape crosses the row's band, widened a little against
// rounding.
template <typename Visit>
void each_row(const Grid& g, const ScreenPoint* const* p, int k, Visit visit)
{
    double y_lo = p[0]->y, y_hi = p[0]->y, x_lo = p[0]->x, x_hi = p[0]->x;
    for (int i = 1; i < k; ++i) {
        y_lo = std::min(y_lo, p[i]->y);
        y_hi = std::max(y_hi, p[i]->y);
        x_lo = std::min(x_lo, p[i]->x);
        x_hi = std::max(x_hi, p[i]->x);
    }
    const long row0 = g.cell_y(y_lo), row1 = g.cell_y(y_hi);
    if (row0 == row1) {
        visit(row0, g.cell_x(x_lo - g.slack), g.cell_x(x_hi + g.slack));
        return;
    }
    for (long row = row0; row <= row1; ++row) {
        const double band0 = g.y0 + static_cast<double>(row) / g.to_cell_y - g.slack;
        const double band1 = g.y0 + static_cast<double>(row + 1) / g.to_cell_y + g.slack;
        double from = x_hi, to = x_lo;
        for (int i = 0; i < k; ++i) {
            const ScreenPoint &a = *p[i], &b = *p[(i + 1) % k];
            if (a.y >= band0 && a.y <= band1) {
                from = std::min(from, a.x);
                to = std::max(to, a.x);
            }
            if (k == 2 && i == 1)
                break;
            for (double band : {band0, band1})
                if (a.y != b.y && std::min(a.y, b.y) <= band && band <= std::max(a.y, b.y)) {
                    const double x = a.x + (band - a.y) / (b.y - a.y) * (b.x - a.x);
                    from = std::min(from, x);
                    to = std::max(to, x);
                }
        }
        if (from <= to)
            visit(row, g.cell_x(from - g.slack), g.cell_x(to + g.slack));
    }
}

Grid make_grid(const std::vector<Occluder>& occluders, const std::vector<ScreenPoint>& pts)
{
    Grid g;
    if (occluders.empty()) {
        g.start.assign(2, 0);
        return g;
    }
    const ScreenPoint& first = pts[occluders[0].p[0]];
    double x0 = first.x, x1 = first.x, y0 = first.y, y1 = first.y;
    for (const Occluder& o : occluders)
        for (uint32_t k : o.p) {
            x0 = std::min(x0, pts[k].x);
            x1 = std::max(x1, pts[k].x);
            y0 = std::min(y0, pts[k].y);
            y1 = std::max(y1, pts[k].y);
        }
    const double w = x1 - x0, h = y1 - y0, n = static_cast<double>(occluders.size());
    // About two cells a triangle, square cells, at most 4096 a side.
    const double cell = w > 0 && h > 0 ? std::sqrt(w * h / n / 2) : std::max(w, h) / n;
    auto cells = [&](double extent) {
        const double count = std::ceil(extent / cell);
        return count >= 1 && count <= 4096 ? static_cast<long>(count) : count > 4096 ? 4096L : 1L;
    };
    g.x0 = x0;
    g.y0 = y0;
    g.slack = 1e-9 * std::max(w, h);
    g.nx = cells(w);
    g.ny = cells(h);
    auto corners = [&](const Occluder& o) {
        return std::array<const ScreenPoint*, 3>{&pts[o.p[0]], &pts[o.p[1]], &pts[o.p[2]]};
    };
    // Fewer cells while the triangles would fill too many of them.
    for (;;) {
        g.to_cell_x = w > 0 ? static_cast<double>(g.nx) / w : 0;
        g.to_cell_y = h > 0 ? static_cast<double>(g.ny) / h : 0;
        size_t entries = 0;
        for (const Occluder& o : occluders)
            each_row(g, corners(o).data(), 3,
                     [&](long, long c0, long c1) { entries += static_cast<size_t>(c1 - c0 + 1); });
        if (entries <= 16 * occluders.size() + static_cast<size_t>(g.nx * g.ny) ||
            (g.nx == 1 && g.ny == 1))
            break;
        g.nx = std::max(1L, g.nx / 2);
        g.ny = std::max(1L, g.ny / 2);
    }
    g.start.assign(static_cast<size_t>(g.nx * g.ny) + 1, 0);
    for (const Occluder& o : occluders)
        each_row(g, corners(o).data(), 3, [&](long row, long c0, long c1) {
            for (long c = c0; c <= c1; ++c)
                ++g.start[static_cast<size_t>(row * g.nx + c) + 1];
        });
    for (size_t c = 1; c < g.start.size(); ++c)
        g.start[c] += g.start[c - 1];
    g.members.resize(g.start.back());
    std::vector<uint32_t> fill(g.start.begin(), g.start.end() - 1);
    for (size_t t = 0; t < occluders.size(); ++t)
        each_row(g, corners(occluders[t]).data(), 3, [&](long row, long c0, long c1) {
            for (long c = c0; c <= c1; ++c)
                g.members[fill[static_cast<size_t>(row * g.nx + c)]++] = static_cast<uint32_t>(t);
        });
    return g;
}

// Narrows [lo, hi] to where g(t) = g0 + t (g1 - g0) is above c: g(t) >= c
// when `closed`, g(t) > c otherwise.
template <typename Real>
void keep_above(Real g0, Real g1, Real c, bool closed, Real& lo, Real& hi)
{
    const bool in0 = closed ? g0 >= c : g0 > c, in1 = closed ? g1 >= c : g1 > c;
    if (in0 && in1)
        return;
    if (!in0 && !in1) {
        hi = -1;
        return;
    }
    const Real t = (c - g0) / (g1 - g0);
    if (in0)
        hi = std::min(hi, t);
    else
        lo = std::max(lo, t);
}

bool has_face(const Edges& edges, uint32_t edge, uint32_t face)
{
    for (const uint32_t* f = edges.faces_begin(edge); f != edges.faces_end(edge); ++f)
        if ((*f >> 1) == face)
            return true;
    return false;
}

struct Span {
    double lo, hi;
};

// Sorts the spans and joins those that overlap or lie closer than `close`.
void join_spans(std::vector<Span>& spans, double close)
{
    std::sort(spans.begin(), spans.end(), [](const Span& u, const Span& v) { return u.lo < v.lo; });
    size_t n = 0;
    for (const Span& h : spans) {
        if (n > 0 && h.lo <= spans[n - 1].hi + close)
            spans[n - 1].hi = std::max(spans[n - 1].hi, h.hi);
        else
            spans[n++] = h;
    }
    spans.resize(n);
}

}  // namespace

std::vector<Piece> visible_pieces(const Scene& scene, const Edges& edges, double tolerance)
{
    const std::vector<ScreenPoint>& pts = scene.points;
    std::vector<Occluder> occluders;
    occluders.reserve(scene.triangles.size());
    for (const Triangle& t : scene.triangles) {
        Occluder o;
        o.p[0] = t.corner[0];
        o.p[1] = t.corner[1];
        o.p[2] = t.corner[2];
        o.face = t.face;
        const ScreenPoint &a = pts[o.p[0]], &b = pts[o.p[1]], &c = pts[o.p[2]];
        ext area = side(a, b, c);
        if (!(area != 0) || !std::isfinite(static_cast<double>(area)))
            continue;  // seen edge on, it covers nothing
        if (area < 0) {
            std::swap(o.p[1], o.p[2]);
            area = -area;
        }
        o.area = static_cast<double>(area);
        o.x0 = float_below(std::min({a.x, b.x, c.x}));
        o.x1 = float_above(std::max({a.x, b.x, c.x}));
        o.y0 = float_below(std::min({a.y, b.y, c.y}));
        o.y1 = float_above(std::max({a.y, b.y, c.y}));
        o.z1 = float_above(std::max({a.z, b.z, c.z}));
        occluders.push_back(o);
    }
    const Grid grid = make_grid(occluders, pts);
    // How far in front a triangle must be to hide: far above rounding, and
    // so far below the tolerance that where an edge leaves a corner of a
    // triangle at a slant behind it, what stays visible is too short to
    // draw.
    const double in_depth = tolerance * 1e-6;

    std::vector<Piece> pieces;
    std::vector<uint32_t> stamp(occluders.size(), UINT32_MAX);
    std::vector<Span> hidden;
    for (uint32_t s = 0; s < scene.segments.size(); ++s) {
        const Segment& seg = scene.segments[s];
        const ScreenPoint &a = pts[seg.a], &b = pts[seg.b];
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        const double z0 = std::min(a.z, b.z);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (!(length > 0))
            continue;  // seen end on: a point, drawn by the edges around it
        hidden.clear();
        bool covered = false;
        const double close = tolerance / length;
        size_t next_join = 8;
        const double rough_close = tolerance / length / 4;

        auto test = [&](uint32_t t) {
            if (stamp[t] == s)
                return;
            stamp[t] = s;
            const Occluder& o = occluders[t];
            if (o.z1 <= z0 || o.x1 < x0 || o.x0 > x1 || o.y1 < y0 || o.y0 > y1)
                return;
            if (has_face(edges, seg.edge, o.face))
                return;
            const ScreenPoint &p = pts[o.p[0]], &q = pts[o.p[1]], &r = pts[o.p[2]];
            {
                // The part hidden, roughly: far shorter than the tolerance,
                // and nothing is hidden.
                double lo = 0, hi = 1;
                keep_above<double>(rough_side(p, q, a), rough_side(p, q, b), 0, true, lo, hi);
                keep_above<double>(rough_side(q, r, a), rough_side(q, r, b), 0, true, lo, hi);
                keep_above<double>(rough_side(r, p, a), rough_side(r, p, b), 0, true, lo, hi);
                if (!(hi - lo > rough_close))
                    return;
                keep_above<double>(rough_depth_side(p, q, r, a), rough_depth_side(p, q, r, b),
                                   o.area * in_depth, false, lo, hi);
                if (!(hi - lo > rough_close))
                    return;
            }
            ext lo = 0, hi = 1;
            keep_above<ext>(side(p, q, a), side(p, q, b), 0, true, lo, hi);
            keep_above<ext>(side(q, r, a), side(q, r, b), 0, true, lo, hi);
            keep_above<ext>(side(r, p, a), side(r, p, b), 0, true, lo, hi);
            if (!(lo < hi))
                return;
            keep_above<ext>(depth_side(p, q, r, a), depth_side(p, q, r, b), ext(o.area) * in_depth,
                            false, lo, hi);
            if (!(lo < hi))
                return;
            hidden.push_back({static_cast<double>(lo), static_cast<double>(hi)});
            covered = lo <= 0 && hi >= 1;
            // Hidden by many triangles, each in part: once what they hide
            // joins up from end to end, no other need be tested.
            if (hidden.size() >= next_join) {
                join_spans(hidden, close);
                covered = hidden.size() == 1 && hidden[0].lo < close && hidden[0].hi > 1 - close;
                next_join = 2 * hidden.size() + 8;
            }
        };

        // The triangles of the cells the segment passes through.
        const ScreenPoint* ends[2] = {&a, &b};
        each_row(grid, ends, 2, [&](long row, long c0, long c1) {
            for (long c = c0; c <= c1 && !covered; ++c) {
                const size_t cell = static_cast<size_t>(row * grid.nx + c);
                for (uint32_t k = grid.start[cell]; k < grid.start[cell + 1] && !covered; ++k)
                    test(grid.members[k]);
            }
        });
        if (covered)
            continue;

        // The hidden parts joined, those shorter than the tolerance
        // dropped, and what is left between them.
        join_spans(hidden, close);
        double at = 0;
        for (const Span& h : hidden) {
            if (h.hi - h.lo < close)
                continue;
            if (h.lo - at >= close)
                pieces.push_back({s, at, h.lo});
            at = std::max(at, h.hi);
        }
        if (at == 0)
            pieces.push_back({s, 0, 1});
        else if (1 - at >= close)
            pieces.push_back({s, at, 1});
    }
    return pieces;
}

}  // namespace zwm::solidview
