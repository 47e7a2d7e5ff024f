// plotopt's plan: a drawing's strokes and the order they are plotted in,
// colour by colour.
#pragma once

#include <cstdint>
#include <vector>

#include "order.h"
#include "strokes.h"

namespace zwm::plotopt {

struct Plan {
    Strokes strokes;
    std::vector<Plotted> order;
    double travel = 0;  // pen-up, from point 0 (the origin)
};

// The plan for a drawing's distinct segments, the colours in the order
// given: each colour's segments joined into strokes (join_colour) and
// ordered (order_colour), from where the pen stopped after the colour
// before. Where the drawing's own pieces (each run of segments drawn
// without a move, in the order they came, colour by colour) are already as
// few and move the pen no more, they are the plan: the plan made does not
// depend on the order the segments came in, so a plan's own plan is itself.
Plan plan_drawing(const std::vector<Point>& points, std::vector<Segment> segments,
                  const std::vector<int16_t>& colours);

}  // namespace zwm::plotopt
