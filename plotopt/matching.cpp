#include "matching.h"

#include <algorithm>
#include <cmath>

#include "nearest_end.h"

namespace zwm::plotopt {

namespace {

// The looks for a better pairing, a point, each a search of up to near *
// near alternating cycles.
constexpr size_t looks_a_point = 6;

// The points to pair: the odd points 0..n-1, the pen n, and the stop n + 1
// where it takes part; each with its `near` nearest, the pen's among the
// odd points.
struct Nodes {
    const std::vector<Point>& odd;
    const std::vector<Id>& nearest;
    size_t near;
    Point pen;
    const std::vector<Id>& pen_nearest;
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
        const Point &p = at(a), &q = at(b);
        const double dx = p.x - q.x, dy = p.y - q.y;
        return std::sqrt(dx * dx + dy * dy);
    }
    // The i-th nearest of v (no_id past the last).
    Id near_of(Id v, size_t i) const
    {
        if (i >= near)
            return no_id;
        if (v == pen_node())
            return i < pen_nearest.size() ? pen_nearest[i] : no_id;
        return nearest[size_t{v} * near + i];
    }
};

// Greedy pairing: the nearest-neighbour chain (a point, its nearest not
// paired, that one's nearest, ... until two are each other's nearest,
// who are paired), each point's nearest taken from its `near` nearest; a
// point whose nearest are all paired waits for the next level, where the
// points left find their nearest among themselves. Of the points (and the
// pen) all but at most one are paired.
void pair_greedily(const Nodes& nodes, std::vector<Id>& mate)
{
    const Id count = nodes.n + 1;
    enum : uint8_t { free, waiting, paired };
    std::vector<uint8_t> state(count, free);
    std::vector<Id> chain, left, near_left;
    // The points of a level, and the nearest of the k-th of them, as points.
    auto pair_level = [&](const std::vector<Id>* among, const auto& nearest_free) {
        const Id size = among != nullptr ? static_cast<Id>(among->size()) : count;
        for (Id root = 0; root < size; ++root) {
            const Id r = among != nullptr ? (*among)[root] : root;
            if (state[r] != free)
                continue;
            chain.assign(1, r);
            while (!chain.empty()) {
                const Id x = chain.back();
                const Id y = nearest_free(x);
                if (y == no_id) {
                    state[x] = waiting;
                    chain.pop_back();
                    continue;
                }
                if (chain.size() >= 2) {
                    const Id before = chain[chain.size() - 2];
                    if (nodes.between(x, before) <= nodes.between(x, y)) {
                        mate[x] = before;
                        mate[before] = x;
                        state[x] = state[before] = paired;
                        chain.pop_back();
                        chain.pop_back();
                        continue;
                    }
                }
                chain.push_back(y);
            }
        }
    };
    pair_level(nullptr, [&](Id x) {
        for (size_t i = 0;; ++i) {
            const Id f = nodes.near_of(x, i);
            if (f == no_id)
                return no_id;
            if (f != x && state[f] == free)
                return f;
        }
    });
    for (;;) {
        left.clear();
        for (Id v = 0; v < count; ++v)
            if (state[v] == waiting) {
                state[v] = free;
                left.push_back(v);
            }
        if (left.size() < 2)
            return;
        // The points left find their nearest among themselves.
        std::vector<NearestEnd::End> ends(left.size());
        for (Id k = 0; k < left.size(); ++k)
            ends[k] = {nodes.at(left[k]).x, nodes.at(left[k]).y, k};
        std::vector<Id> number(count, no_id);
        for (Id k = 0; k < left.size(); ++k)
            number[left[k]] = k;
        const size_t near = std::min<size_t>(nodes.near, left.size());
        near_left = NearestEnd(std::move(ends)).nearest_to_each(near);
        pair_level(&left, [&](Id x) {
            const size_t k = number[x];
            for (size_t i = k * near; i < (k + 1) * near; ++i) {
                const Id f = near_left[i];
                if (f == no_id)
                    break;
                if (left[f] != x && state[left[f]] == free)
                    return left[f];
            }
            return no_id;
        });
    }
}

}  // namespace

std::vector<Id> pair_odd_points(const std::vector<Point>& odd, const std::vector<Id>& nearest,
                                size_t near, Point pen, const std::vector<Id>& pen_nearest,
                                double to_nearest, bool with_stop)
{
    const Nodes nodes{
        odd, nearest, near, pen, pen_nearest, to_nearest, static_cast<Id>(odd.size())};
    const Id count = nodes.n + (with_stop ? 2 : 1);
    std::vector<Id> mate(count, no_id);
    pair_greedily(nodes, mate);
    if (with_stop)
        for (Id v = 0; v < nodes.stop_node(); ++v)
            if (mate[v] == no_id) {
                mate[v] = nodes.stop_node();
                mate[nodes.stop_node()] = v;
            }

    // Better pairings round alternating cycles: from a pair (v0, v1), v1
    // takes a point v2 near it, whose partner v3 takes v0 (two pairs
    // exchanged), or a point v4 near v3, whose partner v5 takes v0 (three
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
    auto candidate = [&](Id v, size_t i) {
        if (i == 0)
            return stop == no_id ? skip : stop;
        if (v == stop)
            return no_id;
        const Id f = nodes.near_of(v, i - 1);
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
        for (size_t i = 0; !done; ++i) {
            const Id v2 = candidate(v1, i);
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
            for (size_t j = 0;; ++j) {
                const Id v4 = candidate(v3, j);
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
