// plotopt's joining: one colour's segments joined into strokes, the moves
// between them chosen first.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "nearest_end.h"
#include "strokes.h"

namespace zwm::plotopt {

// What a stroke's end is linked to: the end of another stroke, or these.
constexpr Id link_pen = no_id - 1;   // the pen goes there first
constexpr Id link_stop = no_id - 2;  // the pen stops there

// How many of the ends nearest to each the pairing and the order look at.
constexpr size_t near_ends = 6;

// A colour of more odd points than this is planned with less work a point:
// its odd points are paired greedily, not the least way, and its order is
// not improved.
constexpr size_t large_colour = size_t{1} << 18;

// One colour's strokes, strokes.list[first..last), and what the order
// needs of their ends. An open stroke k (counted from `first`) has two
// ends, 2k its front and 2k + 1 its back; links[e] is the end of another
// stroke that end e is linked to (its point's pair), link_pen, link_stop,
// or no_id (a closed stroke's). `odd` holds the ends at odd points that
// are finite, numbered as stored, with the near_ends ends nearest to
// each in `nearest` (as nearest_to_each gives them); stroke_end[i] is the
// stroke end that tree end i is, tree_end[e] the tree end that stroke end
// e is (no_id for one that is not in the tree).
struct JoinedColour {
    Id first = 0, last = 0;
    std::vector<Id> links;
    NearestEnd odd{{}};
    std::vector<Id> nearest;
    std::vector<Id> stroke_end, tree_end;
    // The strokes with an end that is not finite, in the order of the
    // strokes, each with the first of its segments in the drawing.
    std::vector<std::pair<Id, Id>> came;
    bool large = false;  // more odd points than large_colour
};

// Joins one colour's segments (each distinct; the first is segment
// first_segment of the drawing) into the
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
// to `strokes`.
//
// The strokes depend only on the segments and the pen, not on the order
// the segments came in, so that joining a drawing's strokes again gives
// the same strokes. `place_of_point`, one entry a point, must hold no_id,
// and is left so.
JoinedColour join_colour(const std::vector<Point>& points, std::span<const Segment> segments,
                         Id first_segment, Point pen, std::vector<Id>& place_of_point,
                         Strokes& strokes);

}  // namespace zwm::plotopt
