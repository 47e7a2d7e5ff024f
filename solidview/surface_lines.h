// Lines on the surface of the mesh, beside its edges: where faces pierce
// each other (crossings.cpp), the smooth outline of a finely tessellated
// surface (outline.cpp), slices across the up axis and hatching
// (surface_lines.cpp). Each is made of segments on the scene's triangles,
// each segment with the faces it lies on, which never hide it: the
// visibility test (hidden.h) takes them as it takes edges, an entry of
// the edges' table a segment.
//
// A line crosses a triangle where a function that is linear over it (the
// height above a slice's plane, how far a point lies to one side of a
// hatching plane, the normal's turn from the viewer) changes sign: a
// corner is below where the function is negative and above where it is
// positive or zero, and the line crosses each side with one corner below
// and one above. A crossing point is made once for every triangle that
// has the side, from the side's lesser point, so that the segments of
// neighbouring triangles meet at the same point of the scene and are
// joined into polylines across faces.
#pragma once

#include <cstdint>
#include <vector>

#include "extended.h"
#include "hidden.h"
#include "id_set.h"
#include "mesh.h"
#include "view.h"

namespace zwm::solidview {

// The scene point of a point seen at `seen`, of perspective factor
// `factor`: where it is drawn before the scale factor, and z growing
// towards the viewer (the depth over the factor in perspective).
ScreenPoint screen_point(const Viewer& viewer, const Seen& seen, double factor);

// The kinds of line on the surface, each a family of lines of its own:
// a crossing point of one is never one of another.
enum class LineKind : uint32_t { crossing, outline, slice, hatch_rising, hatch_falling };

// The lines on the surface as they are made: new points of the scene
// where a line crosses a side of a triangle, and segments between points
// of the scene, appended to the scene's segments.
struct SurfaceLines {
    Scene& scene;
    const Viewer& viewer;
    const Edges& edges;

    SurfaceLines(Scene& s, const Viewer& v, const Edges& e)
        : scene(s), viewer(v), edges(e), first_(static_cast<uint32_t>(s.points.size()))
    {
    }

    // The point where line `line` of `kind` crosses the side from scene
    // point a to b, a linear function being `at_a` at a and `at_b` at b
    // (one of them negative, the other not): the end where it is 0, or
    // the point between.
    uint32_t crossing(uint32_t a, uint32_t b, ext at_a, ext at_b, LineKind kind, int64_t line);

    // Where the function given at the triangle's corners changes sign,
    // the segment across it, with the faces it lies on; none where it
    // runs along an edge of the mesh, which is drawn as an edge.
    void cut(const uint32_t corner[3], const ext value[3], LineKind kind, int64_t line,
             const uint32_t* faces, size_t face_count);

    // A segment from scene point a to b lying on these faces.
    void add(uint32_t a, uint32_t b, const uint32_t* faces, size_t face_count);

    // The edges' table with an entry for every segment added: the faces
    // that never hide each segment of the scene. Asked for once all are
    // added.
    const Edges& owners();

private:
    struct Key {
        uint32_t a, b;
        LineKind kind;
        int64_t line;
    };
    IdSet set_;
    std::vector<Key> keys_;  // of the points made, in order
    uint32_t first_;         // the scene point of the first made
    Edges owners_;
    bool owning_ = false;  // owners_ holds the edges and the segments' entries
    bool ended_ = false;   // and the entry that ends the face lists
};

// The line of intersection where triangles of different parts of the mesh
// (faces joined through the points they share) pierce each other, each
// piece on the two faces; where faces only touch, or lie in one plane, or
// a triangle's side lies in the other's plane, nothing. The pairs are
// found over a tree of the triangles' boxes, the work shared among
// `threads` threads (0: one a core), the same for any number.
void add_crossings(SurfaceLines& lines, const Mesh& mesh, unsigned threads);

// The most pieces the slices, or the hatching, may cut the scene's
// triangles into: the work and the memory grow with the pieces, and a
// spacing far finer than the mesh asks for more than a plot can show.
inline size_t most_pieces(size_t triangles) { return 8 * triangles + 2000000; }

// The mesh cut by the planes across z at every multiple of `spacing`
// (model units). False, and nothing added, where the planes would cut the
// triangles into more than most_pieces.
bool add_slices(SurfaceLines& lines, double spacing);

// Hatching: each face shaded by its turn to a light, darker faces hatched
// with denser lines, the darkest crossed. The lines are straight and
// parallel in the drawing: the planes through the eye (along the line of
// sight when orthographic) that meet the drawing in the lines
// u = j spacing, for u the drawing's coordinate across 45 degrees, rising
// or falling, and j whole.
struct Hatching {
    double spacing = 0;            // in the drawing, its larger half-extent 1
    double light[3] = {-1, 1, 2};  // towards the light: right, up, towards the viewer
    int levels = 4;                // shades that are hatched, 1 to 4; the lightest is not
    double scale = 1;              // the drawing's scale factor
    double across = 1;             // the drawing's x is `across` times the scene's
};
// The rising lines come first; `falling` is the first falling one's
// segment. False, and nothing added, where the lines would cut the
// triangles into more than most_pieces.
bool add_hatching(SurfaceLines& lines, const Mesh& mesh, const Hatching& hatching, size_t& falling);

// Where a scene point made at the near plane lies: on the mesh's side
// from point p to q, at p + t (q - p).
struct CutOrigin {
    uint32_t p, q;
    double t;
};

// The vector scaled by the power of two that brings its largest part
// between 1/2 and 1: exactly, so that its direction, and every sign and
// angle taken from it, are the same for a mesh scaled by a power of two,
// whose products would otherwise overflow or underflow.
Vector balanced(const Vector& v);

// The angle in degrees between the normals of the two faces of edge e,
// turned to agree where the faces are wound against each other; NaN for
// an edge that has not exactly two faces, or a face of no area.
double turn_between(const std::vector<Vector>& normals, const Edges& edges, size_t e);

// The smooth outline of the surfaces whose faces turn by less than
// `degrees` at their edges: where the normal interpolated from the
// vertices' normals turns from the viewer. The faces of the same surface
// round a triangle never hide its piece of the outline. `cut_origins`
// are the scene's points from the mesh's size on, those made at the near
// plane.
void add_outline(SurfaceLines& lines, const Mesh& mesh, const std::vector<Vector>& normals,
                 const std::vector<CutOrigin>& cut_origins, double degrees);

}  // namespace zwm::solidview
