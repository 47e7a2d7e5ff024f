#include "joining.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <span>
#include <tuple>

#include "matching.h"

namespace zwm::plotopt {

namespace {

// A total order of points by where they are, whatever order they were read
// in: by their coordinates' bits (-0 as 0), which sets apart what no
// comparison of numbers does (nan, -nan).
uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }
bool before(const Point& a, const Point& b)
{
    return std::pair(bits_of(a.x), bits_of(a.y)) < std::pair(bits_of(b.x), bits_of(b.y));
}

// The most ends of a place put in order by insertion.
constexpr Id small_sort_most = 16;

}  // namespace

JoinedColour join_colour(const std::vector<Point>& points, std::span<const Segment> segments,
                         Id first_segment, Point pen, std::vector<Id>& place_of_point,
                         Strokes& strokes)
{
    JoinedColour joined;
    joined.first = joined.last = static_cast<Id>(strokes.list.size());
    if (segments.empty())
        return joined;
    const int16_t colour = segments[0].colour;

    // The colour's points, its places, numbered as first met, each with
    // where it is (the drawing's points lie anywhere in memory, a colour's
    // places together), and the segments' ends by place: end 2k is where
    // segment k begins, 2k + 1 where it ends.
    // (The tables that grow have room for the most they can hold, never
    // copied as they grow; the room not written takes no memory.)
    std::vector<Id> point_of;  // by place
    std::vector<Point> place_at;
    const auto end_count = static_cast<Id>(2 * segments.size());
    point_of.reserve(end_count);
    place_at.reserve(end_count);
    std::vector<Id> place_of_end(end_count);
    constexpr size_t ahead = 8;  // the segments whose points are asked for ahead
    for (Id k = 0; k < segments.size(); ++k) {
        if (k + ahead < segments.size())
            for (const Id p : {segments[k + ahead].from, segments[k + ahead].to}) {
                prefetch(&place_of_point[p]);
                prefetch(&points[p]);
            }
        for (const Id side : {Id{0}, Id{1}}) {
            const Id p = side == 0 ? segments[k].from : segments[k].to;
            if (place_of_point[p] == no_id) {
                place_of_point[p] = static_cast<Id>(point_of.size());
                point_of.push_back(p);
                place_at.push_back(points[p]);
            }
            place_of_end[2 * k + side] = place_of_point[p];
        }
    }
    const auto place_count = static_cast<Id>(point_of.size());
    auto at = [&](Id place) -> const Point& { return place_at[place]; };
    std::vector<Id> begin(place_count + 1, 0), ends(end_count);
    for (Id e = 0; e < end_count; ++e)
        ++begin[place_of_end[e] + 1];
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    {
        std::vector<Id> next(begin.begin(), begin.end() - 1);
        for (Id e = 0; e < end_count; ++e)
            ends[next[place_of_end[e]]++] = e;
    }
    auto degree = [&](Id p) { return begin[p + 1] - begin[p]; };
    // A place's ends by where their other ends are, so that the walks go
    // the same way whatever order the segments came in.
    auto by_other = [&](Id a, Id b) {
        const Id pa = place_of_end[a ^ 1], pb = place_of_end[b ^ 1];
        return pa != pb ? before(at(pa), at(pb)) : a < b;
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

    // The odd places: those with finite points in a grid, numbered as it
    // stores them, with the nearest of each; the others in the order of
    // where they are.
    std::vector<Id> odd_place, other_odd;
    {
        std::vector<NearestEnd::End> odd_ends;
        size_t odd_count = 0;
        for (Id p = 0; p < place_count; ++p)
            odd_count += degree(p) % 2;
        odd_ends.reserve(odd_count);
        odd_place.reserve(odd_count);
        for (Id p = 0; p < place_count; ++p) {
            if (degree(p) % 2 == 0)
                continue;
            if (finite(at(p))) {
                odd_ends.push_back({at(p).x, at(p).y, static_cast<Id>(odd_place.size())});
                odd_place.push_back(p);
            } else {
                other_odd.push_back(p);
            }
        }
        joined.odd = NearestEnd(std::move(odd_ends));
        const std::vector<Id> renumbered = joined.odd.number_as_stored();
        std::vector<Id> stored(odd_place.size());
        for (Id i = 0; i < odd_place.size(); ++i)
            stored[renumbered[i]] = odd_place[i];
        odd_place.swap(stored);
        std::sort(other_odd.begin(), other_odd.end(),
                  [&](Id a, Id b) { return before(at(a), at(b)); });
    }
    joined.large = odd_place.size() > large_colour;
    joined.nearest = joined.odd.nearest_to_each(near_ends);

    // A part that is a plain path (its ends meet one segment each, every
    // place between two) is one stroke as it stands; most parts of drawings
    // whose segments lie anywhere are such, and are made one after another,
    // in no walk. `simple[p]` for the ends of such paths: the other end;
    // the paths' steps (each the end a segment is drawn to) one after
    // another, the steps of path k from path_begin[k].
    std::vector<bool> drawn(segments.size(), false);
    std::vector<Id> simple(place_count, no_id), path_steps, path_begin;
    for (Id p = 0; p < place_count; ++p) {
        if (degree(p) != 1 || drawn[ends[begin[p]] / 2])
            continue;
        const auto from = static_cast<Id>(path_steps.size());
        Id e = ends[begin[p]], to = p;
        for (;;) {
            path_steps.push_back(e ^ 1);
            to = place_of_end[e ^ 1];
            if (degree(to) != 2)
                break;
            e = ends[begin[to]] == (e ^ 1) ? ends[begin[to] + 1] : ends[begin[to]];
        }
        if (degree(to) != 1) {
            path_steps.resize(from);  // not a plain path
            continue;
        }
        for (Id k = from; k < path_steps.size(); ++k)
            drawn[path_steps[k] / 2] = true;
        simple[p] = to;
        simple[to] = p;
        path_begin.push_back(from);
    }
    path_begin.push_back(static_cast<Id>(path_steps.size()));

    // The odd places paired: those with finite points by pair_odd_points,
    // the others with each other (one left over is the stop). partner[p]
    // is a place, the pen, the stop, or no_id for an even place.
    constexpr Id to_pen = link_pen, to_stop = link_stop;
    std::vector<Id> partner(place_count, no_id);
    Id nearest = no_id;  // the place nearest to the pen
    bool pen_to_stop = true;
    {
        for (size_t i = 0; i + 1 < other_odd.size(); i += 2) {
            partner[other_odd[i]] = other_odd[i + 1];
            partner[other_odd[i + 1]] = other_odd[i];
        }
        if (other_odd.size() % 2 == 1) {
            partner[other_odd.back()] = to_stop;
            pen_to_stop = false;
        }
        // The nearest place to the pen: the nearest odd one, from the grid,
        // or an even one nearer.
        double to_nearest = INFINITY;
        auto nearer = [&](Id p) {
            const double d = distance(pen, at(p));
            if (d < to_nearest || (d == to_nearest && before(at(p), at(nearest))))
                to_nearest = d, nearest = p;
        };
        if (const Id i = joined.odd.nearest(pen.x, pen.y); i != no_id)
            nearer(odd_place[i]);
        for (Id p = 0; p < place_count; ++p)
            if (degree(p) % 2 == 0 && finite(at(p)))
                nearer(p);
        {
            const std::vector<Point>& odd = joined.odd.points();
            std::vector<Id> pen_nearest;
            joined.odd.nearest_ends(pen.x, pen.y, near_ends, pen_nearest);
            const std::vector<Id> pair =
                pair_odd_points(odd, joined.nearest, near_ends, pen, pen_nearest, to_nearest,
                                other_odd.size() % 2 == 0);
            for (Id i = 0; i < pair.size(); ++i) {
                const Id p = odd_place[i];
                partner[p] = pair[i] == paired_with_pen    ? to_pen
                             : pair[i] == paired_with_stop ? to_stop
                                                           : odd_place[pair[i]];
                pen_to_stop = pen_to_stop && pair[i] != paired_with_pen;
            }
        }
    }
    // With the pen paired with the stop, it goes first to the place
    // nearest to it, and the walk round from there ends there: where that
    // place is inside a stroke, the stroke is cut there, a stroke more than
    // the fewest, for shorter moves. (An odd place is no such place.)
    const Id split = pen_to_stop && nearest != no_id && partner[nearest] == no_id ? nearest : no_id;

    auto point_of_end = [&](Id e) {
        const Segment& s = segments[e / 2];
        return e % 2 == 0 ? s.from : s.to;
    };
    // The places of the strokes' ends, as the links below take them: 2k
    // the front of the colour's stroke k, 2k + 1 its back.
    std::vector<Id> end_place;
    // Adds the segments of a run of steps (each the end a segment was drawn
    // to) as one stroke.
    auto add_stroke = [&](const Id* step, size_t count) {
        const Id front = place_of_end[step[0] ^ 1], back = place_of_end[step[count - 1]];
        strokes.begin(point_of_end(step[0] ^ 1), colour);
        Id least = step[0] / 2;
        for (size_t k = 0; k < count; ++k) {
            strokes.add(point_of_end(step[k]));
            least = std::min(least, step[k] / 2);
        }
        end_place.push_back(front);
        end_place.push_back(back);
        if (!finite(at(front)) || !finite(at(back)))
            joined.came.push_back(
                {static_cast<Id>(strokes.list.size() - 1), first_segment + least});
    };
    // The plain paths' strokes, each drawn from its end with a finite
    // point, the first by where it is, whichever end was met first; cut at
    // the split, from there to each end.
    for (size_t k = 0; k + 1 < path_begin.size(); ++k) {
        Id* const run = path_steps.data() + path_begin[k];
        const size_t count = path_begin[k + 1] - path_begin[k];
        const Id p = place_of_end[run[0] ^ 1], to = place_of_end[run[count - 1]];
        auto turn = [&](size_t steps) {
            std::reverse(run, run + steps);
            for (size_t i = 0; i < steps; ++i)
                run[i] ^= 1;
        };
        size_t cut = 0;
        while (cut < count && place_of_end[run[cut]] != split)
            ++cut;
        if (cut >= count - 1) {  // not cut (at its end the split is no split)
            const bool from_end = finite(at(to)) && (!finite(at(p)) || before(at(to), at(p)));
            if (from_end)
                turn(count);
            add_stroke(run, count);
            continue;
        }
        turn(cut + 1);
        add_stroke(run, cut + 1);
        add_stroke(run + cut + 1, count - cut - 1);
    }
    drop(path_steps);
    drop(path_begin);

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
    // Where the pair of each odd place of the rest leads, past plain
    // paths: a place of the rest, or the pen or the stop. Each chain of
    // pairs and paths is followed once, from an end of it in the rest, so
    // that the chain from the pen to the stop, which may pass every path
    // of the colour, is not followed at all. `pen_leads` is the place of
    // the rest that the pen's chain leads to.
    std::vector<Id> leads_to(place_count, no_id);
    Id pen_leads = no_id;
    auto is_place = [&](Id q) { return q != to_pen && q != to_stop; };
    for (Id p = 0; p < place_count; ++p) {
        if (partner[p] == no_id || simple[p] != no_id || leads_to[p] != no_id)
            continue;
        Id q = partner[p];
        while (is_place(q) && simple[q] != no_id)
            q = partner[simple[q]];
        leads_to[p] = q;
        if (is_place(q))
            leads_to[q] = p;
        else if (q == to_pen)
            pen_leads = p;
    }
    auto pair_of = [&](Id p) { return leads_to[p]; };
    std::vector<Id> next(begin.begin(), begin.end() - 1);  // the next end to try at each place
    std::vector<bool> paired(place_count, false);
    // The walk grows from the front of `trail` and its tour from the back,
    // toward each other: a step is in one or the other, and a walk takes
    // each segment once and each pair once, so that one table holds both
    // and the tour is in its order, each stroke's steps one after another.
    std::vector<Id> trail(segments.size() + place_count / 2 + 1);
    auto undrawn = [&](Id p) {
        while (next[p] < begin[p + 1] && drawn[ends[next[p]] / 2])
            ++next[p];
        return next[p] < begin[p + 1];
    };
    auto walk_from = [&](Id start, bool round) {
        size_t top = 0, first = trail.size();
        trail[top++] = start_step | start;
        while (top > 0) {
            const Id here = place_after(trail[top - 1]);
            if (undrawn(here)) {
                const Id e = ends[next[here]];
                drawn[e / 2] = true;
                trail[top++] = e ^ 1;
                continue;
            }
            if (partner[here] != no_id && !paired[here]) {
                paired[here] = true;
                const Id q = pair_of(here);
                if (q != to_pen && q != to_stop) {
                    paired[q] = true;
                    trail[top++] = pair_step | q;
                    continue;
                }
            }
            trail[--first] = trail[--top];
        }
        // The tour: the start, then its steps. Its strokes begin after each
        // pair's join, and one that goes round begins after its last join,
        // but at the split.
        Id* const step = trail.data() + first + 1;
        const size_t count = trail.size() - first - 1;
        if (round && start != split)
            for (size_t k = count; k-- > 0;)
                if (step[k] & pair_step) {
                    std::rotate(step, step + k + 1, step + count);
                    break;
                }
        size_t run = 0;  // where the stroke being made begins
        for (size_t k = 0; k < count; ++k)
            if (step[k] & pair_step) {
                if (k > run)
                    add_stroke(step + run, k - run);
                run = k + 1;
            }
        if (count > run)
            add_stroke(step + run, count - run);
    };
    // The walk from where the pen goes first: the odd place paired with
    // it, or, where that ends a plain path, the first place past such paths
    // that is in the rest; its way back to the pen is taken. Then from the
    // split, then from each part's first place in the order of where they
    // are.
    if (pen_leads != no_id) {
        paired[pen_leads] = true;
        walk_from(pen_leads, false);
    }
    if (split != no_id && undrawn(split))
        walk_from(split, true);
    std::vector<Id> rest;
    for (Id p = 0; p < place_count; ++p)
        if (undrawn(p))
            rest.push_back(p);
    std::sort(rest.begin(), rest.end(), [&](Id a, Id b) { return before(at(a), at(b)); });
    for (const Id p : rest)
        if (undrawn(p))
            walk_from(p, true);
    joined.last = static_cast<Id>(strokes.list.size());
    drop(rest);
    drop(next);
    drop(trail);
    drop(ends);
    drop(place_of_end);

    // Each stroke end's link: the end its place's pair is at, the pen or
    // the stop; the ends at the split, the pen and the stop.
    const Id made = joined.last - joined.first;
    // (The plain paths' ends are done with: their table serves anew.)
    std::vector<Id>& end_at = simple;
    std::fill(end_at.begin(), end_at.end(), no_id);
    std::vector<Id> tree_of(place_count, no_id);  // the end in the grid at each odd place
    for (Id i = 0; i < odd_place.size(); ++i)
        tree_of[odd_place[i]] = i;
    joined.links.assign(2 * size_t{made}, no_id);
    joined.tree_end.assign(2 * size_t{made}, no_id);
    joined.stroke_end.assign(odd_place.size(), no_id);
    auto place_of = [&](Id e) { return end_place[e]; };
    // Of the two ends at the split, the one whose stroke's other end comes
    // first by where it is goes first: either way round, the moves are the
    // same.
    Id at_split = no_id;
    for (Id e = 0; e < 2 * made; ++e) {
        if (strokes.closed(joined.first + e / 2))
            continue;
        const Id p = place_of(e);
        if (p == split) {
            if (at_split == no_id) {
                at_split = e;
                continue;
            }
            const bool first = before(at(place_of(at_split ^ 1)), at(place_of(e ^ 1)));
            joined.links[at_split] = first ? to_pen : to_stop;
            joined.links[e] = first ? to_stop : to_pen;
            continue;
        }
        end_at[p] = e;
        if (tree_of[p] != no_id) {
            joined.tree_end[e] = tree_of[p];
            joined.stroke_end[tree_of[p]] = e;
        }
    }
    for (Id e = 0; e < 2 * made; ++e) {
        if (joined.links[e] != no_id || strokes.closed(joined.first + e / 2))
            continue;
        const Id q = partner[place_of(e)];
        joined.links[e] = q == to_pen || q == to_stop || q == no_id ? q : end_at[q];
    }
    for (const Id p : point_of)
        place_of_point[p] = no_id;
    return joined;
}

}  // namespace zwm::plotopt
