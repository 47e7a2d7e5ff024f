// The smooth outline of a finely tessellated surface, by Hertzmann and
// Zorin's interpolated contour ("Illustrating smooth surfaces", 2000):
// each vertex has a normal, the mean of its faces' normals weighted by
// their areas, and the function g = n . v (n the vertex's unit normal, v
// the unit vector from it towards the viewer) is taken as linear over each
// triangle; the outline is where it is 0, a smooth curve across the
// triangles, in place of the facets' outline that zig-zags along their
// edges.
//
// A surface is the faces joined by edges at which they turn by less than
// the angle asked for; a vertex has a normal on each surface that meets
// there, so that a sharp edge stays an edge and the curve stops at it.
// Faces wound against each other are turned to agree where they join.
//
// The curve lies on the mesh within a triangle of the facets' outline, so
// that the faces round it, which the facets' outline bounds, may lie in
// front of it by a little: the faces of the same surface that share a
// corner with the triangle never hide the triangle's piece of it.
#include <algorithm>
#include <cmath>

#include "surface_lines.h"

namespace zwm::solidview {

namespace {

// Faces in surfaces, each with whether it is turned round against the
// surface's first (a union-find forest with the turn along each link).
struct Surfaces {
    std::vector<uint32_t> parent;
    std::vector<uint8_t> turned;  // relative to the parent

    explicit Surfaces(size_t faces) : parent(faces), turned(faces, 0)
    {
        for (size_t f = 0; f < faces; ++f)
            parent[f] = static_cast<uint32_t>(f);
    }

    // The surface's first face, and whether f is turned against it.
    uint32_t root(uint32_t f, bool& against)
    {
        uint32_t r = f;
        bool turn = false;
        while (parent[r] != r) {
            turn ^= turned[r] != 0;
            r = parent[r];
        }
        against = turn;
        // Every face on the way links to the first directly.
        for (uint32_t g = f; parent[g] != g;) {
            const uint32_t up = parent[g];
            const bool rest = turn ^ (turned[g] != 0);
            parent[g] = r;
            turned[g] = turn ? 1 : 0;
            turn = rest;
            g = up;
        }
        return r;
    }

    // Joins the surfaces of f and g, g turned against f where `against`;
    // nothing where they are one already but the turns disagree (a
    // surface with one side, which has no outline of its own).
    void join(uint32_t f, uint32_t g, bool against)
    {
        bool tf = false, tg = false;
        const uint32_t rf = root(f, tf), rg = root(g, tg);
        if (rf == rg)
            return;
        parent[rg] = rf;
        turned[rg] = (tf ^ tg ^ against) ? 1 : 0;
    }
};

}  // namespace

void add_outline(SurfaceLines& lines, const Mesh& mesh, const std::vector<Vector>& normals,
                 const std::vector<CutOrigin>& cut_origins, double degrees)
{
    const Scene& scene = lines.scene;
    const Edges& edges = lines.edges;
    const Viewer& v = lines.viewer;
    const size_t faces = mesh.face_count();

    Surfaces surfaces(faces);
    for (size_t e = 0; e < edges.count(); ++e)
        if (turn_between(normals, edges, e) < degrees) {
            const uint32_t* f = edges.faces_begin(e);
            surfaces.join(f[0] >> 1, f[1] >> 1, (f[0] & 1) == (f[1] & 1));
        }
    std::vector<uint32_t> surface(faces);
    std::vector<uint8_t> against(faces);
    for (size_t f = 0; f < faces; ++f) {
        bool turn = false;
        surface[f] = surfaces.root(static_cast<uint32_t>(f), turn);
        against[f] = turn ? 1 : 0;
    }

    // The vertices' normals, one for each surface at a vertex: (vertex,
    // surface) pairs in order, each face's normal summed into its pair.
    std::vector<uint64_t> pairs;
    pairs.reserve(mesh.corners.size());
    for (size_t f = 0; f < faces; ++f)
        for (uint32_t c = mesh.face_start[f]; c < mesh.face_start[f + 1]; ++c)
            pairs.push_back(static_cast<uint64_t>(mesh.corners[c]) << 32 | surface[f]);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    auto pair_of = [&](uint32_t point, uint32_t s) {
        const uint64_t key = static_cast<uint64_t>(point) << 32 | s;
        return static_cast<size_t>(std::lower_bound(pairs.begin(), pairs.end(), key) -
                                   pairs.begin());
    };
    std::vector<Vector> vertex_normals(pairs.size(), Vector{0, 0, 0});
    for (size_t f = 0; f < faces; ++f) {
        const double sign = against[f] != 0 ? -1 : 1;
        const Vector& n = normals[f];
        for (uint32_t c = mesh.face_start[f]; c < mesh.face_start[f + 1]; ++c) {
            Vector& sum = vertex_normals[pair_of(mesh.corners[c], surface[f])];
            sum = {sum.x + sign * n.x, sum.y + sign * n.y, sum.z + sign * n.z};
        }
    }

    // g at a point of the mesh on a surface.
    const double eye[3] = {v.centre[0] + v.distance * v.depth[0],
                           v.centre[1] + v.distance * v.depth[1],
                           v.centre[2] + v.distance * v.depth[2]};
    auto turn_from_viewer = [&](uint32_t point, uint32_t s) -> ext {
        // Both scaled by powers of two, so that their products neither
        // overflow nor underflow at any size of the mesh.
        const Vector n = balanced(vertex_normals[pair_of(point, s)]);
        Vector w{v.depth[0], v.depth[1], v.depth[2]};
        if (v.perspective) {
            const Point& p = mesh.points[point];
            w = balanced({eye[0] - p.x, eye[1] - p.y, eye[2] - p.z});
        }
        const ext length = std::sqrt((ext(n.x) * n.x + ext(n.y) * n.y + ext(n.z) * n.z) *
                                     (ext(w.x) * w.x + ext(w.y) * w.y + ext(w.z) * w.z));
        if (!(length > 0))
            return 0;
        return (ext(n.x) * w.x + ext(n.y) * w.y + ext(n.z) * w.z) / length;
    };

    // The faces round each point, for the faces that never hide a piece.
    std::vector<uint32_t> ring_start(mesh.points.size() + 1, 0), ring;
    for (uint32_t p : mesh.corners)
        ++ring_start[p + 1];
    for (size_t p = 1; p < ring_start.size(); ++p)
        ring_start[p] += ring_start[p - 1];
    ring.resize(mesh.corners.size());
    {
        std::vector<uint32_t> at(ring_start.begin(), ring_start.end() - 1);
        for (size_t f = 0; f < faces; ++f)
            for (uint32_t c = mesh.face_start[f]; c < mesh.face_start[f + 1]; ++c)
                ring[at[mesh.corners[c]]++] = static_cast<uint32_t>(f);
    }
    // A point of more faces than this (a fan's centre) brings none: the
    // list is searched for every test of the piece.
    constexpr uint32_t ring_most = 16;

    const uint32_t mesh_points = static_cast<uint32_t>(mesh.points.size());
    std::vector<uint32_t> round;
    const size_t triangles = scene.triangles.size();
    for (size_t i = 0; i < triangles; ++i) {
        const Triangle t = scene.triangles[i];
        const uint32_t s = surface[t.face];
        ext value[3];
        uint32_t from[6];  // the mesh points of the corners
        int points = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = t.corner[k];
            if (c < mesh_points) {
                value[k] = turn_from_viewer(c, s);
                from[points++] = c;
            } else {
                const CutOrigin& o = cut_origins[c - mesh_points];
                value[k] =
                    (1 - ext(o.t)) * turn_from_viewer(o.p, s) + ext(o.t) * turn_from_viewer(o.q, s);
                from[points++] = o.p;
                from[points++] = o.q;
            }
        }
        const bool below = value[0] < 0;
        if ((value[1] < 0) == below && (value[2] < 0) == below)
            continue;
        round.assign(1, t.face);
        for (int k = 0; k < points; ++k) {
            const uint32_t p = from[k];
            if (ring_start[p + 1] - ring_start[p] > ring_most)
                continue;
            for (uint32_t r = ring_start[p]; r < ring_start[p + 1]; ++r)
                if (surface[ring[r]] == s &&
                    std::find(round.begin(), round.end(), ring[r]) == round.end())
                    round.push_back(ring[r]);
        }
        lines.cut(t.corner, value, LineKind::outline, s, round.data(), round.size());
    }
}

}  // namespace zwm::solidview
