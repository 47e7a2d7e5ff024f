// plotopt's joining: one colour's segments joined into strokes, the moves
// between them chosen first.
#pragma once

#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// What a stroke's end is linked to: the end of another stroke, or these.
constexpr Id link_pen = no_id - 1;   // the pen goes there first
constexpr Id link_stop = no_id - 2;  // the pen stops there

// Joins one colour's segments (segments[ids[k]], each distinct) into the
// fewest strokes that draw them, strokes that end near where others begin:
// in each connected part, half its points where an odd number of its
// segments meet, and one for a part without any. The odd points are
// paired first, with the pen (at `pen`) and the stop (pair_odd_points);
// the pairs are the moves. A part that is a plain path is a stroke as it
// stands; every other part, with the pairs joining it to others, is walked
// once round (an Euler tour, Hierholzer's construction: closed tours
// spliced in where they meet the walk), and cut where a pair is joined,
// each tour is strokes; the part the pen goes to first is walked from
// there to the stop. Where the pen is paired with the stop, it goes first
// to the drawing's nearest point, and the stroke there is cut in two: a
// stroke more than the fewest, for shorter moves. The strokes are appended
// to `strokes`, and `links` gets, for the ends of each (two a stroke: its
// front, then its back; no_id for a closed one), the end of the stroke its
// place's pair is at (2k + side, k counted from the colour's first
// stroke), link_pen or link_stop.
//
// The strokes depend only on the segments, the pen and the order of the
// points (by where they are), not on the order the segments came in, so
// that joining a drawing's strokes again gives the same strokes.
// `place_of_point`, one entry a point, must hold no_id, and is left so.
void join_colour(const std::vector<Point>& points, const std::vector<Segment>& segments,
                 const std::vector<Id>& ids, Point pen, std::vector<Id>& place_of_point,
                 Strokes& strokes, std::vector<Id>& links);

}  // namespace zwm::plotopt
