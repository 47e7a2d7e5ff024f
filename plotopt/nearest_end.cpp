#include "nearest_end.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zwm {

// The best end found so far: its squared distance, and what breaks ties.
struct NearestEnd::Best {
    double distance = INFINITY;
    double x = 0, y = 0;
    Id id = no_id;

    bool beaten_by(double d, const End& e) const
    {
        return std::tie(d, e.x, e.y, e.id) < std::tie(distance, x, y, id);
    }
};

namespace {

constexpr Id leaf_most = 8;

}  // namespace

NearestEnd::NearestEnd(std::vector<End> ends)
    : ends_(std::move(ends)), slot_of_(ends_.size()), taken_(ends_.size(), false)
{
    if (!ends_.empty())
        build(0, static_cast<Id>(ends_.size()));
    for (Id i = 0; i < ends_.size(); ++i)
        slot_of_[ends_[i].id] = i;
}

Id NearestEnd::build(Id from, Id to)
{
    const auto k = static_cast<Id>(nodes_.size());
    nodes_.push_back({0, no_id, from, to, to - from, false});
    if (to - from <= leaf_most)
        return k;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (Id i = from; i < to; ++i) {
        x0 = std::min(x0, ends_[i].x), x1 = std::max(x1, ends_[i].x);
        y0 = std::min(y0, ends_[i].y), y1 = std::max(y1, ends_[i].y);
    }
    const bool on_y = y1 - y0 > x1 - x0;
    const Id mid = from + (to - from) / 2;
    auto at = [&](Id i) { return ends_.begin() + static_cast<std::ptrdiff_t>(i); };
    std::nth_element(at(from), at(mid), at(to), [on_y](const End& a, const End& b) {
        return on_y ? std::tie(a.y, a.id) < std::tie(b.y, b.id)
                    : std::tie(a.x, a.id) < std::tie(b.x, b.id);
    });
    nodes_[k].split = on_y ? ends_[mid].y : ends_[mid].x;
    nodes_[k].on_y = on_y;
    build(from, mid);
    const Id upper = build(mid, to);
    nodes_[k].upper = upper;
    return k;
}

Id NearestEnd::nearest(double x, double y) const
{
    Best best;
    if (!nodes_.empty())
        search(0, x, y, best);
    return best.id;
}

void NearestEnd::search(Id k, double x, double y, Best& best) const
{
    const Node& n = nodes_[k];
    if (n.free == 0)
        return;
    if (n.upper == no_id) {
        for (Id i = n.from; i < n.to; ++i) {
            if (taken_[i])
                continue;
            const End& e = ends_[i];
            const double dx = e.x - x, dy = e.y - y, d = dx * dx + dy * dy;
            if (best.beaten_by(d, e))
                best = {d, e.x, e.y, e.id};
        }
        return;
    }
    const double delta = (n.on_y ? y : x) - n.split;
    search(delta < 0 ? k + 1 : n.upper, x, y, best);
    // The other side may hold an end as near (equally near included).
    if (delta * delta <= best.distance)
        search(delta < 0 ? n.upper : k + 1, x, y, best);
}

void NearestEnd::take(Id id)
{
    const Id slot = slot_of_[id];
    if (taken_[slot])
        return;
    taken_[slot] = true;
    for (Id k = 0;;) {
        Node& n = nodes_[k];
        --n.free;
        if (n.upper == no_id)
            return;
        k = slot < nodes_[n.upper].from ? k + 1 : n.upper;
    }
}

void NearestEnd::nearest_ends(double x, double y, size_t most, std::vector<Id>& found) const
{
    found.clear();
    std::vector<Best> heap;  // the nearest so far, the farthest of them on top
    if (!nodes_.empty() && most > 0)
        search_all(0, x, y, most, heap);
    std::sort_heap(heap.begin(), heap.end(), [](const Best& a, const Best& b) {
        return std::tie(a.distance, a.x, a.y, a.id) < std::tie(b.distance, b.x, b.y, b.id);
    });
    for (const Best& b : heap)
        found.push_back(b.id);
}

void NearestEnd::search_all(Id k, double x, double y, size_t most, std::vector<Best>& heap) const
{
    auto lower = [](const Best& a, const Best& b) {
        return std::tie(a.distance, a.x, a.y, a.id) < std::tie(b.distance, b.x, b.y, b.id);
    };
    const Node& n = nodes_[k];
    if (n.upper == no_id) {
        for (Id i = n.from; i < n.to; ++i) {
            const End& e = ends_[i];
            const double dx = e.x - x, dy = e.y - y, d = dx * dx + dy * dy;
            if (heap.size() < most) {
                heap.push_back({d, e.x, e.y, e.id});
                std::push_heap(heap.begin(), heap.end(), lower);
            } else if (heap.front().beaten_by(d, e)) {
                std::pop_heap(heap.begin(), heap.end(), lower);
                heap.back() = {d, e.x, e.y, e.id};
                std::push_heap(heap.begin(), heap.end(), lower);
            }
        }
        return;
    }
    const double delta = (n.on_y ? y : x) - n.split;
    search_all(delta < 0 ? k + 1 : n.upper, x, y, most, heap);
    if (heap.size() < most || delta * delta <= heap.front().distance)
        search_all(delta < 0 ? n.upper : k + 1, x, y, most, heap);
}

}  // namespace zwm
