// Hidden lines: which parts of the edges of a mesh a viewer sees when its
// faces are opaque.
//
// The scene is in the drawing's frame before the scale factor: x and y as
// they are drawn, and z growing towards the viewer. In perspective z is
// depth / f for the perspective factor f, so that the projection keeps
// lines straight and planes flat and every test stays linear along an
// edge.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh.h"

namespace zwm::solidview {

struct ScreenPoint {
    double x, y, z;
};

// An edge, or the part of it in front of the near plane, from point a to
// point b of the scene.
struct Segment {
    uint32_t a, b;
    uint32_t edge;  // in Edges, whose faces never hide it
};

struct Scene {
    std::vector<ScreenPoint> points;
    std::vector<Triangle> triangles;  // corners are points of the scene
    std::vector<Segment> segments;
};

// A visible part of a segment: the points a + t (b - a) for t from `from`
// to `to`; 0 and 1 stand exactly for the ends.
struct Piece {
    uint32_t segment;
    double from, to;
};

// Every visible piece of every segment, segment by segment in order. A
// point is hidden when a triangle of another face covers it, seen from the
// viewer (its sides included), and lies in front of it by more than a
// millionth of `tolerance` in z; hidden and visible parts shorter than
// `tolerance` in
// the drawing are dropped, the parts beside them joined. A segment seen
// end on (of length 0 in the drawing) has no piece.
std::vector<Piece> visible_pieces(const Scene& scene, const Edges& edges, double tolerance);

}  // namespace zwm::solidview
