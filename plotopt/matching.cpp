#include "matching.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <tuple>

#include "joining.h"
#include "nearest_end.h"

namespace zwm::plotopt {

namespace {

// The looks for a better pairing, a point, each a search of up to near *
// near alternating cycles.
constexpr size_t looks_a_point = 6;

// The pairing is the least (but for the odd few, see LeastPairing) for a
// colour of up to large_colour odd points, within least_work steps a point
// (each a step of a search, a vertex gathered or an edge looked at: points
// anywhere make great blossoms, gathered again and again); greedy for a
// larger one, and for the points a search left unpaired.
constexpr size_t least_work = 1000;
constexpr size_t near_least = 10;
constexpr size_t near_priced = 32;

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

// Greedy pairing of the points not yet paired: the nearest-neighbour chain
// (a point, its nearest not paired, that one's nearest, ... until two are
// each other's nearest, who are paired), each point's nearest taken from
// its `near` nearest; a point whose nearest are all paired waits for the
// next level, where the points left find their nearest among themselves.
// Of the points (and the pen) all but at most one are paired.
void pair_greedily(const Nodes& nodes, std::vector<Id>& mate)
{
    const Id count = nodes.n + 1;
    enum : uint8_t { free, waiting, paired };
    std::vector<uint8_t> state(count);
    for (Id v = 0; v < count; ++v)
        state[v] = mate[v] == no_id ? free : paired;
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

// The least perfect matching of the points, the pen and the stop, on the
// graph of each point's `near` nearest (the pen's too) and the stop joined
// to every one: Edmonds' blossom algorithm ("Paths, trees, and flowers",
// 1965; "Maximum matching and a polyhedron with 0,1-vertices", 1965), as a
// primal-dual method over the matching's linear program, each search one
// alternating tree grown from a point left unpaired, its duals changed
// all at once by keeping, for each node of the tree, its dual when it
// joined and the change since (as Kolmogorov's Blossom V keeps them, "A
// new implementation of a minimum cost perfect matching algorithm",
// 2009), the edges that may become tight in heaps by the change at which
// they do. The least on that graph is the least of all pairings wherever
// the pairs of the least are among each other's nearest, as they are on
// drawings but for the odd few.
class LeastPairing {
public:
    LeastPairing(const Nodes& nodes, bool with_stop, const std::vector<std::pair<Id, Id>>& more,
                 std::vector<Id>& mate)
        : nodes_(nodes), mate_(mate)
    {
        vertices_ = nodes.n + (with_stop ? 2 : 1);
        stop_ = with_stop ? nodes.stop_node() : no_id;
        // The edges of each point and the pen, both ways.
        const Id real = nodes.n + 1;
        std::vector<std::pair<Id, Id>> edges;
        for (Id v = 0; v < real; ++v)
            for (size_t i = 0;; ++i) {
                const Id u = nodes.near_of(v, i);
                if (u == no_id)
                    break;
                if (u != v)
                    edges.push_back({std::min(u, v), std::max(u, v)});
            }
        edges.insert(edges.end(), more.begin(), more.end());
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        first_edge_.assign(real + 1, 0);
        for (const auto& [a, b] : edges)
            ++first_edge_[a + 1], ++first_edge_[b + 1];
        for (Id v = 0; v < real; ++v)
            first_edge_[v + 1] += first_edge_[v];
        other_.resize(first_edge_[real]);
        length_.resize(first_edge_[real]);
        {
            std::vector<Id> at(first_edge_.begin(), first_edge_.end() - 1);
            for (const auto& [a, b] : edges) {
                const double w = nodes.between(a, b);
                other_[at[a]] = b, length_[at[a]++] = w;
                other_[at[b]] = a, length_[at[b]++] = w;
            }
        }
        const Id count = vertices_;
        parent_.assign(count, no_id);
        base_.resize(count);
        std::iota(base_.begin(), base_.end(), Id{0});
        outer_ = base_;
        label_.assign(count, 0);
        y_.assign(count, 0);
        from_.assign(count, 0);
        entry_.assign(count, no_id);
        reached_from_.assign(count, no_id);
        matched_to_.assign(count, no_id);
        version_.assign(count, 0);
        inner_.assign(count, 0);
        children_.resize(count);
        edge_a_.resize(count);
        edge_b_.resize(count);
        mark_.assign(count, 0);
        // Duals: half the length to a point's nearest, so that every edge
        // has room; the stop's the least that leaves room on its edges.
        double most = -INFINITY;
        for (Id v = 0; v < real; ++v) {
            double nearest = INFINITY;
            for (Id e = first_edge_[v]; e < first_edge_[v + 1]; ++e)
                nearest = std::min(nearest, length_[e]);
            y_[v] = std::isfinite(nearest) ? nearest / 2 : 0;
            most = std::max(most, y_[v] - (stop_ != no_id ? nodes.between(v, stop_) : 0));
        }
        if (stop_ != no_id)
            y_[stop_] = -most;
        // Pairs that are each other's nearest are tight: paired at once.
        for (Id v = 0; v < real; ++v)
            for (Id e = first_edge_[v]; e < first_edge_[v + 1] && mate_[v] == no_id; ++e) {
                const Id u = other_[e];
                if (mate_[u] == no_id && length_[e] - y_[u] - y_[v] <= 0)
                    mate_[u] = v, mate_[v] = u;
            }
        if (stop_ != no_id)
            for (Id v = 0; v < real && mate_[stop_] == no_id; ++v)
                if (mate_[v] == no_id && nodes.between(v, stop_) - y_[v] - y_[stop_] <= 0)
                    mate_[v] = stop_, mate_[stop_] = v;
        for (Id v = 0; v < count; ++v)
            if (v != stop_)
                push_hub(v);
    }

    // Pairs every point it can, each search from one left unpaired within
    // the work given; those left are the ones no search reached a pair for,
    // or all past the work. False when the work ran out.
    bool run(size_t work)
    {
        work_ = work;
        for (Id v = 0; v < vertices_ && work_ > 0; ++v)
            if (mate_[v] == no_id)
                search(v);
        return work_ > 0;
    }

    // Pairs of points without an edge whose duals leave no room for their
    // length, among each point's `most` nearest (`points` holds the points
    // and the pen, by their numbers): while there are any, the least on
    // the graph may not be the least of all. Only a point whose dual is
    // more than half the length to the farthest of its own nearest can be
    // one of them (a pair without an edge is at least as long as that, for
    // each of the two).
    std::vector<std::pair<Id, Id>> short_of_room(const NearestEnd& points, size_t most) const
    {
        std::vector<std::pair<Id, Id>> found;
        std::vector<Id> near;
        const Id real = nodes_.n + 1;
        for (Id u = 0; u < real; ++u) {
            const double yu = total(u);
            // The farthest of its own nearest, where it has as many.
            const Id last = nodes_.near_of(u, nodes_.near - 1);
            if (last != no_id && !(yu > length(u, last) / 2))
                continue;
            points.nearest_ends(nodes_.at(u).x, nodes_.at(u).y, most, near);
            for (const Id v : near) {
                if (v == u || has_edge(u, v))
                    continue;
                const double len = length(u, v);
                // Blossoms holding both add their duals twice back: those
                // from where their ways up meet.
                double both = 0;
                if (outer_[u] == outer_[v]) {
                    ++stamp_;
                    for (Id a = parent_[u]; a != no_id; a = parent_[a])
                        mark_[a] = stamp_;
                    Id meet = parent_[v];
                    while (mark_[meet] != stamp_)
                        meet = parent_[meet];
                    for (; meet != no_id; meet = parent_[meet])
                        both += y_[meet];
                }
                if (len - yu - total(v) + 2 * both < -1e-12 * (1 + len))
                    found.push_back({std::min(u, v), std::max(u, v)});
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    enum : int8_t { even = 1, odd = -1 };

    bool has_edge(Id u, Id v) const
    {
        return std::find(other_.begin() + first_edge_[u], other_.begin() + first_edge_[u + 1], v) !=
               other_.begin() + first_edge_[u + 1];
    }
    struct Edge {
        double key;
        Id a, b;  // a on the side that is even
        bool operator>(const Edge& e) const
        {
            return std::tie(key, a, b) > std::tie(e.key, e.a, e.b);
        }
    };
    struct Node {
        double key;
        Id node;
        uint32_t version;
        bool operator>(const Node& n) const
        {
            return std::tie(key, node, version) > std::tie(n.key, n.node, n.version);
        }
        bool operator<(const Node& n) const
        {
            return std::tie(key, node, version) < std::tie(n.key, n.node, n.version);
        }
    };
    template <typename T>
    using MinHeap = std::vector<T>;

    // The dual of a node as the change stands, and of a vertex with the
    // blossoms holding it.
    double dual(Id b) const { return y_[b] + label_[b] * (change_ - from_[b]); }
    double total(Id v) const { return inner_[v] + dual(outer_[v]); }
    double length(Id a, Id b) const { return nodes_.between(a, b); }

    template <typename T>
    static void push(MinHeap<T>& heap, const T& item)
    {
        heap.push_back(item);
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
    template <typename T>
    static void pop(MinHeap<T>& heap)
    {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        heap.pop_back();
    }

    // The vertices of a node (blossoms may be nested deep: no recursion).
    void vertices_of(Id b, std::vector<Id>& out) const
    {
        spend(1);
        if (b < vertices_) {
            out.push_back(b);
            return;
        }
        std::vector<Id>& stack = stack_;
        stack.assign(1, b);
        while (!stack.empty()) {
            const Id t = stack.back();
            stack.pop_back();
            spend(1);
            if (t < vertices_)
                out.push_back(t);
            else
                stack.insert(stack.end(), children_[t].begin(), children_[t].end());
        }
    }

    // The stop's edges to the vertices out of the tree, by the most dual
    // less the length: the stop's nearest in slack is the first of them.
    void push_hub(Id v)
    {
        if (stop_ == no_id || v == stop_)
            return;
        ++version_[v];
        hub_.push_back({total(v) - length(v, stop_), v, version_[v]});
        std::push_heap(hub_.begin(), hub_.end());
        // Entries no longer true (of an older version) are dropped once they
        // are most of the heap.
        if (hub_.size() > 4 * size_t{vertices_} + 64) {
            std::erase_if(hub_, [&](const Node& h) { return version_[h.node] != h.version; });
            std::make_heap(hub_.begin(), hub_.end());
        }
    }

    // Calls f(w, length) for the edges of vertex x: those of the graph and
    // the one to the stop; the stop's own, to the tree's even vertices
    // (those to the rest are kept in hub_).
    template <typename F>
    void for_each_edge(Id x, const F& f) const
    {
        spend(x < nodes_.n + 1 ? first_edge_[x + 1] - first_edge_[x] : even_vertices_.size());
        if (x < nodes_.n + 1) {
            for (Id e = first_edge_[x]; e < first_edge_[x + 1]; ++e)
                f(other_[e], length_[e]);
            if (stop_ != no_id)
                f(stop_, length(x, stop_));
        } else {
            for (const Id w : even_vertices_)
                f(w, length(w, stop_));
        }
    }

    // Puts the edges of vertex x, in even node b, where they may become tight.
    void scan(Id x, Id b)
    {
        auto consider = [&](Id w, double len) {
            const Id c = outer_[w];
            if (c == b)
                return;
            const double key = len - inner_[x] - y_[b] + from_[b];
            if (label_[c] == 0)
                push(tight_out_, {key - total(w), x, w});
            else if (label_[c] == even)
                push(tight_even_, {key - inner_[w] - y_[c] + from_[c], x, w});
        };
        for_each_edge(x, consider);
        even_vertices_.push_back(x);
    }

    void set_label(Id b, int8_t label)
    {
        y_[b] = dual(b);
        label_[b] = label;
        from_[b] = change_;
        ++version_[b];
        in_tree_.push_back(b);
    }

    void make_even(Id b, std::vector<Id>& scratch)
    {
        scratch.clear();
        vertices_of(b, scratch);
        for (const Id x : scratch)
            scan(x, b);
    }

    // Makes v the base of blossom b, the matching inside turned round so
    // that the path from v to the old base alternates the other way. The
    // children to turn as well are turned in any order (each within
    // itself), from a list of what is left to do.
    void rotate(Id blossom, Id vertex)
    {
        std::vector<std::pair<Id, Id>> to_do = {{blossom, vertex}};
        while (!to_do.empty()) {
            const auto [b, v] = to_do.back();
            to_do.pop_back();
            Id t = v;
            while (parent_[t] != b)
                t = parent_[t];
            if (t >= vertices_)
                to_do.push_back({t, v});
            auto& children = children_[b];
            auto &ea = edge_a_[b], &eb = edge_b_[b];
            const size_t k = children.size();
            const size_t i = static_cast<size_t>(std::find(children.begin(), children.end(), t) -
                                                 children.begin());
            auto match = [&](size_t m) {
                const Id a = ea[m], c = eb[m];
                if (children[m] >= vertices_)
                    to_do.push_back({children[m], a});
                if (children[(m + 1) % k] >= vertices_)
                    to_do.push_back({children[(m + 1) % k], c});
                mate_[a] = c, mate_[c] = a;
            };
            if (i % 2 == 1)
                for (size_t m = i + 1; m < k; m += 2)
                    match(m);
            else
                for (size_t m = i; m >= 2; m -= 2)
                    match(m - 2);
            const auto shift = static_cast<std::ptrdiff_t>(i);
            std::rotate(children.begin(), children.begin() + shift, children.end());
            std::rotate(ea.begin(), ea.begin() + shift, ea.end());
            std::rotate(eb.begin(), eb.begin() + shift, eb.end());
            base_[b] = v;
        }
    }

    // The tree's even node holding s is paired, by s, with j; the path up
    // to the root turns round.
    void augment_from(Id s, Id j)
    {
        for (;;) {
            const Id b = outer_[s];
            const Id p = matched_to_[b];  // in the odd node above, paired with b's base
            if (b >= vertices_)
                rotate(b, s);
            mate_[s] = j;
            if (p == no_id)
                return;
            const Id o = outer_[p];
            const Id x = entry_[o], y = reached_from_[o];
            if (o >= vertices_)
                rotate(o, x);
            mate_[x] = y;
            s = y, j = x;
        }
    }

    // An even-even edge: the cycle through the two and the node where
    // their paths to the root meet becomes a blossom.
    void shrink(Id u, Id v, std::vector<Id>& scratch)
    {
        auto up = [&](Id b) {  // the even node above even node b, or no_id
            const Id p = matched_to_[b];
            return p == no_id ? no_id : outer_[reached_from_[outer_[p]]];
        };
        ++stamp_;
        Id a = outer_[u], c = outer_[v], meet = no_id;
        for (; meet == no_id;) {
            if (a != no_id) {
                if (mark_[a] == stamp_)
                    meet = a;
                mark_[a] = stamp_;
                a = up(a);
            }
            if (meet == no_id && c != no_id) {
                if (mark_[c] == stamp_)
                    meet = c;
                mark_[c] = stamp_;
                c = up(c);
            }
        }
        // The nodes from each side up to the meeting node, odd ones too.
        auto path = [&](Id from) {
            std::vector<Id> nodes;
            for (Id b = outer_[from]; b != meet;) {
                nodes.push_back(b);
                const Id o = outer_[matched_to_[b]];
                nodes.push_back(o);
                b = outer_[reached_from_[o]];
            }
            return nodes;
        };
        const std::vector<Id> pu = path(u), pv = path(v);
        const Id b = new_blossom();
        auto& children = children_[b];
        auto &ea = edge_a_[b], &eb = edge_b_[b];
        children.assign(1, meet);
        // Down from the meeting node to u's node: edge from parent p to child c.
        for (size_t i = pu.size(); i-- > 0;) {
            const Id child = pu[i];
            if (label_[child] == odd)
                ea.push_back(reached_from_[child]), eb.push_back(entry_[child]);
            else
                ea.push_back(matched_to_[child]), eb.push_back(base_[child]);
            children.push_back(child);
        }
        ea.push_back(u), eb.push_back(v);
        // Up from v's node to the meeting node: edge from child c to parent.
        for (size_t i = 0; i < pv.size(); ++i) {
            const Id child = pv[i];
            children.push_back(child);
            if (label_[child] == odd)
                ea.push_back(entry_[child]), eb.push_back(reached_from_[child]);
            else
                ea.push_back(base_[child]), eb.push_back(matched_to_[child]);
        }
        // The children's duals are kept as they stand; the blossom's, from
        // nothing, grows as an even node's.
        std::vector<Id> were_odd;
        for (const Id child : children) {
            const double y = dual(child);
            scratch.clear();
            vertices_of(child, scratch);
            for (const Id x : scratch) {
                inner_[x] += y;
                outer_[x] = b;
                if (label_[child] == odd)
                    were_odd.push_back(x);
            }
            y_[child] = y;
            label_[child] = 0;
            parent_[child] = b;
            ++version_[child];
        }
        base_[b] = base_[meet];
        matched_to_[b] = matched_to_[meet];
        y_[b] = 0;
        label_[b] = even;
        from_[b] = change_;
        in_tree_.push_back(b);
        for (const Id x : were_odd)
            scan(x, b);
    }

    // An odd blossom whose dual reached nothing opens: its children take
    // its place, those on the even path from where the tree enters it to
    // its base in the tree, the others out of it.
    void expand(Id b, std::vector<Id>& scratch)
    {
        auto& children = children_[b];
        const auto& ea = edge_a_[b];
        const auto& eb = edge_b_[b];
        const size_t k = children.size();
        Id t = entry_[b];
        while (parent_[t] != b)
            t = parent_[t];
        const size_t j =
            static_cast<size_t>(std::find(children.begin(), children.end(), t) - children.begin());
        for (const Id child : children) {
            scratch.clear();
            vertices_of(child, scratch);
            for (const Id x : scratch) {
                inner_[x] -= y_[child];
                outer_[x] = child;
            }
            parent_[child] = no_id;
        }
        std::vector<bool> on_path(k, false);
        // From child j to child 0 the even way round: odd, even, ..., odd.
        const bool forward = j % 2 == 1;
        size_t i = j;
        Id entered = entry_[b], from = reached_from_[b];
        for (bool is_odd = true;; is_odd = !is_odd) {
            const Id child = children[i];
            on_path[i] = true;
            if (is_odd) {
                set_label(child, odd);
                entry_[child] = entered, reached_from_[child] = from;
                if (child >= vertices_)
                    push(blossoms_, Node{y_[child] + from_[child], child, version_[child]});
            } else {
                set_label(child, even);
                matched_to_[child] = from;
            }
            if (i == 0)
                break;
            // The edge to the next child on the way.
            const size_t next = forward ? (i + 1) % k : i - 1;
            const size_t m = forward ? i : i - 1;  // edge m joins children m and m + 1
            if (forward)
                from = ea[m], entered = eb[m];
            else
                from = eb[m], entered = ea[m];
            i = next;
        }
        // The even ones are scanned once all are labelled; the ones out of
        // the tree offer their edges to the tree's even vertices.
        for (size_t c = 0; c < k; ++c) {
            const Id child = children[c];
            if (on_path[c] && label_[child] == even) {
                make_even(child, scratch);
            } else if (!on_path[c]) {
                label_[child] = 0;
                scratch.clear();
                vertices_of(child, scratch);
                for (const Id x : scratch) {
                    push_hub(x);
                    offer(x);
                }
            }
        }
        children.clear();
        edge_a_[b].clear();
        edge_b_[b].clear();
        label_[b] = 0;
        ++version_[b];
        free_.push_back(b);
    }

    // An outermost blossom out of any tree, whose dual is nothing, opens:
    // its children, paired as they are, take its place.
    void open(Id b, std::vector<Id>& scratch)
    {
        for (const Id child : children_[b]) {
            scratch.clear();
            vertices_of(child, scratch);
            for (const Id x : scratch) {
                inner_[x] -= y_[child];
                outer_[x] = child;
                push_hub(x);
            }
            parent_[child] = no_id;
        }
        children_[b].clear();
        edge_a_[b].clear();
        edge_b_[b].clear();
        ++version_[b];
        free_.push_back(b);
    }

    // The edges from the tree's even vertices to vertex x, out of the tree.
    void offer(Id x)
    {
        auto from_even = [&](Id w, double len) {
            const Id c = outer_[w];
            if (label_[c] == even)
                push(tight_out_, {len - inner_[w] - y_[c] + from_[c] - total(x), w, x});
        };
        for_each_edge(x, from_even);
    }

    Id new_blossom()
    {
        Id b;
        if (!free_.empty()) {
            b = free_.back();
            free_.pop_back();
        } else {
            b = static_cast<Id>(parent_.size());
            for (auto* v : {&parent_, &base_, &entry_, &reached_from_, &matched_to_})
                v->push_back(no_id);
            label_.push_back(0);
            y_.push_back(0);
            from_.push_back(0);
            version_.push_back(0);
            mark_.push_back(0);
            children_.emplace_back();
            edge_a_.emplace_back();
            edge_b_.emplace_back();
        }
        parent_[b] = no_id;
        return b;
    }

    void search(Id root_vertex)
    {
        change_ = 0;
        tight_out_.clear();
        tight_even_.clear();
        blossoms_.clear();
        even_vertices_.clear();
        in_tree_.clear();
        std::vector<Id> scratch;
        const Id root = outer_[root_vertex];
        set_label(root, even);
        matched_to_[root] = no_id;
        make_even(root, scratch);
        bool augmented = false;
        for (;;) {
            if (work_ == 0)
                break;
            spend(1);
            // The least change that makes an edge tight or a blossom's dual
            // nothing.
            double least = INFINITY;
            int kind = 0;
            while (!tight_out_.empty()) {
                const Edge& e = tight_out_.front();
                if (label_[outer_[e.a]] == even && label_[outer_[e.b]] == 0)
                    break;
                pop(tight_out_);
            }
            if (!tight_out_.empty())
                least = tight_out_.front().key - change_, kind = 1;
            if (stop_ != no_id && label_[outer_[stop_]] == even) {
                while (!hub_.empty()) {
                    const Node& h = hub_.front();
                    if (version_[h.node] == h.version && label_[outer_[h.node]] == 0)
                        break;
                    std::pop_heap(hub_.begin(), hub_.end());
                    hub_.pop_back();
                }
                if (!hub_.empty()) {
                    const double slack = -total(stop_) - hub_.front().key;
                    if (slack < least)
                        least = slack, kind = 4;
                }
            }
            while (!tight_even_.empty()) {
                const Edge& e = tight_even_.front();
                if (label_[outer_[e.a]] == even && label_[outer_[e.b]] == even &&
                    outer_[e.a] != outer_[e.b])
                    break;
                pop(tight_even_);
            }
            if (!tight_even_.empty()) {
                const double half = (tight_even_.front().key - 2 * change_) / 2;
                if (half < least)
                    least = half, kind = 2;
            }
            while (!blossoms_.empty()) {
                const Node& n = blossoms_.front();
                if (version_[n.node] == n.version && parent_[n.node] == no_id &&
                    label_[n.node] == odd)
                    break;
                pop(blossoms_);
            }
            if (!blossoms_.empty() && blossoms_.front().key - change_ < least)
                least = blossoms_.front().key - change_, kind = 3;
            if (kind == 0)
                break;  // no pair can be reached from here
            change_ += std::max(least, 0.0);
            if (kind == 1 || kind == 4) {
                Id a, w;
                if (kind == 1) {
                    a = tight_out_.front().a, w = tight_out_.front().b;
                    pop(tight_out_);
                } else {
                    a = stop_, w = hub_.front().node;
                }
                const Id c = outer_[w];
                if (mate_[base_[c]] == no_id) {
                    if (c >= vertices_)
                        rotate(c, w);
                    mate_[w] = a;
                    augment_from(a, w);
                    augmented = true;
                    break;
                }
                set_label(c, odd);
                entry_[c] = w, reached_from_[c] = a;
                if (c >= vertices_)
                    push(blossoms_, Node{y_[c] + from_[c], c, version_[c]});
                const Id d = outer_[mate_[base_[c]]];
                set_label(d, even);
                matched_to_[d] = base_[c];
                make_even(d, scratch);
            } else if (kind == 2) {
                const Edge e = tight_even_.front();
                pop(tight_even_);
                shrink(e.a, e.b, scratch);
            } else {
                const Id b = blossoms_.front().node;
                pop(blossoms_);
                expand(b, scratch);
            }
        }
        static_cast<void>(augmented);
        // The duals of the tree's nodes are kept as they stand; a blossom
        // whose dual is nothing opens, so that blossoms nest no deeper than
        // they must.
        for (const Id b : in_tree_)
            if (label_[b] != 0) {
                y_[b] = dual(b);
                label_[b] = 0;
                if (parent_[b] != no_id)
                    continue;
                if (b >= vertices_ && y_[b] <= 0) {
                    open(b, scratch);
                    continue;
                }
                scratch.clear();
                vertices_of(b, scratch);
                for (const Id x : scratch)
                    push_hub(x);
            }
    }

    const Nodes& nodes_;
    std::vector<Id>& mate_;
    Id vertices_ = 0, stop_ = no_id;
    std::vector<Id> first_edge_, other_;
    std::vector<double> length_;
    // By node (vertices, then blossoms): the blossom holding it, its base,
    // its label in the tree, its dual when labelled and the change then;
    // an odd node's entry and the even vertex it was reached from; an even
    // node's vertex in the odd node above, paired with its base.
    std::vector<Id> parent_, base_, entry_, reached_from_, matched_to_;
    std::vector<int8_t> label_;
    std::vector<double> y_, from_;
    std::vector<uint32_t> version_;
    mutable std::vector<uint32_t> mark_;
    mutable uint32_t stamp_ = 0;
    std::vector<std::vector<Id>> children_, edge_a_, edge_b_;
    std::vector<Id> free_;
    // By vertex: its outermost node, and the duals of the blossoms within
    // that hold it.
    std::vector<Id> outer_;
    std::vector<double> inner_;
    double change_ = 0;
    // The work left, in steps, vertices gathered and edges looked at.
    mutable size_t work_ = 0;
    void spend(size_t steps) const { work_ -= std::min(work_, steps); }
    MinHeap<Edge> tight_out_, tight_even_;
    MinHeap<Node> blossoms_;
    std::vector<Node> hub_;  // a max-heap
    std::vector<Id> even_vertices_, in_tree_;
    mutable std::vector<Id> stack_;
};

}  // namespace

std::vector<Id> pair_odd_points(const std::vector<Point>& odd, const std::vector<Id>& nearest,
                                size_t near, Point pen, const std::vector<Id>& pen_nearest,
                                double to_nearest, bool with_stop)
{
    const Nodes nodes{
        odd, nearest, near, pen, pen_nearest, to_nearest, static_cast<Id>(odd.size())};
    const Id count = nodes.n + (with_stop ? 2 : 1);
    std::vector<Id> mate(count, no_id);
    if (nodes.n <= large_colour) {
        // The least on the graph of each point's near_least nearest, with the
        // pairs among each point's near_priced nearest that the duals leave
        // no room for added, and again, a few times; while points are left
        // unpaired, edges between them are added first.
        std::vector<NearestEnd::End> ends(nodes.n + 1);
        for (Id v = 0; v <= nodes.n; ++v)
            ends[v] = {nodes.at(v).x, nodes.at(v).y, v};
        const NearestEnd points(std::move(ends));
        std::vector<Id> nearest_least = points.nearest_to_each(near_least), pen_least;
        // The pen is among the points here; its own nearest are its list.
        pen_least.assign(nearest_least.end() - static_cast<std::ptrdiff_t>(near_least),
                         nearest_least.end());
        const Nodes graph{odd, nearest_least, near_least, pen, pen_least, to_nearest, nodes.n};
        std::vector<std::pair<Id, Id>> more;
        for (int round = 0; round < 4; ++round) {
            std::fill(mate.begin(), mate.end(), no_id);
            LeastPairing least(graph, with_stop, more, mate);
            if (!least.run(least_work * size_t{count}))
                break;  // the rest greedily
            // Points left unpaired (a part of the graph with an odd number
            // of points) are joined to the nearest of each other.
            std::vector<NearestEnd::End> left;
            std::vector<Id> left_id;
            for (Id v = 0; v <= nodes.n; ++v)
                if (mate[v] == no_id) {
                    left.push_back({nodes.at(v).x, nodes.at(v).y, static_cast<Id>(left_id.size())});
                    left_id.push_back(v);
                }
            if (left.size() >= 2) {
                const size_t most = std::min<size_t>(near_least, left.size());
                const std::vector<Id> near_left = NearestEnd(std::move(left)).nearest_to_each(most);
                for (size_t k = 0; k < left_id.size(); ++k)
                    for (size_t i = k * most; i < (k + 1) * most; ++i)
                        if (const Id f = near_left[i]; f != no_id && f != k)
                            more.push_back({std::min(left_id[k], left_id[f]),
                                            std::max(left_id[k], left_id[f])});
                continue;
            }
            const std::vector<std::pair<Id, Id>> short_ones =
                least.short_of_room(points, near_priced);
            if (short_ones.empty())
                break;
            more.insert(more.end(), short_ones.begin(), short_ones.end());
        }
    }
    pair_greedily(nodes, mate);
    const bool large = nodes.n > large_colour;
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
    size_t looks = large ? 0 : looks_a_point * size_t{count};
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
