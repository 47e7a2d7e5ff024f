#include "order.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "joining.h"
#include "nearest_end.h"

namespace zwm::plotopt {

Id start_of(const Strokes& strokes, const Plotted& p)
{
    if (strokes.closed(p.stroke))
        return strokes.points[strokes.list[p.stroke].begin + p.turn];
    return p.reversed ? strokes.back(p.stroke) : strokes.front(p.stroke);
}

Id finish_of(const Strokes& strokes, const Plotted& p)
{
    if (strokes.closed(p.stroke))
        return start_of(strokes, p);
    return p.reversed ? strokes.front(p.stroke) : strokes.back(p.stroke);
}

namespace {

// How far the improvement looks: the ends nearest to each move (near_ends),
// the longest run reversed, and the rounds over the whole order. Each stroke
// costs a bounded amount of work. A reversal costs its length: on random
// drawings, runs of up to 10000 strokes give 4% less travel than runs of
// up to 1000, and on 4 million random records their reversals cost about
// 100 steps a stroke.
constexpr size_t longest_reversal = 10000;
// The longest tour of links whose ends look for another tour to be put
// into (below).
constexpr Id small_tour_most = 4096;
constexpr int rounds = 2;

// One colour's strokes as the order places them: where each begins and
// finishes, as ends of a set of ends (each end the start or the finish of
// one stroke), numbered so that ends near each other in the drawing are
// near in these tables, with the ends nearest to each.
struct Placed {
    std::vector<Id> start, finish;  // by place in the order made
    std::vector<Point> where;       // by end
    // By end: twice the place of its stroke, and 1 when it is the start.
    std::vector<Id> place;
    std::vector<Id> nearest;   // by end: near_ends ends nearest to it
    std::vector<Id> near_pen;  // the ends nearest to the pen before the first
    bool any_closed = false;   // a stroke may be closed (none is where false)
};

// The ends of a set of points, numbered as the grid of a NearestEnd stores
// them: `renumbered[k]` is the number of point k's end.
NearestEnd spatial_ends(const std::vector<Point>& where, std::vector<Id>& renumbered)
{
    std::vector<NearestEnd::End> ends(where.size());
    for (Id k = 0; k < where.size(); ++k)
        ends[k] = {where[k].x, where[k].y, k};
    NearestEnd tree(std::move(ends));
    renumbered = tree.number_as_stored();
    return tree;
}

// One colour's strokes, nearest first from the pen, appended to `order`,
// and as placed. Returns the strokes left out (an end not finite), in the
// order they came. The first is the stroke whose end is linked to the pen;
// after a stroke, the stroke its end is linked to comes next, when it is
// still to be plotted, else the one with an end nearest to the pen.
std::vector<Id> nearest_first(const std::vector<Point>& points, const Strokes& strokes,
                              JoinedColour& joined, Point& pen, std::vector<Plotted>& order,
                              Placed& placed)
{
    // The ends a stroke may begin at: those in the joined colour's grid
    // (ends 0..odd_count), then the others: every point of a closed stroke
    // but its last (its first again), and the ends at the split, in a grid
    // of their own. Each end with its stroke, its place on the stroke (the
    // turn of a closed one, 0 or the last for an open one), its stroke's
    // other end (a closed one's: itself) and, once the tours are joined,
    // the end that other end is linked to: the stroke after this one,
    // found beside the stroke, whose ends lie anywhere in memory.
    struct EndOf {
        Id stroke;
        Id turn;
        Id other;
        Id next;
    };
    const auto odd_count = static_cast<Id>(joined.stroke_end.size());
    const Id stroke_count = joined.last - joined.first;
    // (An end in the grid of a stroke left out stays without a stroke.)
    std::vector<EndOf> end_of(odd_count, {no_id, 0, no_id, no_id});
    std::vector<NearestEnd::End> extra_ends;
    std::vector<Id> left_out;
    // The end that stroke end e is (no_id: none).
    std::vector<Id> end_id(std::move(joined.tree_end));
    bool any_extra = false;
    // The strokes with an end not finite are those the joining says came
    // (in the order of the strokes), so that the points of the others'
    // ends, which lie anywhere in memory, are not looked at here.
    size_t next_came = 0;
    for (Id k = 0; k < stroke_count; ++k) {
        const Id s = joined.first + k;
        const Id begin = strokes.list[s].begin, end = strokes.end(s);
        const bool not_finite = next_came < joined.came.size() && joined.came[next_came].first == s;
        next_came += not_finite ? 1 : 0;
        if (strokes.closed(s)) {
            const auto first_end = static_cast<Id>(odd_count + extra_ends.size());
            for (Id i = begin; i + 1 < end; ++i)
                if (const Point& p = points[strokes.points[i]]; finite(p)) {
                    const auto id = static_cast<Id>(odd_count + extra_ends.size());
                    extra_ends.push_back({p.x, p.y, id - odd_count});
                    end_of.push_back({s, i - begin, id, no_id});
                }
            if (odd_count + extra_ends.size() == first_end)
                left_out.push_back(s);
            any_extra = true;
            continue;
        }
        if (not_finite) {
            // Left out: its end in the grid is never to be found.
            for (const Id e : {2 * k, 2 * k + 1})
                if (end_id[e] != no_id)
                    joined.odd.take(end_id[e]);
            end_id[2 * k] = end_id[2 * k + 1] = no_id;
            left_out.push_back(s);
            continue;
        }
        for (const Id side : {Id{0}, Id{1}}) {
            const Id e = 2 * k + side;
            if (end_id[e] != no_id)
                continue;
            const Point& p = points[strokes.points[side == 0 ? begin : end - 1]];
            end_id[e] = static_cast<Id>(odd_count + extra_ends.size());
            extra_ends.push_back({p.x, p.y, end_id[e] - odd_count});
            end_of.push_back({no_id, 0, no_id, no_id});
            any_extra = true;
        }
    }
    // The links between ends, and of the pen and the stop (two nodes after
    // the ends: pen_node, where the pen stands, is linked to the end the
    // pen goes to first, stop_node to the end where it stops; linked to
    // each other where there are none such); no_id for none.
    const auto end_count = static_cast<Id>(end_of.size());
    const Id pen_node = end_count, stop_node = end_count + 1;
    std::vector<Id> link(end_count + 2, no_id);
    link[pen_node] = stop_node;
    link[stop_node] = pen_node;
    bool to_pen = false, to_stop = false;
    for (Id k = 0; k < stroke_count; ++k) {
        const Id s = joined.first + k;
        if (strokes.closed(s) || end_id[2 * k] == no_id || end_id[2 * k + 1] == no_id)
            continue;
        for (const Id side : {Id{0}, Id{1}}) {
            const Id e = 2 * k + side, to = joined.links[e], x = end_id[e];
            end_of[x] = {s, side == 0 ? 0 : strokes.end(s) - 1 - strokes.list[s].begin,
                         end_id[e ^ 1], no_id};
            if (to == link_pen) {
                link[x] = pen_node;
                link[pen_node] = x;
                to_pen = true;
            } else if (to == link_stop) {
                link[x] = stop_node;
                link[stop_node] = x;
                to_stop = true;
            } else if (to != no_id) {
                link[x] = end_id[to];
            }
        }
    }
    if (to_pen != to_stop)  // the other is left out
        link[to_pen ? stop_node : pen_node] = no_id;
    NearestEnd& tree = joined.odd;
    NearestEnd extra(std::move(extra_ends));
    auto take = [&](Id id) {
        if (id < odd_count)
            tree.take(id);
        else
            extra.take(id - odd_count);
    };
    auto taken = [&](Id id) {
        return id < odd_count ? tree.taken(id) : extra.taken(id - odd_count);
    };
    auto where = [&](Id id) -> const Point& {
        return id < odd_count ? tree.point(id) : extra.point(id - odd_count);
    };
    const Point entry = pen;
    // Move lengths between ends and the two nodes: the stop is anywhere.
    auto between = [&](Id a, Id b) {
        if (a == stop_node || b == stop_node)
            return 0.0;
        const Point &p = a == pen_node ? entry : where(a), &q = b == pen_node ? entry : where(b);
        const double dx = p.x - q.x, dy = p.y - q.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    auto is_closed = [&](Id e) { return e < end_count && end_of[e].other == e; };

    // The tours the links make, joined into one from the pen (Karp's
    // patching: "A patching algorithm for the nonsymmetric traveling-
    // salesman problem", 1979): where an end a of one tour lies near an
    // end c of another, their links a-b and c-d become a-c and b-d, the two
    // tours one, or a closed stroke goes in between a and b, begun at c.
    // The exchanges are made those that add least first, each only where
    // its tours are still two; tours that no exchange joins are joined
    // nearest first.
    const Id pen_part = stroke_count;  // the tour of the pen and the stop
    std::vector<Id> part(stroke_count + 1);
    std::iota(part.begin(), part.end(), Id{0});
    auto part_of_end = [&](Id e) {
        return e >= end_count ? pen_part : end_of[e].stroke - joined.first;
    };
    auto find = [&](Id k) {
        while (part[k] != k)
            k = part[k] = part[part[k]];
        return k;
    };
    auto unite = [&](Id a, Id b) {
        a = find(a), b = find(b);
        part[std::max(a, b)] = std::min(a, b);
    };
    for (Id e = 0; e < end_count + 2; ++e)
        if (link[e] != no_id && !is_closed(e))
            unite(part_of_end(e), part_of_end(link[e]));
    struct Exchange {
        double gain;  // the travel it adds (negative: saves)
        Id a, c;      // a's link, and c's, exchanged; or c's closed stroke between a and its link
        Id b, d;      // the links they had
    };
    std::vector<Exchange> exchanges;
    std::vector<Id> found;
    auto placed_end = [&](Id e) { return e >= end_count || end_of[e].stroke != no_id; };
    auto consider = [&](Id a, Id c) {
        if (c == a || !placed_end(a) || !placed_end(c) || is_closed(a) ||
            find(part_of_end(a)) == find(part_of_end(c)))
            return;
        const Id b = link[a];
        if (b == no_id || is_closed(b))
            return;
        if (is_closed(c)) {
            exchanges.push_back({between(a, c) + between(c, b) - between(a, b), a, c, b, no_id});
            return;
        }
        const Id d = link[c];
        if (d == no_id || is_closed(d))
            return;
        exchanges.push_back(
            {between(a, c) + between(b, d) - between(a, b) - between(c, d), a, c, b, d});
    };
    // The exchanges are looked for from the ends of the smaller tours: two
    // long ones are joined nearest first, where an exchange would save
    // little of the whole.
    std::vector<Id> strokes_in(stroke_count + 1, 0);
    for (Id k = 0; k <= stroke_count; ++k)
        ++strokes_in[find(k)];
    auto small = [&](Id e) {
        return placed_end(e) && strokes_in[find(part_of_end(e))] <= small_tour_most;
    };
    const bool lists = !joined.nearest.empty();
    for (Id a = 0; lists && a < odd_count; ++a)
        if (small(a))
            for (size_t i = size_t{a} * near_ends; i < (size_t{a} + 1) * near_ends; ++i)
                if (const Id c = joined.nearest[i]; c != no_id)
                    consider(a, c);
    for (Id c = odd_count; lists && c < end_count; ++c) {
        tree.nearest_ends(where(c).x, where(c).y, near_ends, found);
        for (const Id a : found)
            if (small(a) || small(c))
                consider(a, c);
    }
    // The pen's own link, to the ends nearest to it.
    tree.nearest_ends(entry.x, entry.y, near_ends, found);
    for (const Id c : found)
        consider(pen_node, c);
    std::sort(exchanges.begin(), exchanges.end(), [&](const Exchange& x, const Exchange& y) {
        return std::tie(x.gain, x.a, x.c) < std::tie(y.gain, y.a, y.c);
    });
    // A closed stroke put between two ends: where it begins, and the ends
    // it is linked to.
    std::vector<Id> cut(stroke_count, no_id), cut_in(stroke_count), cut_out(stroke_count);
    for (const Exchange& x : exchanges) {
        if (link[x.a] != x.b || find(part_of_end(x.a)) == find(part_of_end(x.c)))
            continue;
        if (x.d == no_id) {
            const Id k = end_of[x.c].stroke - joined.first;
            if (cut[k] != no_id)
                continue;
            cut[k] = x.c, cut_in[k] = x.a, cut_out[k] = x.b;
            link[x.a] = link[x.b] = x.c;
        } else {
            if (link[x.c] != x.d)
                continue;
            link[x.a] = x.c, link[x.c] = x.a;
            link[x.b] = x.d, link[x.d] = x.b;
        }
        unite(part_of_end(x.a), part_of_end(x.c));
    }

    for (EndOf& end : end_of)
        if (end.stroke != no_id && end.other != no_id)
            end.next = link[end.other];
    Id exit_link = link[pen_node];  // where the stroke last plotted leads
    const size_t placed_count = stroke_count - left_out.size();
    placed.start.resize(placed_count);
    placed.finish.resize(placed_count);
    // (The places of the ends serve only the order's improvement.)
    const bool large = joined.large;
    if (!large)
        placed.place.resize(end_count);
    const std::vector<Id>& nearest = joined.nearest;
    Id pen_end = no_id;  // the end where the pen stands
    // Of an end a in the grid and an end b of the others' grid (each
    // no_id for none), the nearer to the pen, ties to the lower in x, then
    // y (two ends at one point are of one grid).
    auto nearer = [&](Id a, Id b) {
        if (b == no_id)
            return a;
        if (a == no_id)
            return b + odd_count;
        const Point &p = tree.point(a), &q = extra.point(b);
        const double dp = (p.x - pen.x) * (p.x - pen.x) + (p.y - pen.y) * (p.y - pen.y);
        const double dq = (q.x - pen.x) * (q.x - pen.x) + (q.y - pen.y) * (q.y - pen.y);
        return std::tie(dp, p.x, p.y) <= std::tie(dq, q.x, q.y) ? a : b + odd_count;
    };
    for (size_t n = 0; n < placed_count; ++n) {
        // The end the last stroke leads to, still to be plotted; else the
        // first end not taken of those nearest to the pen's, the nearest to
        // the pen in the grid (of those of the other grid, the nearest
        // may be nearer); when all are taken, a search finds it.
        Id e = exit_link < end_count && !taken(exit_link) ? exit_link : no_id;
        if (e == no_id && pen_end != no_id && pen_end < odd_count && lists) {
            for (size_t i = pen_end * near_ends; i < (pen_end + 1) * near_ends; ++i)
                if (nearest[i] != no_id && !tree.taken(nearest[i])) {
                    e = nearest[i];
                    break;
                }
            if (e != no_id && end_count > odd_count)
                e = nearer(e, extra.nearest(pen.x, pen.y));
        }
        if (e == no_id)
            e = nearer(tree.nearest(pen.x, pen.y), extra.nearest(pen.x, pen.y));
        const EndOf& end = end_of[e];
        Plotted p{end.stroke, false, 0};
        if (end.other == e) {
            p.turn = end.turn & 0x7fffffff;
            // Every point of the closed stroke is taken.
            for (Id f = e; f < end_count && end_of[f].stroke == end.stroke; ++f)
                take(f);
            for (Id f = e; f > odd_count && end_of[f - 1].stroke == end.stroke; --f)
                take(f - 1);
            // Put between two ends, it leads on to the one it was not
            // reached from.
            const Id k = end.stroke - joined.first, from = n == 0 ? pen_node : pen_end;
            exit_link = cut[k] != e || exit_link != e ? no_id
                        : from == cut_in[k]           ? cut_out[k]
                        : from == cut_out[k]          ? cut_in[k]
                                                      : no_id;
        } else {
            p.reversed = end.turn != 0;
            exit_link = end.next;
            if (exit_link < end_count)
                prefetch(&end_of[exit_link]);
            take(e);
            take(end.other);
        }
        pen_end = end.other;
        order.push_back(p);
        if (!large) {
            placed.place[e] = static_cast<Id>(2 * n + 1);
            placed.place[pen_end] = static_cast<Id>(2 * n);
        }
        placed.start[n] = e;
        placed.finish[n] = pen_end;
        pen = where(pen_end);
    }
    // In the order they came: by their first segments.
    std::sort(joined.came.begin(), joined.came.end());
    auto first_of = [&](Id s) {
        return std::lower_bound(joined.came.begin(), joined.came.end(), std::pair(s, Id{0}))
            ->second;
    };
    std::sort(left_out.begin(), left_out.end(),
              [&](Id a, Id b) { return first_of(a) < first_of(b); });
    placed.any_closed = any_extra;
    if (!any_extra) {
        // The ends are those of the order: its strokes' starts and finishes.
        placed.where = tree.release_points();
        placed.nearest = std::move(joined.nearest);
        tree.nearest_ends(entry.x, entry.y, near_ends, placed.near_pen);
        return left_out;
    }
    // The ends of the order, its strokes' starts and finishes, in a grid of
    // their own (a closed stroke's start and finish are two ends at one
    // point).
    std::vector<Point> ends(2 * placed_count);
    for (size_t n = 0; n < placed_count; ++n) {
        ends[2 * n] = where(placed.start[n]);
        ends[2 * n + 1] = where(placed.finish[n]);
    }
    joined.odd = NearestEnd({});
    drop(joined.nearest);
    std::vector<Id> renumbered;
    NearestEnd grid = spatial_ends(ends, renumbered);
    placed.where.resize(ends.size());
    placed.place.resize(ends.size());
    for (Id n = 0; n < placed_count; ++n) {
        placed.start[n] = renumbered[2 * n];
        placed.finish[n] = renumbered[2 * n + 1];
        placed.where[placed.start[n]] = ends[2 * n];
        placed.where[placed.finish[n]] = ends[2 * n + 1];
        placed.place[placed.start[n]] = 2 * n + 1;
        placed.place[placed.finish[n]] = 2 * n;
    }
    if (!joined.large)
        placed.nearest = grid.nearest_to_each(near_ends);
    grid.nearest_ends(entry.x, entry.y, near_ends, placed.near_pen);
    return left_out;
}

// Shortens order[from..to) (one colour's strokes, placed as `placed`, the
// pen at `pen` before them) by reversing runs of it: a run order[i..j]
// reversed replaces the moves into i and out of j by a move into j's
// finish and one out of i's start. The moves tried join ends near each
// other. Uses up `placed`'s tables: it is left with where each stroke of
// the order shortened begins and finishes, as ends numbered anew.
void reverse_runs(Placed& placed, Point pen, std::vector<Plotted>& order, size_t from, size_t to)
{
    if (to - from < 2 || placed.nearest.empty())
        return;
    const auto count = static_cast<Id>(to - from);
    // Stroke k is the one placed k-th as made; at[k] is where it stands
    // now (twice that, and 1 when it is turned round: the start it was
    // made with is now its finish), stroke_at[i] the stroke that stands
    // at i.
    std::vector<Id> at(count), stroke_at(count);
    for (Id k = 0; k < count; ++k) {
        at[k] = 2 * k;
        stroke_at[k] = k;
    }
    // The ends numbered anew by the order made, an end's number its place:
    // stroke k's start as made is end 2k + 1, its finish end 2k, so that an
    // end's place needs no table. Each table is made anew, the old one
    // dropped before the next is made.
    for (Id& n : placed.nearest)
        if (n != no_id)
            n = placed.place[n];
    for (Id& n : placed.near_pen)
        n = placed.place[n];
    drop(placed.place);
    std::vector<Point> where(placed.where.size());
    for (Id k = 0; k < count; ++k) {
        where[2 * k + 1] = placed.where[placed.start[k]];
        where[2 * k] = placed.where[placed.finish[k]];
    }
    drop(placed.where);
    std::vector<Id> nearest(placed.nearest.size());
    auto row = [&](Id e) { return placed.nearest.data() + size_t{e} * near_ends; };
    for (Id k = 0; k < count; ++k) {
        std::copy(row(placed.start[k]), row(placed.start[k]) + near_ends,
                  nearest.data() + (2 * size_t{k} + 1) * near_ends);
        std::copy(row(placed.finish[k]), row(placed.finish[k]) + near_ends,
                  nearest.data() + 2 * size_t{k} * near_ends);
    }
    drop(placed.nearest);
    drop(placed.start);
    drop(placed.finish);
    auto turned = [&](Id k) { return (at[k] & 1) != 0; };
    // The ends where the stroke at i now begins and finishes.
    auto start_end = [&](size_t i) {
        const Id k = stroke_at[i];
        return turned(k) ? 2 * k : 2 * k + 1;
    };
    auto finish_end = [&](size_t i) {
        const Id k = stroke_at[i];
        return turned(k) ? 2 * k + 1 : 2 * k;
    };
    auto start = [&](size_t i) -> const Point& { return where[start_end(i)]; };
    auto finish = [&](size_t i) -> const Point& { return where[finish_end(i)]; };
    auto before = [&](size_t i) -> const Point& { return i == 0 ? pen : finish(i - 1); };
    // Whether end e is, where its stroke stands now, the start, and where.
    auto is_start = [&](Id e) { return (e & 1) != (at[e >> 1] & 1); };
    auto place_of = [&](Id e) -> size_t { return at[e >> 1] >> 1; };
    // One pass from both ends: each stroke takes the other's place, turned.
    auto reverse_run = [&](size_t i, size_t j) {
        for (; i < j; ++i, --j) {
            const Id s = stroke_at[i], t = stroke_at[j];
            stroke_at[i] = t;
            stroke_at[j] = s;
            at[t] = static_cast<Id>(2 * i) | ((at[t] & 1) ^ 1);
            at[s] = static_cast<Id>(2 * j) | ((at[s] & 1) ^ 1);
        }
        if (i == j)
            at[stroke_at[i]] ^= 1;  // the middle stays, turned
    };
    // Lengths compared only; a length beyond the range of double is
    // infinite, and a gain that is not a number is no gain.
    auto distance = [](const Point& a, const Point& b) {
        const double dx = a.x - b.x, dy = a.y - b.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    auto worth = [](double gain, double old) { return gain > 1e-12 * old; };

    // Each round looks at every place in turn, and again at the places
    // where a move changed, as long as the work stays within twice `rounds`
    // looks a stroke; rounds end when one shortens nothing.
    std::vector<Id> queue;
    std::vector<bool> queued(count, false);
    size_t head = 0, looks = 2 * size_t{count} * rounds;
    bool shortened = false;
    auto look_again = [&](size_t i) {
        shortened = true;
        if (i < count && !queued[i]) {
            queued[i] = true;
            queue.push_back(static_cast<Id>(i));
        }
    };
    // The ends nearest to end e, nearest first.
    struct Near {
        const Id *first, *last;
        const Id* begin() const { return first; }
        const Id* end() const { return last; }
    } near{};
    auto near_to = [&](Id e) {
        const Id* first = nearest.data() + size_t{e} * near_ends;
        near.first = first;
        near.last = std::find(first, first + near_ends, no_id);
    };
    for (int round = 0; round < rounds && looks > 0; ++round) {
        if (round > 0 && !shortened)
            break;
        shortened = false;
        queue.clear();
        head = 0;
        for (Id k = 0; k < count; ++k) {
            queue.push_back(k);
            queued[k] = true;
        }
        while (head < queue.size() && looks-- > 0) {
            const size_t i = queue[head++];
            queued[i] = false;
            if (head > count && 2 * head > queue.size()) {
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
            const Point a = before(i), b = start(i);
            const double ab = distance(a, b);
            // A run that begins here, ending at the finish nearest to a.
            if (i == 0)
                near = {placed.near_pen.data(), placed.near_pen.data() + placed.near_pen.size()};
            else
                near_to(finish_end(i - 1));
            // Reverses order[x..y] when that shortens the order, the move into
            // x being one of the two that change.
            auto try_run = [&](size_t x, size_t y) {
                if (y - x >= longest_reversal)
                    return false;
                const bool last = y + 1 == count;
                const Point& into = before(x);
                const double old =
                    distance(into, start(x)) + (last ? 0 : distance(finish(y), start(y + 1)));
                const double now =
                    distance(into, finish(y)) + (last ? 0 : distance(start(x), start(y + 1)));
                if (!worth(old - now, old))
                    return false;
                reverse_run(x, y);
                look_again(x);
                look_again(y + 1);
                return true;
            };
            // Moves the stroke at i to follow the one at j (neither i nor
            // i - 1), turned round when `turn`, when that shortens the order.
            auto move_stroke = [&](size_t x, size_t j, bool turn) {
                if (j + 1 == x || j == x || (j > x ? j - x : x - j) >= longest_reversal)
                    return false;
                const Point& into = before(x);
                const Point &s0 = start(x), &f0 = finish(x);
                const Point &s1 = turn ? f0 : s0, &f1 = turn ? s0 : f0;
                double gain = distance(into, s0);
                if (x + 1 < count)
                    gain += distance(f0, start(x + 1)) - distance(into, start(x + 1));
                const Point& after = finish(j);
                gain -= distance(after, s1);
                if (j + 1 < count)
                    gain -= distance(f1, start(j + 1)) - distance(after, start(j + 1));
                if (!worth(gain, distance(into, s0) + distance(after, s1)))
                    return false;
                // Two reversals move it, turning it round once.
                size_t now_at;
                if (j > x) {
                    reverse_run(x, j);
                    reverse_run(x, j - 1);
                    now_at = j;
                } else {
                    reverse_run(j + 1, x);
                    reverse_run(j + 2, x);
                    now_at = j + 1;
                }
                if (!turn)
                    reverse_run(now_at, now_at);
                for (size_t k : {x, x + 1, now_at, now_at + 1})
                    look_again(k);
                return true;
            };
            // The new move joins a, or b, to an end c near it (nearer than
            // the two are now): the finish of a run that then begins at i, or
            // the finish before a run that then ends at i - 1; the start of a
            // run that then ends just before i, or the start after a run that
            // then begins at i.
            bool done = false;
            for (Id e : near) {
                if (distance(a, where[e]) >= ab)
                    break;
                const size_t j = place_of(e);
                if (!is_start(e) && j >= i)
                    done = try_run(i, j);
                else if (!is_start(e) && i >= 2 && j + 1 < i - 1)
                    done = try_run(j + 1, i - 1);
                if (done)
                    break;
            }
            if (done)
                continue;
            near_to(start_end(i));
            for (Id e : near) {
                if (distance(b, where[e]) >= ab)
                    break;
                const size_t j = place_of(e);
                if (is_start(e) && j < i)
                    done = try_run(j, i - 1);
                else if (is_start(e) && j > i + 1)
                    done = try_run(i, j - 1);
                if (done)
                    break;
            }
            if (done)
                continue;
            // The stroke at i moved elsewhere, its start beside an end c near
            // it: after the stroke that c finishes, or, turned round, before
            // the one that c starts.
            for (Id e : near) {
                if (distance(b, where[e]) >= ab)
                    continue;
                const size_t j = place_of(e);
                if (j == i)
                    continue;
                done =
                    is_start(e) ? j > 0 && move_stroke(i, j - 1, true) : move_stroke(i, j, false);
                if (done)
                    break;
            }
        }
    }
    const std::vector<Plotted> made(order.begin() + static_cast<std::ptrdiff_t>(from),
                                    order.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<Id> starts(count), finishes(count);
    for (size_t i = 0; i < count; ++i) {
        Plotted p = made[stroke_at[i]];
        p.reversed = p.reversed != turned(stroke_at[i]);
        order[from + i] = p;
        starts[i] = start_end(i);
        finishes[i] = finish_end(i);
    }
    placed.start.swap(starts);
    placed.finish.swap(finishes);
    placed.where.swap(where);
}

// A closed stroke begins where the moves into it and out of it are
// shortest together; of points as good, the lowest in x, then y, then the
// first on the stroke. `route` holds where each stroke of order[from..to)
// begins and finishes, and is kept so.
void turn_closed(const std::vector<Point>& points, const Strokes& strokes, const Point& pen,
                 std::vector<Plotted>& order, size_t from, size_t to, std::vector<Point>& route)
{
    for (size_t i = from; i < to; ++i) {
        Plotted& p = order[i];
        if (!strokes.closed(p.stroke))
            continue;
        const size_t n = i - from;
        const Point& a = i == from ? pen : route[2 * n - 1];
        const Point* b = i + 1 < to ? &route[2 * n + 2] : nullptr;
        const auto& st = strokes.list[p.stroke];
        auto cost = [&](Id t) {
            const Point& x = points[strokes.points[st.begin + t]];
            return distance(a, x) + (b != nullptr ? distance(x, *b) : 0);
        };
        Id turn = p.turn;
        double best = cost(turn);
        for (Id t = 0; t + 1 < strokes.end(p.stroke) - st.begin; ++t) {
            const Point& x = points[strokes.points[st.begin + t]];
            const Point& y = points[strokes.points[st.begin + turn]];
            const double c = cost(t);
            if (finite(x) &&
                (c < best || (c == best && std::tie(x.x, x.y, t) < std::tie(y.x, y.y, turn)))) {
                best = c;
                turn = t;
            }
        }
        p.turn = turn & 0x7fffffff;
        route[2 * n] = route[2 * n + 1] = points[strokes.points[st.begin + turn]];
    }
}

}  // namespace

double travel_of(const std::vector<Point>& points, const Strokes& strokes,
                 const std::vector<Plotted>& order)
{
    Travel travel{points[0]};
    for (const Plotted& p : order)
        travel.plot(points[start_of(strokes, p)], points[finish_of(strokes, p)]);
    return travel.sum;
}

Point order_colour(const std::vector<Point>& points, const Strokes& strokes, JoinedColour& joined,
                   Point pen, std::vector<Plotted>& order, Travel& travel)
{
    if (joined.first == joined.last)
        return pen;
    const Point entry = pen;
    const size_t from = order.size();
    Placed placed;
    const std::vector<Id> left_out = nearest_first(points, strokes, joined, pen, order, placed);
    const bool large = joined.large;
    joined = {};
    if (!large)
        reverse_runs(placed, entry, order, from, order.size());
    // Where each stroke placed begins and finishes.
    std::vector<Point> route(2 * placed.start.size());
    for (size_t n = 0; n < placed.start.size(); ++n) {
        route[2 * n] = placed.where[placed.start[n]];
        route[2 * n + 1] = placed.where[placed.finish[n]];
    }
    const bool any_closed = placed.any_closed;
    placed = {};
    if (any_closed)
        turn_closed(points, strokes, entry, order, from, order.size(), route);
    // The moves, from the route rather than from the strokes, whose points
    // lie anywhere in memory.
    for (size_t n = 0; 2 * n < route.size(); ++n)
        travel.plot(route[2 * n], route[2 * n + 1]);
    for (const Id s : left_out) {
        order.push_back({s, false, 0});
        travel.plot(points[start_of(strokes, order.back())],
                    points[finish_of(strokes, order.back())]);
    }
    // The next colour begins where the last stroke placed ends.
    return route.empty() ? entry : route.back();
}

}  // namespace zwm::plotopt
