// plotopt's joining: each distinct point and segment once, and the
// segments joined into the fewest strokes the drawing allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// The least number of strokes that draw every segment once: for each
// connected part of one colour, half its points where an odd number of
// segments meet, and at least one.
size_t least_strokes(size_t point_count, const std::vector<Segment>& segments);

// Joins the segments into the fewest strokes: the points where an odd
// number of segments of a colour meet are paired, near each other (within
// a part when it has only two such points, else among all of its colour),
// and each part with the pairs joining it to others is walked once round
// (an Euler tour, so closed tours are spliced in where they meet the
// walk); cut where a pair is joined, the tour is the strokes, each
// stroke's `next` the one after it. Where the drawing's own pieces are
// already that few, they are the strokes, so that joining the strokes
// again changes nothing.
Strokes join_segments(const std::vector<Point>& points, const std::vector<Segment>& segments);

}  // namespace zwm::plotopt
