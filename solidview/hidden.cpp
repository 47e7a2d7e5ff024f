// The visibility test of each edge against the triangles that may cover it.
//
// Against one triangle the hidden part of an edge is where four functions
// that are linear along it are positive: the three sides of the triangle
// (or zero: a triangle covers its own sides), and how far the triangle
// lies in front of the edge. Each is evaluated at the edge's ends in
// extended precision, after a first look in double precision, and the
// part is bounded where it crosses zero. The sides are evaluated with
// their two ends in one fixed order (the lesser point first), so the two
// triangles of a shared side see it with values of exactly opposite sign,
// and the parts they hide meet at exactly the same point: no gap and no
// overlap where faces meet edge to edge. A corner of a triangle lies on
// its sides exactly.
//
// The triangles are held in a bounding volume hierarchy (Rubin and
// Whitted's tree of boxes, built as Lauterbach's linear one: the triangles
// that face the viewer apart from those that face away, each part in the
// order of the Morton code of their boxes' centres, each node halving its
// run of them). A node bounds its triangles by their box in the drawing,
// by their greatest z, by two planes, one in front of all of them and one
// behind, by three strips (along the run of long thin triangles, and
// along the other two sides of its longest triangle, so that slivers side
// by side or stacked are bounded on every hand), and, where they all have
// one corner in common (a fan), by the directions of their sides there.
//
// Short edges near each other are taken in groups (the edges in the Morton
// order of their boxes' centres): the leaves that may hide a part of any
// of the group are gathered once, down the tree, and each edge of the
// group is tested against those whose box meets its own, four boxes at a
// time. So an edge of a surface of small triangles costs about what it
// costs in a grid of cells.
//
// A long edge goes down the tree from the front backwards on its own, its
// interval of test narrowed at each node to where it crosses the node's
// bounds (Kay and Kajiya's slabs); a node is passed over when that
// interval is empty or already hidden, or when the plane of every one of
// its triangles holds the edge. Where an edge passes behind a node whose
// triangles all lie in front of it, none of them of its own faces or in
// its plane, the part they hide is where it lies within the union of
// their outlines in the drawing. That is Appel's quantitative invisibility
// taken over the node alone: counted from where the edge's line enters the
// node's box, the number of its triangles over the line changes only
// where the line crosses a side that is not shared by as many of them on
// its one hand as on its other (the node's outline), by the difference.
// The outline's sides are kept in a tree of their own, made the first
// time an edge needs it, so an edge that passes behind thousands of long
// thin triangles meets only the few sides of the outline it crosses. The
// crossings are found with the same values as the tests of single
// triangles, so the parts are the same; where a crossing is ill-defined
// (an edge along a side, or nearly along it) the node's triangles are
// tested one by one instead.
//
// Every test runs on the scene scaled by powers of two, the drawing's
// extent and the depth's each brought between 1/2 and 1: exact, so that a
// mesh scaled by a power of two has the same pieces, and every margin is
// relative to the scene. Whether a triangle's plane holds an edge is asked
// of the mesh's own coordinates, so the answer is the same from every
// view; a node's triangles are taken to hold an edge, or not to, only
// where a bound on how far the mesh's points lie from their planes, in
// the mesh, makes that certain, or where the node's corners and the
// edge's ends all have one coordinate exactly (a level face of thin
// triangles, whose planes rounding alone would leave uncertain).
#include "hidden.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <tuple>

#include "extended.h"
#include "share.h"
#include "view.h"

namespace zwm::solidview {

namespace {

bool less(const ScreenPoint& u, const ScreenPoint& v) { return u.x != v.x ? u.x < v.x : u.y < v.y; }

ext det(const ScreenPoint& u, const ScreenPoint& v, const ScreenPoint& p)
{
    return (ext(v.x) - u.x) * (ext(p.y) - u.y) - (ext(v.y) - u.y) * (ext(p.x) - u.x);
}

// Positive when p lies to the left of the line from u to v.
ext side(const ScreenPoint& u, const ScreenPoint& v, const ScreenPoint& p)
{
    return less(u, v) ? det(u, v, p) : -det(v, u, p);
}

// The triangle's orientation times how far it lies in front of p (in z):
// positive when p is behind a counterclockwise triangle.
ext depth_side(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
               const ScreenPoint& p)
{
    const ext ax = ext(a.x) - p.x, ay = ext(a.y) - p.y, az = ext(a.z) - p.z;
    const ext bx = ext(b.x) - p.x, by = ext(b.y) - p.y, bz = ext(b.z) - p.z;
    const ext cx = ext(c.x) - p.x, cy = ext(c.y) - p.y, cz = ext(c.z) - p.z;
    return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

// The same in double precision, for a first look that rejects at once what
// cannot hide a part of the tolerance's length.
double rough_side(const ScreenPoint& u, const ScreenPoint& v, const ScreenPoint& p)
{
    return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x);
}

double rough_depth_side(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                        const ScreenPoint& p)
{
    const double ax = a.x - p.x, ay = a.y - p.y, az = a.z - p.z;
    const double bx = b.x - p.x, by = b.y - p.y, bz = b.z - p.z;
    const double cx = c.x - p.x, cy = c.y - p.y, cz = c.z - p.z;
    return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

// A float at or below v, and one at or above it.
float float_below(double v)
{
    constexpr float most = std::numeric_limits<float>::max();
    if (!(v > -most))
        return -std::numeric_limits<float>::infinity();
    if (v > most)
        return most;
    float f = static_cast<float>(v);
    if (f > v) {  // the next float down
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        bits = f == 0 ? 0x80000001u : f > 0 ? bits - 1 : bits + 1;
        std::memcpy(&f, &bits, sizeof bits);
    }
    return f;
}

float float_above(double v) { return -float_below(-v); }

// A triangle as the tests see it: counterclockwise, with twice its area.
struct Occluder {
    uint32_t p[3];
    uint32_t face;
    double area;
};

constexpr uint32_t none = UINT32_MAX;
constexpr double two_pi = 2 * std::numbers::pi;

// An arc of directions: the angles from `from` to `from + width` (radians,
// counterclockwise); a width of 2 pi or more is every direction.
struct Arc {
    double from = 0, width = 0;
};

double turn_from(double from, double angle)
{
    const double d = std::fmod(angle - from, two_pi);
    return d < 0 ? d + two_pi : d;
}

// The least arc that holds both.
Arc arc_union(const Arc& u, const Arc& v)
{
    if (u.width >= two_pi || v.width >= two_pi)
        return {0, two_pi};
    const double from_u = std::max(u.width, turn_from(u.from, v.from) + v.width);
    const double from_v = std::max(v.width, turn_from(v.from, u.from) + u.width);
    return from_u <= from_v ? Arc{u.from, from_u} : Arc{v.from, from_v};
}

// How far beyond the arc of a fan's corners its sides are taken, in
// radians: far above the rounding of the directions.
constexpr double arc_margin = 1e-6;

// A bound of the rounding of a sum of three terms (two of them products
// of doubles), relative to the sum of their magnitudes.
constexpr double rounding = 0x1p-51;

// The strip or the fan's sides bound a node's triangles far better than
// its box.
constexpr uint32_t thin = 1;
// The second strip, and the third, are narrow: worth a look of their own.
constexpr uint32_t narrow_second = 2, narrow_third = 4;

// The points where lo <= across_x x + across_y y <= hi.
struct Strip {
    float across_x, across_y;
    float lo, hi;
};

// A node of the tree. A leaf holds occluders [first, first + count); an
// inner node (count 0) has its children at the next place and at `first`.
struct Node {
    float x0, x1, y0, y1;  // the box in the drawing, rounded outwards
    float z1;              // the greatest z
    // Bounds of how squarely its triangles face the eye: a point at a
    // depth d in z (before the scaling) behind a triangle's plane, where
    // the perspective factor is f, lies f s d from the plane in the mesh,
    // for s between these.
    float least_square;
    double slope_x, slope_y;
    double lift;  // every occluder is at or below z = slope_x x + slope_y y + lift
    double drop;  // and at or above z = slope_x x + slope_y y + drop
    // The rounding of those sums, anywhere in the scaled scene (where no
    // coordinate passes 1).
    double room;
    uint32_t first;
    uint16_t count, flags;
    uint32_t lo, hi;  // the occluders of the node and of every node below it
    uint32_t apex;    // a corner of every occluder below, or none
    uint32_t
        plane;  // where its triangles lie in one plane, in the mesh: its entry in Tree's planes
    // With an apex: the occluders lie to the left of the line from the apex
    // along `from` and to the right of the one along `to`, less than a half
    // turn apart.
    float from_x, from_y, to_x, to_y;
    // The occluders lie within three strips: the first along the run of
    // long thin triangles (across a leaf's longest side), the others across
    // the two other sides of that side's triangle, so that slivers stacked
    // or side by side are bounded on every hand.
    Strip strip[3];
};

// A side of a node's outline: from u to v (u the lesser point), with `w`
// the number of the node's triangles on its left less those on its right.
struct OutlineSide {
    uint32_t u, v;
    int32_t w;
};

// A node's outline, its sides in blocks, and a complete binary tree of
// the blocks' boxes (x0, x1, y0, y1), its leaves from `first_leaf`.
struct Outline {
    std::vector<OutlineSide> sides;
    std::vector<float> boxes;
    size_t first_leaf = 0;
    // An outline of half as many sides again as the node has triangles
    // (triangles that share few sides: a stack, a scatter) costs more to
    // cross than the triangles do one by one, and is not kept.
    bool kept = true;
};
constexpr size_t outline_block = 8;

// Whether an outline of `sides` sides is too long to keep for a node of
// `triangles` triangles.
bool too_long_to_keep(size_t sides, size_t triangles) { return 2 * sides > 3 * triangles + 8; }

// A plane of the mesh in which all of a node's triangles lie. Where `near`,
// they lie within `off` of the points p where n . p = c (n of length 1);
// `height` is the least height of a triangle, and their corners lie in the
// box from `lo` to `hi`, within `reach` of its middle. Where `axis` is 0, 1
// or 2, every corner has that coordinate (x, y or z) exactly `at`: the
// floor of a box, the cap of a cylinder, flat however thin its triangles.
struct Plane {
    double n[3], c, off, height;
    double lo[3], hi[3], middle[3], reach;
    bool near = false;
    int axis = -1;
    double at = 0;

    void set_reach()
    {
        for (int i = 0; i < 3; ++i)
            middle[i] = (lo[i] + hi[i]) / 2;
        reach = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) / 2;
    }
};

struct Tree {
    Table<Occluder> occluders;
    Table<Node> nodes;
    std::vector<Plane> planes;

    // Made when an edge first needs them: each node's outline, and for
    // each face the places of its occluders, in order.
    std::vector<std::atomic<const Outline*>> outlines;
    std::vector<std::unique_ptr<Outline>> made;
    std::mutex making;
    std::once_flag faces_once;
    std::vector<uint32_t> face_first, face_places;

    // Gives back its memory once no segment is left to test.
    void release()
    {
        Table<Occluder>().swap(occluders);
        Table<Node>().swap(nodes);
        std::vector<Plane>().swap(planes);
        std::vector<std::atomic<const Outline*>>().swap(outlines);
        std::vector<std::unique_ptr<Outline>>().swap(made);
        std::vector<uint32_t>().swap(face_first);
        std::vector<uint32_t>().swap(face_places);
    }
};

constexpr uint32_t leaf_most = 8;

// The order of n items by the Morton code of their centres (x and y to 15
// bits each over the centres' box, interleaved), after the part each is
// of (0 or 1, the code's top bit), items of equal code in their own order:
// a radix sort. With `codes`, the codes in that order.
template <typename Centre, typename Part>
std::vector<uint32_t> morton_order(size_t n, const Centre& centre, const Part& part,
                                   unsigned threads, std::vector<uint32_t>* codes = nullptr)
{
    constexpr size_t piece = 1 << 16;
    const size_t pieces = (n + piece - 1) / piece;
    struct Bounds {
        double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    };
    std::vector<Bounds> bounds(pieces);
    share(pieces, threads, [&](size_t k, unsigned) {
        Bounds& b = bounds[k];
        for (size_t i = k * piece; i < std::min(n, (k + 1) * piece); ++i) {
            const auto [x, y] = centre(i);
            b.x0 = std::min(b.x0, x);
            b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y);
            b.y1 = std::max(b.y1, y);
        }
    });
    Bounds all;
    for (const Bounds& b : bounds) {
        all.x0 = std::min(all.x0, b.x0);
        all.x1 = std::max(all.x1, b.x1);
        all.y0 = std::min(all.y0, b.y0);
        all.y1 = std::max(all.y1, b.y1);
    }
    const double to_x = all.x1 > all.x0 ? 32767 / (all.x1 - all.x0) : 0;
    const double to_y = all.y1 > all.y0 ? 32767 / (all.y1 - all.y0) : 0;
    auto spread = [](uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FFu;
        v = (v | (v << 4)) & 0x0F0F0F0Fu;
        v = (v | (v << 2)) & 0x33333333u;
        return (v | (v << 1)) & 0x55555555u;
    };
    Table<uint64_t> keys(n);
    share_range(n, piece, threads, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const auto [x, y] = centre(k);
            const auto qx = static_cast<uint32_t>(std::clamp((x - all.x0) * to_x, 0.0, 32767.0));
            const auto qy = static_cast<uint32_t>(std::clamp((y - all.y0) * to_y, 0.0, 32767.0));
            const uint32_t code =
                static_cast<uint32_t>(part(k)) << 30 | spread(qx) | spread(qy) << 1;
            keys[k] = static_cast<uint64_t>(code) << 32 | k;
        }
    });
    sort_keys(keys, 32, 64, threads);
    std::vector<uint32_t> order(n);
    if (codes != nullptr)
        codes->resize(n);
    share_range(n, piece, threads, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            order[k] = static_cast<uint32_t>(keys[k]);
            if (codes != nullptr)
                (*codes)[k] = static_cast<uint32_t>(keys[k] >> 32);
        }
    });
    return order;
}

// The items below n where `keep` holds, in order, found by threads each
// taking a stretch.
template <typename Keep>
std::vector<uint32_t> keep_where(size_t n, const Keep& keep, unsigned threads)
{
    constexpr size_t piece = 1 << 16;
    const size_t pieces = (n + piece - 1) / piece;
    std::vector<size_t> at(pieces + 1, 0);
    share(pieces, threads, [&](size_t k, unsigned) {
        for (size_t i = k * piece; i < std::min(n, (k + 1) * piece); ++i)
            at[k + 1] += keep(i);
    });
    for (size_t k = 0; k < pieces; ++k)
        at[k + 1] += at[k];
    std::vector<uint32_t> kept(at[pieces]);
    share(pieces, threads, [&](size_t k, unsigned) {
        size_t next = at[k];
        for (size_t i = k * piece; i < std::min(n, (k + 1) * piece); ++i)
            if (keep(i))
                kept[next++] = static_cast<uint32_t>(i);
    });
    return kept;
}

// How the scene was scaled, and the eye's distance: what relates depths in
// the drawing to distances in the mesh.
struct Look {
    double to_xy, to_z;  // the powers of two that scaled the scene
    double distance;     // the viewer's, in perspective; 0 in orthographic projection

    // The perspective factor at a scaled z.
    double factor(double z) const { return distance > 0 ? 1 / (1 + z / to_z / distance) : 1; }

    // How squarely the triangle faces the eye (Node's least_square): the
    // z part of its normal over the normal of its plane in the viewer's
    // frame, whose depth part is the eye's distance from the plane over the
    // viewing distance; from the scaled scene.
    double square(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) const
    {
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double r = to_xy / to_z;
        double w = nz;
        if (distance > 0)
            w += (nx * a.x + ny * a.y + nz * a.z) / (to_z * distance);
        const double n = std::sqrt(r * r * (nx * nx + ny * ny) + w * w);
        return n > 0 ? std::fabs(nz) / n : 0;
    }
};

// A node's occluders' normals summed, for the planes in front of them and
// behind them.
struct Normal {
    double x = 0, y = 0, z = 0;
};

struct Builder {
    const Table<ScreenPoint>& pts;
    Tree& tree;
    const Look& look;
    const Table<Point>* mesh;  // each point of the scene in the mesh
    double plane_most;         // a distance in the mesh within which a plane holds a point
    double to_model;           // the power of two that brings the mesh's size near 1
    // The occluders' Morton codes, their top bit 1 for those that face
    // away from the viewer.
    const std::vector<uint32_t>& codes;

    // What a node's parent needs of it while the tree is built: its
    // occluders' normals summed, the arc of a fan's sides, and the plane
    // of the mesh they lie in, if they lie in one.
    struct Built {
        Normal normal;
        Arc arc;
        bool flat = false;
        Plane plane;
    };

    // The sides of the fan at the apex, or no apex where they are a half
    // turn apart or more.
    static void sides(const Arc& arc, Node& node)
    {
        const double from = arc.from - arc_margin, to = arc.from + arc.width + arc_margin;
        if (node.apex == none || !(to - from < std::numbers::pi)) {
            node.apex = none;
            return;
        }
        node.from_x = static_cast<float>(std::cos(from));
        node.from_y = static_cast<float>(std::sin(from));
        node.to_x = static_cast<float>(std::cos(to));
        node.to_y = static_cast<float>(std::sin(to));
    }

    // The planes' slopes from summed normals: z = slope_x x + slope_y y + c
    // for a plane of normal (x, y, z); none where it stands too steep.
    static void slopes(const Normal& n, Node& node)
    {
        const double sx = -n.x / n.z, sy = -n.y / n.z;
        const bool level = std::fabs(sx) <= 1e3 && std::fabs(sy) <= 1e3;
        node.slope_x = level ? sx : 0;
        node.slope_y = level ? sy : 0;
    }

    // Widens the strip to hold the point, with room for rounding.
    static void widen_strip(Strip& strip, double x, double y)
    {
        const double ax = strip.across_x * x, ay = strip.across_y * y, at = ax + ay;
        const double room = 0x1p-44 * (std::fabs(ax) + std::fabs(ay));
        strip.lo = std::min(strip.lo, float_below(at - room));
        strip.hi = std::max(strip.hi, float_above(at + room));
    }

    // Whether the node's strip j is its own, not the first again (which
    // adds nothing).
    static bool has_own_strip(const Node& node, int j)
    {
        return node.strip[j].across_x != node.strip[0].across_x ||
               node.strip[j].across_y != node.strip[0].across_y;
    }

    // Whether the strip is far narrower than the node's box across it.
    static bool narrow(const Node& node, const Strip& strip)
    {
        const double width = double(strip.hi) - strip.lo;
        const double extent = std::fabs(strip.across_x) * (double(node.x1) - node.x0) +
                              std::fabs(strip.across_y) * (double(node.y1) - node.y0);
        return width < extent / 2;
    }

    // Widens the strip to hold what the other node's box holds, and where
    // the other's strip `cut` is narrow, what the box and that strip hold
    // in common: the box's corners cut by the strip's sides.
    static void widen_strip(Strip& strip, const Node& other, const Strip& cut)
    {
        double x[8], y[8];
        int n = 0;
        const double cx[4] = {other.x0, other.x1, other.x1, other.x0};
        const double cy[4] = {other.y0, other.y0, other.y1, other.y1};
        for (int i = 0; i < 4; ++i) {
            x[n] = cx[i];
            y[n++] = cy[i];
        }
        if (!narrow(other, cut)) {
            for (int i = 0; i < 4; ++i)
                widen_strip(strip, cx[i], cy[i]);
            return;
        }
        for (const bool below : {true, false}) {
            const double bound = below ? cut.lo : cut.hi;
            double kx[8], ky[8];
            int m = 0;
            auto in = [&](int i) {
                const double at = cut.across_x * x[i] + cut.across_y * y[i];
                return below ? at >= bound : at <= bound;
            };
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                if (in(i)) {
                    kx[m] = x[i];
                    ky[m++] = y[i];
                }
                if (in(i) != in(j)) {
                    const double gi = cut.across_x * x[i] + cut.across_y * y[i] - bound;
                    const double gj = cut.across_x * x[j] + cut.across_y * y[j] - bound;
                    const double t = gi / (gi - gj);
                    kx[m] = x[i] + t * (x[j] - x[i]);
                    ky[m++] = y[i] + t * (y[j] - y[i]);
                }
            }
            n = m;
            std::copy(kx, kx + m, x);
            std::copy(ky, ky + m, y);
        }
        // The cut points are rounded: far less than the room taken.
        const double room = 0x1p-36 * (std::fabs(other.x0) + std::fabs(other.x1) +
                                       std::fabs(other.y0) + std::fabs(other.y1));
        if (n == 0) {  // the strip missed the box by rounding: the box whole
            for (int i = 0; i < 4; ++i)
                widen_strip(strip, cx[i], cy[i]);
            return;
        }
        for (int i = 0; i < n; ++i)
            widen_strip(strip, x[i], y[i]);
        strip.lo = float_below(strip.lo - room);
        strip.hi = float_above(strip.hi + room);
    }

    // Where the node's first strip is narrow, the corners of a
    // parallelogram that holds its triangles: the strip, between the lines
    // along it that bound the box. Each corner lies within `room` of where
    // it is exactly, in x and in y. False where the strip is not narrow.
    static bool along_strip(const Node& node, double (&x)[4], double (&y)[4], double& room)
    {
        const Strip& s = node.strip[0];
        if (!narrow(node, s))
            return false;
        // Across the strip n, along it d: square to each other exactly.
        const double nx = s.across_x, ny = s.across_y, dx = -ny, dy = nx;
        const double size =
            std::fabs(node.x0) + std::fabs(node.x1) + std::fabs(node.y0) + std::fabs(node.y1);
        double e0 = std::numeric_limits<double>::infinity(), e1 = -e0;
        for (float cx : {node.x0, node.x1})
            for (float cy : {node.y0, node.y1}) {
                e0 = std::min(e0, dx * cx + dy * cy);
                e1 = std::max(e1, dx * cx + dy * cy);
            }
        e0 -= 0x1p-48 * size;
        e1 += 0x1p-48 * size;
        const double n2 = nx * nx + ny * ny;
        int k = 0;
        for (const double c : {double(s.lo), double(s.hi)})
            for (const double e : {e0, e1}) {
                x[k] = (c * nx + e * dx) / n2;
                y[k++] = (c * ny + e * dy) / n2;
            }
        room = 0x1p-46 * (std::fabs(s.lo) + std::fabs(s.hi) + std::fabs(e0) + std::fabs(e1));
        return true;
    }

    // The flags that follow from the node's other bounds, and the rounding
    // of its planes.
    void set_flags(Node& node) const
    {
        node.room = rounding * (std::fabs(node.slope_x) + std::fabs(node.slope_y) +
                                std::max(std::fabs(node.lift), std::fabs(node.drop)) + 1);
        node.flags = 0;
        if (narrow(node, node.strip[0]) || node.apex != none)
            node.flags |= thin;
        if (has_own_strip(node, 1) && narrow(node, node.strip[1]))
            node.flags |= narrow_second;
        if (has_own_strip(node, 2) && narrow(node, node.strip[2]))
            node.flags |= narrow_third;
    }

    // Whether the plane's points are so near it that its triangles may all
    // hold an edge: where they depart from it by less than an eighth of
    // the distance within which a plane holds a point, over the reach of
    // their slopes (see Tester::all_hold).
    bool flat_enough(const Plane& q) const
    {
        return q.height > 0 && q.off * (1 + 8 * q.reach / q.height) <= plane_most / 8;
    }

    // The leaf over occluders [lo, hi).
    Built leaf(Node& node, uint32_t lo, uint32_t hi)
    {
        Built built;
        node.first = lo;
        node.count = static_cast<uint16_t>(hi - lo);
        const Occluder* o = tree.occluders.data() + node.first;
        node.lo = node.first;
        node.hi = node.first + node.count;
        double x0 = pts[o[0].p[0]].x, x1 = x0, y0 = pts[o[0].p[0]].y, y1 = y0;
        double z1 = pts[o[0].p[0]].z;
        for (uint32_t k = 0; k < node.count; ++k)
            for (uint32_t p : o[k].p) {
                const ScreenPoint& s = pts[p];
                x0 = std::min(x0, s.x);
                x1 = std::max(x1, s.x);
                y0 = std::min(y0, s.y);
                y1 = std::max(y1, s.y);
                z1 = std::max(z1, s.z);
            }
        node.x0 = float_below(x0);
        node.x1 = float_above(x1);
        node.y0 = float_below(y0);
        node.y1 = float_above(y1);
        node.z1 = float_above(z1);
        // The strips across the longest side and the other sides of its
        // triangle (the longer first), the least height, and how squarely
        // the triangles face the eye.
        double longest = -1;
        uint32_t longest_of = 0;
        int longest_side = 0;
        double least_square = std::numeric_limits<double>::infinity(), most_square = 0;
        auto along = [&](uint32_t k, int i) {
            const ScreenPoint &u = pts[o[k].p[i % 3]], &v = pts[o[k].p[(i + 1) % 3]];
            return std::pair{v.x - u.x, v.y - u.y};
        };
        for (uint32_t k = 0; k < node.count; ++k) {
            for (int i = 0; i < 3; ++i) {
                const auto [dx, dy] = along(k, i);
                const double squared = dx * dx + dy * dy;
                if (squared > longest) {
                    longest = squared;
                    longest_of = k;
                    longest_side = i;
                }
            }
            const double s = look.square(pts[o[k].p[0]], pts[o[k].p[1]], pts[o[k].p[2]]);
            least_square = std::min(least_square, s);
            most_square = std::max(most_square, s);
        }
        // The corner that all have in common, and their angles there.
        node.apex = none;
        for (uint32_t c : o[0].p) {
            bool common = true;
            for (uint32_t k = 1; k < node.count && common; ++k)
                common = c == o[k].p[0] || c == o[k].p[1] || c == o[k].p[2];
            if (common) {
                node.apex = c;
                break;
            }
        }
        node.least_square = float_below(least_square / 2);
        int by_length[3] = {longest_side, longest_side + 1, longest_side + 2};
        auto squared = [&](int i) {
            const auto [dx, dy] = along(longest_of, i);
            return dx * dx + dy * dy;
        };
        if (squared(by_length[2]) > squared(by_length[1]))
            std::swap(by_length[1], by_length[2]);
        for (int j = 0; j < 3; ++j) {
            Strip& strip = node.strip[j];
            // Triangles that are not slivers, and a fan, whose sides bound
            // it better, are bounded by the first strip alone.
            if (j > 0 && (node.apex != none || !narrow(node, node.strip[0]))) {
                strip = node.strip[0];
                continue;
            }
            auto [along_x, along_y] = along(longest_of, by_length[j]);
            if (!(squared(by_length[j]) > 0))
                std::tie(along_x, along_y) = along(longest_of, by_length[0]);
            const double length = std::hypot(along_x, along_y);
            strip.across_x = length > 0 ? static_cast<float>(-along_y / length) : 0;
            strip.across_y = length > 0 ? static_cast<float>(along_x / length) : 1;
            strip.lo = std::numeric_limits<float>::infinity();
            strip.hi = -strip.lo;
            for (uint32_t k = 0; k < node.count; ++k)
                for (uint32_t p : o[k].p)
                    widen_strip(strip, pts[p].x, pts[p].y);
        }
        Normal& normal = built.normal;
        for (uint32_t k = 0; k < node.count; ++k) {
            const ScreenPoint &a = pts[o[k].p[0]], &b = pts[o[k].p[1]], &c = pts[o[k].p[2]];
            const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            normal.x += uy * vz - uz * vy;
            normal.y += uz * vx - ux * vz;
            normal.z += o[k].area;
        }
        slopes(normal, node);
        double lift = -std::numeric_limits<double>::infinity(), drop = -lift;
        for (uint32_t k = 0; k < node.count; ++k)
            for (uint32_t p : o[k].p) {
                const ScreenPoint& s = pts[p];
                const double sx = node.slope_x * s.x, sy = node.slope_y * s.y;
                const double off = s.z - sx - sy;
                const double room = rounding * (std::fabs(s.z) + std::fabs(sx) + std::fabs(sy));
                lift = std::max(lift, off + room);
                drop = std::min(drop, off - room);
            }
        node.lift = lift;
        node.drop = drop;
        // The angles of the fan's sides at its apex.
        if (node.apex != none) {
            Arc& fan = built.arc;
            for (uint32_t k = 0; k < node.count; ++k) {
                const uint32_t* p = o[k].p;
                const int corner = p[0] == node.apex ? 0 : p[1] == node.apex ? 1 : 2;
                const ScreenPoint &c = pts[p[corner]], &q = pts[p[(corner + 1) % 3]],
                                  &r = pts[p[(corner + 2) % 3]];
                const double from = std::atan2(q.y - c.y, q.x - c.x);
                const Arc arc{from, turn_from(from, std::atan2(r.y - c.y, r.x - c.x))};
                fan = k == 0 ? arc : arc_union(fan, arc);
            }
            sides(fan, node);
        }
        set_flags(node);
        Plane& plane = built.plane;
        const Table<Point>& model = *mesh;
        auto coordinate = [&](uint32_t p, int axis) {
            return axis == 0 ? model[p].x : axis == 1 ? model[p].y : model[p].z;
        };
        for (int axis = 0; axis < 3 && plane.axis < 0; ++axis) {
            bool level = true;
            for (uint32_t k = 0; k < node.count && level; ++k)
                for (uint32_t c : o[k].p)
                    level = level && coordinate(c, axis) == coordinate(o[0].p[0], axis);
            if (level) {
                plane.axis = axis;
                plane.at = coordinate(o[0].p[0], axis);
            }
        }
        built.flat = plane.axis >= 0;
        // A plane in the mesh only where one may be near in the drawing: the
        // depth between the node's planes is at most that far apart in the
        // mesh, over how squarely the triangles face the eye.
        if (!(2 * most_square * (node.lift - node.drop) / look.to_z <= 4 * plane_most))
            return built;
        ext n[3] = {0, 0, 0};
        double* box_lo = plane.lo;
        double* box_hi = plane.hi;
        for (int i = 0; i < 3; ++i) {
            box_lo[i] = std::numeric_limits<double>::infinity();
            box_hi[i] = -box_lo[i];
        }
        // The normals of the differences scaled by a power of two, whose
        // products neither overflow nor underflow where long double is no
        // wider than double, whatever the mesh's size.
        double height = std::numeric_limits<double>::infinity();
        for (uint32_t k = 0; k < node.count; ++k) {
            const Point &p = model[o[k].p[0]], &q = model[o[k].p[1]], &r = model[o[k].p[2]];
            const ext ux = (ext(q.x) - p.x) * to_model, uy = (ext(q.y) - p.y) * to_model,
                      uz = (ext(q.z) - p.z) * to_model;
            const ext vx = (ext(r.x) - p.x) * to_model, vy = (ext(r.y) - p.y) * to_model,
                      vz = (ext(r.z) - p.z) * to_model;
            const ext nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            n[0] += nx;
            n[1] += ny;
            n[2] += nz;
            double base = 0;
            for (int i = 0; i < 3; ++i) {
                const Point &u = model[o[k].p[i]], &v = model[o[k].p[(i + 1) % 3]];
                base = std::max(base, std::hypot(v.x - u.x, v.y - u.y, v.z - u.z));
            }
            height = std::min(height, static_cast<double>(std::sqrt(nx * nx + ny * ny + nz * nz)) /
                                          (base * to_model) / to_model);
            for (uint32_t c : o[k].p) {
                const double xyz[3] = {model[c].x, model[c].y, model[c].z};
                for (int i = 0; i < 3; ++i) {
                    box_lo[i] = std::min(box_lo[i], xyz[i]);
                    box_hi[i] = std::max(box_hi[i], xyz[i]);
                }
            }
        }
        const ext length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 0) || !(height > 0))
            return built;
        for (int i = 0; i < 3; ++i)
            plane.n[i] = static_cast<double>(n[i] / length);
        plane.set_reach();
        plane.height = height / 2;
        const Point& first = model[o[0].p[0]];
        plane.c = plane.n[0] * first.x + plane.n[1] * first.y + plane.n[2] * first.z;
        double off = 0, most = std::fabs(plane.c);
        for (uint32_t k = 0; k < node.count; ++k)
            for (uint32_t c : o[k].p) {
                const Point& p = model[c];
                off = std::max(off, std::fabs(plane.n[0] * p.x + plane.n[1] * p.y +
                                              plane.n[2] * p.z - plane.c));
                most = std::max(most, std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
            }
        // With the rounding of the products and sums.
        plane.off = off + 0x1p-50 * most;
        plane.near = flat_enough(plane);
        built.flat = plane.near || plane.axis >= 0;
        return built;
    }

    // The plane of both, where both children lie in one: the left one's,
    // the right one's points within the distance of the two planes over its
    // box more; or the level both have exactly.
    bool join_planes(const Plane& l, Plane r, Plane& plane) const
    {
        const bool level = l.axis >= 0 && l.axis == r.axis && l.at == r.at;
        plane = l;
        plane.axis = level ? l.axis : -1;
        plane.near = false;
        if (!l.near || !r.near)
            return level;
        if (l.n[0] * r.n[0] + l.n[1] * r.n[1] + l.n[2] * r.n[2] < 0) {
            for (double& v : r.n)
                v = -v;
            r.c = -r.c;
        }
        const double dn = std::hypot(l.n[0] - r.n[0], l.n[1] - r.n[1], l.n[2] - r.n[2]);
        const double at_l =
            l.n[0] * r.middle[0] + l.n[1] * r.middle[1] + l.n[2] * r.middle[2] - l.c;
        const double at_r =
            r.n[0] * r.middle[0] + r.n[1] * r.middle[1] + r.n[2] * r.middle[2] - r.c;
        const double most = std::fabs(r.middle[0]) + std::fabs(r.middle[1]) +
                            std::fabs(r.middle[2]) + std::fabs(l.c) + std::fabs(r.c);
        plane = l;
        plane.off = std::max(l.off, r.off + dn * r.reach + std::fabs(at_l - at_r) + 0x1p-50 * most);
        plane.height = std::min(l.height, r.height);
        for (int i = 0; i < 3; ++i) {
            plane.lo[i] = std::min(l.lo[i], r.lo[i]);
            plane.hi[i] = std::max(l.hi[i], r.hi[i]);
        }
        plane.set_reach();
        plane.axis = level ? l.axis : -1;
        plane.near = flat_enough(plane);
        return plane.near || level;
    }

    // The node over its two children, built, the right one at `right`.
    Built join(Node& node, const Node& l, const Node& r, uint32_t right, const Built& bl,
               const Built& br)
    {
        Built built;
        node.first = right;
        node.count = 0;
        node.lo = l.lo;
        node.hi = r.hi;
        node.x0 = std::min(l.x0, r.x0);
        node.x1 = std::max(l.x1, r.x1);
        node.y0 = std::min(l.y0, r.y0);
        node.y1 = std::max(l.y1, r.y1);
        node.z1 = std::max(l.z1, r.z1);
        node.least_square = std::min(l.least_square, r.least_square);
        const Normal& n = built.normal = {bl.normal.x + br.normal.x, bl.normal.y + br.normal.y,
                                          bl.normal.z + br.normal.z};
        slopes(n, node);
        // Each child's planes lie above and below its occluders within its
        // box, and within its first strip where that is narrow; the node's
        // are moved to lie beyond both at the corners of the box, or of the
        // strip's stretch across it where that moves them less. Across
        // slivers seen nearly edge on, whose planes stand steep, the strip
        // is far narrower than the box.
        double lift = -std::numeric_limits<double>::infinity(), drop = -lift;
        for (const Node* c : {&l, &r}) {
            const double dx = c->slope_x - node.slope_x, dy = c->slope_y - node.slope_y;
            double up = -std::numeric_limits<double>::infinity(), down = -up;
            for (float x : {c->x0, c->x1})
                for (float y : {c->y0, c->y1}) {
                    const double ex = dx * x, ey = dy * y;
                    const bool same = ex == 0 && ey == 0;
                    const double u = c->lift + ex + ey, d = c->drop + ex + ey;
                    up = std::max(up, same ? u
                                           : u + rounding * (std::fabs(c->lift) + std::fabs(ex) +
                                                             std::fabs(ey)));
                    down = std::min(down, same ? d
                                               : d - rounding * (std::fabs(c->drop) +
                                                                 std::fabs(ex) + std::fabs(ey)));
                }
            double x[4], y[4], room = 0;
            if (along_strip(*c, x, y, room)) {
                const double moved = (std::fabs(dx) + std::fabs(dy)) * room;
                double strip_up = -std::numeric_limits<double>::infinity(), strip_down = -strip_up;
                for (int k = 0; k < 4; ++k) {
                    const double ex = dx * x[k], ey = dy * y[k];
                    const double off = rounding * (std::fabs(ex) + std::fabs(ey)) + moved;
                    strip_up =
                        std::max(strip_up, c->lift + ex + ey + rounding * std::fabs(c->lift) + off);
                    strip_down = std::min(strip_down,
                                          c->drop + ex + ey - rounding * std::fabs(c->drop) - off);
                }
                up = std::min(up, strip_up);
                down = std::max(down, strip_down);
            }
            lift = std::max(lift, up);
            drop = std::min(drop, down);
        }
        node.lift = lift;
        node.drop = drop;
        // Each strip the narrower of the children's, each widened to hold
        // the other child.
        for (int j = 0; j < 3; ++j) {
            if (j > 0 && !has_own_strip(l, j) && !has_own_strip(r, j)) {
                node.strip[j] = node.strip[0];
                continue;
            }
            Strip strips[2];
            for (int k = 0; k < 2; ++k) {
                const Node &own = k == 0 ? l : r, &other = k == 0 ? r : l;
                const Strip &mine = own.strip[j], &theirs = other.strip[j];
                strips[k] = mine;
                if (theirs.across_x == mine.across_x && theirs.across_y == mine.across_y) {
                    strips[k].lo = std::min(mine.lo, theirs.lo);
                    strips[k].hi = std::max(mine.hi, theirs.hi);
                } else {
                    widen_strip(strips[k], other, theirs);
                }
            }
            node.strip[j] =
                double(strips[0].hi) - strips[0].lo <= double(strips[1].hi) - strips[1].lo
                    ? strips[0]
                    : strips[1];
        }
        node.apex = l.apex == r.apex ? l.apex : none;
        if (node.apex != none) {
            built.arc = arc_union(bl.arc, br.arc);
            sides(built.arc, node);
        }
        set_flags(node);
        built.flat = bl.flat && br.flat && join_planes(bl.plane, br.plane, built.plane);
        return built;
    }

    // Where the node over occluders [lo, hi) is split: at the start of
    // those that face away, for the root; else at the edge of a cell of the
    // Morton order, so that a node's triangles lie near each other, as near
    // the middle as one lies within the middle half, or in the middle.
    uint32_t middle(uint32_t lo, uint32_t hi) const
    {
        constexpr uint32_t away = 1u << 30;
        if ((codes[lo] ^ codes[hi - 1]) & away)
            return static_cast<uint32_t>(
                std::partition_point(codes.data() + lo, codes.data() + hi,
                                     [](uint32_t c) { return (c & away) == 0; }) -
                codes.data());
        const uint32_t half = lo + (hi - lo) / 2, quarter = (hi - lo) / 4;
        uint32_t from = lo, to = hi;
        while (to - from >= 2 && codes[from] != codes[to - 1]) {
            const int bit = 31 - __builtin_clz(codes[from] ^ codes[to - 1]);
            const auto at = static_cast<uint32_t>(
                std::partition_point(codes.data() + from, codes.data() + to,
                                     [&](uint32_t c) { return (c >> bit & 1) == 0; }) -
                codes.data());
            if (at >= lo + quarter && at <= hi - quarter)
                return at;
            (half < at ? to : from) = at;
        }
        return half;
    }

    // Where a node's triangles lie in one plane, that plane is kept.
    std::mutex keeping;
    void keep(Node& node, const Built& built)
    {
        node.plane = none;
        if (!built.flat)
            return;
        std::lock_guard<std::mutex> lock(keeping);
        node.plane = static_cast<uint32_t>(tree.planes.size());
        tree.planes.push_back(built.plane);
    }

    // The number of nodes over occluders [lo, hi).
    uint32_t count_nodes(uint32_t lo, uint32_t hi) const
    {
        if (hi - lo <= leaf_most)
            return 1;
        const uint32_t mid = middle(lo, hi);
        return 1 + count_nodes(lo, mid) + count_nodes(mid, hi);
    }

    // The node at `at` over occluders [lo, hi) and all below it, in
    // order, each node's left child after it; the next place after them.
    uint32_t build(uint32_t at, uint32_t lo, uint32_t hi, Built& built)
    {
        Node& node = tree.nodes[at];
        uint32_t next = at + 1;
        if (hi - lo <= leaf_most) {
            built = leaf(node, lo, hi);
        } else {
            const uint32_t mid = middle(lo, hi);
            Built l, r;
            const uint32_t right = build(at + 1, lo, mid, l);
            next = build(right, mid, hi, r);
            built = join(node, tree.nodes[at + 1], tree.nodes[right], right, l, r);
        }
        keep(node, built);
        return next;
    }

    // The whole tree: the nodes over runs of at most `grain` occluders,
    // counted and then built in their places, shared among threads; then
    // the few above them, joined over them.
    void build_all(unsigned threads)
    {
        const auto n = static_cast<uint32_t>(tree.occluders.size());
        struct Part {
            uint32_t lo, hi;
            uint32_t left, right;  // the parts below; none for a run
            uint32_t at, nodes;    // its place, and the nodes of a run
            Built built;
        };
        std::vector<Part> parts;
        const uint32_t grain = std::max<uint32_t>(4 * leaf_most, n / (64 * std::max(threads, 1u)));
        std::vector<uint32_t> runs;
        auto plan = [&](auto& self, uint32_t lo, uint32_t hi) -> uint32_t {
            const auto at = static_cast<uint32_t>(parts.size());
            parts.push_back({lo, hi, none, none, 0, 0, {}});
            if (hi - lo <= grain) {
                runs.push_back(at);
                return at;
            }
            const uint32_t mid = middle(lo, hi);
            const uint32_t left = self(self, lo, mid);
            const uint32_t right = self(self, mid, hi);
            parts[at].left = left;
            parts[at].right = right;
            return at;
        };
        plan(plan, 0, n);
        share(runs.size(), threads, [&](size_t k, unsigned) {
            Part& run = parts[runs[k]];
            run.nodes = count_nodes(run.lo, run.hi);
        });
        // The places: each part's node, then its left part's, then its right's.
        auto place = [&](auto& self, uint32_t k, uint32_t at) -> uint32_t {
            Part& part = parts[k];
            part.at = at;
            if (part.left == none)
                return at + part.nodes;
            return self(self, part.right, self(self, part.left, at + 1));
        };
        tree.nodes.resize(place(place, 0, 0));
        share(runs.size(), threads, [&](size_t k, unsigned) {
            Part& run = parts[runs[k]];
            build(run.at, run.lo, run.hi, run.built);
        });
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (part->left == none)
                continue;
            const Part &l = parts[part->left], &r = parts[part->right];
            Node& node = tree.nodes[part->at];
            part->built = join(node, tree.nodes[l.at], tree.nodes[r.at], r.at, l.built, r.built);
            keep(node, part->built);
        }
    }
};

// Whether the triangles at places [lo, hi) share no point: their points
// put in a table of their own (open addressing, doubled as it fills),
// until one comes twice.
bool share_no_point(const Tree& tree, uint32_t lo, uint32_t hi)
{
    std::vector<uint32_t> table(64, none);
    size_t held = 0;
    auto put = [](std::vector<uint32_t>& into, uint32_t p) {
        const size_t mask = into.size() - 1;
        size_t i = (p * 2654435761u) & mask;
        for (; into[i] != none; i = (i + 1) & mask)
            if (into[i] == p)
                return false;
        into[i] = p;
        return true;
    };
    for (uint32_t k = lo; k < hi; ++k)
        for (uint32_t p : tree.occluders[k].p) {
            if (2 * ++held > table.size()) {
                std::vector<uint32_t> larger(2 * table.size(), none);
                for (uint32_t q : table)
                    if (q != none)
                        put(larger, q);
                table.swap(larger);
            }
            if (!put(table, p))
                return false;
        }
    return true;
}

// The node's outline: the sides of its triangles that are not shared by
// as many of them on the one hand as on the other, in the Morton order of
// their midpoints, in blocks with their boxes.
std::unique_ptr<Outline> make_outline(const Tree& tree, const Table<ScreenPoint>& pts,
                                      const Node& node)
{
    // Triangles that share no point share no side: each of their three
    // sides is on the outline (an occluder has an area, so no side is a
    // point in the drawing), and where that is too many to keep (slivers
    // stacked or scattered), no sort is needed to tell.
    const size_t triangles = node.hi - node.lo;
    if (too_long_to_keep(3 * triangles, triangles) && share_no_point(tree, node.lo, node.hi)) {
        auto outline = std::make_unique<Outline>();
        outline->kept = false;
        return outline;
    }
    std::vector<OutlineSide> all;
    all.reserve(3 * triangles);
    for (uint32_t k = node.lo; k < node.hi; ++k) {
        const Occluder& o = tree.occluders[k];
        for (int i = 0; i < 3; ++i) {
            const uint32_t p = o.p[i], q = o.p[(i + 1) % 3];
            // The triangle lies to the left of each side, from p to q. A side
            // that is a point in the drawing has no hand.
            if (less(pts[p], pts[q]))
                all.push_back({p, q, 1});
            else if (less(pts[q], pts[p]))
                all.push_back({q, p, -1});
        }
    }
    std::sort(all.begin(), all.end(), [](const OutlineSide& s, const OutlineSide& t) {
        return s.u != t.u ? s.u < t.u : s.v < t.v;
    });
    std::vector<OutlineSide> kept;
    for (size_t k = 0; k < all.size();) {
        OutlineSide s = all[k++];
        while (k < all.size() && all[k].u == s.u && all[k].v == s.v)
            s.w += all[k++].w;
        if (s.w != 0)
            kept.push_back(s);
    }
    auto outline = std::make_unique<Outline>();
    if (too_long_to_keep(kept.size(), triangles)) {
        outline->kept = false;
        return outline;
    }
    const std::vector<uint32_t> order = morton_order(
        kept.size(),
        [&](size_t k) {
            const ScreenPoint &u = pts[kept[k].u], &v = pts[kept[k].v];
            return std::pair{(u.x + v.x) / 2, (u.y + v.y) / 2};
        },
        [](size_t) { return 0; }, 1);
    outline->sides.reserve(kept.size());
    for (uint32_t k : order)
        outline->sides.push_back(kept[k]);
    const size_t blocks = (kept.size() + outline_block - 1) / outline_block;
    size_t leaves = 1;
    while (leaves < blocks)
        leaves *= 2;
    outline->first_leaf = leaves;
    const float far = std::numeric_limits<float>::infinity();
    outline->boxes.assign(8 * leaves, 0);
    for (size_t i = 0; i < 2 * leaves; ++i) {
        float* box = &outline->boxes[4 * i];
        box[0] = far, box[1] = -far, box[2] = far, box[3] = -far;
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        float* box = &outline->boxes[4 * (leaves + k / outline_block)];
        for (uint32_t p : {outline->sides[k].u, outline->sides[k].v}) {
            box[0] = std::min(box[0], float_below(pts[p].x));
            box[1] = std::max(box[1], float_above(pts[p].x));
            box[2] = std::min(box[2], float_below(pts[p].y));
            box[3] = std::max(box[3], float_above(pts[p].y));
        }
    }
    for (size_t i = leaves - 1; i >= 1; --i) {
        float *box = &outline->boxes[4 * i], *l = &outline->boxes[8 * i], *r = l + 4;
        box[0] = std::min(l[0], r[0]);
        box[1] = std::max(l[1], r[1]);
        box[2] = std::min(l[2], r[2]);
        box[3] = std::max(l[3], r[3]);
    }
    return outline;
}

// Narrows [lo, hi] to where g(t) = g0 + t (g1 - g0) is above c: g(t) >= c
// when `closed`, g(t) > c otherwise.
template <typename Real>
inline __attribute__((always_inline)) void keep_above(Real g0, Real g1, Real c, bool closed,
                                                      Real& lo, Real& hi)
{
    const bool in0 = closed ? g0 >= c : g0 > c, in1 = closed ? g1 >= c : g1 > c;
    if (in0 && in1)
        return;
    if (!in0 && !in1) {
        hi = -1;
        return;
    }
    const Real t = (c - g0) / (g1 - g0);
    if (in0)
        hi = std::min(hi, t);
    else
        lo = std::max(lo, t);
}

bool has_face(const Edges& edges, uint32_t edge, uint32_t face)
{
    for (const uint32_t* f = edges.faces_begin(edge); f != edges.faces_end(edge); ++f)
        if ((*f >> 1) == face)
            return true;
    return false;
}

struct Span {
    double lo, hi;
};

// The hidden parts of one segment, sorted and joined where they overlap
// or lie closer than `close`.
struct Hidden {
    std::vector<Span> spans;
    double close = 0;

    void add(Span h)
    {
        auto at = std::upper_bound(spans.begin(), spans.end(), h.lo,
                                   [](double lo, const Span& s) { return lo < s.lo; });
        size_t i = static_cast<size_t>(at - spans.begin());
        if (i > 0 && h.lo <= spans[i - 1].hi + close) {
            --i;
            spans[i].hi = std::max(spans[i].hi, h.hi);
        } else {
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), h);
        }
        size_t j = i + 1;
        while (j < spans.size() && spans[j].lo <= spans[i].hi + close)
            spans[i].hi = std::max(spans[i].hi, spans[j++].hi);
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    spans.begin() + static_cast<std::ptrdiff_t>(j));
    }

    // Whether [lo, hi] is hidden already, as the joined parts will be.
    bool covers(double lo, double hi) const
    {
        auto at = std::upper_bound(spans.begin(), spans.end(), lo,
                                   [](double t, const Span& s) { return t < s.lo; });
        return at != spans.begin() && (at - 1)->hi >= hi;
    }
};

// The scene as the tests see it, shared by every thread.
struct Shared {
    const Scene& scene;
    const Table<ScreenPoint>& pts;  // scaled
    const Edges& edges;
    Tree& tree;
    Look look;
    double tolerance, in_depth, pad, plane_most;
    double to_model;   // the power of two that brings the mesh's size near 1
    double hold_most;  // plane_most so scaled
};

// What one thread needs to test segments, and its own room.
struct Tester {
    const Shared& shared;
    const Scene& scene;
    const Table<ScreenPoint>& pts;
    const Edges& edges;
    Tree& tree;
    const double tolerance, in_depth, pad, plane_most, to_model, hold_most;

    explicit Tester(const Shared& s)
        : shared(s),
          scene(s.scene),
          pts(s.pts),
          edges(s.edges),
          tree(s.tree),
          tolerance(s.tolerance),
          in_depth(s.in_depth),
          pad(s.pad),
          plane_most(s.plane_most),
          to_model(s.to_model),
          hold_most(s.hold_most)
    {
    }

    // A node, the part of the segment it may hide, and whether it holds an
    // occluder of one of the segment's own faces (of those in `own_places`).
    struct Step {
        uint32_t node;
        double t0, t1;
        bool own;
    };
    std::vector<Step> stack;
    Hidden hidden;

    // The segment under test: its ends, the inverses of its steps, its box
    // and the perspective factors at its ends.
    const Segment* seg = nullptr;
    ScreenPoint a{}, b{};
    double to_x = 0, to_y = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0;
    double factor = 1;  // the lesser at its ends
    uint32_t own_faces[2] = {none, none};
    bool more_faces = false;
    double close = 0, rough_close = 0;

    // Whether the triangle's plane holds the segment's ends, in the mesh.
    // The differences are scaled by a power of two, so that their products
    // neither overflow nor underflow where long double is no wider than
    // double, whatever the mesh's size.
    bool holds(const Occluder& o) const
    {
        const Point &p = scene.model[o.p[0]], &q = scene.model[o.p[1]], &r = scene.model[o.p[2]];
        auto from_p = [&](const Point& v, ext& dx, ext& dy, ext& dz) {
            dx = (ext(v.x) - p.x) * to_model;
            dy = (ext(v.y) - p.y) * to_model;
            dz = (ext(v.z) - p.z) * to_model;
        };
        ext ux, uy, uz, vx, vy, vz;
        from_p(q, ux, uy, uz);
        from_p(r, vx, vy, vz);
        const ext nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const ext most = hold_most * std::sqrt(nx * nx + ny * ny + nz * nz);
        for (uint32_t e : {seg->a, seg->b}) {
            ext sx, sy, sz;
            from_p(scene.model[e], sx, sy, sz);
            const ext d = nx * sx + ny * sy + nz * sz;
            if (!(std::fabs(d) <= most))
                return false;
        }
        return true;
    }

    // The part of the segment's interval [t0, t1] where it passes through the
    // node's box, widened by `pad`, lies behind its front plane, and, for a
    // fan, between its sides.
    void clip(const Node& n, double& t0, double& t1) const
    {
        // A step of 0 has an inverse so large that the bounds fall beyond
        // [0, 1] unless the segment lies within the slab.
        auto slab = [&](double from, double to_t, double lo, double hi) {
            const double ta = (lo - from) * to_t, tb = (hi - from) * to_t;
            t0 = std::max(t0, std::min(ta, tb));
            t1 = std::min(t1, std::max(ta, tb));
        };
        slab(a.x, to_x, n.x0 - pad, n.x1 + pad);
        slab(a.y, to_y, n.y0 - pad, n.y1 + pad);
        if (!(t0 <= t1))
            return;
        // How far the plane lies in front, at the ends, with its rounding:
        // before the strips, which cost three times as much and pass more.
        auto front = [&](const ScreenPoint& p) {
            return n.slope_x * p.x + n.slope_y * p.y + (n.lift + n.room) - p.z;
        };
        keep_above<double>(front(a), front(b), in_depth, false, t0, t1);
        if (!(t0 <= t1))
            return;
        for (int j = 0; j < 3; ++j) {
            if (j > 0 && !(n.flags & (j == 1 ? narrow_second : narrow_third)))
                continue;
            const Strip& strip = n.strip[j];
            const double at_a = strip.across_x * a.x + strip.across_y * a.y;
            const double at_b = strip.across_x * b.x + strip.across_y * b.y;
            keep_above<double>(at_a, at_b, strip.lo - pad, true, t0, t1);
            keep_above<double>(-at_a, -at_b, -strip.hi - pad, true, t0, t1);
        }
        if (n.apex == none || !(t0 <= t1))
            return;
        const ScreenPoint& c = pts[n.apex];
        auto left_of = [&](double ux, double uy, const ScreenPoint& p) {
            return ux * (p.y - c.y) - uy * (p.x - c.x);
        };
        // A segment from the apex meets the fan's triangles there only,
        // unless it leaves between the sides.
        if ((n.apex == seg->a || n.apex == seg->b) &&
            (left_of(n.from_x, n.from_y, n.apex == seg->a ? b : a) < 0 ||
             left_of(n.to_x, n.to_y, n.apex == seg->a ? b : a) > 0)) {
            t1 = -1;
            return;
        }
        keep_above<double>(left_of(n.from_x, n.from_y, a), left_of(n.from_x, n.from_y, b), -pad,
                           true, t0, t1);
        keep_above<double>(-left_of(n.to_x, n.to_y, a), -left_of(n.to_x, n.to_y, b), -pad, true, t0,
                           t1);
    }

    // Whether the occluder is one of the segment's own faces (the first two
    // kept at hand).
    bool own(const Occluder& o) const
    {
        return o.face == own_faces[0] || o.face == own_faces[1] ||
               (more_faces && has_face(edges, seg->edge, o.face));
    }

    inline __attribute__((always_inline)) void test(const Occluder& o)
    {
        const ScreenPoint &p = pts[o.p[0]], &q = pts[o.p[1]], &r = pts[o.p[2]];
        if (std::max({p.z, q.z, r.z}) <= z0 || std::max({p.x, q.x, r.x}) < x0 ||
            std::min({p.x, q.x, r.x}) > x1 || std::max({p.y, q.y, r.y}) < y0 ||
            std::min({p.y, q.y, r.y}) > y1 || own(o))
            return;
        test_closely(o);
    }

    void test_closely(const Occluder& o)
    {
        const ScreenPoint &p = pts[o.p[0]], &q = pts[o.p[1]], &r = pts[o.p[2]];
        {
            // The part hidden, roughly: far shorter than the tolerance,
            // and nothing is hidden.
            double lo = 0, hi = 1;
            keep_above<double>(rough_side(p, q, a), rough_side(p, q, b), 0, true, lo, hi);
            keep_above<double>(rough_side(q, r, a), rough_side(q, r, b), 0, true, lo, hi);
            keep_above<double>(rough_side(r, p, a), rough_side(r, p, b), 0, true, lo, hi);
            if (!(hi - lo > rough_close))
                return;
            keep_above<double>(rough_depth_side(p, q, r, a), rough_depth_side(p, q, r, b),
                               o.area * in_depth, false, lo, hi);
            // Within a part hidden already, it hides nothing more.
            if (!(hi - lo > rough_close) || hidden.covers(lo - rough_close, hi + rough_close))
                return;
        }
        test_exactly(o);
    }

    __attribute__((noinline)) void test_exactly(const Occluder& o)
    {
        const ScreenPoint &p = pts[o.p[0]], &q = pts[o.p[1]], &r = pts[o.p[2]];
        ext lo = 0, hi = 1;
        keep_above<ext>(side(p, q, a), side(p, q, b), 0, true, lo, hi);
        keep_above<ext>(side(q, r, a), side(q, r, b), 0, true, lo, hi);
        keep_above<ext>(side(r, p, a), side(r, p, b), 0, true, lo, hi);
        if (!(lo < hi))
            return;
        keep_above<ext>(depth_side(p, q, r, a), depth_side(p, q, r, b), ext(o.area) * in_depth,
                        false, lo, hi);
        if (!(lo < hi) || holds(o))
            return;
        hidden.add({static_cast<double>(lo), static_cast<double>(hi)});
    }

    // Whether the plane of every triangle of the node holds the segment,
    // certainly: where the segment's ends have the level's coordinate
    // exactly, every difference in it is exactly 0, and so is what the test
    // of each triangle finds; else the node's triangles lie within `off` of
    // one plane, so the plane of each departs from it by at most `off` at
    // its corners, and by less than four times that over its least height
    // for every step away from it.
    bool all_hold(const Node& n) const
    {
        const Plane& q = tree.planes[n.plane];
        if (q.axis >= 0) {
            auto coordinate = [&](uint32_t e) {
                const Point& p = scene.model[e];
                return q.axis == 0 ? p.x : q.axis == 1 ? p.y : p.z;
            };
            if (coordinate(seg->a) == q.at && coordinate(seg->b) == q.at)
                return true;
        }
        if (!q.near)
            return false;
        for (uint32_t e : {seg->a, seg->b}) {
            const Point& p = scene.model[e];
            const double off = std::fabs(q.n[0] * p.x + q.n[1] * p.y + q.n[2] * p.z - q.c);
            const double away =
                std::hypot(p.x - q.middle[0], p.y - q.middle[1], p.z - q.middle[2]) + q.reach;
            const double most = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(q.c);
            if (!(off + q.off * (1 + 4 * away / q.height) + 0x1p-50 * most <= plane_most / 2))
                return false;
        }
        return true;
    }

    // For each face, the places of its occluders in the tree's order.
    void find_faces() const
    {
        std::call_once(tree.faces_once, [&] {
            uint32_t faces = 0;
            for (const Occluder& o : tree.occluders)
                faces = std::max(faces, o.face + 1);
            tree.face_first.assign(size_t{faces} + 1, 0);
            for (const Occluder& o : tree.occluders)
                ++tree.face_first[o.face + 1];
            for (uint32_t f = 0; f < faces; ++f)
                tree.face_first[f + 1] += tree.face_first[f];
            tree.face_places.resize(tree.occluders.size());
            std::vector<uint32_t> at(tree.face_first.begin(), tree.face_first.end() - 1);
            for (size_t k = 0; k < tree.occluders.size(); ++k)
                tree.face_places[at[tree.occluders[k].face]++] = static_cast<uint32_t>(k);
        });
    }

    // Calls visit(from, to) with the places in the tree of the occluders
    // of each of the segment's own faces, in order, until it returns true;
    // whether it did.
    template <typename Visit>
    bool visit_own_places(const Visit& visit) const
    {
        find_faces();
        for (const uint32_t* f = edges.faces_begin(seg->edge); f != edges.faces_end(seg->edge);
             ++f) {
            const uint32_t face = *f >> 1;
            if (face + 1 < tree.face_first.size() &&
                visit(tree.face_places.data() + tree.face_first[face],
                      tree.face_places.data() + tree.face_first[face + 1]))
                return true;
        }
        return false;
    }

    // Whether a triangle of one of the segment's own faces is in the node.
    bool owns_one(const Node& n) const
    {
        return visit_own_places([&](const uint32_t* from, const uint32_t* to) {
            const uint32_t* at = std::lower_bound(from, to, n.lo);
            return at != to && *at < n.hi;
        });
    }

    const Outline& outline_of(uint32_t at) const
    {
        const Outline* made = tree.outlines[at].load(std::memory_order_acquire);
        if (made != nullptr)
            return *made;
        std::lock_guard<std::mutex> lock(tree.making);
        made = tree.outlines[at].load(std::memory_order_relaxed);
        if (made == nullptr) {
            tree.made.push_back(make_outline(tree, pts, tree.nodes[at]));
            made = tree.made.back().get();
            tree.outlines[at].store(made, std::memory_order_release);
        }
        return *made;
    }

    // Where the segment's line crosses the node's outline: t, and the change
    // in the number of the node's triangles over the line.
    struct Crossing {
        ext t;
        int32_t change;
    };
    std::vector<Crossing> crossings;
    std::vector<size_t> boxes_to_visit;

    // The side of the segment's line that p lies on: 1 left, -1 right, 0 on
    // it; first in double precision, where its rounding cannot change the
    // sign.
    int hand(const ScreenPoint& p) const
    {
        const double l = (b.x - a.x) * (p.y - a.y), r = (b.y - a.y) * (p.x - a.x);
        const double d = l - r;
        if (std::fabs(d) > 0x1p-50 * (std::fabs(l) + std::fabs(r)))
            return d > 0 ? 1 : -1;
        const ext e = det(a, b, p);
        return e > 0 ? 1 : e < 0 ? -1 : 0;
    }

    // The part of the segment that the node's triangles hide, found from its
    // outline where that is certain to be what they hide one by one (see
    // the top of the file): false where they must be tested one by one.
    bool hide_behind(uint32_t at, double t0, double t1)
    {
        const Node& n = tree.nodes[at];
        // Every triangle lies in front of the segment by more than the
        // depth that hides, where the segment crosses the node, and by so
        // much that its plane cannot hold the segment.
        auto gap = [&](const ScreenPoint& p) {
            return n.slope_x * p.x + n.slope_y * p.y + n.drop - p.z;
        };
        const double ga = gap(a), gb = gap(b);
        const double least = std::min(ga + t0 * (gb - ga), ga + t1 * (gb - ga)) - 4 * n.room -
                             0x1p-50 * (std::fabs(ga) + std::fabs(gb));
        if (!(least > 4 * in_depth) ||
            !(n.least_square * factor * least / shared.look.to_z > 2 * plane_most))
            return false;
        const Outline* made = tree.outlines[at].load(std::memory_order_acquire);
        if ((made != nullptr && !made->kept) || owns_one(n))
            return false;

        const Outline& outline = outline_of(at);
        if (!outline.kept)
            return false;
        // The line's stretch within the node's box.
        double tb0 = -std::numeric_limits<double>::infinity(), tb1 = -tb0;
        auto slab = [](double from, double to_t, double lo, double hi, double& u0, double& u1) {
            const double ta = (lo - from) * to_t, tb = (hi - from) * to_t;
            u0 = std::max(u0, std::min(ta, tb));
            u1 = std::min(u1, std::max(ta, tb));
        };
        slab(a.x, to_x, n.x0 - pad, n.x1 + pad, tb0, tb1);
        slab(a.y, to_y, n.y0 - pad, n.y1 + pad, tb0, tb1);
        crossings.clear();
        boxes_to_visit.assign(1, 1);
        const double length = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
        while (!boxes_to_visit.empty()) {
            const size_t i = boxes_to_visit.back();
            boxes_to_visit.pop_back();
            const float* box = &outline.boxes[4 * i];
            if (!(box[0] <= box[1]))
                continue;  // no side
            double u0 = tb0, u1 = tb1;
            slab(a.x, to_x, box[0] - pad, box[1] + pad, u0, u1);
            slab(a.y, to_y, box[2] - pad, box[3] + pad, u0, u1);
            if (!(u0 <= u1))
                continue;
            if (i < outline.first_leaf) {
                boxes_to_visit.push_back(2 * i);
                boxes_to_visit.push_back(2 * i + 1);
                continue;
            }
            const size_t from = (i - outline.first_leaf) * outline_block;
            const size_t to = std::min(outline.sides.size(), from + outline_block);
            for (size_t k = from; k < to; ++k) {
                const OutlineSide& s = outline.sides[k];
                const ScreenPoint &u = pts[s.u], &v = pts[s.v];
                const int ou = hand(u), ov = hand(v);
                if (ou == 0 && ov == 0)
                    return false;  // along the segment's line
                // A corner on the line counts as on its left, for every side
                // that has it.
                if ((ou >= 0) == (ov >= 0))
                    continue;
                const ext g0 = side(u, v, a), g1 = side(u, v, b);
                // Nearly along the segment, the crossing is ill-defined.
                if (!(std::fabs(static_cast<double>(g1 - g0)) >=
                      1e-6 * length * (std::fabs(v.x - u.x) + std::fabs(v.y - u.y))))
                    return false;
                crossings.push_back({(0 - g0) / (g1 - g0), ou >= 0 ? s.w : -s.w});
            }
        }
        if (crossings.size() > 1)
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& p, const Crossing& q) { return p.t < q.t; });
        // The stretches over which the count is above 0.
        struct Part {
            ext lo, hi;
        };
        Part parts[64];
        size_t count = 0;
        int64_t over = 0;
        ext from = 0;
        for (size_t k = 0; k < crossings.size();) {
            const ext t = crossings[k].t;
            const int64_t before = over;
            for (; k < crossings.size() && crossings[k].t == t; ++k)
                over += crossings[k].change;
            if (over < 0)
                return false;
            if (before == 0 && over > 0) {
                from = t;
            } else if (before > 0 && over == 0) {
                // Hidden from `from` to t, within the segment and the node's
                // interval.
                if ((from < t0 && t0 > 0) || (t > t1 && t1 < 1))
                    return false;
                const ext lo = std::max<ext>(from, 0), hi = std::min<ext>(t, 1);
                if (lo < hi) {
                    if (count == std::size(parts))
                        return false;
                    parts[count++] = {lo, hi};
                }
            }
        }
        if (over != 0)
            return false;
        for (size_t k = 0; k < count; ++k)
            hidden.add({static_cast<double>(parts[k].lo), static_cast<double>(parts[k].hi)});
        return true;
    }

    // Sets up the tests of segment s: false for one seen end on, a point,
    // drawn by the edges around it.
    bool start(uint32_t s)
    {
        seg = &scene.segments[s];
        a = pts[seg->a];
        b = pts[seg->b];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (!(length > 0))
            return false;
        close = tolerance / length;
        rough_close = tolerance / length / 4;
        hidden.spans.clear();
        hidden.close = close;
        x0 = std::min(a.x, b.x);
        x1 = std::max(a.x, b.x);
        y0 = std::min(a.y, b.y);
        y1 = std::max(a.y, b.y);
        z0 = std::min(a.z, b.z);
        to_x = b.x != a.x ? 1 / (b.x - a.x) : 1e300;
        to_y = b.y != a.y ? 1 / (b.y - a.y) : 1e300;
        factor = std::min(shared.look.factor(a.z), shared.look.factor(b.z));
        const uint32_t *f = edges.faces_begin(seg->edge), *f_end = edges.faces_end(seg->edge);
        own_faces[0] = f != f_end ? f[0] >> 1 : none;
        own_faces[1] = f_end - f >= 2 ? f[1] >> 1 : none;
        more_faces = f_end - f > 2;
        return true;
    }

    // The places in the tree of the occluders of the segment's own faces,
    // where they are few.
    uint32_t own_places[4] = {};
    size_t own_count = 0;

    void find_own_places()
    {
        own_count = 0;
        // More than there is room for: too many to look through at every node.
        if (visit_own_places([&](const uint32_t* from, const uint32_t* to) {
                for (; from != to; ++from) {
                    if (own_count == std::size(own_places))
                        return true;
                    own_places[own_count++] = *from;
                }
                return false;
            }))
            own_count = 0;
    }

    bool holds_own(const Node& n) const
    {
        for (size_t k = 0; k < own_count; ++k)
            if (own_places[k] >= n.lo && own_places[k] < n.hi)
                return true;
        return false;
    }

    // Down the tree from the front backwards.
    void walk()
    {
        stack.clear();
        if (!tree.nodes.empty()) {
            double t0 = 0, t1 = 1;
            clip(tree.nodes[0], t0, t1);
            if (t1 - t0 >= rough_close / 2)
                stack.push_back({0, t0, t1, holds_own(tree.nodes[0])});
        }
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            if (hidden.covers(step.t0, step.t1))
                continue;
            const Node& n = tree.nodes[step.node];
            if (n.plane != none && all_hold(n))
                continue;
            if (!step.own && n.hi - n.lo >= leaf_most + 1 &&
                hide_behind(step.node, step.t0, step.t1))
                continue;
            if (n.count > 0) {
                for (uint32_t k = n.first; k < n.first + n.count; ++k)
                    test(tree.occluders[k]);
                continue;
            }
            // The nearer child is taken first: what it hides may spare the
            // other.
            uint32_t near = step.node + 1, far = n.first;
            if (tree.nodes[far].z1 < tree.nodes[near].z1)
                std::swap(near, far);
            // Where a node's interval is far shorter than the tolerance, its
            // triangles can hide nothing the first look at each would keep.
            // A node that holds one of the segment's own faces has the
            // segment on a side of a triangle, and its bounds seldom narrow
            // the part: it is taken with its parent's, which keeps no fewer
            // nodes below it, and its outline never answers for it (it is
            // the segment's own).
            for (uint32_t c : {far, near}) {
                const Node& child = tree.nodes[c];
                if (step.own && holds_own(child)) {
                    stack.push_back({c, step.t0, step.t1, true});
                    continue;
                }
                double t0 = step.t0, t1 = step.t1;
                clip(child, t0, t1);
                if (t1 - t0 >= rough_close / 2)
                    stack.push_back({c, t0, t1, false});
            }
        }
    }

    // The hidden parts, those shorter than the tolerance dropped, and what
    // is left between them.
    void finish(uint32_t s, std::vector<Piece>& pieces)
    {
        double at = 0;
        for (const Span& h : hidden.spans) {
            if (h.hi - h.lo < close)
                continue;
            if (h.lo - at >= close)
                pieces.push_back({s, at, h.lo});
            at = std::max(at, h.hi);
        }
        if (at == 0)
            pieces.push_back({s, 0, 1});
        else if (1 - at >= close)
            pieces.push_back({s, at, 1});
    }

    void pieces_of(uint32_t s, std::vector<Piece>& pieces)
    {
        if (start(s)) {
            find_own_places();
            walk();
            finish(s, pieces);
        }
    }

    // Whether the whole segment is hidden already.
    bool covered() const
    {
        return hidden.spans.size() == 1 && hidden.spans[0].lo < close &&
               hidden.spans[0].hi > 1 - close;
    }

    // A group of short segments near each other: the leaves that may hide
    // a part of any of them are gathered once, and each segment is tested
    // against those whose box meets its own.
    std::vector<uint32_t> gathered, to_visit, passed;
    std::vector<float> boxes;  // of the gathered leaves: x0, x1, y0, y1 and z1, each in a row

    void pieces_of_group(const uint32_t* ids, size_t n, std::vector<Piece>& pieces)
    {
        double gx0 = 1e300, gx1 = -1e300, gy0 = 1e300, gy1 = -1e300, gz0 = 1e300;
        for (size_t i = 0; i < n; ++i) {
            const Segment& g = scene.segments[ids[i]];
            for (uint32_t p : {g.a, g.b}) {
                gx0 = std::min(gx0, pts[p].x);
                gx1 = std::max(gx1, pts[p].x);
                gy0 = std::min(gy0, pts[p].y);
                gy1 = std::max(gy1, pts[p].y);
                gz0 = std::min(gz0, pts[p].z);
            }
        }
        // The leaves whose bounds meet the group's box and lie in front of
        // the group's deepest point; too many, and each segment goes down
        // the tree on its own.
        gathered.clear();
        to_visit.clear();
        const size_t most = 64 * n + 256;
        size_t occluders = 0;
        if (!tree.nodes.empty())
            to_visit.push_back(0);
        while (!to_visit.empty() && occluders <= most) {
            const uint32_t at = to_visit.back();
            to_visit.pop_back();
            const Node& nd = tree.nodes[at];
            if (nd.x1 < gx0 - pad || nd.x0 > gx1 + pad || nd.y1 < gy0 - pad || nd.y0 > gy1 + pad ||
                nd.z1 <= gz0)
                continue;
            const double sx = std::max(nd.slope_x * gx0, nd.slope_x * gx1);
            const double sy = std::max(nd.slope_y * gy0, nd.slope_y * gy1);
            const double front = sx + sy + (nd.lift + nd.room) - gz0;
            if (!(front > in_depth))
                continue;
            const Strip& strip = nd.strip[0];
            const double ax = strip.across_x * gx0, bx = strip.across_x * gx1;
            const double ay = strip.across_y * gy0, by = strip.across_y * gy1;
            if (std::max(ax, bx) + std::max(ay, by) < strip.lo - pad ||
                std::min(ax, bx) + std::min(ay, by) > strip.hi + pad)
                continue;
            if (nd.count > 0) {
                gathered.push_back(at);
                occluders += nd.count;
                continue;
            }
            to_visit.push_back(nd.first);
            to_visit.push_back(at + 1);
        }
        if (occluders > most) {
            for (size_t i = 0; i < n; ++i)
                pieces_of(ids[i], pieces);
            return;
        }
        const size_t m = gathered.size(), stride = (m + 3) & ~size_t{3};
        boxes.resize(5 * stride);
        float* bx0 = boxes.data();
        float *bx1 = bx0 + stride, *by0 = bx1 + stride, *by1 = by0 + stride, *bz1 = by1 + stride;
        for (size_t j = 0; j < stride; ++j) {
            if (j < m) {
                const Node& leaf = tree.nodes[gathered[j]];
                bx0[j] = leaf.x0, bx1[j] = leaf.x1, by0[j] = leaf.y0, by1[j] = leaf.y1;
                bz1[j] = leaf.z1;
            } else {
                bx0[j] = bx1[j] = by0[j] = by1[j] = bz1[j] =
                    std::numeric_limits<float>::quiet_NaN();
            }
        }
        passed.resize(stride);
        using Four = float __attribute__((vector_size(16)));
        using FourMasks = int32_t __attribute__((vector_size(16)));
        for (size_t i = 0; i < n; ++i) {
            if (!start(ids[i]))
                continue;
            // The segment's box rounded outwards to floats: a leaf outside
            // it is outside the segment's box.
            const float sx0 = float_below(x0), sx1 = float_above(x1);
            const float sy0 = float_below(y0), sy1 = float_above(y1), sz0 = float_below(z0);
            const Four vx0 = {sx0, sx0, sx0, sx0}, vx1 = {sx1, sx1, sx1, sx1};
            const Four vy0 = {sy0, sy0, sy0, sy0}, vy1 = {sy1, sy1, sy1, sy1};
            const Four vz0 = {sz0, sz0, sz0, sz0};
            size_t count = 0;
            for (size_t j = 0; j < stride; j += 4) {
                Four l0, l1, m0, m1, h1;
                std::memcpy(&l0, bx0 + j, sizeof l0);
                std::memcpy(&l1, bx1 + j, sizeof l1);
                std::memcpy(&m0, by0 + j, sizeof m0);
                std::memcpy(&m1, by1 + j, sizeof m1);
                std::memcpy(&h1, bz1 + j, sizeof h1);
                const FourMasks in =
                    (l1 >= vx0) & (l0 <= vx1) & (m1 >= vy0) & (m0 <= vy1) & (h1 > vz0);
                for (int k = 0; k < 4; ++k) {
                    passed[count] = static_cast<uint32_t>(j) + static_cast<uint32_t>(k);
                    count += in[k] != 0;
                }
            }
            for (size_t j = 0; j < count && !covered(); ++j) {
                const Node& leaf = tree.nodes[gathered[passed[j]]];
                if (leaf.flags & thin) {
                    double t0 = 0, t1 = 1;
                    clip(leaf, t0, t1);
                    if (!(t0 <= t1))
                        continue;
                }
                for (uint32_t k = leaf.first; k < leaf.first + leaf.count; ++k)
                    test(tree.occluders[k]);
            }
            finish(ids[i], pieces);
        }
    }
};

// The power of two that brings the largest magnitude below 1, and at or
// above 1/2.
double scale_for(double largest)
{
    if (!(largest > 0) || !std::isfinite(largest))
        return 1;
    int e = 0;
    std::frexp(largest, &e);
    return std::ldexp(1.0, -e);
}

}  // namespace

std::vector<Piece> visible_pieces(const Scene& scene, const Edges& edges, double tolerance,
                                  unsigned threads)
{
    threads = thread_count(threads);
    // The scene scaled: the points in use, x and y by one power of two and
    // z by another.
    const size_t triangles = scene.triangles.size(), count = scene.segments.size();
    struct Most {
        double xy = 0, z = 0;
    };
    constexpr size_t piece = 1 << 16;
    std::vector<Most> mosts((triangles + count + piece - 1) / piece);
    share(mosts.size(), threads, [&](size_t k, unsigned) {
        Most& most = mosts[k];
        auto widen = [&](uint32_t p) {
            const ScreenPoint& s = scene.points[p];
            most.xy = std::max({most.xy, std::fabs(s.x), std::fabs(s.y)});
            most.z = std::max(most.z, std::fabs(s.z));
        };
        for (size_t i = k * piece; i < std::min(triangles + count, (k + 1) * piece); ++i)
            if (i < triangles) {
                for (uint32_t p : scene.triangles[i].corner)
                    widen(p);
            } else {
                widen(scene.segments[i - triangles].a);
                widen(scene.segments[i - triangles].b);
            }
    });
    double xy_most = 0, z_most = 0;
    for (const Most& most : mosts) {
        xy_most = std::max(xy_most, most.xy);
        z_most = std::max(z_most, most.z);
    }
    const double to_xy = scale_for(xy_most), to_z = scale_for(z_most);
    Table<ScreenPoint> pts(scene.points.size());
    share_range(pts.size(), 1 << 16, threads, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            const ScreenPoint& s = scene.points[p];
            pts[p] = {s.x * to_xy, s.y * to_xy, s.z * to_z};
        }
    });
    // The mesh's size, for whether a plane holds a segment.
    std::vector<Box> boxes((scene.model.size() + piece - 1) / piece);
    share(boxes.size(), threads, [&](size_t k, unsigned) {
        for (size_t i = k * piece; i < std::min(scene.model.size(), (k + 1) * piece); ++i)
            boxes[k].widen(scene.model[i]);
    });
    Box box;
    for (const Box& b : boxes)
        for (const Point& p : {Point{b.x.min, b.y.min, b.z.min}, Point{b.x.max, b.y.max, b.z.max}})
            box.widen(p);
    const double model_most =
        boxes.empty()
            ? 0
            : std::max({box.x.max - box.x.min, box.y.max - box.y.min, box.z.max - box.z.min});
    const Look look{to_xy, to_z, scene.distance > 0 ? scene.distance : 0};
    const double plane_most = 1e-9 * model_most;
    const double to_model = model_most > 0 ? scale_for(model_most) : 1;

    // The occluders, those that face the viewer first, each part in the
    // Morton order of their boxes' centres. A triangle seen edge on covers
    // nothing.
    Tree tree;
    std::vector<uint8_t> facing(scene.triangles.size());  // 2: seen edge on
    share_range(facing.size(), 1 << 14, threads, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const uint32_t* c = scene.triangles[k].corner;
            const ext area = side(pts[c[0]], pts[c[1]], pts[c[2]]);
            facing[k] = !(area != 0) || !std::isfinite(static_cast<double>(area)) ? 2
                        : area > 0                                                ? 1
                                                                                  : 0;
        }
    });
    std::vector<uint32_t> codes;  // of the occluders, in their order
    {
        std::vector<uint32_t> kept = keep_where(
            facing.size(), [&](size_t k) { return facing[k] != 2; }, threads);
        std::vector<uint32_t> order = morton_order(
            kept.size(),
            [&](size_t k) {
                const uint32_t* c = scene.triangles[kept[k]].corner;
                const ScreenPoint &a = pts[c[0]], &b = pts[c[1]], &d = pts[c[2]];
                return std::pair{(std::min({a.x, b.x, d.x}) + std::max({a.x, b.x, d.x})) / 2,
                                 (std::min({a.y, b.y, d.y}) + std::max({a.y, b.y, d.y})) / 2};
            },
            [&](size_t k) { return 1 - facing[kept[k]]; }, threads, &codes);
        std::vector<uint32_t>& placed = order;
        share_range(placed.size(), 1 << 14, threads, [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k)
                placed[k] = kept[placed[k]];
        });
        kept = {};
        tree.occluders.resize(placed.size());
        share_range(placed.size(), 1 << 14, threads, [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                const Triangle& t = scene.triangles[placed[k]];
                Occluder& o = tree.occluders[k];
                o.p[0] = t.corner[0];
                o.p[1] = t.corner[1];
                o.p[2] = t.corner[2];
                o.face = t.face;
                const ScreenPoint &a = pts[o.p[0]], &b = pts[o.p[1]], &c = pts[o.p[2]];
                ext area = side(a, b, c);
                if (area < 0) {
                    std::swap(o.p[1], o.p[2]);
                    area = -area;
                }
                o.area = static_cast<double>(area);
            }
        });
    }
    facing = {};
    if (!tree.occluders.empty()) {
        Builder builder{pts, tree, look, &scene.model, plane_most, to_model, codes, {}};
        builder.build_all(threads);
        codes = {};
        tree.outlines = std::vector<std::atomic<const Outline*>>(tree.nodes.size());
    }

    // How far in front a triangle must be to hide, in z scaled: far above
    // the rounding of the scaled scene's doubles, and so far below the
    // tolerance that where an edge leaves a corner of a triangle at a slant
    // behind it, what stays visible is too short to draw.
    const Shared shared{scene,
                        pts,
                        edges,
                        tree,
                        look,
                        tolerance * to_xy,
                        0x1p-44,
                        0x1p-40,
                        plane_most,
                        to_model,
                        plane_most * to_model};

    // The segments in the Morton order of their middles, in blocks; in each
    // block, runs of short ones near each other as groups.
    const std::vector<uint32_t> order = morton_order(
        count,
        [&](size_t k) {
            const ScreenPoint &a = pts[scene.segments[k].a], &b = pts[scene.segments[k].b];
            return std::pair{(a.x + b.x) / 2, (a.y + b.y) / 2};
        },
        [](size_t) { return 0; }, threads);
    // Short: by the side of a square of the drawing's area shared equally
    // among the triangles.
    struct Extent {
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    };
    std::vector<Extent> extents((count + piece - 1) / piece);
    share(extents.size(), threads, [&](size_t k, unsigned) {
        Extent& e = extents[k];
        for (size_t i = k * piece; i < std::min(count, (k + 1) * piece); ++i)
            for (uint32_t p : {scene.segments[i].a, scene.segments[i].b}) {
                e.x0 = std::min(e.x0, pts[p].x);
                e.x1 = std::max(e.x1, pts[p].x);
                e.y0 = std::min(e.y0, pts[p].y);
                e.y1 = std::max(e.y1, pts[p].y);
            }
    });
    double gx0 = 1e300, gx1 = -1e300, gy0 = 1e300, gy1 = -1e300;
    for (const Extent& e : extents) {
        gx0 = std::min(gx0, e.x0);
        gx1 = std::max(gx1, e.x1);
        gy0 = std::min(gy0, e.y0);
        gy1 = std::max(gy1, e.y1);
    }
    const double share_of = std::sqrt(std::max(0.0, (gx1 - gx0) * (gy1 - gy0)) /
                                      double(std::max<size_t>(tree.occluders.size(), 1)));
    // A group's box, and a short segment's, in that side, across and up.
    const double group_most = 12 * share_of, short_most = 4 * share_of;
    constexpr size_t block = 256, group_largest = 32;
    const size_t blocks = (count + block - 1) / block;
    std::vector<std::vector<Piece>> found(blocks);
    std::vector<std::unique_ptr<Tester>> testers(threads);
    share(blocks, threads, [&](size_t k, unsigned thread) {
        if (!testers[thread])
            testers[thread] = std::make_unique<Tester>(shared);
        Tester& tester = *testers[thread];
        const size_t end = std::min(count, (k + 1) * block);
        for (size_t s = k * block; s < end;) {
            const ScreenPoint &a = pts[scene.segments[order[s]].a],
                              &b = pts[scene.segments[order[s]].b];
            double ux0 = std::min(a.x, b.x), ux1 = std::max(a.x, b.x);
            double uy0 = std::min(a.y, b.y), uy1 = std::max(a.y, b.y);
            size_t e = s + 1;
            if (ux1 - ux0 + uy1 - uy0 <= short_most)
                while (e < end && e - s < group_largest) {
                    const ScreenPoint &u = pts[scene.segments[order[e]].a],
                                      &v = pts[scene.segments[order[e]].b];
                    const double nx0 = std::min({ux0, u.x, v.x}), nx1 = std::max({ux1, u.x, v.x});
                    const double ny0 = std::min({uy0, u.y, v.y}), ny1 = std::max({uy1, u.y, v.y});
                    if (nx1 - nx0 + ny1 - ny0 > group_most)
                        break;
                    ux0 = nx0, ux1 = nx1, uy0 = ny0, uy1 = ny1;
                    ++e;
                }
            if (e - s == 1)
                tester.pieces_of(order[s], found[k]);
            else
                tester.pieces_of_group(order.data() + s, e - s, found[k]);
            s = e;
        }
    });
    testers.clear();

    // Each segment's pieces together, the segments in order: each block
    // counts its segments' pieces, and puts them in place (a segment is
    // found in one block).
    tree.release();
    std::vector<uint32_t> first(count + 1, 0);
    share(blocks, threads, [&](size_t k, unsigned) {
        for (const Piece& p : found[k])
            ++first[p.segment + 1];
    });
    for (size_t s = 0; s < count; ++s)
        first[s + 1] += first[s];
    std::vector<Piece> pieces(first[count]);
    share(blocks, threads, [&](size_t k, unsigned) {
        for (const Piece& p : found[k])
            pieces[first[p.segment]++] = p;
        found[k] = {};
    });
    return pieces;
}

}  // namespace zwm::solidview
