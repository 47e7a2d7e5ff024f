#include "nearest_end.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zwm::plotopt {

// An end found, by its squared distance and what breaks ties.
struct NearestEnd::Best {
    double distance = INFINITY;
    double x = 0, y = 0;
    Id id = no_id;

    bool operator<(const Best& b) const
    {
        return std::tie(distance, x, y, id) < std::tie(b.distance, b.x, b.y, b.id);
    }
};

// What a search looks for: the point, whether taken ends count, and how
// near an end must be to be of interest (updated as ends are found).
struct NearestEnd::Search {
    double x, y;
    bool with_taken;
    double* within;
};

namespace {

constexpr Id leaf_most = 8;
constexpr size_t deepest = 64;

}  // namespace

NearestEnd::NearestEnd(std::vector<End> ends)
    : ends_(std::move(ends)), slot_of_(ends_.size()), taken_(ends_.size(), false)
{
    nodes_.reserve(ends_.size() / 4 + 1);
    if (!ends_.empty())
        build(0, static_cast<Id>(ends_.size()));
    for (Id i = 0; i < ends_.size(); ++i)
        slot_of_[ends_[i].id] = i;
}

Id NearestEnd::build(Id from, Id to)
{
    const auto k = static_cast<Id>(nodes_.size());
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (Id i = from; i < to; ++i) {
        x0 = std::min(x0, ends_[i].x), x1 = std::max(x1, ends_[i].x);
        y0 = std::min(y0, ends_[i].y), y1 = std::max(y1, ends_[i].y);
    }
    nodes_.push_back({x0, y0, x1, y1, no_id, from, to, to - from});
    if (to - from <= leaf_most)
        return k;
    const bool on_y = y1 - y0 > x1 - x0;
    const Id mid = from + (to - from) / 2;
    auto at = [&](Id i) { return ends_.begin() + static_cast<std::ptrdiff_t>(i); };
    std::nth_element(at(from), at(mid), at(to),
                     [on_y](const End& a, const End& b) { return on_y ? a.y < b.y : a.x < b.x; });
    build(from, mid);
    const Id upper = build(mid, to);
    nodes_[k].upper = upper;
    return k;
}

size_t NearestEnd::path_to(Id id, Id* path) const
{
    const Id slot = slot_of_[id];
    size_t n = 0;
    for (Id k = 0;;) {
        path[n++] = k;
        const Node& node = nodes_[k];
        if (node.upper == no_id || n == deepest)
            return n;
        k = slot < nodes_[node.upper].from ? k + 1 : node.upper;
    }
}

// Visits every end of node k's part of the tree that may lie within the
// search's distance, passing over parts where all ends are taken.
template <typename Visit>
void NearestEnd::search(Id k, const Search& q, const Visit& visit) const
{
    const Node& n = nodes_[k];
    if (!q.with_taken && n.free == 0)
        return;
    const double dx = q.x < n.x0 ? n.x0 - q.x : q.x > n.x1 ? q.x - n.x1 : 0;
    const double dy = q.y < n.y0 ? n.y0 - q.y : q.y > n.y1 ? q.y - n.y1 : 0;
    if (dx * dx + dy * dy > *q.within)
        return;
    if (n.upper == no_id) {
        for (Id i = n.from; i < n.to; ++i)
            if (q.with_taken || !taken_[i])
                visit(ends_[i]);
        return;
    }
    // The nearer half first.
    const Node& upper = nodes_[n.upper];
    const bool upper_first = (nodes_[k + 1].x1 < upper.x0 && q.x >= upper.x0) ||
                             (nodes_[k + 1].y1 < upper.y0 && q.y >= upper.y0);
    search(upper_first ? n.upper : k + 1, q, visit);
    search(upper_first ? k + 1 : n.upper, q, visit);
}

// The same over the whole tree, beginning at the leaf of end `near` and
// going up through the nodes on its path, each time into the half not yet
// searched.
template <typename Visit>
void NearestEnd::search_from(Id near, const Search& q, const Visit& visit) const
{
    if (nodes_.empty())
        return;
    if (near == no_id) {
        search(0, q, visit);
        return;
    }
    Id path[deepest];
    const size_t n = path_to(near, path);
    search(path[n - 1], q, visit);
    for (size_t i = n - 1; i-- > 0;) {
        const Id k = path[i], below = path[i + 1];
        search(below == k + 1 ? nodes_[k].upper : k + 1, q, visit);
    }
}

Id NearestEnd::nearest(double x, double y, Id near) const
{
    Best best;
    const Search q{x, y, false, &best.distance};
    search_from(near, q, [&](const End& e) {
        const double dx = e.x - x, dy = e.y - y;
        // Far ends of finite points may lie at an infinite squared
        // distance; the first end found is taken all the same.
        const Best b{dx * dx + dy * dy, e.x, e.y, e.id};
        if (best.id == no_id || b < best)
            best = b;
    });
    return best.id;
}

void NearestEnd::take(Id id)
{
    const Id slot = slot_of_[id];
    if (taken_[slot])
        return;
    taken_[slot] = true;
    Id path[deepest];
    const size_t n = path_to(id, path);
    for (size_t i = 0; i < n; ++i)
        --nodes_[path[i]].free;
}

void NearestEnd::nearest_ends(double x, double y, size_t most, std::vector<Id>& found,
                              Id near) const
{
    found.clear();
    if (most == 0)
        return;
    // The nearest so far, nearest first.
    std::vector<Best> kept;
    kept.reserve(most + 1);
    double within = INFINITY;
    const Search q{x, y, true, &within};
    search_from(near, q, [&](const End& e) {
        const double dx = e.x - x, dy = e.y - y;
        const Best b{dx * dx + dy * dy, e.x, e.y, e.id};
        if (kept.size() == most && !(b < kept.back()))
            return;
        size_t i = kept.size();
        kept.push_back(b);
        for (; i > 0 && b < kept[i - 1]; --i)
            kept[i] = kept[i - 1];
        kept[i] = b;
        if (kept.size() > most)
            kept.pop_back();
        if (kept.size() == most)
            within = kept.back().distance;
    });
    for (const Best& b : kept)
        found.push_back(b.id);
}

}  // namespace zwm::plotopt
