#include "matching.h"

#include <algorithm>
#include <cmath>

#include "nearest_end.h"

namespace zwm::plotopt {

namespace {

// How far the pairing looks: the nearest of each point, and the looks for
// a better pairing, each a search of up to near_points * near_points
// alternating cycles, a point.
constexpr size_t near_points = 8;
constexpr size_t looks_a_point = 6;

// The points to pair: the odd points 0..n-1, the pen n, and the stop n + 1
// where it takes part.
struct Nodes {
    const std::vector<Point>& odd;
    Point pen;
    double to_nearest;
    Id n;

    Id pen_node() const { return n; }
    Id stop_node() const { return n + 1; }
    const Point& at(Id v) const { return v < n ? odd[v] : pen; }
    // The length of a move between two: the stop is anywhere, but the pen
    // paired with it goes to the drawing's nearest point.
    double between(Id a, Id b) const
    {
        if (a == stop_node() || b == stop_node())
            return a == pen_node() || b == pen_node() ? to_nearest : 0;
        return distance(at(a), at(b));
    }
};

// The ends of a set of points, numbered as given.
NearestEnd search_over(const Nodes& nodes, const std::vector<Id>& which)
{
    std::vector<NearestEnd::End> ends(which.size());
    for (Id k = 0; k < which.size(); ++k) {
        const Point& p = nodes.at(which[k]);
        ends[k] = {p.x, p.y, k};
    }
    return NearestEnd(std::move(ends));
}

// Greedy pairing: the nearest-neighbour chain (a point, its nearest not
// paired, that one's nearest, ... until two are each other's nearest,
// who are paired), each point's nearest taken from its near_points
// nearest; a point whose nearest are all paired waits for the next level,
// where the points left find their nearest among themselves. Of the
// points (and the pen) all but at most one are paired.
void pair_greedily(const Nodes& nodes, std::vector<Id>& mate, std::vector<Id>& nearest)
{
    const Id count = nodes.n + 1;
    std::vector<Id> left(count);
    for (Id v = 0; v < count; ++v)
        left[v] = v;
    enum : uint8_t { free, waiting, paired };
    std::vector<uint8_t> state(count, free);
    std::vector<Id> chain, numbered;
    for (bool first_level = true; left.size() > 1; first_level = false) {
        // The nearest of each point left, as numbers among them.
        std::vector<Id> near = search_over(nodes, left).nearest_to_each(near_points);
        if (first_level)
            nearest = near;  // kept for the improvement
        numbered.assign(count, no_id);
        for (Id k = 0; k < left.size(); ++k) {
            numbered[left[k]] = k;
            state[left[k]] = free;
        }
        // The nearest of point k (a number among those left) not paired.
        auto nearest_free = [&](Id k) {
            for (size_t i = size_t{k} * near_points; i < (size_t{k} + 1) * near_points; ++i) {
                const Id f = near[i];
                if (f == no_id)
                    break;
                if (f != k && state[left[f]] == free)
                    return f;
            }
            return no_id;
        };
        for (Id root = 0; root < left.size(); ++root) {
            if (state[left[root]] != free)
                continue;
            chain.assign(1, root);
            while (!chain.empty()) {
                const Id x = chain.back();
                const Id y = nearest_free(x);
                if (y == no_id) {
                    state[left[x]] = waiting;
                    chain.pop_back();
                    continue;
                }
                if (chain.size() >= 2) {
                    const Id before = chain[chain.size() - 2];
                    if (state[left[before]] == free &&
                        nodes.between(left[x], left[before]) <= nodes.between(left[x], left[y])) {
                        mate[left[x]] = left[before];
                        mate[left[before]] = left[x];
                        state[left[x]] = state[left[before]] = paired;
                        chain.pop_back();
                        chain.pop_back();
                        continue;
                    }
                }
                chain.push_back(y);
            }
        }
        std::vector<Id> still;
        for (const Id v : left)
            if (state[v] != paired)
                still.push_back(v);
        if (still.size() == left.size())
            break;  // one point, or none paired: cannot happen with two or more
        left.swap(still);
    }
}

}  // namespace

std::vector<Id> pair_odd_points(const std::vector<Point>& odd, Point pen, double to_nearest,
                                bool with_stop)
{
    const Nodes nodes{odd, pen, to_nearest, static_cast<Id>(odd.size())};
    const Id count = nodes.n + (with_stop ? 2 : 1);
    std::vector<Id> mate(count, no_id), nearest;
    pair_greedily(nodes, mate, nearest);
    if (with_stop)
        for (Id v = 0; v < nodes.stop_node(); ++v)
            if (mate[v] == no_id) {
                mate[v] = nodes.stop_node();
                mate[nodes.stop_node()] = v;
            }

    // Better pairings round alternating cycles: from a pair (v0, v1), v1
    // takes a point v2 near it, whose partner v3 takes v0 (two pairs
    // exchanged), or a point v4 near it, whose partner v5 takes v0 (three
    // pairs), where that shortens the moves; the stop is near every point.
    // A point is looked at again where its pair changed.
    const Id stop = with_stop ? nodes.stop_node() : no_id;
    std::vector<Id> queue;
    std::vector<bool> queued(count, false);
    for (Id v = 0; v < count; ++v)
        if (v != stop) {
            queue.push_back(v);
            queued[v] = true;
        }
    auto look_again = [&](Id v) {
        if (v != stop && !queued[v]) {
            queued[v] = true;
            queue.push_back(v);
        }
    };
    // The candidates near v: the stop, then its nearest, nearest first;
    // `skip` where there is none to try (itself, or no stop), no_id after
    // the last.
    constexpr Id skip = no_id - 3;
    auto near_of = [&](Id v, size_t i) {
        if (i == 0)
            return stop == no_id ? skip : stop;
        if (v == stop || i > near_points)
            return no_id;
        const Id f = nearest[size_t{v} * near_points + i - 1];
        return f == v ? skip : f;
    };
    auto worth = [](double gain, double old) { return gain > 1e-12 * old; };
    auto join = [&](Id a, Id b) {
        mate[a] = b;
        mate[b] = a;
    };
    size_t looks = looks_a_point * size_t{count};
    for (size_t head = 0; head < queue.size() && looks > 0; ++head) {
        if (head > count && 2 * head > queue.size()) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        const Id v0 = queue[head];
        queued[v0] = false;
        --looks;
        const Id v1 = mate[v0];
        const double w01 = nodes.between(v0, v1);
        bool done = false;
        for (size_t i = 0; !done && i <= near_points; ++i) {
            const Id v2 = near_of(v1, i);
            if (v2 == no_id)
                break;
            if (v2 == skip || v2 == v0 || v2 == v1)
                continue;
            const double g1 = w01 - nodes.between(v1, v2);
            if (!(g1 > 0)) {
                if (i == 0)
                    continue;
                break;  // the rest are farther
            }
            const Id v3 = mate[v2];
            const double g1b = g1 + nodes.between(v2, v3);
            if (worth(g1b - nodes.between(v3, v0), w01)) {
                join(v1, v2);
                join(v3, v0);
                for (const Id v : {v0, v1, v2, v3})
                    look_again(v);
                done = true;
                break;
            }
            for (size_t j = 0; j <= near_points; ++j) {
                const Id v4 = near_of(v3, j);
                if (v4 == no_id)
                    break;
                if (v4 == skip || v4 == v0 || v4 == v1 || v4 == v2 || v4 == v3)
                    continue;
                const double g2 = g1b - nodes.between(v3, v4);
                if (!(g2 > 0)) {
                    if (j == 0)
                        continue;
                    break;
                }
                const Id v5 = mate[v4];
                if (v5 == v0 || v5 == v1 || v5 == v2 || v5 == v3)
                    continue;
                if (worth(g2 + nodes.between(v4, v5) - nodes.between(v5, v0), w01)) {
                    join(v1, v2);
                    join(v3, v4);
                    join(v5, v0);
                    for (const Id v : {v0, v1, v2, v3, v4, v5})
                        look_again(v);
                    done = true;
                    break;
                }
            }
        }
    }

    std::vector<Id> partner(nodes.n);
    for (Id v = 0; v < nodes.n; ++v)
        partner[v] = mate[v] < nodes.n             ? mate[v]
                     : mate[v] == nodes.pen_node() ? paired_with_pen
                                                   : paired_with_stop;
    return partner;
}

}  // namespace zwm::plotopt
