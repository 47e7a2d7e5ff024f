#include "plan.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "joining.h"

namespace zwm::plotopt {

Plan plan_drawing(const std::vector<Point>& points, std::vector<Segment> segments,
                  const std::vector<int16_t>& colours)
{
    // Each colour's segments together, in the order they came.
    std::vector<uint16_t> rank_of(65536, 0);
    for (size_t c = 0; c < colours.size(); ++c)
        rank_of[static_cast<uint16_t>(colours[c])] = static_cast<uint16_t>(c);
    auto rank = [&](const Segment& s) { return rank_of[static_cast<uint16_t>(s.colour)]; };
    std::vector<Id> begin(colours.size() + 1, 0);
    for (const Segment& s : segments)
        ++begin[rank(s) + 1];
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    if (!std::is_sorted(segments.begin(), segments.end(),
                        [&](const Segment& a, const Segment& b) { return rank(a) < rank(b); })) {
        std::vector<Segment> by_colour(segments.size());
        std::vector<Id> at(begin.begin(), begin.end() - 1);
        for (const Segment& s : segments)
            by_colour[at[rank(s)]++] = s;
        segments.swap(by_colour);
    }

    // Room for the most strokes there can be (a segment each, and one cut a
    // colour), never copied as they grow; the room not written takes no
    // memory.
    Plan plan;
    const size_t most_strokes = segments.size() + colours.size();
    plan.strokes.list.reserve(most_strokes);
    plan.strokes.points.reserve(segments.size() + most_strokes);
    plan.order.reserve(most_strokes);
    std::vector<Id> place_of_point(points.size(), no_id);
    Point pen = points[0];
    Travel travel{points[0]};
    for (size_t c = 0; c < colours.size(); ++c) {
        JoinedColour joined =
            join_colour(points, std::span(segments).subspan(begin[c], begin[c + 1] - begin[c]),
                        begin[c], pen, place_of_point, plan.strokes);
        pen = order_colour(points, plan.strokes, joined, pen, plan.order, travel);
    }
    drop(place_of_point);
    plan.travel = travel.sum;

    // The drawing's own pieces, colour by colour: a segment that does not
    // continue the one before begins a piece.
    const auto pieces = static_cast<size_t>(std::count_if(
        segments.begin(), segments.end(), [](const Segment& s) { return !s.continues; }));
    if (pieces != plan.strokes.list.size())
        return plan;
    double own = 0;
    Id at = 0;
    for (const Segment& s : segments) {
        if (!s.continues)
            own += distance(points[at], points[s.from]);
        at = s.to;
    }
    if (!(own <= plan.travel))
        return plan;
    plan = {};
    plan.strokes.points.reserve(segments.size() + pieces);
    plan.strokes.list.reserve(pieces);
    for (const Segment& s : segments) {
        if (!s.continues) {
            plan.order.push_back({static_cast<Id>(plan.strokes.list.size()), false, 0});
            plan.strokes.begin(s.from, s.colour);
        }
        plan.strokes.add(s.to);
    }
    plan.travel = own;
    return plan;
}

}  // namespace zwm::plotopt
