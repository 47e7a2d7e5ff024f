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
#include "share.h"

namespace zwm::solidview {

struct ScreenPoint {
    double x, y, z;
};

// An edge, or the part of it in front of the near plane, from point a to
// point b of the scene. A segment that lies on a face (a line drawn on
// it) is taken the same way: an entry of Edges with that face.
struct Segment {
    uint32_t a, b;
    uint32_t edge;  // in Edges, whose faces never hide it
};

struct Scene {
    Table<ScreenPoint> points;
    Table<Point> model;         // each point of the scene where it is in the mesh
    Table<Triangle> triangles;  // corners are points of the scene
    std::vector<Segment> segments;
    // In perspective, the viewer's distance from the centre of the view in
    // the mesh's units (0 in orthographic projection): what relates a depth
    // in z to a distance in the mesh.
    double distance = 0;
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
// rounding's worth; a triangle whose plane holds the segment (both its
// ends within a billionth of the mesh's size of it, in the mesh's own
// coordinates) never hides it. Hidden and visible parts shorter than
// `tolerance` in the drawing are dropped, the parts beside them joined. A
// segment seen end on (of length 0 in the drawing) has no piece.
//
// The work is shared among `threads` threads (0: one a core); the pieces
// are the same for any number. Scaling the scene and the mesh by a power
// of two changes no piece.
std::vector<Piece> visible_pieces(const Scene& scene, const Edges& edges, double tolerance,
                                  unsigned threads = 1);

}  // namespace zwm::solidview
