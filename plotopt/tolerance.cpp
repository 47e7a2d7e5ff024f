#include "tolerance.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <unordered_map>

namespace zwm::plotopt {

namespace {

// Square cells of a side of at least the tolerance over the finite points
// given, numbered by their column and row in 32 bits each; the side is
// large enough for the cells across the points to be numbered.
struct Cells {
    double x0 = 0, y0 = 0, side = 1;

    Cells(const std::vector<Point>& points, const std::vector<bool>& used, double least_side)
    {
        double x1 = -INFINITY, y1 = -INFINITY;
        x0 = y0 = INFINITY;
        for (Id p = 0; p < points.size(); ++p)
            if (used[p] && finite(points[p])) {
                x0 = std::min(x0, points[p].x), x1 = std::max(x1, points[p].x);
                y0 = std::min(y0, points[p].y), y1 = std::max(y1, points[p].y);
            }
        const double extent = std::max(x1 - x0, y1 - y0);
        side = std::max(least_side, std::isfinite(extent) ? extent / 1e9 : 1.0);
        if (!(side > 0) || !std::isfinite(side))
            side = 1;
    }
    int64_t column(double x) const
    {
        return static_cast<int64_t>(std::clamp(std::floor((x - x0) / side), -1.0, 2e9));
    }
    int64_t row(double y) const
    {
        return static_cast<int64_t>(std::clamp(std::floor((y - y0) / side), -1.0, 2e9));
    }
    static uint64_t key(int64_t i, int64_t j)
    {
        return static_cast<uint64_t>(i + 1) << 32 | static_cast<uint64_t>(j + 1);
    }
};

// The points of a set (finite points) in cells numbered row by row over
// the points' box, each cell's points together: about one point a cell
// where they spread over the plane, so that the cells number at most three
// a point, and no narrower than the tolerance.
struct Grid {
    Cells cells;
    int64_t columns = 0, rows = 0;
    std::vector<size_t> first;  // each cell's first in `points`, and the end
    std::vector<Id> points;

    Grid() : cells({}, {}, 1) {}
    Grid(const std::vector<Point>& all, const std::vector<bool>& in, double tolerance)
        : cells(all, in, tolerance)
    {
        double x1 = -INFINITY, y1 = -INFINITY;
        for (Id p = 0; p < all.size(); ++p)
            if (in[p] && finite(all[p]))
                x1 = std::max(x1, all[p].x), y1 = std::max(y1, all[p].y);
        if (!(x1 >= cells.x0))
            return;  // no finite point
        const double n = std::max(static_cast<double>(std::count(in.begin(), in.end(), true)), 1.0);
        const double area = (x1 - cells.x0) * (y1 - cells.y0);
        const double extent = std::max(x1 - cells.x0, y1 - cells.y0);
        if (area > 0 && std::isfinite(area))
            cells.side = std::max(cells.side, std::sqrt(area / n));
        if (extent > 0 && std::isfinite(extent))
            cells.side = std::max(cells.side, extent / n);
        columns = cells.column(x1) + 1, rows = cells.row(y1) + 1;
        first.assign(static_cast<size_t>(columns * rows) + 1, 0);
        auto cell = [&](const Point& p) {
            return static_cast<size_t>(cells.row(p.y) * columns + cells.column(p.x));
        };
        for (Id p = 0; p < all.size(); ++p)
            if (in[p] && finite(all[p]))
                ++first[cell(all[p]) + 1];
        std::partial_sum(first.begin(), first.end(), first.begin());
        points.resize(first.back());
        std::vector<size_t> next(first.begin(), first.end() - 1);
        for (Id p = 0; p < all.size(); ++p)
            if (in[p] && finite(all[p]))
                points[next[cell(all[p])]++] = p;
    }
    // The points of the cell in column i and row j of the grid.
    std::span<const Id> in(int64_t i, int64_t j) const
    {
        const size_t c = static_cast<size_t>(j * columns + i);
        return {points.data() + first[c], first[c + 1] - first[c]};
    }
};

// The points of the draws, by the draws' ends.
std::vector<bool> ends_of(size_t point_count, const std::vector<Segment>& segments)
{
    std::vector<bool> used(point_count, false);
    for (const Segment& s : segments)
        used[s.from] = used[s.to] = true;
    return used;
}

// The distance from p to the segment from a to b, and where along it the
// nearest point lies (0 at a, 1 at b).
double to_segment(const Point& p, const Point& a, const Point& b, double& along)
{
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    along = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
    const double t = std::clamp(along, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

size_t join_near_ends(const std::vector<Point>& points, Draws& draws, double tolerance)
{
    const std::vector<bool> used = ends_of(points.size(), draws);
    const Cells cells(points, used, tolerance);
    std::unordered_map<uint64_t, std::vector<Id>> kept;  // by cell
    std::vector<Id> joined_to(points.size(), no_id);
    size_t joined = 0;
    for (Id p = 0; p < points.size(); ++p) {
        if (!used[p])
            continue;
        joined_to[p] = p;
        if (!finite(points[p]))
            continue;
        const int64_t i = cells.column(points[p].x), j = cells.row(points[p].y);
        Id best = no_id;
        double nearest = INFINITY;
        for (int64_t a = i - 1; a <= i + 1; ++a)
            for (int64_t b = j - 1; b <= j + 1; ++b) {
                const auto found = kept.find(Cells::key(a, b));
                if (found == kept.end())
                    continue;
                for (const Id q : found->second) {
                    const double d = distance(points[p], points[q]);
                    if (d <= tolerance && (d < nearest || (d == nearest && q < best)))
                        nearest = d, best = q;
                }
            }
        if (best != no_id) {
            joined_to[p] = best;
            ++joined;
        } else {
            kept[Cells::key(i, j)].push_back(p);
        }
    }
    for (Segment& s : draws) {
        s.from = joined_to[s.from];
        s.to = joined_to[s.to];
    }
    return joined;
}

Draws cut_at_overlaps(const std::vector<Point>& points, const std::vector<Segment>& segments,
                      double tolerance, std::vector<bool>& changed)
{
    // The segments at each point.
    const std::vector<bool> used = ends_of(points.size(), segments);
    std::vector<Id> first_at(points.size() + 1, 0), at(2 * segments.size());
    for (const Segment& s : segments)
        ++first_at[s.from + 1], ++first_at[s.to + 1];
    std::partial_sum(first_at.begin(), first_at.end(), first_at.begin());
    {
        std::vector<Id> next(first_at.begin(), first_at.end() - 1);
        for (Id k = 0; k < segments.size(); ++k) {
            at[next[segments[k].from]++] = k;
            at[next[segments[k].to]++] = k;
        }
    }
    // Every point, for the segments with a changed end, and the changed
    // points alone, for the rest: a segment neither of whose ends nor
    // whose point changed was looked at with the same segments before and
    // not cut.
    const bool every = changed.empty();
    const Grid all(points, used, tolerance);
    Grid changed_points;
    if (!every) {
        std::vector<bool> in(points.size(), false);
        for (Id p = 0; p < points.size(); ++p)
            in[p] = used[p] && changed[p];
        changed_points = Grid(points, in, tolerance);
    }

    // Whether segment t (at point c) runs along segment s within the
    // tolerance: its other end lies within it of s, or an end of s within
    // it of t.
    auto runs_along = [&](const Segment& s, const Segment& t, Id c) {
        const Id d = t.from == c ? t.to : t.from;
        double along;
        const Point &a = points[s.from], &b = points[s.to];
        return to_segment(points[d], a, b, along) <= tolerance ||
               to_segment(a, points[c], points[d], along) <= tolerance ||
               to_segment(b, points[c], points[d], along) <= tolerance;
    };
    std::vector<std::vector<std::pair<double, Id>>> cuts(segments.size());
    bool any = false;
    for (Id k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        const Point &a = points[s.from], &b = points[s.to];
        // A segment of no length (two texts of one place) has no inside.
        if (s.from == s.to || !finite(a) || !finite(b) || (a.x == b.x && a.y == b.y))
            continue;
        // The cells within the tolerance of the segment, column by column
        // (row by row where it is steeper), and their points inside it.
        const bool steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
        const Grid& grid = every || changed[s.from] || changed[s.to] ? all : changed_points;
        const Cells& cells = grid.cells;
        auto u = [&](const Point& p) { return steep ? p.y : p.x; };
        auto v = [&](const Point& p) { return steep ? p.x : p.y; };
        auto cell_u = [&](double w) { return steep ? cells.row(w) : cells.column(w); };
        auto cell_v = [&](double w) { return steep ? cells.column(w) : cells.row(w); };
        const int64_t across = steep ? grid.columns : grid.rows,
                      along_count = steep ? grid.rows : grid.columns;
        // Most points of the cells lie off the segment's line by more than
        // the tolerance, which its cross product with them tells without a
        // division; a margin far wider than the rounding of either measure
        // leaves every point within the tolerance to the measure that decides.
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        auto beyond_line = [&](const Point& p) {
            const double up = dx * (p.y - a.y), over = dy * (p.x - a.x);
            const double scale = std::abs(a.x) + std::abs(a.y) + std::abs(p.x) + std::abs(p.y);
            return std::abs(up - over) > (tolerance * (1 + 1e-9) + 1e-12 * scale) * length +
                                             1e-12 * (std::abs(up) + std::abs(over));
        };
        const double u0 = std::min(u(a), u(b)), u1 = std::max(u(a), u(b));
        const double slope = (v(b) - v(a)) / (u(b) - u(a));
        // A point within the tolerance of the segment lies within it along,
        // and within sqrt(2) times it across, of the segment over the
        // point's column: twice it leaves room for rounding, so that what
        // is found does not hang on the cells' size.
        const double reach = 2 * tolerance;
        const int64_t i1 = std::min(cell_u(u1 + reach), along_count - 1);
        for (int64_t i = std::max<int64_t>(cell_u(u0 - reach), 0); i <= i1; ++i) {
            const double start =
                (steep ? cells.y0 : cells.x0) + static_cast<double>(i) * cells.side;
            const double w0 = std::clamp(start, u0, u1),
                         w1 = std::clamp(start + cells.side, u0, u1);
            const double va = v(a) + slope * (w0 - u(a)), vb = v(a) + slope * (w1 - u(a));
            const int64_t j1 = std::min(cell_v(std::max(va, vb) + reach), across - 1);
            for (int64_t j = std::max<int64_t>(cell_v(std::min(va, vb) - reach), 0); j <= j1; ++j) {
                for (const Id c : steep ? grid.in(j, i) : grid.in(i, j)) {
                    if (c == s.from || c == s.to || beyond_line(points[c]))
                        continue;
                    double along;
                    if (to_segment(points[c], a, b, along) > tolerance || !(along > 0) ||
                        !(along < 1))
                        continue;
                    for (Id n = first_at[c]; n < first_at[c + 1]; ++n) {
                        const Segment& t = segments[at[n]];
                        if (at[n] != k && t.colour == s.colour && t.from != t.to &&
                            runs_along(s, t, c)) {
                            cuts[k].push_back({along, c});
                            any = true;
                            break;
                        }
                    }
                }
            }
        }
    }
    // The points whose segments this call changes: the ends of the cut
    // segments and the points they are cut at.
    changed.assign(points.size(), false);
    for (Id k = 0; k < segments.size(); ++k)
        if (!cuts[k].empty()) {
            changed[segments[k].from] = changed[segments[k].to] = true;
            for (const auto& cut : cuts[k])
                changed[cut.second] = true;
        }
    if (!any)
        return {};
    // The segments as draws, each cut in order along it.
    Draws draws;
    for (Id k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        auto& c = cuts[k];
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end(),
                            [](const auto& x, const auto& y) { return x.second == y.second; }),
                c.end());
        Id from = s.from;
        bool moved = !s.continues;
        for (const auto& [along, point] : c) {
            draws.push_back({from, point, s.colour, moved});
            from = point;
            moved = false;
        }
        draws.push_back({from, s.to, s.colour, moved});
    }
    return draws;
}

}  // namespace zwm::plotopt
