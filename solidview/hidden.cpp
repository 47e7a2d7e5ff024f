// The visibility test of each edge against the triangles that may cover it.
//
// The triangles are held in a bounding volume hierarchy (Rubin and
// Whitted's tree of boxes, built as Lauterbach's linear one: the triangles
// in the order of the Morton code of their boxes' centres, each node
// halving its run of them). A node bounds its triangles by their box in
// the drawing, by their greatest z, by a plane in front of all of them,
// and, where they all have one corner in common (a fan), by the angle
// their corners make there. An edge goes down the tree from the front
// backwards, its interval of test narrowed at each node to where it
// crosses the box and lies behind the plane (Kay and Kajiya's slabs); a
// node is passed over when that interval is empty, when what is hidden of
// the edge already covers it, or when the edge leaves the fan's common
// corner in a direction none of its triangles takes. So a long thin
// triangle costs no more than a small one: it is one entry of the tree,
// and an edge meets it only where it truly passes near it.
//
// Against one triangle the hidden part of an edge is where four functions
// that are linear along it are positive: the three sides of the triangle
// (or zero: a triangle covers its own sides), and how far the triangle
// lies in front of the edge. Each is evaluated at the edge's ends in
// extended precision, after a first look in double precision, and the
// part is bounded where it crosses zero.
//
// The sides are evaluated with their two ends in one fixed order (the
// lesser point first), so the two triangles of a shared side see it with
// values of exactly opposite sign, and the parts they hide meet at exactly
// the same point: no gap and no overlap where faces meet edge to edge. A
// corner of a triangle lies on its sides exactly.
//
// Every test runs on the scene scaled by powers of two, the drawing's
// extent and the depth's each brought between 1/2 and 1: exact, so that a
// mesh scaled by a power of two has the same pieces, and every margin is
// relative to the scene. Whether a triangle's plane holds an edge is asked
// of the mesh's own coordinates, so the answer is the same from every
// view.
#include "hidden.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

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

// A triangle as the tests see it: counterclockwise, with twice its area.
struct Occluder {
    uint32_t p[3];
    uint32_t face;
    double area;
    float x0, x1, y0, y1, z1;  // its box, rounded outwards
};

// A float at or below v, and one at or above it.
float float_below(double v)
{
    if (!(v > -std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::max();
    const auto f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float float_above(double v) { return -float_below(-v); }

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

// A node of the tree. A leaf holds occluders [first, first + count); an
// inner node (count 0) has its children at the next place and at `first`.
struct Node {
    float x0, x1, y0, y1;  // the box in the drawing, rounded outwards
    float z1;              // the greatest z
    double slope_x, slope_y;
    double lift;    // every occluder is at or below z = slope_x x + slope_y y + lift
    uint32_t apex;  // a corner of every occluder below, or none
    uint32_t first, count;
    // With an apex: the occluders lie to the left of the line from the apex
    // along `from` and to the right of the one along `to`, less than a half
    // turn apart.
    float from_x, from_y, to_x, to_y;
    // The occluders lie where lo <= across_x x + across_y y <= hi: a strip
    // along the run of long thin triangles.
    float across_x, across_y;
    double lo, hi;
};

// A bound of the rounding of a sum of three terms (two of them products
// of doubles), relative to the sum of their magnitudes.
constexpr double rounding = 0x1p-51;

// A node's occluders' normals summed, for the plane in front of them.
struct Normal {
    double x = 0, y = 0, z = 0;
};

struct Tree {
    std::vector<Occluder> occluders;
    std::vector<Node> nodes;
};

constexpr uint32_t leaf_most = 4;

struct Builder {
    const std::vector<ScreenPoint>& pts;
    Tree& tree;
    std::vector<Normal> normals;  // of each node, while it is built
    std::vector<Arc> arcs;        // of each node with an apex, while it is built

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

    // The plane's slopes from summed normals: z = slope_x x + slope_y y + c
    // for a plane of normal (x, y, z); none where it stands too steep.
    static void slopes(const Normal& n, Node& node)
    {
        const double sx = -n.x / n.z, sy = -n.y / n.z;
        const bool flat = std::fabs(sx) <= 1e3 && std::fabs(sy) <= 1e3;
        node.slope_x = flat ? sx : 0;
        node.slope_y = flat ? sy : 0;
    }

    // Widens the node's strip to hold the point, with room for rounding.
    static void widen_strip(Node& node, double x, double y)
    {
        const double ax = node.across_x * x, ay = node.across_y * y, at = ax + ay;
        const double room = 0x1p-44 * (std::fabs(ax) + std::fabs(ay));
        node.lo = std::min(node.lo, at - room);
        node.hi = std::max(node.hi, at + room);
    }

    // Widens the node's strip to hold what the other node's box and strip
    // hold in common: the box's corners cut by the strip's sides.
    static void widen_strip(Node& node, const Node& other)
    {
        double x[8], y[8];
        int n = 0;
        const double cx[4] = {other.x0, other.x1, other.x1, other.x0};
        const double cy[4] = {other.y0, other.y0, other.y1, other.y1};
        for (int i = 0; i < 4; ++i) {
            x[n] = cx[i];
            y[n++] = cy[i];
        }
        for (const bool below : {true, false}) {
            const double bound = below ? other.lo : other.hi;
            double kx[8], ky[8];
            int m = 0;
            auto in = [&](int i) {
                const double at = other.across_x * x[i] + other.across_y * y[i];
                return below ? at >= bound : at <= bound;
            };
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                if (in(i)) {
                    kx[m] = x[i];
                    ky[m++] = y[i];
                }
                if (in(i) != in(j)) {
                    const double gi = other.across_x * x[i] + other.across_y * y[i] - bound;
                    const double gj = other.across_x * x[j] + other.across_y * y[j] - bound;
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
                widen_strip(node, cx[i], cy[i]);
            return;
        }
        for (int i = 0; i < n; ++i)
            widen_strip(node, x[i], y[i]);
        node.lo -= room;
        node.hi += room;
    }

    void leaf(Node& node, Normal& normal, Arc& fan)
    {
        const Occluder* o = tree.occluders.data() + node.first;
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
        // The strip across the longest side.
        double longest = -1;
        for (uint32_t k = 0; k < node.count; ++k)
            for (int i = 0; i < 3; ++i) {
                const ScreenPoint &u = pts[o[k].p[i]], &v = pts[o[k].p[(i + 1) % 3]];
                const double dx = v.x - u.x, dy = v.y - u.y, length = std::hypot(dx, dy);
                if (length > longest) {
                    longest = length;
                    node.across_x = static_cast<float>(-dy / length);
                    node.across_y = static_cast<float>(dx / length);
                }
            }
        node.lo = std::numeric_limits<double>::infinity();
        node.hi = -node.lo;
        for (uint32_t k = 0; k < node.count; ++k)
            for (uint32_t p : o[k].p)
                widen_strip(node, pts[p].x, pts[p].y);
        for (uint32_t k = 0; k < node.count; ++k) {
            const ScreenPoint &a = pts[o[k].p[0]], &b = pts[o[k].p[1]], &c = pts[o[k].p[2]];
            const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            normal.x += uy * vz - uz * vy;
            normal.y += uz * vx - ux * vz;
            normal.z += o[k].area;
        }
        slopes(normal, node);
        double lift = -std::numeric_limits<double>::infinity();
        for (uint32_t k = 0; k < node.count; ++k)
            for (uint32_t p : o[k].p) {
                const ScreenPoint& s = pts[p];
                const double sx = node.slope_x * s.x, sy = node.slope_y * s.y;
                lift =
                    std::max(lift, s.z - sx - sy +
                                       rounding * (std::fabs(s.z) + std::fabs(sx) + std::fabs(sy)));
            }
        node.lift = lift;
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
        if (node.apex == none)
            return;
        for (uint32_t k = 0; k < node.count; ++k) {
            const uint32_t* p = o[k].p;
            const int at = p[0] == node.apex ? 0 : p[1] == node.apex ? 1 : 2;
            const ScreenPoint &c = pts[p[at]], &q = pts[p[(at + 1) % 3]], &r = pts[p[(at + 2) % 3]];
            const double from = std::atan2(q.y - c.y, q.x - c.x);
            const Arc arc{from, turn_from(from, std::atan2(r.y - c.y, r.x - c.x))};
            fan = k == 0 ? arc : arc_union(fan, arc);
        }
        sides(fan, node);
    }

    // The node over occluders [lo, hi): its place in the tree.
    uint32_t build(uint32_t lo, uint32_t hi)
    {
        const auto at = static_cast<uint32_t>(tree.nodes.size());
        tree.nodes.emplace_back();
        normals.emplace_back();
        arcs.emplace_back();
        if (hi - lo <= leaf_most) {
            tree.nodes[at].first = lo;
            tree.nodes[at].count = hi - lo;
            leaf(tree.nodes[at], normals[at], arcs[at]);
            return at;
        }
        const uint32_t mid = lo + (hi - lo) / 2;
        build(lo, mid);
        const uint32_t right = build(mid, hi);
        const Node &l = tree.nodes[at + 1], &r = tree.nodes[right];
        Node& node = tree.nodes[at];
        node.first = right;
        node.count = 0;
        node.x0 = std::min(l.x0, r.x0);
        node.x1 = std::max(l.x1, r.x1);
        node.y0 = std::min(l.y0, r.y0);
        node.y1 = std::max(l.y1, r.y1);
        node.z1 = std::max(l.z1, r.z1);
        Normal& n = normals[at];
        n = {normals[at + 1].x + normals[right].x, normals[at + 1].y + normals[right].y,
             normals[at + 1].z + normals[right].z};
        slopes(n, node);
        // Each child's plane lies above its occluders within its box; the
        // node's is raised to lie above both at the boxes' corners.
        double lift = -std::numeric_limits<double>::infinity();
        for (const Node* c : {&l, &r}) {
            const double dx = c->slope_x - node.slope_x, dy = c->slope_y - node.slope_y;
            for (float x : {c->x0, c->x1})
                for (float y : {c->y0, c->y1}) {
                    const double ex = dx * x, ey = dy * y;
                    const double sum = c->lift + ex + ey;
                    lift = std::max(lift, ex == 0 && ey == 0
                                              ? sum
                                              : sum + rounding * (std::fabs(c->lift) +
                                                                  std::fabs(ex) + std::fabs(ey)));
                }
        }
        node.lift = lift;
        // The narrower of the strips along either child's direction.
        Node strips[2];
        for (int k = 0; k < 2; ++k) {
            const Node &own = k == 0 ? l : r, &other = k == 0 ? r : l;
            strips[k].across_x = own.across_x;
            strips[k].across_y = own.across_y;
            strips[k].lo = own.lo;
            strips[k].hi = own.hi;
            if (other.across_x == own.across_x && other.across_y == own.across_y) {
                strips[k].lo = std::min(own.lo, other.lo);
                strips[k].hi = std::max(own.hi, other.hi);
            } else {
                widen_strip(strips[k], other);
            }
        }
        const Node& strip =
            strips[0].hi - strips[0].lo <= strips[1].hi - strips[1].lo ? strips[0] : strips[1];
        node.across_x = strip.across_x;
        node.across_y = strip.across_y;
        node.lo = strip.lo;
        node.hi = strip.hi;
        node.apex = l.apex == r.apex ? l.apex : none;
        if (node.apex != none) {
            arcs[at] = arc_union(arcs[at + 1], arcs[right]);
            sides(arcs[at], node);
        }
        return at;
    }
};

// The occluders in the order of the Morton codes of their boxes' centres
// (x and y to 16 bits each, interleaved), found by a radix sort that keeps
// the order of equal codes.
void morton_order(std::vector<Occluder>& occluders, const std::vector<ScreenPoint>& pts)
{
    const size_t n = occluders.size();
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const Occluder& o : occluders)
        for (uint32_t p : o.p) {
            x0 = std::min(x0, pts[p].x);
            x1 = std::max(x1, pts[p].x);
            y0 = std::min(y0, pts[p].y);
            y1 = std::max(y1, pts[p].y);
        }
    const double to_x = x1 > x0 ? 65535 / (x1 - x0) : 0, to_y = y1 > y0 ? 65535 / (y1 - y0) : 0;
    auto spread = [](uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FFu;
        v = (v | (v << 4)) & 0x0F0F0F0Fu;
        v = (v | (v << 2)) & 0x33333333u;
        return (v | (v << 1)) & 0x55555555u;
    };
    std::vector<uint64_t> keys(n);
    for (size_t k = 0; k < n; ++k) {
        const Occluder& o = occluders[k];
        const ScreenPoint &a = pts[o.p[0]], &b = pts[o.p[1]], &c = pts[o.p[2]];
        const double cx = (std::min({a.x, b.x, c.x}) + std::max({a.x, b.x, c.x})) / 2;
        const double cy = (std::min({a.y, b.y, c.y}) + std::max({a.y, b.y, c.y})) / 2;
        const auto qx = static_cast<uint32_t>(std::clamp((cx - x0) * to_x, 0.0, 65535.0));
        const auto qy = static_cast<uint32_t>(std::clamp((cy - y0) * to_y, 0.0, 65535.0));
        keys[k] = static_cast<uint64_t>(spread(qx) | spread(qy) << 1) << 32 | k;
    }
    sort_by_key(keys);
    std::vector<Occluder> sorted(n);
    for (size_t k = 0; k < n; ++k)
        sorted[k] = occluders[keys[k] & 0xFFFFFFFFu];
    occluders.swap(sorted);
}

// Narrows [lo, hi] to where g(t) = g0 + t (g1 - g0) is above c: g(t) >= c
// when `closed`, g(t) > c otherwise.
template <typename Real>
void keep_above(Real g0, Real g1, Real c, bool closed, Real& lo, Real& hi)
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

// What one thread needs to test segments: the scene scaled, the tree, and
// its own room.
struct Tester {
    const Scene& scene;
    const std::vector<ScreenPoint>& pts;  // scaled
    const Edges& edges;
    const Tree& tree;
    double tolerance, in_depth, pad, plane_most;
    double to_model;  // the power of two that brings the mesh's size near 1

    struct Step {
        uint32_t node;
        double t0, t1;
    };
    std::vector<Step> stack;
    Hidden hidden;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0;  // the segment's box

    // Whether the triangle's plane holds the segment's ends, in the mesh.
    // The differences are scaled by a power of two, so that their products
    // neither overflow nor underflow where long double is no wider than
    // double, whatever the mesh's size.
    bool holds(const Occluder& o, const Segment& seg) const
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
        const ext most = plane_most * std::sqrt(nx * nx + ny * ny + nz * nz);
        for (uint32_t e : {seg.a, seg.b}) {
            ext sx, sy, sz;
            from_p(scene.model[e], sx, sy, sz);
            const ext d = nx * sx + ny * sy + nz * sz;
            if (!(std::fabs(d) <= most))
                return false;
        }
        return true;
    }

    // What the tests of one segment need: its ends, and the steps along it.
    struct Along {
        const Segment* seg;
        ScreenPoint a, b;
        double to_x, to_y;  // the inverses of b - a
    };

    // The part of the segment [t0, t1] where it passes through the node's
    // box, widened by `pad`, lies behind its plane, and, for a fan, between
    // its sides.
    void clip(const Node& n, const Along& s, double& t0, double& t1) const
    {
        // A step of 0 has an inverse so large that the bounds fall beyond
        // [0, 1] unless the segment lies within the slab.
        auto slab = [&](double from, double to_t, double lo, double hi) {
            const double ta = (lo - from) * to_t, tb = (hi - from) * to_t;
            t0 = std::max(t0, std::min(ta, tb));
            t1 = std::min(t1, std::max(ta, tb));
        };
        slab(s.a.x, s.to_x, n.x0 - pad, n.x1 + pad);
        slab(s.a.y, s.to_y, n.y0 - pad, n.y1 + pad);
        if (!(t0 <= t1))
            return;
        // How far the plane lies in front, at the ends, with its rounding.
        auto front = [&](const ScreenPoint& p) {
            const double sx = n.slope_x * p.x, sy = n.slope_y * p.y;
            return sx + sy + n.lift - p.z +
                   rounding * (std::fabs(sx) + std::fabs(sy) + std::fabs(n.lift) + std::fabs(p.z));
        };
        keep_above<double>(front(s.a), front(s.b), in_depth, false, t0, t1);
        if (!(t0 <= t1))
            return;
        const double at_a = n.across_x * s.a.x + n.across_y * s.a.y;
        const double at_b = n.across_x * s.b.x + n.across_y * s.b.y;
        keep_above<double>(at_a, at_b, n.lo - pad, true, t0, t1);
        keep_above<double>(-at_a, -at_b, -n.hi - pad, true, t0, t1);
        if (n.apex == none || !(t0 <= t1))
            return;
        const ScreenPoint& c = pts[n.apex];
        auto left_of = [&](double ux, double uy, const ScreenPoint& p) {
            return ux * (p.y - c.y) - uy * (p.x - c.x);
        };
        // A segment from the apex meets the fan's triangles there only,
        // unless it leaves between the sides.
        if ((n.apex == s.seg->a || n.apex == s.seg->b) &&
            (left_of(n.from_x, n.from_y, n.apex == s.seg->a ? s.b : s.a) < 0 ||
             left_of(n.to_x, n.to_y, n.apex == s.seg->a ? s.b : s.a) > 0)) {
            t1 = -1;
            return;
        }
        keep_above<double>(left_of(n.from_x, n.from_y, s.a), left_of(n.from_x, n.from_y, s.b), -pad,
                           true, t0, t1);
        keep_above<double>(-left_of(n.to_x, n.to_y, s.a), -left_of(n.to_x, n.to_y, s.b), -pad, true,
                           t0, t1);
    }

    void test(const Occluder& o, const Segment& seg, const ScreenPoint& a, const ScreenPoint& b,
              double rough_close)
    {
        if (o.z1 <= z0 || o.x1 < x0 || o.x0 > x1 || o.y1 < y0 || o.y0 > y1 ||
            has_face(edges, seg.edge, o.face))
            return;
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
            if (!(hi - lo > rough_close))
                return;
        }
        ext lo = 0, hi = 1;
        keep_above<ext>(side(p, q, a), side(p, q, b), 0, true, lo, hi);
        keep_above<ext>(side(q, r, a), side(q, r, b), 0, true, lo, hi);
        keep_above<ext>(side(r, p, a), side(r, p, b), 0, true, lo, hi);
        if (!(lo < hi))
            return;
        keep_above<ext>(depth_side(p, q, r, a), depth_side(p, q, r, b), ext(o.area) * in_depth,
                        false, lo, hi);
        if (!(lo < hi) || holds(o, seg))
            return;
        hidden.add({static_cast<double>(lo), static_cast<double>(hi)});
    }

    // The visible pieces of segment s, added to `pieces`.
    void pieces_of(uint32_t s, std::vector<Piece>& pieces)
    {
        const Segment& seg = scene.segments[s];
        const ScreenPoint &a = pts[seg.a], &b = pts[seg.b];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (!(length > 0))
            return;  // seen end on: a point, drawn by the edges around it
        const double close = tolerance / length;
        const double rough_close = tolerance / length / 4;
        hidden.spans.clear();
        hidden.close = close;
        x0 = std::min(a.x, b.x);
        x1 = std::max(a.x, b.x);
        y0 = std::min(a.y, b.y);
        y1 = std::max(a.y, b.y);
        z0 = std::min(a.z, b.z);
        Along along{&seg, a, b, 0, 0};
        along.to_x = b.x != a.x ? 1 / (b.x - a.x) : 1e300;
        along.to_y = b.y != a.y ? 1 / (b.y - a.y) : 1e300;

        stack.clear();
        if (!tree.nodes.empty()) {
            double t0 = 0, t1 = 1;
            clip(tree.nodes[0], along, t0, t1);
            if (t0 <= t1)
                stack.push_back({0, t0, t1});
        }
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            if (hidden.covers(step.t0, step.t1))
                continue;
            const Node& n = tree.nodes[step.node];
            if (n.count > 0) {
                for (uint32_t k = n.first; k < n.first + n.count; ++k)
                    test(tree.occluders[k], seg, a, b, rough_close);
                continue;
            }
            // The nearer child is taken first: what it hides may spare the
            // other.
            uint32_t near = step.node + 1, far = n.first;
            if (tree.nodes[far].z1 > tree.nodes[near].z1)
                std::swap(near, far);
            for (uint32_t c : {far, near}) {
                double t0 = step.t0, t1 = step.t1;
                clip(tree.nodes[c], along, t0, t1);
                if (t0 <= t1)
                    stack.push_back({c, t0, t1});
            }
        }

        // The hidden parts, those shorter than the tolerance dropped, and
        // what is left between them.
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
    // The scene scaled: the points in use, x and y by one power of two and
    // z by another.
    double xy_most = 0, z_most = 0, model_most = 0;
    auto widen = [&](uint32_t p) {
        const ScreenPoint& s = scene.points[p];
        xy_most = std::max({xy_most, std::fabs(s.x), std::fabs(s.y)});
        z_most = std::max(z_most, std::fabs(s.z));
    };
    for (const Triangle& t : scene.triangles)
        for (uint32_t p : t.corner)
            widen(p);
    for (const Segment& s : scene.segments) {
        widen(s.a);
        widen(s.b);
    }
    const double to_xy = scale_for(xy_most), to_z = scale_for(z_most);
    std::vector<ScreenPoint> pts(scene.points.size());
    for (size_t p = 0; p < pts.size(); ++p) {
        const ScreenPoint& s = scene.points[p];
        pts[p] = {s.x * to_xy, s.y * to_xy, s.z * to_z};
    }
    // The mesh's size, for whether a plane holds a segment.
    if (!scene.model.empty()) {
        Box box;
        for (const Point& p : scene.model)
            box.widen(p);
        model_most =
            std::max({box.x.max - box.x.min, box.y.max - box.y.min, box.z.max - box.z.min});
    }

    Tree tree;
    tree.occluders.reserve(scene.triangles.size());
    for (const Triangle& t : scene.triangles) {
        Occluder o;
        o.p[0] = t.corner[0];
        o.p[1] = t.corner[1];
        o.p[2] = t.corner[2];
        o.face = t.face;
        const ScreenPoint &a = pts[o.p[0]], &b = pts[o.p[1]], &c = pts[o.p[2]];
        ext area = side(a, b, c);
        if (!(area != 0) || !std::isfinite(static_cast<double>(area)))
            continue;  // seen edge on, it covers nothing
        if (area < 0) {
            std::swap(o.p[1], o.p[2]);
            area = -area;
        }
        o.area = static_cast<double>(area);
        o.x0 = float_below(std::min({a.x, b.x, c.x}));
        o.x1 = float_above(std::max({a.x, b.x, c.x}));
        o.y0 = float_below(std::min({a.y, b.y, c.y}));
        o.y1 = float_above(std::max({a.y, b.y, c.y}));
        o.z1 = float_above(std::max({a.z, b.z, c.z}));
        tree.occluders.push_back(o);
    }
    if (!tree.occluders.empty()) {
        morton_order(tree.occluders, pts);
        tree.nodes.reserve(tree.occluders.size() / 2 + 1);
        Builder builder{pts, tree, {}, {}};
        builder.build(0, static_cast<uint32_t>(tree.occluders.size()));
    }

    const double tol = tolerance * to_xy;
    // How far in front a triangle must be to hide, in z scaled: far above
    // the rounding of the scaled scene's doubles, and so far below the
    // tolerance that where an edge leaves a corner of a triangle at a slant
    // behind it, what stays visible is too short to draw.
    const double in_depth = 0x1p-44;
    const double pad = 0x1p-40;
    const double to_model = model_most > 0 ? scale_for(model_most) : 1;
    const double plane_most = 1e-9 * model_most * to_model;

    // The segments in blocks, each block's pieces apart, joined in order.
    const size_t count = scene.segments.size();
    constexpr size_t block = 512;
    const size_t blocks = (count + block - 1) / block;
    std::vector<std::vector<Piece>> found(blocks);
    share_blocks(
        blocks, threads,
        [&] {
            return Tester{scene, pts,        edges,    tree, tol, in_depth,
                          pad,   plane_most, to_model, {},   {}};
        },
        [&](Tester& tester, size_t k) {
            const size_t end = std::min(count, (k + 1) * block);
            for (size_t s = k * block; s < end; ++s)
                tester.pieces_of(static_cast<uint32_t>(s), found[k]);
        });
    std::vector<Piece> pieces;
    size_t total = 0;
    for (const auto& f : found)
        total += f.size();
    pieces.reserve(total);
    for (auto& f : found) {
        pieces.insert(pieces.end(), f.begin(), f.end());
        f = {};
    }
    return pieces;
}

}  // namespace zwm::solidview
