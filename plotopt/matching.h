// plotopt's pen-up moves of one colour, chosen before its strokes: the
// points where an odd number of the colour's segments meet, paired so that
// the moves between pairs are short.
#pragma once

#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// What a point is paired with, beside another point.
constexpr Id paired_with_pen = no_id - 1;   // the colour's first stroke begins there
constexpr Id paired_with_stop = no_id - 2;  // the colour's last stroke ends there

// The pen moves from where it stands to a stroke, between strokes, and
// stops where the last stroke ends, so its moves join the odd points in
// pairs, with the pen's place and the stop (anywhere) among them; the
// least travel of any plan is at least that of the shortest such pairing,
// a minimum perfect matching (in which the pen paired with the stop means
// going to the drawing's nearest point, `to_nearest` away, and so pairing
// every odd point with another).
//
// `odd` are the odd points (finite), numbered in an order that depends only
// on where they are; `nearest` holds the `near` points nearest to each
// (itself among them, nearest first, no_id where there are fewer), as
// NearestEnd::nearest_to_each gives them, and `pen_nearest` those nearest
// to the pen. `with_stop` tells whether one of them may stay unpaired as
// the stop (an odd point whose coordinates are not finite may have taken
// it). Returns each point's pair: another point's number, paired_with_pen
// or paired_with_stop (each at most once).
//
// The pairing is the least perfect matching on the graph of each point's
// nearest (Edmonds' blossom algorithm, see matching.cpp), checked against
// the pairs of points farther apart and solved again with those the
// matching's duals leave no room for. Points it leaves unpaired (none on
// drawings: the work it may take is bounded), and all the points of a
// colour of more than large_colour, are paired greedily (each point and
// its nearest paired where each is the other's nearest, over and over),
// and that pairing improved by exchanging partners round alternating
// cycles of up to three pairs among each point's nearest, as the
// Lin-Kernighan search improves a tour (Lin and Kernighan, "An effective
// heuristic algorithm for the traveling-salesman problem", 1973), with
// bounded work a point (none for a large colour). The outcome depends
// only on the points, their order and the pen.
std::vector<Id> pair_odd_points(const std::vector<Point>& odd, const std::vector<Id>& nearest,
                                size_t near, Point pen, const std::vector<Id>& pen_nearest,
                                double to_nearest, bool with_stop);

}  // namespace zwm::plotopt
