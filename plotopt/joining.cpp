#include "joining.h"

#include "grid_key.h"
#include "nearest_end.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace zwm::plotopt {

namespace {

// The ends of the segments (end 2s is where segment s begins, 2s + 1 where
// it ends) grouped by place: a point in one colour. The parts of the
// drawing are the places that segments connect.
struct Places {
    std::vector<Id> ends;      // place p's ends are ends[begin[p]..begin[p + 1])
    std::vector<Id> begin;     // one more than there are places
    std::vector<Id> place_of;  // the place of each end
    std::vector<Id> part;      // for each place, a place that stands for its part

    Id count() const { return static_cast<Id>(begin.size() - 1); }
    bool odd(Id p) const { return (begin[p + 1] - begin[p]) % 2 == 1; }
};

Id point_of_end(const std::vector<Segment>& segments, Id end)
{
    const Segment& s = segments[end / 2];
    return end % 2 == 0 ? s.from : s.to;
}

Id find_part(std::vector<Id>& part, Id p)
{
    while (part[p] != p)
        p = part[p] = part[part[p]];
    return p;
}

// The most ends of a point put in order by insertion.
constexpr Id small_sort_most = 16;

Places group_ends(size_t point_count, const std::vector<Segment>& segments)
{
    const auto end_count = static_cast<Id>(2 * segments.size());
    Places g;
    // By point (a counting sort, the ends of a point in their order), then
    // by colour within each point.
    std::vector<Id> at(point_count + 1, 0);
    for (Id e = 0; e < end_count; ++e)
        ++at[point_of_end(segments, e) + 1];
    std::partial_sum(at.begin(), at.end(), at.begin());
    g.ends.resize(end_count);
    for (Id e = 0; e < end_count; ++e)
        g.ends[at[point_of_end(segments, e)]++] = e;
    auto colour = [&](Id e) { return segments[e / 2].colour; };
    auto by_colour = [&](Id a, Id b) { return colour(a) < colour(b); };
    for (Id from = 0, p = 0; p < point_count; ++p) {
        const Id to = at[p];  // now the end of point p's ends
        // Most points have an end or two: those are put in order in place.
        if (to - from > small_sort_most) {
            std::stable_sort(g.ends.begin() + from, g.ends.begin() + to, by_colour);
        } else {
            for (Id i = from + 1; i < to; ++i) {
                const Id e = g.ends[i];
                Id j = i;
                for (; j > from && by_colour(e, g.ends[j - 1]); --j)
                    g.ends[j] = g.ends[j - 1];
                g.ends[j] = e;
            }
        }
        from = to;
    }
    drop(at);

    g.place_of.resize(end_count);
    for (Id i = 0; i < end_count; ++i) {
        const Id e = g.ends[i];
        if (i == 0 || point_of_end(segments, e) != point_of_end(segments, g.ends[i - 1]) ||
            colour(e) != colour(g.ends[i - 1]))
            g.begin.push_back(i);
        g.place_of[e] = static_cast<Id>(g.begin.size() - 1);
    }
    g.begin.push_back(end_count);

    g.part.resize(g.count());
    std::iota(g.part.begin(), g.part.end(), Id{0});
    for (Id s = 0; s < segments.size(); ++s) {
        const Id a = find_part(g.part, g.place_of[2 * s]),
                 b = find_part(g.part, g.place_of[2 * s + 1]);
        g.part[std::max(a, b)] = std::min(a, b);
    }
    for (Id p = 0; p < g.count(); ++p)
        find_part(g.part, p);
    return g;
}

// The least number of strokes, given the places: half the odd places of
// each part, and one for a part without any. Every part has an even number
// of odd places (its ends number twice its segments), so that is half of
// all the odd places and one for each part without any.
size_t least_strokes(const Places& g)
{
    std::vector<bool> has_odd(g.count(), false);
    size_t odd = 0;
    for (Id p = 0; p < g.count(); ++p)
        if (g.odd(p)) {
            ++odd;
            has_odd[g.part[p]] = true;
        }
    size_t least = odd / 2;
    for (Id p = 0; p < g.count(); ++p)
        if (g.part[p] == p && !has_odd[p])
            ++least;
    return least;
}

// Pairs the places given (an even number, in the order of grid_key) so
// that pairs lie near each other: neighbours in that order, then pairs
// (a, b) and (c, d) made (a, c) and (b, d) wherever that is shorter, c
// among the places nearest to a. Places that are not finite come last in
// the order, and are paired with each other.
template <typename PointOf>
void pair_nearest(const std::vector<Id>& places, const PointOf& point_of, std::vector<Id>& partner)
{
    auto join = [&](Id a, Id b) {
        partner[a] = b;
        partner[b] = a;
    };
    std::vector<NearestEnd::End> ends;
    std::vector<Id> finite_places;
    for (Id p : places) {
        const Point& at = point_of(p);
        if (finite(at)) {
            ends.push_back({at.x, at.y, static_cast<Id>(ends.size())});
            finite_places.push_back(p);
        }
    }
    const auto count = static_cast<Id>(ends.size());
    const std::vector<Id> nearest_to = NearestEnd(std::move(ends)).nearest_to_each(6);
    // Neighbours in the order of grid_key first, those that are not finite
    // last.
    for (size_t i = 0; i + 1 < places.size(); i += 2)
        join(places[i], places[i + 1]);

    // Pairs made shorter by exchanging partners.
    auto between = [&](Id a, Id b) { return distance(point_of(a), point_of(b)); };
    for (int round = 0; round < 3; ++round) {
        bool shorter = false;
        for (Id e = 0; e < count; ++e) {
            const Id a = finite_places[e];
            for (size_t k = 6 * size_t{e}; k < 6 * size_t{e} + 6 && nearest_to[k] != no_id; ++k) {
                const Id f = nearest_to[k];
                const Id b = partner[a], c = finite_places[f], d = partner[c];
                if (c == a || c == b)
                    continue;
                const double old = between(a, b) + between(c, d),
                             now = between(a, c) + between(b, d);
                if (now < old - 1e-12 * old) {
                    join(a, c);
                    join(b, d);
                    shorter = true;
                }
            }
        }
        if (!shorter)
            break;
    }
}

// Pairs the odd places: the two of a part that has two; the others, of
// parts with more, pairs near each other (pair_nearest) among all such of
// their colour, so that a pair may join parts, where a stroke of one
// part ends near the start of another's. partner[p] is p's pair.
std::vector<Id> pair_odd_places(const Places& g, const std::vector<Point>& points,
                                const std::vector<Segment>& segments)
{
    std::vector<Id> partner(g.count(), no_id), odd(g.count(), 0);
    for (Id p = 0; p < g.count(); ++p)
        odd[g.part[p]] += g.odd(p) ? 1 : 0;
    const Grid grid = grid_over(points);
    std::vector<std::tuple<int16_t, uint64_t, Id>> many;  // colour, key, place
    std::vector<Id> waiting(g.count(), no_id);
    for (Id p = 0; p < g.count(); ++p) {
        if (!g.odd(p))
            continue;
        const Id part = g.part[p];
        if (odd[part] == 2) {
            if (waiting[part] == no_id) {
                waiting[part] = p;
            } else {
                partner[p] = waiting[part];
                partner[waiting[part]] = p;
            }
        } else {
            const Point& at = points[point_of_end(segments, g.ends[g.begin[p]])];
            many.emplace_back(segments[g.ends[g.begin[p]] / 2].colour, grid_key(grid, at), p);
        }
    }
    std::sort(many.begin(), many.end());
    for (size_t from = 0, to; from < many.size(); from = to) {
        for (to = from; to < many.size() && std::get<0>(many[to]) == std::get<0>(many[from]);)
            ++to;
        std::vector<Id> places;
        for (size_t i = from; i < to; ++i)
            places.push_back(std::get<2>(many[i]));
        pair_nearest(
            places,
            [&](Id p) -> const Point& {
                return points[point_of_end(segments, g.ends[g.begin[p]])];
            },
            partner);
    }
    return partner;
}

// The drawing's own pieces as strokes.
Strokes pieces_of(const std::vector<Segment>& segments, size_t pieces)
{
    Strokes strokes;
    strokes.points.reserve(segments.size() + pieces);
    strokes.list.reserve(pieces);
    for (Id s = 0; s < segments.size(); ++s) {
        if (!segments[s].continues)
            strokes.begin(segments[s].from, segments[s].colour, s);
        strokes.add(segments[s].to);
    }
    return strokes;
}

}  // namespace

size_t least_strokes(size_t point_count, const std::vector<Segment>& segments)
{
    return least_strokes(group_ends(point_count, segments));
}

Strokes join_segments(const std::vector<Point>& points, const std::vector<Segment>& segments)
{
    Places g = group_ends(points.size(), segments);
    const auto pieces = static_cast<size_t>(std::count_if(
        segments.begin(), segments.end(), [](const Segment& s) { return !s.continues; }));
    if (pieces <= least_strokes(g)) {
        g = {};
        return pieces_of(segments, pieces);
    }
    const std::vector<Id> partner = pair_odd_places(g, points, segments);
    drop(g.part);

    // Each part is walked once round (Hierholzer's construction): a walk
    // goes on while its place has a segment not yet drawn, then the pair
    // of an odd place; where it can go no further the walk backs up, and
    // what it backs over is the tour, in reverse. The tour goes round a
    // part with each odd place joined to its pair; cut at those joins, it
    // is the part's strokes.
    constexpr Id pair_step = Id{1} << 31;  // a step to the pair of an odd place
    constexpr Id start_step = pair_step | (Id{1} << 30);
    auto place_after = [&](Id step) {
        return step & pair_step ? step & ~start_step : g.place_of[step];
    };
    std::vector<Id> next(g.begin.begin(), g.begin.end() - 1);  // the next end to try at each place
    std::vector<bool> drawn(segments.size(), false), paired(g.count(), false);
    std::vector<Id> walk, tour;
    Strokes strokes;
    for (Id first = 0; first < segments.size(); ++first) {
        if (drawn[first])
            continue;
        walk.assign(1, start_step | g.place_of[2 * first]);
        tour.clear();
        while (!walk.empty()) {
            const Id at = place_after(walk.back());
            while (next[at] < g.begin[at + 1] && drawn[g.ends[next[at]] / 2])
                ++next[at];
            if (next[at] < g.begin[at + 1]) {
                const Id e = g.ends[next[at]];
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
        // tour[k] is the step into the place tour[k] stands for; the tour
        // runs from its last entry to its first. Strokes begin after a join
        // of a pair (from the last one), or, with none, where the walk began.
        const size_t steps = tour.size() - 1;  // the last entry is the start
        size_t from = steps;
        for (size_t k = 0; k < steps; ++k)
            if (tour[k] & pair_step) {
                from = k;
                break;
            }
        const int16_t colour = segments[first].colour;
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
                strokes.begin(point_of_end(segments, step ^ 1), colour, step / 2);
                open = true;
            }
            strokes.add(point_of_end(segments, step));
            auto& first_segment = strokes.list.back().first_segment;
            first_segment = std::min(first_segment, step / 2);
        }
        // Each stroke ends where the next begins, but for the pair's join.
        if (from != steps)
            for (Id k = part_first; k < strokes.list.size(); ++k)
                strokes.list[k].next = k + 1 < strokes.list.size() ? k + 1 : part_first;
    }
    return strokes;
}

}  // namespace zwm::plotopt
