#include "order.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "grid_key.h"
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

// How far the improvement looks: the ends nearest to each move, the
// longest run reversed, and the rounds over the whole order. Each stroke
// costs a bounded amount of work. A reversal costs its length: on a
// million random records, with runs of up to 1000 strokes plotopt takes
// 10 s, up to 10000 13 s for 4% less travel, up to 50000 26 s for 12% less.
constexpr size_t near_ends = 6;
constexpr size_t longest_reversal = 10000;
constexpr int rounds = 2;

// One colour's strokes, nearest first from the pen, appended to `order`.
// Returns the strokes left out (an end not finite), in the order they came.
// With `previous` given (the stroke whose next each stroke is), a stroke
// that ends where the next of the tour it was cut from begins is followed
// by that one, when it is still to be plotted.
std::vector<Id> nearest_first(const std::vector<Point>& points, const Strokes& strokes,
                              const Grid& grid, std::vector<Id> ids,
                              const std::vector<Id>* previous, std::vector<Id>& local, Point& pen,
                              std::vector<Plotted>& order)
{
    // The strokes by where they begin, so that strokes near each other are
    // near in the tables below.
    std::vector<std::pair<uint64_t, Id>> by_place;
    for (Id s : ids)
        by_place.push_back({grid_key(grid, points[strokes.front(s)]), s});
    std::sort(by_place.begin(), by_place.end());
    for (size_t k = 0; k < ids.size(); ++k)
        ids[k] = by_place[k].second;
    by_place = {};

    // The ends a stroke may begin at: an open stroke's two, every point of
    // a closed one (but its last, its first again).
    std::vector<NearestEnd::End> ends;
    std::vector<Id> end_at, first_end, left_out;
    std::vector<Id> placed;
    for (Id s : ids) {
        const auto& st = strokes.list[s];
        first_end.push_back(static_cast<Id>(ends.size()));
        if (strokes.closed(s)) {
            for (Id i = st.begin; i + 1 < st.end; ++i)
                if (finite(points[strokes.points[i]])) {
                    ends.push_back({points[strokes.points[i]].x, points[strokes.points[i]].y,
                                    static_cast<Id>(ends.size())});
                    end_at.push_back(i);
                }
        } else if (finite(points[strokes.front(s)]) && finite(points[strokes.back(s)])) {
            for (Id i : {st.begin, st.end - 1}) {
                ends.push_back({points[strokes.points[i]].x, points[strokes.points[i]].y,
                                static_cast<Id>(ends.size())});
                end_at.push_back(i);
            }
        }
        if (first_end.back() == ends.size())
            left_out.push_back(s);
        else
            placed.push_back(static_cast<Id>(first_end.size() - 1));
    }
    first_end.push_back(static_cast<Id>(ends.size()));
    // The stroke (its place in ids) of each end.
    std::vector<Id> owner(ends.size());
    for (Id k = 0; k + 1 < first_end.size(); ++k)
        for (Id e = first_end[k]; e < first_end[k + 1]; ++e)
            owner[e] = k;

    for (Id k = 0; k < ids.size(); ++k)
        local[ids[k]] = k;
    std::vector<bool> taken(ids.size(), false);

    NearestEnd tree(std::move(ends));
    Id last = no_id;  // the stroke plotted last
    for (size_t n = 0; n < placed.size(); ++n) {
        Id e = no_id;
        if (previous != nullptr && last != no_id) {
            const bool forward = !order.back().reversed;
            const Id t = forward ? strokes.list[last].next : (*previous)[last];
            if (t != no_id && t != last && !taken[local[t]] &&
                first_end[local[t]] < first_end[local[t] + 1])
                e = first_end[local[t]] + (forward ? 0 : 1);
        }
        if (e == no_id)
            e = tree.nearest(pen.x, pen.y);
        const Id k = owner[e], s = ids[k];
        taken[k] = true;
        last = s;
        for (Id f = first_end[k]; f < first_end[k + 1]; ++f)
            tree.take(f);
        const auto& st = strokes.list[s];
        Plotted p{s, false, 0};
        if (strokes.closed(s))
            p.turn = end_at[e] - st.begin;
        else
            p.reversed = end_at[e] != st.begin;
        order.push_back(p);
        pen = points[finish_of(strokes, p)];
    }
    std::stable_sort(left_out.begin(), left_out.end(), [&](Id a, Id b) {
        return strokes.list[a].first_segment < strokes.list[b].first_segment;
    });
    return left_out;
}

// Shortens order[from..to) (one colour's strokes, the pen at `pen` before
// them) by reversing runs of it: a run order[i..j] reversed replaces the
// moves into i and out of j by a move into j's finish and one out of i's
// start. The moves tried join ends near each other.
void reverse_runs(const std::vector<Point>& points, const Strokes& strokes, Point pen,
                  std::vector<Plotted>& order, size_t from, size_t to)
{
    if (to - from < 2)
        return;
    const auto count = static_cast<Id>(to - from);
    // End 2k is where order[from + k] as constructed begins, 2k + 1 where
    // it finishes; at[k] is where that stroke stands now, stroke_at[i]
    // the stroke that stands at i.
    std::vector<Point> where(2 * size_t{count});
    std::vector<NearestEnd::End> ends;
    for (Id k = 0; k < count; ++k) {
        where[2 * k] = points[start_of(strokes, order[from + k])];
        where[2 * k + 1] = points[finish_of(strokes, order[from + k])];
        ends.push_back({where[2 * k].x, where[2 * k].y, 2 * k});
        ends.push_back({where[2 * k + 1].x, where[2 * k + 1].y, 2 * k + 1});
    }
    std::vector<Id> at(count), stroke_at(count);
    std::vector<uint8_t> turned(count, 0);  // the constructed start is now the finish
    for (Id k = 0; k < count; ++k)
        at[k] = stroke_at[k] = k;
    // The ends nearest to each end, and to the pen before the first.
    std::vector<Id> near, nearest_to;
    {
        const NearestEnd tree(std::move(ends));
        nearest_to = tree.nearest_to_each(near_ends);
        tree.nearest_ends(pen.x, pen.y, near_ends, near);
    }
    const std::vector<Id> near_pen = near;

    // The ends where the stroke at i now begins and finishes.
    auto start_end = [&](size_t i) { return 2 * stroke_at[i] + turned[stroke_at[i]]; };
    auto finish_end = [&](size_t i) { return start_end(i) ^ 1; };
    auto start = [&](size_t i) -> const Point& { return where[start_end(i)]; };
    auto finish = [&](size_t i) -> const Point& { return where[finish_end(i)]; };
    auto before = [&](size_t i) -> const Point& { return i == 0 ? pen : finish(i - 1); };
    // Whether end e is, where its stroke stands now, the start.
    auto is_start = [&](Id e) { return (e % 2 == 0) != (turned[e / 2] != 0); };
    auto points_of = [&](Id e) -> const Point& { return where[e]; };
    auto reverse_run = [&](size_t i, size_t j) {
        std::reverse(stroke_at.begin() + static_cast<std::ptrdiff_t>(i),
                     stroke_at.begin() + static_cast<std::ptrdiff_t>(j + 1));
        for (size_t k = i; k <= j; ++k) {
            turned[stroke_at[k]] ^= 1;
            at[stroke_at[k]] = static_cast<Id>(k);
        }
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
    auto near_to = [&](Id e) {
        near.assign(nearest_to.begin() + static_cast<std::ptrdiff_t>(e * near_ends),
                    nearest_to.begin() + static_cast<std::ptrdiff_t>((e + 1) * near_ends));
        std::erase(near, no_id);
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
                near = near_pen;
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
                const size_t j = at[e / 2];
                if (distance(a, points_of(e)) >= ab)
                    break;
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
                const size_t j = at[e / 2];
                if (distance(b, points_of(e)) >= ab)
                    break;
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
                const size_t j = at[e / 2];
                if (j == i || distance(b, points_of(e)) >= ab)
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
    for (size_t i = 0; i < count; ++i) {
        Plotted p = made[stroke_at[i]];
        p.reversed = p.reversed != (turned[stroke_at[i]] != 0);
        order[from + i] = p;
    }
}

// A closed stroke begins where the moves into it and out of it are
// shortest together; of points as good, the lowest in x, then y, then the
// first on the stroke.
void turn_closed(const std::vector<Point>& points, const Strokes& strokes, const Point& pen,
                 std::vector<Plotted>& order, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        Plotted& p = order[i];
        if (!strokes.closed(p.stroke))
            continue;
        const Point& a = i == from ? pen : points[finish_of(strokes, order[i - 1])];
        const Point* b = i + 1 < to ? &points[start_of(strokes, order[i + 1])] : nullptr;
        const auto& st = strokes.list[p.stroke];
        auto cost = [&](Id turn) {
            const Point& x = points[strokes.points[st.begin + turn]];
            return distance(a, x) + (b != nullptr ? distance(x, *b) : 0);
        };
        double best = cost(p.turn);
        for (Id t = 0; t + 1 < st.end - st.begin; ++t) {
            const Point& x = points[strokes.points[st.begin + t]];
            const Point& y = points[strokes.points[st.begin + p.turn]];
            const double c = cost(t);
            if (finite(x) &&
                (c < best || (c == best && std::tie(x.x, x.y, t) < std::tie(y.x, y.y, p.turn)))) {
                best = c;
                p.turn = t;
            }
        }
    }
}

}  // namespace

double travel_of(const std::vector<Point>& points, const Strokes& strokes,
                 const std::vector<Plotted>& order)
{
    double travel = 0;
    Id pen = 0;
    for (const Plotted& p : order) {
        travel += distance(points[pen], points[start_of(strokes, p)]);
        pen = finish_of(strokes, p);
    }
    return travel;
}

std::vector<Plotted> order_strokes(const std::vector<Point>& points, const Strokes& strokes,
                                   const std::vector<int16_t>& colours, double& travel)
{
    auto rank = [&](Id s) {
        return static_cast<size_t>(
            std::find(colours.begin(), colours.end(), strokes.list[s].colour) - colours.begin());
    };
    std::vector<std::vector<Id>> by_colour(colours.size());
    for (Id s = 0; s < strokes.list.size(); ++s)
        by_colour[rank(s)].push_back(s);

    // Nearest first, and, where the joining cut strokes from tours, also
    // following those tours.
    std::vector<Id> local(strokes.list.size()), previous(strokes.list.size(), no_id);
    bool tours = false;
    for (Id s = 0; s < strokes.list.size(); ++s)
        if (strokes.list[s].next != no_id && strokes.list[s].next != s) {
            previous[strokes.list[s].next] = s;
            tours = true;
        }
    const Grid grid = grid_over(points);
    auto make_order = [&](const std::vector<Id>* follow) {
        std::vector<Plotted> order;
        Point pen = points[0];
        for (const std::vector<Id>& ids : by_colour) {
            const Point entry = pen;
            const size_t from = order.size();
            const std::vector<Id> left_out =
                nearest_first(points, strokes, grid, ids, follow, local, pen, order);
            reverse_runs(points, strokes, entry, order, from, order.size());
            turn_closed(points, strokes, entry, order, from, order.size());
            if (order.size() > from)
                pen = points[finish_of(strokes, order.back())];
            for (Id s : left_out)
                order.push_back({s, false, 0});
        }
        return order;
    };
    std::vector<Plotted> order = make_order(nullptr);
    double shortened = travel_of(points, strokes, order);
    if (tours) {
        // Kept only when shorter: the strokes joined again are the same
        // strokes, without their tours, and must come out in this order.
        std::vector<Plotted> along = make_order(&previous);
        const double along_travel = travel_of(points, strokes, along);
        if (along_travel < shortened) {
            order.swap(along);
            shortened = along_travel;
        }
    }

    // The strokes as they came: by colour, then by their first segment.
    std::vector<std::pair<uint64_t, Id>> came;
    for (Id s = 0; s < strokes.list.size(); ++s)
        came.push_back({uint64_t{rank(s)} << 32 | strokes.list[s].first_segment, s});
    std::sort(came.begin(), came.end());
    std::vector<Plotted> as_they_came;
    for (const auto& [key, s] : came)
        as_they_came.push_back({s, false, 0});

    const double kept = travel_of(points, strokes, as_they_came);
    // Where a move has no length (a point is not finite), the order made.
    const bool keep = kept <= shortened;
    travel = keep ? kept : shortened;
    return keep ? as_they_came : order;
}

}  // namespace zwm::plotopt
