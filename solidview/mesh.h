// A polygon mesh as solidview holds it: each distinct position once, the
// faces as loops of point indices, the faces split into triangles, and the
// distinct edges with the faces they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"
#include "id_set.h"
#include "input.h"
#include "model.h"
#include "share.h"

namespace zwm::solidview {

struct Mesh {
    Table<Point> points;
    Table<uint32_t> corners;        // the faces' points, one face after another
    Table<uint32_t> face_start{0};  // face f is corners[face_start[f] .. face_start[f + 1])

    size_t face_count() const { return face_start.size() - 1; }
};

// The most points, corners or faces a mesh holds: indices are 32 bits.
constexpr size_t mesh_most = UINT32_MAX - 1;

// Reads a mesh in any of the formats solidview takes, told apart by the
// first bytes: OFF, Wavefront OBJ, STL (text or binary), PLY (text or
// binary). Points at the same position become one point. On bad input the
// message names the line, the byte offset or the face, and the status is 1.
// The reading of a large plain body may be shared among `threads` threads
// (0: one a core); the mesh is the same for any number.
Status read_mesh(Input& in, Mesh& mesh, unsigned threads = 1);

// Points at exactly the same position (0 and -0 alike) as one: the index
// of `p` in mesh.points, appending it when it is new. Every point of the
// mesh is added through the one set.
uint32_t add_point(Mesh& mesh, IdSet& set, const Point& p);
// The same for the points of a whole file at once, to a mesh of no points
// yet: each file point's index in mesh.points, the distinct ones appended
// in the order they first come, as add_point would number them; the work
// shared among `threads` threads (0: one a core).
Table<uint32_t> add_points(Mesh& mesh, const Table<Point>& file, unsigned threads);

// The distinct edges: each unordered pair of points that follow each other
// in a face, with the faces it belongs to (a pair of equal points is no
// edge).
struct Edge {
    uint32_t a, b;        // a < b
    uint32_t faces_from;  // its faces are face_refs[faces_from .. next edge's faces_from)
};
struct Edges {
    Table<Edge> list;           // ordered by a, then b; the last entry only ends the face lists
    Table<uint32_t> face_refs;  // face << 1, | 1 when the face runs from b to a

    size_t count() const { return list.size() - 1; }
    const uint32_t* faces_begin(size_t e) const { return face_refs.data() + list[e].faces_from; }
    const uint32_t* faces_end(size_t e) const { return face_refs.data() + list[e + 1].faces_from; }
};
// The work is shared among `threads` threads (0: one a core); the edges
// are the same for any number.
Edges find_edges(const Mesh& mesh, unsigned threads = 1);

// The faces split into triangles: a triangle, or a polygon that is convex
// in the plane of its normal, as a fan from its first corner; any other
// polygon, of any size, by clipping ears (mesh.cpp), in time about linear
// in its corners.
struct Triangle {
    uint32_t corner[3];
    uint32_t face;
};
// The work is shared among `threads` threads (0: one a core); the
// triangles are the same for any number.
Table<Triangle> triangulate(const Mesh& mesh, unsigned threads = 1);

// A face's normal by Newell's rule: the sum of the cross products of its
// sides, its length twice the area of a planar face.
struct Vector {
    double x, y, z;
};
Vector face_normal(const Mesh& mesh, size_t face);

}  // namespace zwm::solidview
