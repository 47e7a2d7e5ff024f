// plotopt's order: the strokes colour by colour, each next one near where
// the pen is, then shortened by reversing runs of strokes.
#pragma once

#include <cstdint>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// A stroke in plotting order. An open stroke is drawn from its back when
// `reversed`; a closed one begins at its point points[begin + turn] and
// goes round the way it was joined (a stroke has fewer than 2^31 points).
struct Plotted {
    Id stroke;
    Id reversed : 1;
    Id turn : 31;
};

// The points a plotted stroke begins and ends at.
Id start_of(const Strokes& strokes, const Plotted& p);
Id finish_of(const Strokes& strokes, const Plotted& p);

// The pen-up travel of plotting the strokes in this order, from point 0.
double travel_of(const std::vector<Point>& points, const Strokes& strokes,
                 const std::vector<Plotted>& order);

// The strokes in plotting order, the colours in the order given, and its
// pen-up travel. Nearest first is the rule: each next stroke the one with
// an end (a closed stroke: a point) nearest to the pen. Then runs of the
// order are reversed, and single strokes moved, wherever that shortens it
// (a bounded search among the ends near each move); where the strokes were
// cut from tours, an order that follows the tours is made too, and the
// shorter kept. Strokes with an end that is not finite follow the
// others of their colour in the order they came. Where the strokes in the
// order they came (colour by colour) move the pen no more, that order is
// kept.
std::vector<Plotted> order_strokes(const std::vector<Point>& points, const Strokes& strokes,
                                   const std::vector<int16_t>& colours, double& travel);

}  // namespace zwm::plotopt
