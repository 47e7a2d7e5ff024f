// Where the parts of a mesh pierce each other: the line in which two
// triangles of different parts cross, drawn where it is seen, on both
// faces. A part is the faces joined through the points they share: the
// parts of an assembly, or the solids of a model that were never united.
// A surface that passes through itself is not looked for: a mesh of one
// part, as most are, costs no search at all.
//
// The pairs of triangles whose boxes meet are found over a bounding volume
// hierarchy of the triangles' boxes in the mesh's own coordinates (Rubin
// and Whitted's tree, built as Lauterbach's linear one: the triangles in
// the order of the Morton codes of their boxes' centres, each node halving
// its run of them), each triangle of a part but the largest going down it
// with its box. For a pair, each triangle's corners are put to the
// side of the other's plane they lie on, a corner within a billionth of
// the mesh's size of the plane lying on it, as the visibility test decides
// contact, and a corner of both on both; a triangle that meets the other's
// plane only at a corner, or along a side, or lies in it, makes no line.
// Otherwise each triangle meets the other's plane in a segment (from
// corners on the plane and the points where its sides cross it), both on
// the line where the planes meet, and the line of intersection is where
// the two segments overlap (Moller's interval test). A side's crossing is
// a point made once for the side and the other's face, from the side's
// lesser point, so that the pieces of neighbouring pairs meet at the same
// point and are joined across faces.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "share.h"
#include "surface_lines.h"

namespace zwm::solidview {

namespace {

// A box in the mesh's coordinates, in floats rounded outwards.
struct Box3 {
    float lo[3], hi[3];
};

// A float at or below v, and one at or above it, for v between -1 and 1
// (the mesh scaled): the float nearest, moved out by more than its
// rounding.
float float_below(double v)
{
    const auto f = static_cast<float>(v);
    return f - (std::fabs(f) * 0x1p-22f + 0x1p-100f);
}

float float_above(double v) { return -float_below(-v); }

// The box of a triangle, the mesh scaled by `to`, a power of two that
// brings it within floats' range and precision at any size.
Box3 triangle_box(const Scene& scene, const Triangle& t, double to)
{
    const Point &p = scene.model[t.corner[0]], &q = scene.model[t.corner[1]],
                &r = scene.model[t.corner[2]];
    auto below = [&](double a, double b, double c) {
        return float_below(std::min({a, b, c}) * to);
    };
    auto above = [&](double a, double b, double c) {
        return float_above(std::max({a, b, c}) * to);
    };
    return {{below(p.x, q.x, r.x), below(p.y, q.y, r.y), below(p.z, q.z, r.z)},
            {above(p.x, q.x, r.x), above(p.y, q.y, r.y), above(p.z, q.z, r.z)}};
}

// The normal of a triangle in the mesh scaled by `to` (its products then
// neither overflow nor underflow at any size), its first corner, and how
// near a point must be to count as on its plane, measured along the
// normal: within `plane_most` (model units) of it.
struct Plane {
    ext nx, ny, nz, most;
    const Point* at;
};

Plane plane_of(const Scene& scene, const Triangle& t, double plane_most, double to)
{
    const Point &p = scene.model[t.corner[0]], &q = scene.model[t.corner[1]],
                &r = scene.model[t.corner[2]];
    const ext ux = (ext(q.x) - p.x) * to, uy = (ext(q.y) - p.y) * to, uz = (ext(q.z) - p.z) * to;
    const ext vx = (ext(r.x) - p.x) * to, vy = (ext(r.y) - p.y) * to, vz = (ext(r.z) - p.z) * to;
    Plane s{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0, &p};
    s.most = plane_most * to * std::sqrt(s.nx * s.nx + s.ny * s.ny + s.nz * s.nz);
    return s;
}

// How far point x lies from the plane, along its normal.
ext along_normal(const Plane& s, const Point& x, double to)
{
    return s.nx * ((ext(x.x) - s.at->x) * to) + s.ny * ((ext(x.y) - s.at->y) * to) +
           s.nz * ((ext(x.z) - s.at->z) * to);
}

// Whether every corner of triangle t lies on the plane s.
bool lies_on(const Scene& scene, const Triangle& t, const Plane& s, double to)
{
    for (uint32_t c : t.corner)
        if (!(std::fabs(along_normal(s, scene.model[c], to)) <= s.most))
            return false;
    return true;
}

// A node of the tree over the triangles in the order of the Morton codes
// of their boxes' centres: a leaf holds the triangles at places [first,
// first + count) of that order; an inner node (count 0) has its children
// at the next place and at `first`. `part` is the part of every
// triangle below, where they are of one, so that a triangle passes over
// its own part's nodes whole. `flat` is the place of a triangle below on
// whose plane every corner below lies, where there is one: triangles that
// lie in one plane make no line, and a triangle that lies in it too passes
// over the node whole, as it does in a flat part of a mesh, or a stack of
// slivers in one plane.
struct Node3 {
    Box3 box;
    uint32_t first, count;
    uint32_t part;
    uint32_t flat;
};

constexpr uint32_t mixed = UINT32_MAX;

struct Tree3 {
    std::vector<uint32_t> order;                  // the triangles
    const std::vector<uint32_t>* part = nullptr;  // of each triangle
    std::vector<Box3> boxes;                      // of the triangles, in that order
    std::vector<Node3> nodes;
    const Scene* scene = nullptr;
    double plane_most = 0, to = 1;  // as in Pairs

    Plane plane(uint32_t place) const
    {
        return plane_of(*scene, scene->triangles[order[place]], plane_most, to);
    }
    // Whether every corner of the triangles at places [lo, hi) lies on s.
    bool on(const Plane& s, uint32_t lo, uint32_t hi) const
    {
        if (!(s.most > 0))
            return false;
        for (uint32_t k = lo; k < hi; ++k)
            if (!lies_on(*scene, scene->triangles[order[k]], s, to))
                return false;
        return true;
    }
};

constexpr uint32_t leaf_most = 4;

uint32_t build(Tree3& tree, uint32_t lo, uint32_t hi)
{
    const auto at = static_cast<uint32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    const std::vector<uint32_t>& part = *tree.part;
    Node3 node{tree.boxes[lo], lo, hi - lo, part[tree.order[lo]], mixed};
    if (hi - lo > leaf_most) {
        const uint32_t mid = lo + (hi - lo) / 2;
        build(tree, lo, mid);
        node.first = build(tree, mid, hi);
        node.count = 0;
        const Node3 &l = tree.nodes[at + 1], &r = tree.nodes[node.first];
        node.box = l.box;
        for (int i = 0; i < 3; ++i) {
            node.box.lo[i] = std::min(node.box.lo[i], r.box.lo[i]);
            node.box.hi[i] = std::max(node.box.hi[i], r.box.hi[i]);
        }
        node.part = l.part == r.part ? l.part : mixed;
        if (l.flat != mixed && r.flat != mixed && tree.on(tree.plane(l.flat), mid, hi))
            node.flat = l.flat;
    } else {
        for (uint32_t k = lo + 1; k < hi; ++k) {
            for (int i = 0; i < 3; ++i) {
                node.box.lo[i] = std::min(node.box.lo[i], tree.boxes[k].lo[i]);
                node.box.hi[i] = std::max(node.box.hi[i], tree.boxes[k].hi[i]);
            }
            if (part[tree.order[k]] != node.part)
                node.part = mixed;
        }
        // The plane of the leaf's largest triangle, the surest.
        uint32_t largest = lo;
        ext area = -1;
        for (uint32_t k = lo; k < hi; ++k) {
            const Plane s = tree.plane(k);
            const ext a = s.nx * s.nx + s.ny * s.ny + s.nz * s.nz;
            if (a > area) {
                area = a;
                largest = k;
            }
        }
        if (tree.on(tree.plane(largest), lo, hi))
            node.flat = largest;
    }
    tree.nodes[at] = node;
    return at;
}

// The triangles in the order of the Morton codes of their boxes' centres
// (10 bits an axis, interleaved), by a radix sort that keeps the order of
// equal codes, and their tree.
Tree3 tree_of(const Scene& scene, const std::vector<uint32_t>& among,
              const std::vector<uint32_t>& part, double plane_most, double to)
{
    const size_t n = among.size();
    std::vector<Box3> boxes(n);
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t t = 0; t < n; ++t) {
        boxes[t] = triangle_box(scene, scene.triangles[among[t]], to);
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], double(boxes[t].lo[i]));
            hi[i] = std::max(hi[i], double(boxes[t].hi[i]));
        }
    }
    auto spread = [](uint32_t v) {
        v = (v | (v << 16)) & 0x030000FFu;
        v = (v | (v << 8)) & 0x0300F00Fu;
        v = (v | (v << 4)) & 0x030C30C3u;
        return (v | (v << 2)) & 0x09249249u;
    };
    std::vector<uint64_t> keys(n);
    for (size_t t = 0; t < n; ++t) {
        uint32_t code = 0;
        for (int i = 0; i < 3; ++i) {
            const double unit = hi[i] > lo[i] ? 1023 / (hi[i] - lo[i]) : 0;
            const double c = (double(boxes[t].lo[i]) + boxes[t].hi[i]) / 2;
            code |= spread(static_cast<uint32_t>(std::clamp((c - lo[i]) * unit, 0.0, 1023.0))) << i;
        }
        keys[t] = static_cast<uint64_t>(code) << 32 | t;
    }
    sort_keys(keys, 32, 64, 1);
    Tree3 tree;
    tree.part = &part;
    tree.scene = &scene;
    tree.plane_most = plane_most;
    tree.to = to;
    tree.order.resize(n);
    tree.boxes.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const auto at = static_cast<uint32_t>(keys[k]);
        tree.order[k] = among[at];
        tree.boxes[k] = boxes[at];
    }
    tree.nodes.reserve(n / 2 + 1);
    build(tree, 0, static_cast<uint32_t>(n));
    return tree;
}

bool meet(const Box3& a, const Box3& b, double pad)
{
    for (int i = 0; i < 3; ++i)
        if (a.lo[i] > b.hi[i] + pad || b.lo[i] > a.hi[i] + pad)
            return false;
    return true;
}

// Whether each box meets another, as meet() has it: the boxes swept along
// an axis in the order of their lower ends, each against those that begin
// before it ends (Baraff's sort and sweep), along the axis where they
// overlap least, or where that sweep tests too many pairs (boxes that
// gather along it), along the next. Where they overlap along every axis
// so much that the sweep would test most pairs, every box is taken to meet
// another.
std::vector<bool> meeting(const std::vector<Box3>& boxes, double pad)
{
    const size_t n = boxes.size();
    // Along each axis, how many boxes one meets there, about: twice the sum
    // of their lengths over the length they span.
    std::pair<double, int> met_along[3];
    for (int i = 0; i < 3; ++i) {
        double lo = INFINITY, hi = -INFINITY, lengths = 0;
        for (const Box3& b : boxes) {
            lo = std::min(lo, double(b.lo[i]));
            hi = std::max(hi, double(b.hi[i]));
            lengths += double(b.hi[i]) - b.lo[i] + pad;
        }
        met_along[i] = {2 * lengths / (hi - lo), i};
    }
    std::sort(std::begin(met_along), std::end(met_along));
    std::vector<uint64_t> keys(n);
    std::vector<bool> met(n);
    for (const auto& [about, axis] : met_along) {
        if (!(about < 16))
            break;
        // The lower ends' bits in the order of the floats (finite, any sign).
        for (size_t k = 0; k < n; ++k) {
            const auto bits = std::bit_cast<uint32_t>(boxes[k].lo[axis]);
            keys[k] = uint64_t{bits >> 31 ? ~bits : bits | 0x80000000u} << 32 | k;
        }
        sort_keys(keys, 32, 64, 1);
        met.assign(n, false);
        size_t tests = 0;
        for (size_t k = 0; k < n && tests <= 64 * n; ++k) {
            const Box3& a = boxes[static_cast<uint32_t>(keys[k])];
            for (size_t m = k + 1; m < n && tests++ <= 64 * n; ++m) {
                const Box3& b = boxes[static_cast<uint32_t>(keys[m])];
                if (b.lo[axis] > a.hi[axis] + pad)
                    break;
                if (meet(a, b, pad))
                    met[static_cast<uint32_t>(keys[k])] = met[static_cast<uint32_t>(keys[m])] =
                        true;
            }
        }
        if (tests <= 64 * n)
            return met;
    }
    return std::vector<bool>(n, true);
}

// An end of a piece of the line: a corner of a triangle (a == b), or the
// point where the side from a to b of one triangle crosses the plane of
// the other, its distances from the plane at a and b given; the point is
// one for every triangle of the other's face.
struct End {
    uint32_t a, b;
    ext at_a, at_b;
    uint32_t face;  // of the other
};

// A piece of the line, on the faces of two triangles.
struct Piece3 {
    End ends[2];
    uint32_t faces[2];
};

struct Pairs {
    const Scene& scene;
    const Tree3& tree;
    const std::vector<uint32_t>& part;  // of each triangle
    uint32_t largest;                   // the part of the most triangles
    double plane_most;  // within this of a plane, relative to the mesh's size, is on it
    double to;          // the power of two that brings the mesh's coordinates below 1

    Plane plane(const Triangle& t) const { return plane_of(scene, t, plane_most, to); }

    // How far point c lies from the plane of triangle t, along its
    // normal: 0 for a corner of t and within `most` of the plane.
    ext distance(const Plane& s, const Triangle& t, uint32_t c, const Point& x) const
    {
        if (c == t.corner[0] || c == t.corner[1] || c == t.corner[2])
            return 0;
        const ext d = along_normal(s, x, to);
        return std::fabs(d) <= s.most ? 0 : d;
    }

    // Whether the corners of t that are not corners of `other` all lie on
    // one side of its plane beyond doubt, and beyond the distance within
    // which they would count as on it: a first look in double precision
    // (its rounding far below a billionth of the mesh's size) that passes
    // over most pairs of neighbours.
    bool apart(const Triangle& t, const Triangle& other) const
    {
        const Point &p = scene.model[other.corner[0]], &q = scene.model[other.corner[1]],
                    &r = scene.model[other.corner[2]];
        const double ux = (q.x - p.x) * to, uy = (q.y - p.y) * to, uz = (q.z - p.z) * to;
        const double vx = (r.x - p.x) * to, vy = (r.y - p.y) * to, vz = (r.z - p.z) * to;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double size = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
        // The normal's rounding: relative to its sides' lengths, not its own.
        const double rounded = 1e-13 * (std::fabs(ux) + std::fabs(uy) + std::fabs(uz)) *
                               (std::fabs(vx) + std::fabs(vy) + std::fabs(vz));
        int above = 0, below = 0, others = 0;
        for (uint32_t c : t.corner) {
            if (c == other.corner[0] || c == other.corner[1] || c == other.corner[2])
                continue;
            ++others;
            const Point& x = scene.model[c];
            const double dx = (x.x - p.x) * to, dy = (x.y - p.y) * to, dz = (x.z - p.z) * to;
            const double d = nx * dx + ny * dy + nz * dz;
            const double margin =
                plane_most * to * (2 * size + rounded) +
                (1e-13 * size + rounded) * (std::fabs(dx) + std::fabs(dy) + std::fabs(dz));
            above += d > margin;
            below += d < -margin;
        }
        return others > 0 && (above == others || below == others);
    }

    // Where triangle t meets the plane of a triangle of `face`, from the distances of
    // its corners: two ends, or false where it meets it at one point, or
    // along a side, or lies in it, or misses it.
    bool meets(const Triangle& t, const ext d[3], uint32_t face, End ends[2]) const
    {
        int zeros = 0, below = 0;
        for (int k = 0; k < 3; ++k) {
            zeros += d[k] == 0;
            below += d[k] < 0;
        }
        if (zeros >= 2 || below == 0 || below + zeros == 3)
            return false;
        int n = 0;
        for (int k = 0; k < 3; ++k) {
            const int next = (k + 1) % 3;
            if (d[k] == 0)
                ends[n++] = {t.corner[k], t.corner[k], 0, 0, face};
            else if ((d[k] < 0 && d[next] > 0) || (d[k] > 0 && d[next] < 0))
                ends[n++] = {t.corner[k], t.corner[next], d[k], d[next], face};
            if (n == 2)
                break;
        }
        return n == 2;
    }

    // The end's position in the mesh, as the point made for it is.
    Point position(const End& e) const
    {
        if (e.a == e.b)
            return scene.model[e.a];
        uint32_t a = e.a, b = e.b;
        ext at_a = e.at_a, at_b = e.at_b;
        if (a > b) {
            std::swap(a, b);
            std::swap(at_a, at_b);
        }
        const ext t = at_a / (at_a - at_b);
        const Point &p = scene.model[a], &q = scene.model[b];
        return {stored(p.x + t * (ext(q.x) - p.x)), stored(p.y + t * (ext(q.y) - p.y)),
                stored(p.z + t * (ext(q.z) - p.z))};
    }

    // The piece where triangles i and j cross, if any.
    bool cross(uint32_t i, uint32_t j, Piece3& piece) const
    {
        const Triangle &ti = scene.triangles[i], &tj = scene.triangles[j];
        if (ti.face == tj.face)
            return false;
        int shared = 0;
        for (uint32_t c : ti.corner)
            shared += c == tj.corner[0] || c == tj.corner[1] || c == tj.corner[2];
        if (shared >= 2 || apart(ti, tj) || apart(tj, ti))
            return false;
        const Plane si = plane(ti), sj = plane(tj);
        if (!(si.most > 0) || !(sj.most > 0))
            return false;
        ext di[3], dj[3];
        for (int k = 0; k < 3; ++k) {
            di[k] = distance(sj, tj, ti.corner[k], scene.model[ti.corner[k]]);
            dj[k] = distance(si, ti, tj.corner[k], scene.model[tj.corner[k]]);
        }
        End ei[2], ej[2];
        if (!meets(ti, di, tj.face, ei) || !meets(tj, dj, ti.face, ej))
            return false;
        // Both segments lie on the line where the planes meet: their order
        // along it.
        const ext ux = si.ny * sj.nz - si.nz * sj.ny, uy = si.nz * sj.nx - si.nx * sj.nz,
                  uz = si.nx * sj.ny - si.ny * sj.nx;
        auto along = [&](const End& e) {
            const Point p = position(e);
            return ux * (p.x * to) + uy * (p.y * to) + uz * (p.z * to);
        };
        ext s[4] = {along(ei[0]), along(ei[1]), along(ej[0]), along(ej[1])};
        if (s[0] > s[1]) {
            std::swap(s[0], s[1]);
            std::swap(ei[0], ei[1]);
        }
        if (s[2] > s[3]) {
            std::swap(s[2], s[3]);
            std::swap(ej[0], ej[1]);
        }
        if (!(std::max(s[0], s[2]) < std::min(s[1], s[3])))
            return false;
        piece.ends[0] = s[0] >= s[2] ? ei[0] : ej[0];
        piece.ends[1] = s[1] <= s[3] ? ei[1] : ej[1];
        piece.faces[0] = ti.face;
        piece.faces[1] = tj.face;
        return true;
    }

    // The pieces of triangle i with the triangles of other parts: of the
    // largest part, and of the others those after it.
    void pieces_of(uint32_t i, std::vector<uint32_t>& stack, std::vector<Piece3>& out) const
    {
        const Box3 box = triangle_box(scene, scene.triangles[i], to);
        const double pad = plane_most * to;
        const uint32_t own = part[i];
        stack.assign(1, 0);
        while (!stack.empty()) {
            const uint32_t at = stack.back();
            const Node3& n = tree.nodes[at];
            stack.pop_back();
            if (n.part == own || !meet(n.box, box, pad) ||
                (n.flat != mixed && lies_on(scene, scene.triangles[i], tree.plane(n.flat), to)))
                continue;
            if (n.count == 0) {
                stack.push_back(n.first);
                stack.push_back(at + 1);
                continue;
            }
            for (uint32_t m = n.first; m < n.first + n.count; ++m) {
                const uint32_t j = tree.order[m];
                Piece3 piece;
                if (part[j] != own && (part[j] == largest || j > i) &&
                    meet(tree.boxes[m], box, pad) && cross(i, j, piece))
                    out.push_back(piece);
            }
        }
    }
};

// The part of each triangle: its face's points joined through the faces
// (a union-find forest over the points), numbered by its least point.
std::vector<uint32_t> parts_of(const Scene& scene, const Mesh& mesh)
{
    std::vector<uint32_t> up(mesh.points.size());
    for (size_t p = 0; p < up.size(); ++p)
        up[p] = static_cast<uint32_t>(p);
    auto root = [&](uint32_t p) {
        while (up[p] != p)
            p = up[p] = up[up[p]];
        return p;
    };
    for (size_t f = 0; f < mesh.face_count(); ++f)
        for (uint32_t c = mesh.face_start[f] + 1; c < mesh.face_start[f + 1]; ++c) {
            const uint32_t a = root(mesh.corners[mesh.face_start[f]]), b = root(mesh.corners[c]);
            if (a != b)
                up[std::max(a, b)] = std::min(a, b);
        }
    std::vector<uint32_t> part(scene.triangles.size());
    for (size_t t = 0; t < part.size(); ++t)
        part[t] = root(mesh.corners[mesh.face_start[scene.triangles[t].face]]);
    return part;
}

}  // namespace

void add_crossings(SurfaceLines& lines, const Mesh& mesh, unsigned threads)
{
    const Scene& scene = lines.scene;
    const size_t count = scene.triangles.size();
    if (count < 2 || count > UINT32_MAX)
        return;
    const std::vector<uint32_t> part = parts_of(scene, mesh);
    // The triangles of a single part pierce no other.
    if (std::all_of(part.begin(), part.end(), [&](uint32_t p) { return p == part[0]; }))
        return;
    Box box;
    for (const Point& p : scene.model)
        box.widen(p);
    const double most =
        std::max({box.x.max - box.x.min, box.y.max - box.y.min, box.z.max - box.z.min});
    const double plane_most = 1e-9 * most;

    // The parts numbered from 0, their triangles counted.
    std::vector<uint32_t> number(mesh.points.size(), UINT32_MAX);
    std::vector<uint32_t> sizes, roots;
    for (uint32_t t = 0; t < count; ++t) {
        uint32_t& n = number[part[t]];
        if (n == UINT32_MAX) {
            n = static_cast<uint32_t>(sizes.size());
            sizes.push_back(0);
            roots.push_back(part[t]);
        }
        ++sizes[n];
    }
    if (sizes.size() < 2)
        return;
    // Of a few parts, those whose boxes meet another's; of many, all.
    const size_t parts = sizes.size();
    std::vector<bool> near(parts, parts > 4096);
    if (parts <= 4096) {
        std::vector<Box> boxes(parts);
        for (uint32_t t = 0; t < count; ++t)
            for (uint32_t c : scene.triangles[t].corner)
                boxes[number[part[t]]].widen(scene.model[c]);
        for (size_t p = 0; p < parts; ++p)
            for (size_t q = p + 1; q < parts; ++q) {
                auto apart = [&](const Range& u, const Range& v) {
                    return u.min > v.max + plane_most || v.min > u.max + plane_most;
                };
                const Box &a = boxes[p], &b = boxes[q];
                if (!apart(a.x, b.x) && !apart(a.y, b.y) && !apart(a.z, b.z))
                    near[p] = near[q] = true;
            }
    }
    int exponent = 0;
    std::frexp(std::max({std::fabs(box.x.min), std::fabs(box.x.max), std::fabs(box.y.min),
                         std::fabs(box.y.max), std::fabs(box.z.min), std::fabs(box.z.max)}),
               &exponent);
    const double to = std::ldexp(1.0, -exponent);
    // Of many parts, all are in the tree, but a part whose triangles' boxes,
    // as the tree holds them, meet no other part's finds no piece, and does
    // not look: a stack of parts, or parts side by side, looks for none.
    std::vector<bool> seeking = near;
    if (parts > 4096) {
        std::vector<Box3> part_boxes(
            parts, Box3{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}});
        for (uint32_t t = 0; t < count; ++t) {
            const Box3 b = triangle_box(scene, scene.triangles[t], to);
            Box3& a = part_boxes[number[part[t]]];
            for (int i = 0; i < 3; ++i) {
                a.lo[i] = std::min(a.lo[i], b.lo[i]);
                a.hi[i] = std::max(a.hi[i], b.hi[i]);
            }
        }
        seeking = meeting(part_boxes, plane_most * to);
    }
    // The triangles of every part but the largest look for the others'.
    uint32_t largest = 0;
    for (uint32_t p = 1; p < parts; ++p)
        if (sizes[p] > sizes[largest])
            largest = p;
    std::vector<uint32_t> among, seekers;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t p = number[part[t]];
        if (!near[p])
            continue;
        among.push_back(t);
        if (p != largest && seeking[p])
            seekers.push_back(t);
    }
    if (seekers.empty())
        return;

    const Tree3 tree = tree_of(scene, among, part, plane_most, to);

    // The triangles in blocks, each block's pieces apart, joined in order.
    const Pairs pairs{scene, tree, part, roots[largest], plane_most, to};
    constexpr size_t block = 4096;
    const size_t blocks = (seekers.size() + block - 1) / block;
    std::vector<std::vector<Piece3>> found(blocks);
    threads = thread_count(threads);
    std::vector<std::vector<uint32_t>> stacks(threads);
    share(blocks, threads, [&](size_t k, unsigned thread) {
        const size_t end = std::min(seekers.size(), (k + 1) * block);
        for (size_t i = k * block; i < end; ++i)
            pairs.pieces_of(seekers[i], stacks[thread], found[k]);
    });

    for (const auto& pieces : found)
        for (const Piece3& piece : pieces) {
            uint32_t ends[2];
            for (int k = 0; k < 2; ++k) {
                const End& e = piece.ends[k];
                ends[k] = e.a == e.b ? e.a
                                     : lines.crossing(e.a, e.b, e.at_a, e.at_b, LineKind::crossing,
                                                      e.face);
            }
            if (ends[0] != ends[1])
                lines.add(ends[0], ends[1], piece.faces, 2);
        }
}

}  // namespace zwm::solidview
