// plotopt's joining within a tolerance (/j): ends that lie within it of
// each other are one point, and where segments of a colour overlap along
// one line within it, the overlap is drawn once.
#pragma once

#include <cstddef>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// The draws of a drawing as they were read: each segment from the point
// before it, its `continues` set where a move came before it (as
// keep_distinct_segments takes them).
using Draws = std::vector<Segment>;

// Makes the ends of the draws (finite points) that lie within `tolerance`
// of each other one point: taken in the order they were read, each end
// joins the nearest point kept so far within the tolerance (the first
// kept of those as near), or is kept, so that the points kept lie farther
// apart than the tolerance and every end moves by no more than it.
// Returns how many ends were joined to another point.
size_t join_near_ends(const std::vector<Point>& points, Draws& draws, double tolerance);

// Where a segment's end C lies within `tolerance` of the inside of another
// segment AB of its colour and a segment at C runs along AB (its other end
// within the tolerance of AB, or A or B within the tolerance of it), AB is
// cut at C; the distinct segments (`segments`, each once, `continues` as
// keep_distinct_segments leaves it) then hold the overlap twice, for the
// caller to keep once. Returns the segments as draws, cut, or nothing when
// none is cut. `changed` holds the points whose segments the last call
// changed (empty: every point; only segments at them and points among them
// can be cut now) and is left holding those this call changes, for the next.
Draws cut_at_overlaps(const std::vector<Point>& points, const std::vector<Segment>& segments,
                      double tolerance, std::vector<bool>& changed);

}  // namespace zwm::plotopt
