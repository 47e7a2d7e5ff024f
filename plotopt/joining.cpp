#include "joining.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "grid_key.h"
#include "matching.h"

namespace zwm::plotopt {

namespace {

// A total order of points by where they are: along the curve of grid_key
// over the colour's points, then by their coordinates' bits (-0 as 0), so
// that it is the same whatever order the points were read in.
struct PlaceKey {
    uint64_t key, x, y;
    Id place;
    bool operator<(const PlaceKey& b) const
    {
        if (key != b.key)
            return key < b.key;
        if (x != b.x)
            return x < b.x;
        return y != b.y ? y < b.y : place < b.place;
    }
};

uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }

// The most ends of a place put in order by insertion.
constexpr Id small_sort_most = 16;

}  // namespace

void join_colour(const std::vector<Point>& points, const std::vector<Segment>& segments,
                 const std::vector<Id>& ids, Point pen, std::vector<Id>& place_of_point,
                 Strokes& strokes)
{
    if (ids.empty())
        return;
    const int16_t colour = segments[ids[0]].colour;
    // The colour's points, its places, numbered by PlaceKey.
    std::vector<Id> point_of;  // by place
    for (const Id s : ids)
        for (const Id p : {segments[s].from, segments[s].to})
            if (place_of_point[p] == no_id) {
                place_of_point[p] = static_cast<Id>(point_of.size());
                point_of.push_back(p);
            }
    const auto place_count = static_cast<Id>(point_of.size());
    {
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (const Id p : point_of)
            if (finite(points[p])) {
                x0 = std::min(x0, points[p].x), x1 = std::max(x1, points[p].x);
                y0 = std::min(y0, points[p].y), y1 = std::max(y1, points[p].y);
            }
        auto step = [](double low, double high) {
            const double extent = high - low;
            return extent > 0 && std::isfinite(extent) ? 4294967295.0 / extent : 1.0;
        };
        const Grid grid{x0, y0, step(x0, x1), step(y0, y1)};
        std::vector<PlaceKey> keys(place_count);
        for (Id k = 0; k < place_count; ++k) {
            const Point& at = points[point_of[k]];
            keys[k] = {grid_key(grid, at), bits_of(at.x), bits_of(at.y), k};
        }
        std::sort(keys.begin(), keys.end());
        const std::vector<Id> as_found = point_of;
        for (Id k = 0; k < place_count; ++k) {
            point_of[k] = as_found[keys[k].place];
            place_of_point[point_of[k]] = k;
        }
    }

    // The segments' ends by place: end 2k is where segment ids[k] begins,
    // 2k + 1 where it ends; a place's ends in the order of the places at
    // their other ends.
    const auto end_count = static_cast<Id>(2 * ids.size());
    std::vector<Id> place_of_end(end_count);
    for (Id k = 0; k < ids.size(); ++k) {
        place_of_end[2 * k] = place_of_point[segments[ids[k]].from];
        place_of_end[2 * k + 1] = place_of_point[segments[ids[k]].to];
    }
    for (const Id p : point_of)
        place_of_point[p] = no_id;
    std::vector<Id> begin(place_count + 1, 0), ends(end_count);
    for (Id e = 0; e < end_count; ++e)
        ++begin[place_of_end[e] + 1];
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    {
        std::vector<Id> at(begin.begin(), begin.end() - 1);
        for (Id e = 0; e < end_count; ++e)
            ends[at[place_of_end[e]]++] = e;
    }
    auto by_other = [&](Id a, Id b) {
        const Id pa = place_of_end[a ^ 1], pb = place_of_end[b ^ 1];
        return pa != pb ? pa < pb : a < b;
    };
    for (Id p = 0; p < place_count; ++p) {
        const Id from = begin[p], to = begin[p + 1];
        if (to - from > small_sort_most) {
            std::sort(ends.begin() + from, ends.begin() + to, by_other);
            continue;
        }
        for (Id i = from + 1; i < to; ++i) {
            const Id e = ends[i];
            Id j = i;
            for (; j > from && by_other(e, ends[j - 1]); --j)
                ends[j] = ends[j - 1];
            ends[j] = e;
        }
    }

    // The odd places paired: those with finite points by pair_odd_points,
    // the others with each other in their order (one left over is the
    // stop).
    std::vector<Id> partner(place_count, no_id);
    // The walks begin where the pen goes first: at the odd place paired
    // with it, where the stroke begun there ends at the stop; or, the pen
    // paired with the stop, at the place nearest to the pen, where the
    // walk round ends too (a stroke more than the fewest, where the moves
    // are shorter for it).
    Id first = no_id;
    Id nearest = no_id;  // the place nearest to the pen
    bool from_pen = false;
    {
        std::vector<Id> finite_odd, other_odd;
        std::vector<Point> at;
        for (Id p = 0; p < place_count; ++p) {
            if ((begin[p + 1] - begin[p]) % 2 == 0)
                continue;
            if (finite(points[point_of[p]])) {
                finite_odd.push_back(p);
                at.push_back(points[point_of[p]]);
            } else {
                other_odd.push_back(p);
            }
        }
        for (size_t i = 0; i + 1 < other_odd.size(); i += 2) {
            partner[other_odd[i]] = other_odd[i + 1];
            partner[other_odd[i + 1]] = other_odd[i];
        }
        double to_nearest = INFINITY;
        for (Id p = 0; p < place_count; ++p)
            if (const Point& at_p = points[point_of[p]]; finite(at_p)) {
                const double d = distance(pen, at_p);
                if (d < to_nearest)
                    to_nearest = d, nearest = p;
            }
        const std::vector<Id> pair =
            pair_odd_points(at, pen, to_nearest, other_odd.size() % 2 == 0);
        for (size_t i = 0; i < pair.size(); ++i) {
            const Id p = finite_odd[i];
            if (pair[i] == paired_with_pen)
                first = p, from_pen = true;
            else if (pair[i] != paired_with_stop)
                partner[p] = finite_odd[pair[i]];
        }
    }

    // Each part is walked once round (Hierholzer's construction): a walk
    // goes on while its place has a segment not yet drawn, then the pair
    // of an odd place; where it can go no further the walk backs up, and
    // what it backs over is the tour, in reverse. From the place paired
    // with the pen the walk ends at the stop; any other goes round.
    constexpr Id pair_step = Id{1} << 31;  // a step to the pair of an odd place
    constexpr Id start_step = pair_step | (Id{1} << 30);
    auto place_after = [&](Id step) {
        return step & pair_step ? step & ~start_step : place_of_end[step];
    };
    auto point_of_end = [&](Id e) {
        const Segment& s = segments[ids[e / 2]];
        return e % 2 == 0 ? s.from : s.to;
    };
    std::vector<Id> next(begin.begin(), begin.end() - 1);  // the next end to try at each place
    std::vector<bool> drawn(ids.size(), false), paired(place_count, false);
    std::vector<Id> walk, tour;
    auto undrawn = [&](Id p) {
        while (next[p] < begin[p + 1] && drawn[ends[next[p]] / 2])
            ++next[p];
        return next[p] < begin[p + 1];
    };
    auto walk_from = [&](Id start) {
        walk.assign(1, start_step | start);
        tour.clear();
        while (!walk.empty()) {
            const Id at = place_after(walk.back());
            if (undrawn(at)) {
                const Id e = ends[next[at]];
                drawn[e / 2] = true;
                walk.push_back(e ^ 1);
            } else if (partner[at] != no_id && !paired[at]) {
                paired[at] = paired[partner[at]] = true;
                walk.push_back(pair_step | partner[at]);
            } else {
                tour.push_back(walk.back());
                walk.pop_back();
            }
        }
        // The tour runs from its last entry (the start) to its first; its
        // strokes begin after each pair's join. A tour that goes round
        // begins after its last join, but where the pen goes first, and
        // each stroke ends where the next begins but for the join; one
        // from the pen's pair ends at the stop.
        const size_t steps = tour.size() - 1;
        const bool round = !(start == first && from_pen);
        size_t from = steps;  // the first step of the first stroke, counted back
        if (start != first)
            for (size_t k = 0; k < steps; ++k)
                if (tour[k] & pair_step) {
                    from = k;
                    break;
                }
        const auto part_first = static_cast<Id>(strokes.list.size());
        bool open = false;
        for (size_t n = 0; n < steps; ++n) {
            // the steps from[-1], from[-2], ... cyclically
            const size_t k = (from + 2 * steps - 1 - n) % steps;
            const Id step = tour[k];
            if (step & pair_step) {
                open = false;
                continue;
            }
            if (!open) {
                strokes.begin(point_of_end(step ^ 1), colour, ids[step / 2]);
                open = true;
            }
            strokes.add(point_of_end(step));
            auto& first_segment = strokes.list.back().first_segment;
            first_segment = std::min(first_segment, ids[step / 2]);
        }
        const auto part_end = static_cast<Id>(strokes.list.size());
        if (part_end - part_first > 1)
            for (Id k = part_first; k < part_end; ++k)
                strokes.list[k].next = k + 1 < part_end ? k + 1 : round ? part_first : no_id;
    };
    if (first == no_id)
        first = nearest;
    if (first != no_id)
        walk_from(first);
    for (Id p = 0; p < place_count; ++p)
        if (undrawn(p))
            walk_from(p);
}

}  // namespace zwm::plotopt
