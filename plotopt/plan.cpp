#include "plan.h"

#include <numeric>

#include "joining.h"

namespace zwm::plotopt {

Plan plan_drawing(const std::vector<Point>& points, const std::vector<Segment>& segments,
                  const std::vector<int16_t>& colours)
{
    // Each colour's segments, in the order they came.
    std::vector<uint16_t> rank_of(65536, 0);
    for (size_t c = 0; c < colours.size(); ++c)
        rank_of[static_cast<uint16_t>(colours[c])] = static_cast<uint16_t>(c);
    auto rank = [&](const Segment& s) { return rank_of[static_cast<uint16_t>(s.colour)]; };
    std::vector<Id> begin(colours.size() + 1, 0), ids(segments.size());
    for (const Segment& s : segments)
        ++begin[rank(s) + 1];
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    {
        std::vector<Id> at(begin.begin(), begin.end() - 1);
        for (Id s = 0; s < segments.size(); ++s)
            ids[at[rank(segments[s])]++] = s;
    }

    Plan plan;
    std::vector<Id> place_of_point(points.size(), no_id), colour_ids;
    Point pen = points[0];
    for (size_t c = 0; c < colours.size(); ++c) {
        colour_ids.assign(ids.begin() + begin[c], ids.begin() + begin[c + 1]);
        JoinedColour joined =
            join_colour(points, segments, colour_ids, pen, place_of_point, plan.strokes);
        pen = order_colour(points, plan.strokes, joined, pen, plan.order);
    }
    plan.travel = travel_of(points, plan.strokes, plan.order);

    // The drawing's own pieces, colour by colour: a segment that does not
    // continue the one before begins a piece.
    size_t pieces = 0;
    double travel = 0;
    Id at = 0;
    for (const Id s : ids) {
        if (!segments[s].continues) {
            ++pieces;
            travel += distance(points[at], points[segments[s].from]);
        }
        at = segments[s].to;
    }
    if (pieces != plan.strokes.list.size() || !(travel <= plan.travel))
        return plan;
    plan = {};
    plan.strokes.points.reserve(segments.size() + pieces);
    plan.strokes.list.reserve(pieces);
    for (const Id s : ids) {
        if (!segments[s].continues) {
            plan.order.push_back({static_cast<Id>(plan.strokes.list.size()), false, 0});
            plan.strokes.begin(segments[s].from, segments[s].colour, s);
        }
        plan.strokes.add(segments[s].to);
    }
    plan.travel = travel;
    return plan;
}

}  // namespace zwm::plotopt
