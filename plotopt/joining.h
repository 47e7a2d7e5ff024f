// plotopt's joining: one colour's segments joined into strokes, the moves
// between them chosen first.
#pragma once

#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// Joins one colour's segments (segments[ids[k]], each distinct) into the
// fewest strokes that draw them, strokes that end near where others begin:
// in each connected part, half its points where an odd number of its
// segments meet, and one for a part without any. The odd points are
// paired first, with the pen (at `pen`) and the stop (pair_odd_points);
// then the pairs are the moves, and each part, with the pairs joining it
// to others, is walked once round (an Euler tour, Hierholzer's
// construction: closed tours spliced in where they meet the walk). Cut
// where a pair is joined, each tour is strokes, each stroke's `next` the
// one the tour goes on with; the part the pen goes to first is walked from
// there to the stop. The strokes are appended to `strokes`.
//
// The strokes depend only on the segments, the pen and the order of the
// points (by where they are), not on the order the segments came in, so
// that joining a drawing's strokes again gives the same strokes.
// `place_of_point`, one entry a point, must hold no_id, and is left so.
void join_colour(const std::vector<Point>& points, const std::vector<Segment>& segments,
                 const std::vector<Id>& ids, Point pen, std::vector<Id>& place_of_point,
                 Strokes& strokes);

}  // namespace zwm::plotopt
