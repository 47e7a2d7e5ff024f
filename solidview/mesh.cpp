#include "mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zwm::solidview {

namespace {

uint64_t bits(double v)
{
    v += 0.0;  // -0 becomes 0
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

size_t hash_point(const Point& p)
{
    uint64_t h = bits(p.x) * 0x9E3779B97F4A7C15u;
    h = (h ^ (h >> 29) ^ bits(p.y)) * 0xBF58476D1CE4E5B9u;
    h = (h ^ (h >> 31) ^ bits(p.z)) * 0x94D049BB133111EBu;
    return static_cast<size_t>(h ^ (h >> 32));
}

bool same_place(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

uint32_t add_point(Mesh& mesh, IdSet& set, const Point& p)
{
    const auto candidate = static_cast<uint32_t>(mesh.points.size());
    mesh.points.push_back(p);
    const uint32_t id = set.find_or_add(
        candidate, hash_point(p), [&](uint32_t i) { return hash_point(mesh.points[i]); },
        [&](uint32_t a, uint32_t b) { return same_place(mesh.points[a], mesh.points[b]); });
    if (id != candidate)
        mesh.points.pop_back();
    return id;
}

Edges find_edges(const Mesh& mesh)
{
    // Every side of every face as (a, b, face reference), sorted.
    struct Side {
        uint32_t a, b, ref;
    };
    std::vector<Side> sides;
    sides.reserve(mesh.corners.size());
    for (size_t f = 0; f < mesh.face_count(); ++f) {
        const uint32_t from = mesh.face_start[f], to = mesh.face_start[f + 1];
        for (uint32_t c = from; c < to; ++c) {
            const uint32_t p = mesh.corners[c], q = mesh.corners[c + 1 < to ? c + 1 : from];
            if (p == q)
                continue;
            const uint32_t face = static_cast<uint32_t>(f) << 1;
            sides.push_back(p < q ? Side{p, q, face} : Side{q, p, face | 1});
        }
    }
    std::sort(sides.begin(), sides.end(), [](const Side& s, const Side& t) {
        return s.a != t.a ? s.a < t.a : s.b != t.b ? s.b < t.b : s.ref < t.ref;
    });

    Edges edges;
    edges.face_refs.reserve(sides.size());
    for (size_t k = 0; k < sides.size(); ++k) {
        const bool new_edge =
            k == 0 || sides[k].a != sides[k - 1].a || sides[k].b != sides[k - 1].b;
        if (new_edge)
            edges.list.push_back(
                {sides[k].a, sides[k].b, static_cast<uint32_t>(edges.face_refs.size())});
        // A face that has the same side twice belongs to the edge once.
        if (new_edge || (sides[k].ref >> 1) != (sides[k - 1].ref >> 1))
            edges.face_refs.push_back(sides[k].ref);
    }
    edges.list.push_back({0, 0, static_cast<uint32_t>(edges.face_refs.size())});
    return edges;
}

Vector face_normal(const Mesh& mesh, size_t face)
{
    const uint32_t from = mesh.face_start[face], to = mesh.face_start[face + 1];
    Vector n{0, 0, 0};
    for (uint32_t c = from; c < to; ++c) {
        const Point& p = mesh.points[mesh.corners[c]];
        const Point& q = mesh.points[mesh.corners[c + 1 < to ? c + 1 : from]];
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
    }
    return n;
}

namespace {

struct Flat2 {
    double u, v;
};

// Twice the signed area of the triangle p q r.
double turn(const Flat2& p, const Flat2& q, const Flat2& r)
{
    return (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u);
}

// Cuts the polygon `at` (corner indices of the mesh, with their positions
// in the face's plane `flat`) into triangles, first ear first.
void cut_ears(std::vector<uint32_t> at, std::vector<Flat2> flat, double sense, uint32_t face,
              std::vector<Triangle>& out)
{
    while (at.size() > 3) {
        const size_t m = at.size();
        size_t ear = 0;
        for (size_t i = 0; i < m; ++i) {
            const size_t p = (i + m - 1) % m, q = (i + 1) % m;
            if (turn(flat[p], flat[i], flat[q]) * sense <= 0)
                continue;
            bool empty = true;
            for (size_t k = 0; k < m && empty; ++k) {
                if (k == p || k == i || k == q)
                    continue;
                const Flat2& r = flat[k];
                empty = !(turn(flat[p], flat[i], r) * sense >= 0 &&
                          turn(flat[i], flat[q], r) * sense >= 0 &&
                          turn(flat[q], flat[p], r) * sense >= 0);
            }
            if (empty) {
                ear = i;
                break;
            }
        }
        // With no ear (a polygon that crosses itself) the first corner goes.
        const size_t p = (ear + m - 1) % m, q = (ear + 1) % m;
        out.push_back({{at[p], at[ear], at[q]}, face});
        at.erase(at.begin() + static_cast<std::ptrdiff_t>(ear));
        flat.erase(flat.begin() + static_cast<std::ptrdiff_t>(ear));
    }
    out.push_back({{at[0], at[1], at[2]}, face});
}

}  // namespace

std::vector<Triangle> triangulate(const Mesh& mesh)
{
    std::vector<Triangle> out;
    out.reserve(mesh.corners.size() - 2 * mesh.face_count());
    std::vector<uint32_t> at;
    std::vector<Flat2> flat;
    for (size_t f = 0; f < mesh.face_count(); ++f) {
        const uint32_t from = mesh.face_start[f], to = mesh.face_start[f + 1];
        const uint32_t face = static_cast<uint32_t>(f);
        const uint32_t* c = mesh.corners.data() + from;
        const size_t n = to - from;
        if (n == 3) {
            out.push_back({{c[0], c[1], c[2]}, face});
            continue;
        }
        // The face's plane seen along the largest part of its normal.
        const Vector normal = face_normal(mesh, f);
        const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
        at.assign(c, c + n);
        flat.clear();
        for (uint32_t k : at) {
            const Point& p = mesh.points[k];
            flat.push_back(az >= ax && az >= ay ? Flat2{p.x, p.y}
                           : ay >= ax           ? Flat2{p.z, p.x}
                                                : Flat2{p.y, p.z});
        }
        double area = 0;
        for (size_t k = 0; k < n; ++k)
            area += turn({0, 0}, flat[k], flat[(k + 1) % n]);
        const double sense = area >= 0 ? 1 : -1;
        bool convex = true;
        for (size_t k = 0; k < n && convex; ++k)
            convex = turn(flat[k], flat[(k + 1) % n], flat[(k + 2) % n]) * sense >= 0;
        if (convex || n > ear_cut_most) {
            for (size_t k = 1; k + 1 < n; ++k)
                out.push_back({{c[0], c[k], c[k + 1]}, face});
        } else {
            cut_ears(at, flat, sense, face, out);
        }
    }
    return out;
}

}  // namespace zwm::solidview
