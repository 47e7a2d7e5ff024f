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
                 Strokes& strokes, std::vector<Id>& links)
{
    links.clear();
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
    // stop). partner[p] is a place, the pen, the stop, or no_id for an even
    // place.
    constexpr Id to_pen = link_pen, to_stop = link_stop;
    std::vector<Id> partner(place_count, no_id);
    Id nearest = no_id;  // the place nearest to the pen
    bool pen_to_stop = true;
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
        if (other_odd.size() % 2 == 1) {
            partner[other_odd.back()] = to_stop;
            pen_to_stop = false;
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
            partner[p] = pair[i] == paired_with_pen    ? to_pen
                         : pair[i] == paired_with_stop ? to_stop
                                                       : finite_odd[pair[i]];
            pen_to_stop = pen_to_stop && pair[i] != paired_with_pen;
        }
    }
    // With the pen paired with the stop, it goes first to the place
    // nearest to it, and the walk round from there ends there: where that
    // place is inside a stroke, the stroke is cut there, a stroke more than
    // the fewest, for shorter moves. (An odd place is no such place.)
    const Id split = pen_to_stop && nearest != no_id && partner[nearest] == no_id ? nearest : no_id;

    const auto first_stroke = static_cast<Id>(strokes.list.size());
    auto point_of_end = [&](Id e) {
        const Segment& s = segments[ids[e / 2]];
        return e % 2 == 0 ? s.from : s.to;
    };
    std::vector<bool> drawn(ids.size(), false);
    auto degree = [&](Id p) { return begin[p + 1] - begin[p]; };
    // Adds the segments of a run of steps (each the end a segment was drawn
    // to) as one stroke.
    auto add_stroke = [&](const Id* step, size_t count) {
        strokes.begin(point_of_end(step[0] ^ 1), colour, ids[step[0] / 2]);
        for (size_t k = 0; k < count; ++k) {
            strokes.add(point_of_end(step[k]));
            auto& first_segment = strokes.list.back().first_segment;
            first_segment = std::min(first_segment, ids[step[k] / 2]);
        }
    };

    // A part that is a plain path (its ends meet one segment each, every
    // place between two) is one stroke as it stands, drawn from its end
    // first in the order of places; most parts of drawings whose segments
    // lie anywhere are such, and are made one after another, in no walk.
    // `simple[p]` for the ends of such paths: the other end.
    std::vector<Id> simple(place_count, no_id), run;
    for (Id p = 0; p < place_count; ++p) {
        if (degree(p) != 1 || drawn[ends[begin[p]] / 2])
            continue;
        run.clear();
        Id e = ends[begin[p]], at = p;
        bool cut = false;  // at the split, the stroke is cut
        for (;;) {
            run.push_back(e ^ 1);
            at = place_of_end[e ^ 1];
            if (at == split)
                cut = true;
            if (degree(at) != 2)
                break;
            const Id f = ends[begin[at]] == (e ^ 1) ? ends[begin[at] + 1] : ends[begin[at]];
            e = f;
        }
        if (degree(at) != 1)
            continue;  // not a plain path
        for (const Id step : run)
            drawn[step / 2] = true;
        simple[p] = at;
        simple[at] = p;
        if (!cut) {
            add_stroke(run.data(), run.size());
            continue;
        }
        // Cut at the split: from the split to each end.
        size_t k = 0;
        while (place_of_end[run[k]] != split)
            ++k;
        std::vector<Id> back(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(k + 1));
        std::reverse(back.begin(), back.end());
        for (Id& step : back)
            step ^= 1;
        add_stroke(back.data(), back.size());
        add_stroke(run.data() + k + 1, run.size() - k - 1);
    }

    // The rest, each part walked once round (Hierholzer's construction)
    // with the pairs joining it to others: a walk goes on while its place
    // has a segment not yet drawn, then the pair of an odd place; where it
    // can go no further the walk backs up, and what it backs over is the
    // tour, in reverse. A pair that reaches a plain path goes on from its
    // other end, as the pen does; one that reaches the pen or the stop goes
    // nowhere. The tour from where the pen goes first ends at the stop; any
    // other goes round.
    constexpr Id pair_step = Id{1} << 31;  // a step to the pair of an odd place
    constexpr Id start_step = pair_step | (Id{1} << 30);
    auto place_after = [&](Id step) {
        return step & pair_step ? step & ~start_step : place_of_end[step];
    };
    // Where the pair of place p leads, past plain paths: a place, or the
    // pen or the stop.
    auto pair_of = [&](Id p) {
        Id q = partner[p];
        while (q != to_pen && q != to_stop && simple[q] != no_id)
            q = partner[simple[q]];
        return q;
    };
    std::vector<Id> next(begin.begin(), begin.end() - 1);  // the next end to try at each place
    std::vector<bool> paired(place_count, false);
    std::vector<Id> walk, tour, steps;
    auto undrawn = [&](Id p) {
        while (next[p] < begin[p + 1] && drawn[ends[next[p]] / 2])
            ++next[p];
        return next[p] < begin[p + 1];
    };
    auto walk_from = [&](Id start, bool round) {
        walk.assign(1, start_step | start);
        tour.clear();
        while (!walk.empty()) {
            const Id at = place_after(walk.back());
            if (undrawn(at)) {
                const Id e = ends[next[at]];
                drawn[e / 2] = true;
                walk.push_back(e ^ 1);
                continue;
            }
            if (partner[at] != no_id && !paired[at]) {
                paired[at] = true;
                const Id q = pair_of(at);
                if (q != to_pen && q != to_stop) {
                    paired[q] = true;
                    walk.push_back(pair_step | q);
                    continue;
                }
            }
            tour.push_back(walk.back());
            walk.pop_back();
        }
        // The tour runs from its last entry (the start) to its first; its
        // strokes begin after each pair's join, and one that goes round
        // begins after its last join, but at the split.
        const size_t count = tour.size() - 1;
        size_t from = count;  // the first step of the first stroke, counted back
        if (round && start != split)
            for (size_t k = 0; k < count; ++k)
                if (tour[k] & pair_step) {
                    from = k;
                    break;
                }
        steps.clear();
        for (size_t n = 0; n < count; ++n) {
            // the steps from[-1], from[-2], ... cyclically
            const Id step = tour[(from + 2 * count - 1 - n) % count];
            if (step & pair_step) {
                if (!steps.empty())
                    add_stroke(steps.data(), steps.size());
                steps.clear();
            } else {
                steps.push_back(step);
            }
        }
        if (!steps.empty())
            add_stroke(steps.data(), steps.size());
    };
    // The walk from where the pen goes first: the odd place paired with
    // it, or, where that ends a plain path, the first place past such paths
    // that is in the rest; its way back to the pen is taken.
    for (Id p = 0; p < place_count; ++p)
        if (partner[p] == to_pen) {
            Id q = p;
            while (q != to_stop && simple[q] != no_id)
                q = partner[simple[q]];
            if (q != to_stop) {
                paired[q] = true;
                walk_from(q, false);
            }
            break;
        }
    if (split != no_id && undrawn(split))
        walk_from(split, true);
    for (Id p = 0; p < place_count; ++p)
        if (undrawn(p))
            walk_from(p, true);

    // Each stroke end's link: the end its place's pair is at, the pen or
    // the stop; the ends at the split, the pen and the stop.
    const auto made = static_cast<Id>(strokes.list.size()) - first_stroke;
    std::vector<Id> end_at(place_count, no_id);
    links.assign(2 * size_t{made}, no_id);
    for (Id k = 0; k < made; ++k) {
        const Id s = first_stroke + k;
        if (strokes.closed(s))
            continue;
        for (const Id side : {Id{0}, Id{1}}) {
            const Id p = place_of_point[side == 0 ? strokes.front(s) : strokes.back(s)];
            if (p == split)
                links[2 * k + side] = side == 0 ? to_pen : to_stop;
            else
                end_at[p] = 2 * k + side;
        }
    }
    for (Id e = 0; e < links.size(); ++e) {
        if (links[e] != no_id || strokes.closed(first_stroke + e / 2))
            continue;
        const Id p = place_of_point[e % 2 == 0 ? strokes.front(first_stroke + e / 2)
                                               : strokes.back(first_stroke + e / 2)];
        const Id q = partner[p];
        links[e] = q == to_pen || q == to_stop || q == no_id ? q : end_at[q];
    }
    for (const Id p : point_of)
        place_of_point[p] = no_id;
}

}  // namespace zwm::plotopt
