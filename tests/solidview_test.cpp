// solidview against a brute-force checker: every edge sampled in the
// model, each sample ray-tested against every face towards the viewer; a
// sample that is surely visible must be drawn, and no drawn point may be a
// sample that is surely hidden. Then the known answers, the see-through
// view against projview, and the readers, which must all give the same
// drawing of the same mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "channel.h"
#include "drawing.h"
#include "lines.h"
#include "mesh.h"
#include "polyin.h"
#include "projview.h"
#include "solidview.h"
#include "view.h"

namespace {

using zwm::Point;
using zwm_test::run_in_memory;

struct Solid {
    std::vector<Point> points;
    std::vector<std::vector<uint32_t>> faces;  // point indices from 0
};

std::string off_of(const Solid& s)
{
    std::ostringstream out;
    out.precision(17);
    out << "OFF\n" << s.points.size() << ' ' << s.faces.size() << " 0\n";
    for (const Point& p : s.points)
        out << p.x << ' ' << p.y << ' ' << p.z << '\n';
    for (const auto& f : s.faces) {
        out << f.size();
        for (uint32_t k : f)
            out << ' ' << k;
        out << '\n';
    }
    return out.str();
}

// polyin's layout: no keyword, indices from 1, E the total of the counts.
std::string polyin_layout_of(const Solid& s)
{
    size_t total = 0;
    for (const auto& f : s.faces)
        total += f.size();
    std::ostringstream out;
    out.precision(17);
    out << s.points.size() << ' ' << s.faces.size() << ' ' << total << '\n';
    for (const Point& p : s.points)
        out << p.x << ' ' << p.y << ' ' << p.z << '\n';
    for (const auto& f : s.faces) {
        out << f.size();
        for (uint32_t k : f)
            out << ' ' << k + 1;
        out << '\n';
    }
    return out.str();
}

struct Line2 {
    double x0, y0, x1, y1;
    int colour = 9;
};

struct Drawing {
    std::vector<std::string> header;
    std::vector<Line2> lines;  // each draw record with the point before it
    double length = 0;
};

// Reads solidview's drawing with the package's own drawing reader: the two
// header lines as text, then the records.
Drawing read_drawing(const std::string& text)
{
    Drawing d;
    zwm_test::Channel channel{text};
    zwm::Input in(zwm_test::source_of(channel));
    for (int k = 0; k < 2; ++k) {
        std::string line;
        zwm::read_line(in, line, 1000);
        if (!line.empty() && line[0] == '#')
            d.header.push_back(line.substr(0, line.size() - 1));
    }
    zwm::CoordinateRecord from, r;
    while (zwm::read_coordinate_record(in, r)) {
        if (r.colour != 0) {
            d.lines.push_back({from.x, from.y, r.x, r.y, r.colour});
            d.length += std::hypot(r.x - from.x, r.y - from.y);
        }
        from = r;
    }
    return d;
}

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 v3(const Point& p) { return {p.x, p.y, p.z}; }
Point point(V3 v) { return {v.x, v.y, v.z}; }

double distance_to(const Line2& l, double x, double y)
{
    const double dx = l.x1 - l.x0, dy = l.y1 - l.y0, n = dx * dx + dy * dy;
    double t = n > 0 ? ((x - l.x0) * dx + (y - l.y0) * dy) / n : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (l.x0 + t * dx), y - (l.y0 + t * dy));
}

enum class Seen { visible, hidden, unsure };

// What a run is asked for beside the view: projview's drawing (/m), a
// field of view (/f, degrees).
struct Looking {
    bool mirror = false;
    double field_of_view = 0;
};

// The colours the checker asks solidview to draw each kind of line in.
constexpr int edge_colour = 9, hidden_colour = 2, crossing_colour = 5, slice_colour = 4,
              hatch_colour = 3;

// The lines on the surface a check asks for, beside the edges: the hidden
// parts of the edges (/h), slices (/s, model units) and hatching (/l, in
// the drawing, lit from `light` in `levels` shades).
struct Asked {
    bool hidden = false;
    double slices = 0;
    double hatch = 0;
    double light[3] = {-1, 2, 1.5};
    int levels = 4;
};

// A segment on the surface the checker found for itself, on these faces.
struct OnFaces {
    Point a, b;
    size_t f, g;  // g == f for a line on one face
};

// What lies nearer to the eye than this part of the viewing distance is
// cut away.
constexpr double near_factor = 1e-3;

// The checker's own view of the model: the shared projection places the
// points (both programs must put them there), the rest is its own. The
// drawing is as seen from the eye, mirrored from projview's, unless
// `looking.mirror`; its scale is the checker's own where the drawing's
// ranges are those of the mesh's points, and taken from the drawing where
// they are those of what is drawn (the near plane cuts the mesh, or the
// field of view clips it).
struct Checker {
    const Solid& solid;
    zwm::Viewer viewer;
    Looking looking;
    double k;
    double field_radius = 0;  // of the field of view in the drawing, before the scale; 0: none
    bool scale_from_drawing = false;

    double size = 0;  // the largest side of the mesh's box

    Checker(const Solid& s, const zwm::View& view, const Looking& l, double drawing_scale)
        : solid(s), viewer{}, looking(l), k(0)
    {
        zwm::Box box;
        for (const Point& p : s.points)
            box.widen(p);
        size = std::max({box.x.max - box.x.min, box.y.max - box.y.min, box.z.max - box.z.min});
        viewer = zwm::place_viewer(view, box);
        // A relative distance is a view in perspective at any size.
        if (view.distance < 0 && viewer.distance > 0)
            viewer.perspective = true;
        zwm::Bounds bounds;
        bool cut = false;
        for (const Point& p : s.points) {
            bounds.widen(zwm::project_point(viewer, p));
            cut = cut || factor(p) < near_factor;
        }
        if (looking.field_of_view > 0 && viewer.perspective)
            field_radius = viewer.distance * std::tan(looking.field_of_view * M_PI / 360);
        scale_from_drawing = cut || field_radius > 0;
        for (const auto& face : s.faces)
            planes.push_back(plane_of(face));
        k = scale_from_drawing ? 1 / drawing_scale : zwm::scale_factor(bounds).k;
    }

    // The perspective factor of a point: below near_factor it is cut away.
    double factor(const Point& p) const
    {
        return viewer.perspective ? zwm::perspective_factor(viewer, zwm::see(viewer, p).depth) : 1;
    }

    // The drawing's x is the scene's, turned round unless it is projview's.
    double across() const { return looking.mirror ? 1 : -1; }

    std::pair<double, double> drawn_at(const Point& p) const
    {
        const zwm::Flat f = zwm::project_point(viewer, p);
        const double x = zwm::scaled(k, f.x);
        return {looking.mirror ? x : -x, zwm::scaled(k, f.y)};
    }

    V3 eye() const
    {
        return {viewer.centre[0] + viewer.distance * viewer.depth[0],
                viewer.centre[1] + viewer.distance * viewer.depth[1],
                viewer.centre[2] + viewer.distance * viewer.depth[2]};
    }

    bool owns(const std::vector<uint32_t>& face, uint32_t a, uint32_t b) const
    {
        for (size_t i = 0; i < face.size(); ++i) {
            const uint32_t p = face[i], q = face[(i + 1) % face.size()];
            if ((p == a && q == b) || (p == b && q == a))
                return true;
        }
        return false;
    }

    // A face's plane by Newell's rule, its longest side, and whether all
    // its corners lie in the plane.
    struct Plane {
        V3 n;
        double length, extent;
        bool planar;
    };
    std::vector<Plane> planes;

    Plane plane_of(const std::vector<uint32_t>& face) const
    {
        V3 n{0, 0, 0};
        double extent = 0;
        for (size_t i = 0; i < face.size(); ++i) {
            const V3 p = v3(solid.points[face[i]]),
                     q = v3(solid.points[face[(i + 1) % face.size()]]);
            n = {n.x + (p.y - q.y) * (p.z + q.z), n.y + (p.z - q.z) * (p.x + q.x),
                 n.z + (p.x - q.x) * (p.y + q.y)};
            extent = std::max(extent, std::sqrt(dot(p - q, p - q)));
        }
        const V3 p0 = v3(solid.points[face[0]]);
        const double length = std::sqrt(dot(n, n));
        bool planar = face.size() > 3 && length > 0;
        for (uint32_t corner : face)
            planar = planar &&
                     std::fabs(dot(n, v3(solid.points[corner]) - p0)) <= 1e-9 * length * extent;
        return {n, length, extent, planar};
    }

    // Where the line o + t dir meets a face: a planar face as a polygon,
    // any other as a fan (such faces here are convex quads, which
    // solidview splits so too); each meeting with whether it is surely
    // inside the face, or surely outside, beyond a margin.
    struct Meeting {
        double t;
        bool in, out;
    };
    void meetings(size_t f, V3 o, V3 dir, std::vector<Meeting>& found) const
    {
        found.clear();
        const std::vector<uint32_t>& face = solid.faces[f];
        const double margin = 1e-4;
        const auto [n, length, extent, planar] = planes[f];
        const V3 p0 = v3(solid.points[face[0]]);
        if (planar) {
            const double towards = dot(n, dir);
            if (std::fabs(towards) < 1e-12 * length * std::sqrt(dot(dir, dir)))
                return;  // edge on to the line, it meets nothing
            const double t = dot(n, p0 - o) / towards;
            const V3 h = o + t * dir;
            // In the plane seen along the largest part of the normal.
            const int drop = std::fabs(n.z) >= std::fabs(n.x) && std::fabs(n.z) >= std::fabs(n.y)
                                 ? 2
                             : std::fabs(n.y) >= std::fabs(n.x) ? 1
                                                                : 0;
            auto flat = [&](V3 v) {
                return drop == 2   ? std::pair{v.x, v.y}
                       : drop == 1 ? std::pair{v.z, v.x}
                                   : std::pair{v.y, v.z};
            };
            const auto [hx, hy] = flat(h);
            bool in = false;
            double nearest = 1e300;
            for (size_t i = 0; i < face.size(); ++i) {
                const auto [ax, ay] = flat(v3(solid.points[face[i]]));
                const auto [bx, by] = flat(v3(solid.points[face[(i + 1) % face.size()]]));
                if ((ay > hy) != (by > hy) && hx < ax + (hy - ay) / (by - ay) * (bx - ax))
                    in = !in;
                nearest = std::min(nearest, distance_to({ax, ay, bx, by}, hx, hy));
            }
            const bool clear = nearest > margin * extent;
            found.push_back({t, in && clear, !in && clear});
            return;
        }
        for (size_t i = 1; i + 1 < face.size(); ++i) {
            const V3 p1 = v3(solid.points[face[i]]), p2 = v3(solid.points[face[i + 1]]);
            const V3 e1 = p1 - p0, e2 = p2 - p0, h = cross(dir, e2);
            const double det = dot(e1, h);
            if (std::fabs(det) < 1e-12 * std::sqrt(dot(e1, e1) * dot(e2, e2) * dot(dir, dir)))
                continue;  // edge on to the line, it meets nothing
            const V3 s = o - p0, q = cross(s, e1);
            const double u = dot(s, h) / det, v = dot(dir, q) / det, t = dot(e2, q) / det;
            found.push_back({t, u > margin && v > margin && u + v < 1 - margin,
                             u < -margin || v < -margin || u + v > 1 + margin});
        }
    }

    // A ray from o along dir, for t from 0 to far, against one face.
    Seen against(size_t f, V3 o, V3 dir, double far) const
    {
        const double margin = 1e-4;
        std::vector<Meeting> found;
        meetings(f, o, dir, found);
        bool sure = true;
        for (const Meeting& m : found) {
            if (m.in && m.t > margin && m.t < far - margin)
                return Seen::hidden;
            sure = sure && (m.out || m.t < -margin || m.t > far + margin);
        }
        return sure ? Seen::visible : Seen::unsure;
    }

    // Whether face f's plane holds both points, within a billionth of the
    // mesh's size: such a face never hides a line between them.
    bool holds(size_t f, const Point& a, const Point& b) const
    {
        const V3 o = v3(solid.points[solid.faces[f][0]]);
        for (const Point& e : {a, b})
            if (!(std::fabs(dot(planes[f].n, v3(e) - o)) <= 1e-9 * size * planes[f].length))
                return false;
        return true;
    }

    // A ray from the point towards the viewer against every face but those
    // `skip` names.
    template <typename Skip>
    Seen seen(const Point& p, const Skip& skip) const
    {
        const V3 o = v3(p);
        V3 dir{viewer.depth[0], viewer.depth[1], viewer.depth[2]};
        if (viewer.perspective)
            dir = eye() - o;
        // Faces nearer to the eye than the near plane are cut away.
        const double far = viewer.perspective ? 1 - near_factor / factor(p) : 1e300;
        // Outside the field of view nothing is drawn.
        if (field_radius > 0) {
            const double off = off_field(p);
            if (off > 1 + 1e-4)
                return Seen::hidden;
            if (off > 1 - 1e-4)
                return Seen::unsure;
        }
        bool sure = true;
        for (size_t f = 0; f < solid.faces.size(); ++f) {
            if (skip(f))
                continue;
            const Seen s = against(f, o, dir, far);
            if (s == Seen::hidden)
                return s;
            sure = sure && s == Seen::visible;
        }
        return sure ? Seen::visible : Seen::unsure;
    }

    // How far a point lies from the line of sight, in the field of view's
    // radius: beyond 1 it is outside the field, where nothing is drawn,
    // hidden lines neither.
    double off_field(const Point& p) const
    {
        if (!(field_radius > 0))
            return 0;
        const zwm::Flat f = zwm::project_point(viewer, p);
        return std::hypot(f.x, f.y) / field_radius;
    }

    // The same for a point of the edge from a to b: its own faces and
    // those whose plane holds it never hide it.
    Seen seen(const Point& p, uint32_t a, uint32_t b) const
    {
        const Point &pa = solid.points[a], &pb = solid.points[b];
        return seen(p, [&](size_t f) { return owns(solid.faces[f], a, b) || holds(f, pa, pb); });
    }

    // The same for a point of a line on faces f and g, from a to b.
    Seen seen(const Point& p, const OnFaces& l) const
    {
        return seen(p, [&](size_t f) { return f == l.f || f == l.g || holds(f, l.a, l.b); });
    }

    // The face seen at a point of the drawing, and the points of it seen
    // there (more than one where the face is not flat and folds over
    // itself in the view: its triangles never hide each other's lines),
    // the nearest first; false where the checker is unsure (near the sides
    // of a face, or where faces lie at the same depth), and where nothing
    // is seen.
    bool seen_at(double x, double y, size_t& face, std::vector<Point>& at) const
    {
        const V3 right{viewer.horizontal[0], viewer.horizontal[1], 0};
        const V3 up{viewer.vertical[0], viewer.vertical[1], viewer.vertical[2]};
        const V3 towards{viewer.depth[0], viewer.depth[1], viewer.depth[2]};
        const V3 centre{viewer.centre[0], viewer.centre[1], viewer.centre[2]};
        const V3 q = centre + (across() * x / k) * right + (y / k) * up;
        // The ray from the viewer, at t = 0, to the point q; in perspective
        // from the near plane on.
        V3 from = q + (1e3 * size) * towards, dir = q - from;
        double nearest_t = -INFINITY;
        if (viewer.perspective) {
            from = eye();
            dir = q - from;
            nearest_t = near_factor;
        }
        std::vector<std::pair<double, size_t>> hits;  // t and face
        double unsure = INFINITY;
        std::vector<Meeting> found;
        for (size_t f = 0; f < solid.faces.size(); ++f) {
            meetings(f, from, dir, found);
            for (const Meeting& m : found) {
                if (!(m.t > nearest_t))
                    continue;
                if (m.in)
                    hits.push_back({m.t, f});
                else if (!m.out)
                    unsure = std::min(unsure, m.t);
            }
        }
        std::sort(hits.begin(), hits.end());
        if (hits.empty() || unsure < hits[0].first * (1 + 1e-7))
            return false;
        face = hits[0].second;
        at.clear();
        for (const auto& [t, f] : hits) {
            if (f == face)
                at.push_back(point(from + t * dir));
            else if (t < hits[0].first * (1 + 1e-7))
                return false;
        }
        return true;
    }

    // Where a face meets the plane where the linear function given at its
    // corners is 0: a planar face as the polygon it is, where the plane's
    // line enters and leaves it; any other in each triangle of its fan
    // from the first corner (as solidview splits a convex quad). None
    // where it touches the plane at a corner or lies in it, nor along a
    // side of the face.
    std::vector<OnFaces> cuts(size_t f, const std::vector<double>& value) const
    {
        const auto& poly = solid.faces[f];
        const size_t n = poly.size();
        std::vector<OnFaces> found;
        // The crossings of a loop of corners, in order: where each side
        // from a corner below (negative) to one above (not) crosses, and
        // the corner it is at, if any.
        auto ends_of = [&](const std::vector<size_t>& loop, std::vector<V3>& ends,
                           std::vector<size_t>& at_corner) {
            for (size_t i = 0; i < loop.size(); ++i) {
                const size_t p = loop[i], q = loop[(i + 1) % loop.size()];
                if ((value[p] < 0) == (value[q] < 0))
                    continue;
                const double t = value[p] / (value[p] - value[q]);
                ends.push_back(v3(solid.points[poly[p]]) +
                               t * (v3(solid.points[poly[q]]) - v3(solid.points[poly[p]])));
                at_corner.push_back(value[q] == 0 ? q : value[p] == 0 ? p : n);
            }
        };
        auto add = [&](V3 a, V3 b, size_t u, size_t w) {
            const bool side = u < n && w < n && ((u + 1) % n == w || (w + 1) % n == u);
            if (dot(b - a, b - a) > 0 && !side)
                found.push_back({point(a), point(b), f, f});
        };
        if (planes[f].planar) {
            std::vector<size_t> loop(n);
            for (size_t i = 0; i < n; ++i)
                loop[i] = i;
            std::vector<V3> ends;
            std::vector<size_t> at_corner;
            ends_of(loop, ends, at_corner);
            if (ends.size() < 2)
                return found;
            // In order along the line, paired: in, out, in, out.
            std::vector<size_t> order(ends.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            const V3 along = ends[1] - ends[0];
            std::sort(order.begin(), order.end(), [&](size_t i, size_t j) {
                return dot(along, ends[i]) < dot(along, ends[j]);
            });
            for (size_t i = 0; i + 1 < order.size(); i += 2)
                add(ends[order[i]], ends[order[i + 1]], at_corner[order[i]],
                    at_corner[order[i + 1]]);
            return found;
        }
        for (size_t i = 1; i + 1 < n; ++i) {
            std::vector<V3> ends;
            std::vector<size_t> at_corner;
            ends_of({0, i, i + 1}, ends, at_corner);
            if (ends.size() == 2)
                add(ends[0], ends[1], at_corner[0], at_corner[1]);
        }
        return found;
    }

    // The hatching's plane of line j of a family (rising: across (x - y),
    // falling: across (x + y) in the drawing), as a function of a point:
    // positive on one side.
    double hatch_value(const Point& p, bool rising, long j, double spacing) const
    {
        const zwm::Seen s = zwm::see(viewer, p);
        const double f = viewer.perspective ? zwm::perspective_factor(viewer, s.depth) : 1;
        const double half = std::numbers::sqrt2 / 2;
        return half * across() * k * s.x + (rising ? -half : half) * k * s.y -
               static_cast<double>(j) * spacing * f;
    }

    // A face's shade under the light (in the viewer's frame, its x the
    // drawing's), as a row of the hatching (0 to 4), or -1 where it lies
    // too near the shade's bounds to be sure of.
    int hatch_row(size_t f, const Asked& asked) const
    {
        double light[3];
        for (int i = 0; i < 3; ++i)
            light[i] = asked.light[0] * (i < 2 ? across() * viewer.horizontal[i] : 0) +
                       asked.light[1] * viewer.vertical[i] + asked.light[2] * viewer.depth[i];
        const V3 l{light[0], light[1], light[2]}, n = planes[f].n;
        V3 towards{viewer.depth[0], viewer.depth[1], viewer.depth[2]};
        if (viewer.perspective)
            towards = eye() - v3(solid.points[solid.faces[f][0]]);
        const double facing = dot(n, towards) / std::sqrt(dot(n, n) * dot(towards, towards));
        if (std::fabs(facing) < 1e-9)
            return -1;
        const double lit = dot(n, l) / std::sqrt(dot(n, n) * dot(l, l)) * (facing < 0 ? -1 : 1);
        // The bounds between shades lie where the bands are whole, up to
        // the darkest's.
        const double bands = (1 - std::max(0.0, lit)) * (asked.levels + 1);
        if (std::fabs(bands - std::round(bands)) < 1e-9 && std::round(bands) <= asked.levels)
            return -1;
        const int shade = std::min(asked.levels, static_cast<int>(bands));
        return (shade * 4 + asked.levels - 1) / asked.levels;
    }

    // The part of a line in front of the near plane; false where none is.
    bool in_front(Point& a, Point& b) const
    {
        const double fa = factor(a), fb = factor(b);
        if (fa < near_factor && fb < near_factor)
            return false;
        if (fa < near_factor || fb < near_factor) {
            const double t = (fa - near_factor) / (fa - fb);
            (fa < near_factor ? a : b) = point(v3(a) + t * (v3(b) - v3(a)));
        }
        return true;
    }
};

bool hatched(int row, bool rising, long j)
{
    const bool even = j % 2 == 0;
    return rising ? row >= 2 || (row == 1 && even) : row == 4 || (row == 3 && even);
}

// What the checker found of the samples it was sure of, and of the rest.
struct Tally {
    long visible = 0, hidden = 0, unsure = 0, disagreed = 0;

    void count(Seen seen, bool wrong)
    {
        (seen == Seen::visible ? visible : seen == Seen::hidden ? hidden : unsure)++;
        disagreed += wrong;
    }
};

// The tallies of a check: the samples of the edges, of the lines where
// parts pierce each other, of the slices and of the hatching the checker
// found, and of the slice and hatch lines drawn (visible: on a face the
// checker is sure of).
struct Tallies {
    Tally edges, crossings, slices, hatching, drawn;
};

// The drawn lines of a colour that run along the line from (ax, ay) to
// (bx, by), within `near` of it at both ends; `within`: those of them that
// lie within its ends too (a line of another edge may run as near as the
// drawing's digits tell apart, but past the ends of this one).
std::vector<Line2> lines_along(const Drawing& drawing, int colour, double ax, double ay, double bx,
                               double by, bool within, double near)
{
    const double length = std::hypot(bx - ax, by - ay);
    std::vector<Line2> along;
    for (const Line2& l : drawing.lines) {
        if (l.colour != colour)
            continue;
        auto off = [&](double x, double y) {
            return std::fabs((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length;
        };
        auto at = [&](double x, double y) {
            return ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / (length * length);
        };
        if (off(l.x0, l.y0) < near && off(l.x1, l.y1) < near) {
            const double ends = near / length;
            if (!within || (std::min(at(l.x0, l.y0), at(l.x1, l.y1)) > -ends &&
                            std::max(at(l.x0, l.y0), at(l.x1, l.y1)) < 1 + ends))
                along.push_back(l);
        }
    }
    return along;
}

double nearest(const std::vector<Line2>& lines, double x, double y)
{
    double d = 1e300;
    for (const Line2& l : lines)
        d = std::min(d, distance_to(l, x, y));
    return d;
}

// Whether a drawn line passes over the point, within `near` of it and not
// within `near` of its ends: a line that stops where its edge goes behind
// a face ends as far off as the drawing's digits put it, so a hidden
// point next to where it stops is no sign of a hidden part drawn.
bool covered(const std::vector<Line2>& lines, double x, double y, double near)
{
    for (const Line2& l : lines) {
        const double length = std::hypot(l.x1 - l.x0, l.y1 - l.y0);
        const double along = ((x - l.x0) * (l.x1 - l.x0) + (y - l.y0) * (l.y1 - l.y0)) / length;
        if (distance_to(l, x, y) < near && along > near && along < length - near)
            return true;
    }
    return false;
}

// How long the hidden lines of a drawing should be, from the samples of
// the edges and of the lines where parts pierce each other: at least the
// length of the hidden samples, at most that of those and the unsure,
// give or take the length between samples where a line changes between
// hidden and seen. (A hidden line may run behind a visible one in the
// drawing: only the whole length tells whether the visible parts of the
// lines were drawn as hidden too.)
struct HiddenLength {
    double low = 0, high = 0, slack = 0;

    void add(const std::vector<Seen>& seen, double length)
    {
        const double each = length / static_cast<double>(seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            low += seen[i] == Seen::hidden ? each : 0;
            high += seen[i] != Seen::visible ? each : 0;
            slack += i == 0 || seen[i] != seen[i - 1] ? 2 * each : 0;
        }
    }
};

// Whether the drawing may show a line of the same kind at a point of it,
// on the face in front: hatching may be anywhere; a slice where the face
// seen there is cut by a plane of the slices there (seen nearly level, or
// from where the two lie in one plane with the eye, the cut of a face in
// front and that of a face it hides meet in the drawing).
using InFront = std::function<bool(double x, double y)>;

// Holds a line on the surface the checker found to the drawing: where it
// is surely visible it must be drawn in its colour; where surely hidden,
// not (unless `in_front` says the same place of the drawing may show such
// a line on a face in front) and, where asked, in the hidden lines'
// colour.
void check_line(const Checker& checker, const Drawing& drawing, OnFaces l, int colour,
                const InFront& in_front, bool hidden_drawn, int samples, double near, Tally* tally,
                const char* what, HiddenLength* hidden_length = nullptr)
{
    if (!checker.in_front(l.a, l.b))
        return;
    const auto [ax, ay] = checker.drawn_at(l.a);
    const auto [bx, by] = checker.drawn_at(l.b);
    if (std::hypot(bx - ax, by - ay) < 1e-6)
        return;
    const std::vector<Line2> along = lines_along(drawing, colour, ax, ay, bx, by, false, near);
    const std::vector<Line2> hidden =
        lines_along(drawing, hidden_colour, ax, ay, bx, by, false, near);
    std::vector<Seen> seens;
    for (int i = 0; i < samples; ++i) {
        const double s = (i + 0.5) / samples;
        const Point p = point(v3(l.a) + s * (v3(l.b) - v3(l.a)));
        const auto [x, y] = checker.drawn_at(p);
        const Seen seen = checker.seen(p, l);
        seens.push_back(seen);
        const bool drawn = nearest(along, x, y) < near;
        const bool wrong =
            (seen == Seen::visible && !drawn) ||
            (seen == Seen::hidden && covered(along, x, y, near) && !in_front(x, y)) ||
            (seen == Seen::hidden && hidden_drawn && checker.off_field(p) < 1 &&
             nearest(hidden, x, y) >= near);
        if (tally != nullptr)
            tally->count(seen, wrong);
        EXPECT_FALSE(wrong) << what << (seen == Seen::visible ? " visible" : " hidden")
                            << " on faces " << l.f << " and " << l.g << " at " << s
                            << (drawn ? ", drawn" : ", not drawn");
    }
    if (hidden_length != nullptr)
        hidden_length->add(seens, std::hypot(bx - ax, by - ay));
}

// The checker's own lines where triangles of different parts of the mesh
// (faces joined through shared points) cross: the faces are split as
// solidview splits them where that is a fan, and the lines of a face that
// is not are left out.
std::vector<OnFaces> crossings_of(const Checker& checker)
{
    const Solid& solid = checker.solid;
    std::vector<uint32_t> up(solid.points.size());
    for (size_t p = 0; p < up.size(); ++p)
        up[p] = static_cast<uint32_t>(p);
    auto root = [&](uint32_t p) {
        while (up[p] != p)
            p = up[p];
        return p;
    };
    for (const auto& f : solid.faces)
        for (uint32_t c : f)
            up[root(c)] = root(f[0]);
    // A face is a fan where it has three corners or is convex in its plane.
    auto fan = [&](size_t f) {
        const auto& poly = solid.faces[f];
        const V3 n = checker.planes[f].n;
        for (size_t i = 0; i < poly.size(); ++i) {
            const V3 a = v3(solid.points[poly[i]]),
                     b = v3(solid.points[poly[(i + 1) % poly.size()]]),
                     c = v3(solid.points[poly[(i + 2) % poly.size()]]);
            if (dot(cross(b - a, c - b), n) < 0)
                return false;
        }
        return true;
    };
    std::vector<OnFaces> found;
    auto triangle = [&](size_t f, size_t i) {
        const auto& poly = solid.faces[f];
        return std::array<V3, 3>{v3(solid.points[poly[0]]), v3(solid.points[poly[i]]),
                                 v3(solid.points[poly[i + 1]])};
    };
    // Where triangle t meets the plane of u: the ends, or false where it
    // touches it at a corner, or a side lies in it (an edge there is drawn
    // as an edge), or the whole.
    auto meets = [&](const std::array<V3, 3>& t, const std::array<V3, 3>& u, V3 ends[2]) {
        const V3 n = cross(u[1] - u[0], u[2] - u[0]);
        const double most = 1e-9 * checker.size * std::sqrt(dot(n, n));
        double d[3];
        for (size_t i = 0; i < 3; ++i) {
            d[i] = dot(n, t[i] - u[0]);
            if (std::fabs(d[i]) <= most)
                d[i] = 0;
        }
        if ((d[0] == 0) + (d[1] == 0) + (d[2] == 0) >= 2)
            return false;
        size_t m = 0;
        for (size_t i = 0; i < 3 && m < 2; ++i) {
            const size_t j = (i + 1) % 3;
            if (d[i] == 0)
                ends[m++] = t[i];
            else if ((d[i] < 0 && d[j] > 0) || (d[i] > 0 && d[j] < 0))
                ends[m++] = t[i] + (d[i] / (d[i] - d[j])) * (t[j] - t[i]);
        }
        return m == 2;
    };
    for (size_t f = 0; f < solid.faces.size(); ++f)
        for (size_t g = f + 1; g < solid.faces.size(); ++g) {
            if (root(solid.faces[f][0]) == root(solid.faces[g][0]) || !fan(f) || !fan(g))
                continue;
            for (size_t i = 1; i + 1 < solid.faces[f].size(); ++i)
                for (size_t j = 1; j + 1 < solid.faces[g].size(); ++j) {
                    const auto t = triangle(f, i), u = triangle(g, j);
                    V3 a[2], b[2];
                    if (!meets(t, u, a) || !meets(u, t, b))
                        continue;
                    const V3 line =
                        cross(cross(t[1] - t[0], t[2] - t[0]), cross(u[1] - u[0], u[2] - u[0]));
                    double s[4] = {dot(line, a[0]), dot(line, a[1]), dot(line, b[0]),
                                   dot(line, b[1])};
                    if (s[0] > s[1]) {
                        std::swap(s[0], s[1]);
                        std::swap(a[0], a[1]);
                    }
                    if (s[2] > s[3]) {
                        std::swap(s[2], s[3]);
                        std::swap(b[0], b[1]);
                    }
                    if (!(std::max(s[0], s[2]) < std::min(s[1], s[3])))
                        continue;
                    found.push_back({point(s[0] >= s[2] ? a[0] : b[0]),
                                     point(s[1] <= s[3] ? a[1] : b[1]), f, g});
                }
        }
    return found;
}

// The words of a run with the lines asked for, in the checker's colours.
std::vector<std::string> words_of(const zwm::View& view, const Asked& asked,
                                  const Looking& looking = {})
{
    std::vector<std::string> words{"/t" + std::to_string(view.latitude),
                                   "/n" + std::to_string(view.longitude),
                                   "/d" + std::to_string(view.distance),
                                   "--crossing-colour=" + std::to_string(crossing_colour)};
    auto number = [](double v) {
        std::ostringstream text;
        text.precision(17);
        text << v;
        return text.str();
    };
    if (looking.mirror)
        words.push_back("/m");
    if (looking.field_of_view > 0)
        words.push_back("/f" + std::to_string(looking.field_of_view));
    if (asked.hidden)
        words.push_back("/h" + std::to_string(hidden_colour));
    if (asked.slices > 0)
        words.push_back("/s" + number(asked.slices));
    if (asked.hatch > 0) {
        words.push_back("/l" + number(asked.hatch));
        words.push_back("--light=" + number(asked.light[0]) + "," + number(asked.light[1]) + "," +
                        number(asked.light[2]));
        words.push_back("--hatch-levels=" + std::to_string(asked.levels));
    }
    return words;
}

// Runs solidview on the solid and holds it to the checker; returns its
// drawing. The drawing's numbers have six digits, so a line is drawn at a
// point when it passes within 3e-6 of it (1e-5 where the scale comes from
// the drawing's header). Every edge is sampled, and the lines where parts
// pierce each other; with the lines asked for, the hidden parts of the
// edges, and the slices and the hatching both ways: the checker's own are
// sampled, and each drawn line is sampled where the drawing shows a face
// and must lie on a line of that face. (Hatching is checked where the
// drawing's scale is the mesh's: its spacing is in the drawing of the
// whole mesh.) Of a large mesh, `most` edges (and faces, and drawn lines
// on them) spread over all of them are checked; `tallies` count the
// samples.
Drawing check(const Solid& solid, const zwm::View& view, const Asked& asked, int samples = 40,
              size_t most = SIZE_MAX, Tallies* tallies = nullptr, const Looking& looking = {})
{
    Tallies own;
    Tallies& tally = tallies != nullptr ? *tallies : own;
    const std::vector<std::string> words = words_of(view, asked, looking);
    zwm::View exact = view;  // as the program reads the words
    exact.latitude = std::atof(words[0].c_str() + 2);
    exact.longitude = std::atof(words[1].c_str() + 2);
    exact.distance = std::atof(words[2].c_str() + 2);
    const auto ran = run_in_memory(zwm::solidview_main, "solidview", words, off_of(solid));
    EXPECT_EQ(0, ran.status) << ran.messages;
    const Drawing drawing = read_drawing(ran.output);
    Looking exact_looking = looking;
    exact_looking.field_of_view = std::atof(std::to_string(looking.field_of_view).c_str());
    const double scale =
        drawing.header.empty()
            ? 1
            : std::atof(drawing.header[0].c_str() + drawing.header[0].find("scale=") + 6);
    const Checker checker(solid, exact, exact_looking, scale);
    // A scale of six digits puts the checker's points up to 3.3e-6 of
    // their distance from the origin off the drawing's.
    const double near = checker.scale_from_drawing ? 1e-5 : 3e-6;

    std::set<std::pair<uint32_t, uint32_t>> edges;
    for (const auto& f : solid.faces)
        for (size_t i = 0; i < f.size(); ++i)
            edges.insert(std::minmax(f[i], f[(i + 1) % f.size()]));
    // Whether another edge is seen at a point of the drawing: the drawing
    // cannot tell which of two edges that meet there in it a line shows
    // (an edge seen nearly along another from their common end).
    auto other_edge_seen = [&](uint32_t a, uint32_t b, double x, double y) {
        for (const auto& [c, d] : edges) {
            if (c == a && d == b)
                continue;
            Point pc = solid.points[c], pd = solid.points[d];
            if (!checker.in_front(pc, pd))
                continue;
            // (Plain names: a lambda below uses them.)
            double cx, cy, dx, dy;
            std::tie(cx, cy) = checker.drawn_at(pc);
            std::tie(dx, dy) = checker.drawn_at(pd);
            const double length = std::hypot(dx - cx, dy - cy);
            if (!(length > 2 * near) || distance_to({cx, cy, dx, dy}, x, y) >= near)
                continue;
            // The point of the edge drawn nearest to (x, y): the drawing
            // of a line is a line, and the place along it moves one way
            // as the point moves along the edge.
            auto along = [&](double u) {
                const Point q = point(v3(pc) + u * (v3(pd) - v3(pc)));
                const auto [qx, qy] = checker.drawn_at(q);
                return (qx - cx) * (dx - cx) + (qy - cy) * (dy - cy);
            };
            const double target = (x - cx) * (dx - cx) + (y - cy) * (dy - cy);
            double lo = 0, hi = 1;
            for (int i = 0; i < 60; ++i)
                (along((lo + hi) / 2) < target ? lo : hi) = (lo + hi) / 2;
            const Point q = point(v3(pc) + lo * (v3(pd) - v3(pc)));
            if (checker.seen(q, c, d) == Seen::visible)
                return true;
        }
        return false;
    };
    const size_t stride = edges.size() > most ? edges.size() / most : 1;
    size_t nth = 0;
    HiddenLength hidden_length;
    for (const auto& [a, b] : edges) {
        if (nth++ % stride != 0)
            continue;
        // The part of the edge in front of the near plane.
        Point pa = solid.points[a], pb = solid.points[b];
        if (!checker.in_front(pa, pb))
            continue;
        const auto [ax, ay] = checker.drawn_at(pa);
        const auto [bx, by] = checker.drawn_at(pb);
        if (std::hypot(bx - ax, by - ay) < 1e-6)
            continue;
        const std::vector<Line2> along =
            lines_along(drawing, edge_colour, ax, ay, bx, by, false, near);
        const std::vector<Line2> within =
            lines_along(drawing, edge_colour, ax, ay, bx, by, true, near);
        const std::vector<Line2> hidden_along =
            lines_along(drawing, hidden_colour, ax, ay, bx, by, false, near);
        std::vector<Seen> seens;
        for (int i = 0; i < samples; ++i) {
            const double s = (i + 0.5) / samples;
            const Point p{pa.x + s * (pb.x - pa.x), pa.y + s * (pb.y - pa.y),
                          pa.z + s * (pb.z - pa.z)};
            const auto [x, y] = checker.drawn_at(p);
            const Seen seen = checker.seen(p, a, b);
            seens.push_back(seen);
            const bool visible_wrong = seen == Seen::visible && nearest(along, x, y) >= near;
            const bool hidden_wrong =
                seen == Seen::hidden &&
                ((covered(within, x, y, near) && !other_edge_seen(a, b, x, y)) ||
                 (asked.hidden && checker.off_field(p) < 1 && nearest(hidden_along, x, y) >= near));
            tally.edges.count(seen, visible_wrong || hidden_wrong);
            EXPECT_FALSE(visible_wrong)
                << "visible but not drawn: edge " << a << "-" << b << " at " << s;
            EXPECT_FALSE(hidden_wrong) << "hidden but drawn: edge " << a << "-" << b << " at " << s;
        }
        hidden_length.add(seens, std::hypot(bx - ax, by - ay));
    }

    // Where parts pierce each other (every pair of faces: small meshes).
    if (most == SIZE_MAX)
        for (const OnFaces& l : crossings_of(checker))
            check_line(
                checker, drawing, l, crossing_colour, [](double, double) { return false; },
                asked.hidden, samples, near, &tally.crossings, "crossing", &hidden_length);
    if (asked.hidden && most == SIZE_MAX && checker.field_radius == 0) {
        double drawn = 0;
        for (const Line2& l : drawing.lines)
            drawn += l.colour == hidden_colour ? std::hypot(l.x1 - l.x0, l.y1 - l.y0) : 0;
        EXPECT_LE(hidden_length.low - hidden_length.slack, drawn);
        EXPECT_GE(hidden_length.high + hidden_length.slack, drawn);
    }

    // The faces for the lines on them, spread over all of them.
    const size_t face_stride = solid.faces.size() > most ? solid.faces.size() / most : 1;
    const bool hatching = asked.hatch > 0 && !checker.scale_from_drawing;
    if (asked.slices > 0) {
        const double step = asked.slices;
        // The cuts of face f by the planes of the slices.
        auto slice_cuts = [&](size_t f) {
            double low = INFINITY, high = -INFINITY;
            for (uint32_t c : solid.faces[f]) {
                low = std::min(low, solid.points[c].z);
                high = std::max(high, solid.points[c].z);
            }
            std::vector<OnFaces> cuts;
            for (double j = std::ceil(low / step); j * step <= high; ++j) {
                std::vector<double> value;
                for (uint32_t c : solid.faces[f])
                    value.push_back(solid.points[c].z - j * step);
                for (const OnFaces& l : checker.cuts(f, value))
                    cuts.push_back(l);
            }
            return cuts;
        };
        // Every plane that cuts the face in front: from some views the cut
        // of one plane on a face in front meets in the drawing the cut of
        // another on the face it hides.
        const InFront cut_in_front = [&](double x, double y) {
            size_t front = 0;
            std::vector<Point> at;
            if (!checker.seen_at(x, y, front, at))
                return false;
            for (OnFaces cut : slice_cuts(front))
                if (checker.in_front(cut.a, cut.b)) {
                    const auto [ax, ay] = checker.drawn_at(cut.a);
                    const auto [bx, by] = checker.drawn_at(cut.b);
                    if (distance_to({ax, ay, bx, by}, x, y) < near)
                        return true;
                }
            return false;
        };
        for (size_t f = 0; f < solid.faces.size(); f += face_stride)
            for (const OnFaces& l : slice_cuts(f))
                check_line(checker, drawing, l, slice_colour, cut_in_front, false, samples / 4 + 1,
                           near, &tally.slices, "slice");
    }
    if (hatching) {
        for (size_t f = 0; f < solid.faces.size(); f += face_stride) {
            const int row = checker.hatch_row(f, asked);
            if (row <= 0)
                continue;
            for (const bool rising : {true, false}) {
                double low = INFINITY, high = -INFINITY;
                for (uint32_t c : solid.faces[f]) {
                    const auto [x, y] = checker.drawn_at(solid.points[c]);
                    const double u = (rising ? x - y : x + y) * std::numbers::sqrt2 / 2;
                    low = std::min(low, u);
                    high = std::max(high, u);
                }
                for (long j = static_cast<long>(std::ceil(low / asked.hatch));
                     static_cast<double>(j) * asked.hatch <= high; ++j) {
                    if (!hatched(row, rising, j))
                        continue;
                    std::vector<double> value;
                    for (uint32_t c : solid.faces[f])
                        value.push_back(
                            checker.hatch_value(solid.points[c], rising, j, asked.hatch));
                    for (const OnFaces& l : checker.cuts(f, value))
                        check_line(
                            checker, drawing, l, hatch_colour, [](double, double) { return true; },
                            false, samples / 4 + 1, near, &tally.hatching, "hatch line");
                }
            }
        }
    }

    // Every drawn slice and hatch line lies on a line of the face the
    // drawing shows there.
    // (A line shorter than a few of the drawing's last digits places no
    // point of it.)
    std::vector<Line2> on_faces;
    for (const Line2& l : drawing.lines)
        if ((l.colour == slice_colour || (hatching && l.colour == hatch_colour)) &&
            std::hypot(l.x1 - l.x0, l.y1 - l.y0) > 4 * near)
            on_faces.push_back(l);
    const size_t line_stride = on_faces.size() > most ? on_faces.size() / most : 1;
    for (size_t n = 0; n < on_faces.size(); n += line_stride) {
        const Line2& l = on_faces[n];
        for (const double s : {0.25, 0.5, 0.75}) {
            const double x = l.x0 + s * (l.x1 - l.x0), y = l.y0 + s * (l.y1 - l.y0);
            size_t f = 0;
            std::vector<Point> at;
            // Sure where the points round it, as far off as the drawing's
            // digits may put it, show the same face.
            bool on = true, sure = checker.seen_at(x, y, f, at);
            for (const auto& [dx, dy] :
                 {std::pair{near, 0.0}, {-near, 0.0}, {0.0, near}, {0.0, -near}}) {
                size_t g = 0;
                std::vector<Point> around;
                sure = sure && checker.seen_at(x + dx, y + dy, g, around) && g == f;
            }
            if (sure && l.colour == slice_colour) {
                // On the face's cut at the nearest plane where it is seen,
                // as the drawing has it.
                on = false;
                for (const Point& p : at) {
                    const double j = std::round(p.z / asked.slices);
                    std::vector<double> value;
                    for (uint32_t c : solid.faces[f])
                        value.push_back(solid.points[c].z - j * asked.slices);
                    for (OnFaces c : checker.cuts(f, value)) {
                        if (!checker.in_front(c.a, c.b))
                            continue;
                        const auto [ax, ay] = checker.drawn_at(c.a);
                        const auto [bx, by] = checker.drawn_at(c.b);
                        on = on || distance_to({ax, ay, bx, by}, x, y) < 2e-5;
                    }
                }
            } else if (sure) {
                const bool rising = (l.x1 - l.x0) * (l.y1 - l.y0) > 0;
                const double u = (rising ? x - y : x + y) * std::numbers::sqrt2 / 2;
                const auto j = static_cast<long>(std::round(u / asked.hatch));
                const int row = checker.hatch_row(f, asked);
                sure = row >= 0;
                on = std::fabs(u - static_cast<double>(j) * asked.hatch) < 2e-5 &&
                     hatched(row, rising, j);
            }
            tally.drawn.count(sure ? Seen::visible : Seen::unsure, sure && !on);
            EXPECT_TRUE(!sure || on)
                << (l.colour == slice_colour ? "slice" : "hatch line") << " drawn at " << x << " "
                << y << " where face " << f << " shows none";
        }
    }
    return drawing;
}

// The edges alone, in the checker's colours.
Drawing check(const Solid& solid, const zwm::View& view, int samples = 40,
              size_t edges_most = SIZE_MAX, Tally* tally = nullptr, const Looking& looking = {})
{
    Tallies tallies;
    const Drawing d = check(solid, view, Asked{}, samples, edges_most, &tallies, looking);
    if (tally != nullptr) {
        tally->visible += tallies.edges.visible;
        tally->hidden += tallies.edges.hidden;
        tally->unsure += tallies.edges.unsure;
        tally->disagreed += tallies.edges.disagreed;
    }
    return d;
}

Solid random_triangles(std::mt19937& random, int count)
{
    std::uniform_real_distribution<double> coordinate(-1, 1);
    Solid s;
    for (int t = 0; t < count; ++t) {
        std::vector<uint32_t> face;
        for (int k = 0; k < 3; ++k) {
            face.push_back(static_cast<uint32_t>(s.points.size()));
            s.points.push_back({coordinate(random), coordinate(random), coordinate(random)});
        }
        s.faces.push_back(face);
    }
    return s;
}

TEST(Solidview, AgreesWithTheCheckerOnRandomScenes)
{
    std::mt19937 random(1507);
    std::uniform_real_distribution<double> angle(-180, 180);
    const double distances[] = {0, -3, -1.2, -0.8};
    for (int i = 0; i < 120; ++i) {
        const Solid solid = random_triangles(random, 3 + i % 10);
        const zwm::View view{angle(random) / 2, angle(random), distances[i % 4]};
        SCOPED_TRACE(off_of(solid) + "view " + std::to_string(view.latitude) + " " +
                     std::to_string(view.longitude) + " " + std::to_string(view.distance));
        check(solid, view);
        if (testing::Test::HasFailure())
            return;
    }
}

Solid box_solid(double x0, double y0, double z0, double x1, double y1, double z1)
{
    Solid s;
    for (int k = 0; k < 8; ++k)
        s.points.push_back({k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0});
    s.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return s;
}

// A grid of n by n squares on z = f(x, y), its faces quads.
Solid terrain(int n, double (*f)(double, double))
{
    Solid s;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double x = 2.0 * i / n - 1, y = 2.0 * j / n - 1;
            s.points.push_back({x, y, f(x, y)});
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const auto at = [&](int a, int b) { return static_cast<uint32_t>(a * (n + 1) + b); };
            s.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return s;
}

Solid joined(Solid a, const Solid& b)
{
    const auto base = static_cast<uint32_t>(a.points.size());
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (auto f : b.faces) {
        for (uint32_t& k : f)
            k += base;
        a.faces.push_back(f);
    }
    return a;
}

TEST(Solidview, AgreesWithTheCheckerOnSolidsAndSurfaces)
{
    const Solid cube = box_solid(0, 0, 0, 2, 2, 2);
    const Solid hills =
        terrain(8, [](double x, double y) { return 0.4 * std::sin(3 * x) * std::cos(2 * y); });
    const Solid towers = joined(box_solid(0, 0, 0, 1, 1, 3), box_solid(0.5, 1.5, 0, 2, 2.5, 1.5));
    for (const Solid* solid : {&cube, &hills, &towers})
        for (const zwm::View view : {zwm::View{30, 45, -3}, zwm::View{20, -60, 0},
                                     zwm::View{-35, 150, -1.5}, zwm::View{60, 10, -3}}) {
            SCOPED_TRACE(std::to_string(view.latitude) + " " + std::to_string(view.longitude));
            check(*solid, view, 60);
        }
}

// Where z = 0 lands in the drawing of a solid seen from the front.
double checker_height(const Solid& solid)
{
    const Checker c(solid, {0, 0, 0}, {}, 1);
    return c.drawn_at({0, 0, 0}).second;
}

// Draw records of a drawing.
size_t draws(const Drawing& d) { return d.lines.size(); }

TEST(Solidview, KnownAnswers)
{
    const Solid cube = box_solid(0, 0, 0, 2, 2, 2);
    // From a corner: three faces, nine edges; from the front: four.
    EXPECT_EQ(9u, draws(check(cube, {30, 45, -3})));
    EXPECT_EQ(4u, draws(check(cube, {0, 0, 0})));
    EXPECT_EQ(4u, draws(check(cube, {0, 0, -3})));

    // Two squares facing the viewer (from +y), the nearer hiding a corner
    // of the one behind: 8 + 6 of the 16 units of their outlines are seen.
    Solid squares;
    squares.points = {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1},
                      {0, 0, 0},   {2, 0, 0},  {2, 0, 2}, {0, 0, 2}};
    squares.faces = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    Drawing d = check(squares, {0, 0, 0});
    EXPECT_EQ(8u, draws(d));
    EXPECT_NEAR(14.0 * 2 / 3, d.length, 1e-5);  // 3 units wide drawn 2 wide

    // An edge behind a triangle's corner, through its inside: two pieces;
    // an edge that only touches the corner: one piece, whole.
    Solid corner;
    corner.points = {{0, 1, 0}, {1, 1, 1}, {1, 1, -1}, {-1, 0, 0}, {2, 0, 0}, {0.5, 0, -2}};
    corner.faces = {{0, 1, 2}, {3, 4, 5}};
    d = check(corner, {0, 0, 0});
    size_t level = 0;  // lines at the height of the corner
    for (const Line2& l : d.lines)
        level += l.y0 == l.y1 && std::fabs(l.y0 - checker_height(corner)) < 1e-6;
    EXPECT_EQ(2u, level);
    Solid touching;
    touching.points = {{0, 1, 0}, {1, 1, 1}, {1, 1, -1}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0.5}};
    touching.faces = {{0, 1, 2}, {3, 4, 5}};
    d = check(touching, {0, 0, 0});
    size_t upright = 0;
    for (const Line2& l : d.lines)
        upright += l.x0 == 0 && l.x1 == 0 && std::fabs(std::fabs(l.y1 - l.y0) - 2) < 1e-6;
    EXPECT_EQ(1u, upright);  // the edge from z = -1 to 1, whole

    // Faces that pierce each other.
    Solid cross;
    cross.points = {{-1, 0, -1},   {1, 0, -1},   {1, 0, 1},   {-1, 0, 1},
                    {0, -1, -0.5}, {0, 1, -0.5}, {0, 1, 0.5}, {0, -1, 0.5}};
    cross.faces = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    for (const zwm::View view : {zwm::View{20, 30, 0}, zwm::View{10, -50, -3}})
        check(cross, view, 200);

    // A flat grid seen edge on hides nothing: the square behind it is whole.
    const Solid plate = terrain(3, [](double, double) { return 0.0; });
    Solid behind;
    behind.points = {{-0.5, -2, -0.5}, {0.5, -2, -0.5}, {0.5, -2, 0.5}, {-0.5, -2, 0.5}};
    behind.faces = {{0, 1, 2, 3}};
    d = check(joined(plate, behind), {0, 0, 0});
    size_t square_sides = 0, on_plate = 0;
    for (const Line2& l : d.lines)
        (l.y0 != 0 || l.y1 != 0 ? square_sides : on_plate) += 1;
    EXPECT_EQ(4u, square_sides);
    EXPECT_LT(0u, on_plate);
}

// Polygons in the plane z = 0, corners in order, for the faces' split.
std::vector<Point> star_polygon(int points, double inner, double outer)
{
    std::vector<Point> p;
    for (int k = 0; k < 2 * points; ++k) {
        const double a = M_PI * k / points, r = k % 2 == 0 ? outer : inner;
        p.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    return p;
}

std::vector<Point> comb_polygon(int teeth)
{
    std::vector<Point> p{{0, 0, 0}, {static_cast<double>(teeth), 0, 0}};
    for (int k = teeth; k > 0; --k)
        for (double x : {0.0, -0.5})
            for (double y : {x == 0 ? 1.0 : 10.0, x == 0 ? 10.0 : 1.0})
                p.push_back({k - 0.25 + x, y, 0});
    return p;
}

// A band that winds round `turns` times, out along its outer side and back
// along its inner one.
std::vector<Point> spiral_polygon(int turns, int corners)
{
    std::vector<Point> outer, inner;
    const int steps = corners / 2;
    for (int k = 0; k < steps; ++k) {
        const double a = 2 * M_PI * turns * k / steps, r = 1 + a / (2 * M_PI);
        outer.push_back({r * std::cos(a), r * std::sin(a), 0});
        inner.push_back({(r - 0.5) * std::cos(a), (r - 0.5) * std::sin(a), 0});
    }
    outer.insert(outer.end(), inner.rbegin(), inner.rend());
    return outer;
}

double signed_area(const Point& a, const Point& b, const Point& c)
{
    return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

bool inside_polygon(const std::vector<Point>& points, const std::vector<uint32_t>& corners,
                    double x, double y)
{
    bool in = false;
    for (size_t k = 0; k < corners.size(); ++k) {
        const Point &a = points[corners[k]], &b = points[corners[(k + 1) % corners.size()]];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x))
            in = !in;
    }
    return in;
}

// The face split into corners - 2 triangles, all turning the face's way,
// that cover it once: every point of a sample inside it lies in exactly one
// triangle, every point outside in none.
void expect_split(const std::vector<Point>& points, const std::vector<uint32_t>& corners,
                  int samples = 400)
{
    zwm::solidview::Mesh mesh;
    mesh.points.assign(points.begin(), points.end());
    mesh.corners.assign(corners.begin(), corners.end());
    mesh.face_start.push_back(static_cast<uint32_t>(corners.size()));
    const auto triangles = zwm::solidview::triangulate(mesh);
    ASSERT_EQ(corners.size() - 2, triangles.size());
    double area = 0, sum = 0, x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (size_t k = 0; k < corners.size(); ++k) {
        area +=
            signed_area({0, 0, 0}, points[corners[k]], points[corners[(k + 1) % corners.size()]]);
        x0 = std::min(x0, points[corners[k]].x);
        x1 = std::max(x1, points[corners[k]].x);
        y0 = std::min(y0, points[corners[k]].y);
        y1 = std::max(y1, points[corners[k]].y);
    }
    for (const auto& t : triangles) {
        const double a = signed_area(points[t.corner[0]], points[t.corner[1]], points[t.corner[2]]);
        EXPECT_GE(a * (area > 0 ? 1 : -1), -1e-12 * std::fabs(area))
            << t.corner[0] << " " << t.corner[1] << " " << t.corner[2];
        sum += std::fabs(a);
    }
    EXPECT_NEAR(std::fabs(area), sum, 1e-9 * std::fabs(area));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(x0, x1), up(y0, y1);
    for (int i = 0; i < samples; ++i) {
        const double x = across(random), y = up(random);
        int covering = 0;
        for (const auto& t : triangles) {
            const Point &a = points[t.corner[0]], &b = points[t.corner[1]],
                        &c = points[t.corner[2]];
            const Point p{x, y, 0};
            const double u = signed_area(a, b, p), v = signed_area(b, c, p),
                         w = signed_area(c, a, p);
            covering += (u > 0 && v > 0 && w > 0) || (u < 0 && v < 0 && w < 0);
        }
        EXPECT_EQ(inside_polygon(points, corners, x, y) ? 1 : 0, covering) << x << " " << y;
    }
}

void expect_split(const std::vector<Point>& polygon, int samples = 400)
{
    std::vector<uint32_t> corners(polygon.size());
    for (size_t k = 0; k < corners.size(); ++k)
        corners[k] = static_cast<uint32_t>(k);
    expect_split(polygon, corners, samples);
    std::reverse(corners.begin(), corners.end());
    expect_split(polygon, corners, samples);
}

TEST(Solidview, FacesOfAnySizeSplitIntoTrianglesThatCoverThem)
{
    expect_split(star_polygon(5, 0.4, 1));
    expect_split(star_polygon(100, 0.8, 1));
    expect_split(comb_polygon(40));
    expect_split(spiral_polygon(3, 300));
    // Random polygons, star-shaped round the origin.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> radius(0.05, 1);
    for (int n : {4, 5, 7, 12, 30, 65, 200}) {
        std::vector<Point> p;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n, r = radius(random);
            p.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
        expect_split(p);
    }
    // A square with a square hole, joined to it by a bridge there and back.
    const std::vector<Point> holed{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                   {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
    expect_split(holed, {0, 1, 2, 3, 0, 4, 5, 6, 7, 4});
    // Collinear corners, and a corner on a side of another's triangle.
    expect_split({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1.5, 0.2, 0}, {0, 1, 0}});
    // Polygons that cross themselves still give a triangle a corner but
    // two, however many corners.
    for (int n : {4, 6, 1000, 100000}) {
        zwm::solidview::Mesh mesh;
        for (int k = 0; k < n; ++k) {
            mesh.points.push_back({radius(random), radius(random), 0});
            mesh.corners.push_back(static_cast<uint32_t>(k));
        }
        mesh.face_start.push_back(static_cast<uint32_t>(n));
        EXPECT_EQ(static_cast<size_t>(n - 2), zwm::solidview::triangulate(mesh).size());
    }
    // Huge faces, in about linear time (none of them is a fan).
    expect_split(star_polygon(50000, 0.9, 1), 40);
    expect_split(comb_polygon(25000), 40);
    expect_split(spiral_polygon(50, 100000), 40);
}

// A plate whose top and bottom are the polygon, turned up to stand in the
// plane y = 0 (the default view's), `thick` deep.
Solid plate_of(const std::vector<Point>& polygon, double thick)
{
    Solid s;
    const auto n = static_cast<uint32_t>(polygon.size());
    for (double y : {0.0, -thick})
        for (const Point& p : polygon)
            s.points.push_back({p.x, y, p.y});
    std::vector<uint32_t> front, back;
    for (uint32_t k = 0; k < n; ++k) {
        front.push_back(k);
        back.push_back(2 * n - 1 - k);
        s.faces.push_back({k, (k + 1) % n, n + (k + 1) % n, n + k});
    }
    s.faces.push_back(front);
    s.faces.push_back(back);
    return s;
}

TEST(Solidview, FacesThatAreNotConvexHideWhatTheyCoverAndNoMore)
{
    // A star plate of 100 points in front of a square: the square shows
    // between the points, and the plate's far side nowhere.
    Solid scene = plate_of(star_polygon(100, 0.7, 1), 0.1);
    scene = joined(scene, box_solid(-0.9, -0.6, -0.9, 0.9, -0.5, 0.9));
    Tally tally;
    for (const zwm::View view : {zwm::View{0, 0, 0}, zwm::View{10, 15, -3}, zwm::View{-20, 160, 0},
                                 zwm::View{35, -40, -1.5}})
        check(scene, view, 12, SIZE_MAX, &tally);
    EXPECT_EQ(0, tally.disagreed);
    EXPECT_LT(1000, tally.visible);
    // A comb and a spiral band, each a plate.
    for (const Solid& s : {plate_of(comb_polygon(30), 1), plate_of(spiral_polygon(3, 200), 0.3)})
        for (const zwm::View view : {zwm::View{0, 0, 0}, zwm::View{25, 20, -3}})
            check(s, view, 10);
}

// Long thin triangles as CAD programs and hand-made scenes have them: a
// cylinder whose caps are fans from one point of the rim, a cone of long
// wedges, a stack of slivers, slivers crossing in one plane.
Solid cylinder(int n)
{
    Solid s;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            s.points.push_back({std::cos(a), std::sin(a), 10.0 * k});
        }
    const auto at = [&](int k, int i) { return static_cast<uint32_t>(k * n + (i % n)); };
    for (int i = 0; i < n; ++i) {
        s.faces.push_back({at(0, i), at(0, i + 1), at(1, i + 1)});
        s.faces.push_back({at(0, i), at(1, i + 1), at(1, i)});
    }
    for (int i = 1; i + 1 < n; ++i) {
        s.faces.push_back({at(0, 0), at(0, i + 1), at(0, i)});
        s.faces.push_back({at(1, 0), at(1, i), at(1, i + 1)});
    }
    return s;
}

Solid cone(int n)
{
    Solid s;
    s.points.push_back({0, 0, 1});
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        s.points.push_back({std::cos(a), std::sin(a), 0});
        s.faces.push_back(
            {0, static_cast<uint32_t>(1 + i), static_cast<uint32_t>(1 + (i + 1) % n)});
    }
    return s;
}

Solid stack(int n)
{
    Solid s;
    for (int i = 0; i < n; ++i) {
        const double z = 0.01 * i, turn = 0.002 * i;
        const auto k = static_cast<uint32_t>(s.points.size());
        s.points.insert(s.points.end(), {{-1, turn, z}, {1, -turn, z}, {0.2, 0.05, z}});
        s.faces.push_back({k, k + 1, k + 2});
    }
    return s;
}

// Slivers alike, each the last moved up by `step`: seen from above at a
// slant, each hides the middle of the one below and none of its other
// sides.
Solid alike_stack(int n, double step)
{
    Solid s;
    for (int i = 0; i < n; ++i) {
        const double z = step * i;
        const auto k = static_cast<uint32_t>(s.points.size());
        s.points.insert(s.points.end(), {{-1, 0, z}, {1, 0, z}, {0.2, 0.01, z}});
        s.faces.push_back({k, k + 1, k + 2});
    }
    return s;
}

Solid crossing(int n)
{
    Solid s;
    for (int i = 0; i < n; ++i) {
        const double a = std::numbers::pi * i / n, c = std::cos(a), d = std::sin(a);
        const auto k = static_cast<uint32_t>(s.points.size());
        s.points.insert(
            s.points.end(),
            {{-c - 0.01 * d, -d + 0.01 * c, 0}, {c, d, 0}, {-c + 0.01 * d, -d - 0.01 * c, 0}});
        s.faces.push_back({k, k + 1, k + 2});
    }
    return s;
}

TEST(Solidview, AgreesWithTheCheckerOnLongThinTriangles)
{
    std::mt19937 random(25);
    std::uniform_real_distribution<double> latitude(-80, 80), longitude(-180, 180);
    const double distances[] = {-3, 0, -1.2};
    const Solid solids[] = {cylinder(40),
                            cone(60),
                            stack(30),
                            crossing(20),
                            joined(stack(20), crossing(15)),
                            cylinder(96),
                            alike_stack(64, 1e-4)};
    for (const Solid& solid : solids)
        for (int v = 0; v < 6; ++v) {
            const zwm::View view{latitude(random), longitude(random), distances[v % 3]};
            SCOPED_TRACE(std::to_string(view.latitude) + " " + std::to_string(view.longitude) +
                         " " + std::to_string(view.distance));
            check(solid, view, 30);
            if (testing::Test::HasFailure())
                return;
        }
}

// A box standing on a table, its bottom in the table's plane, and one
// leaning on a wall: seen from just below the table's plane, or just
// beside the wall's, the edges that lie in the table or the wall are
// drawn wherever it is seen, whole, from every view alike.
TEST(Solidview, AnEdgeInAnotherFaceIsDrawnWhereTheFaceIsSeen)
{
    Solid table;
    table.points = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    table.faces = {{0, 1, 2, 3}};
    Solid wall;
    wall.points = {{-3, 2.5, -1}, {3, 2.5, -1}, {3, 2.5, 2}, {-3, 2.5, 2}};
    wall.faces = {{0, 1, 2, 3}};
    const Solid scene = joined(joined(table, box_solid(-0.5, -0.5, 0, 0.5, 0.5, 1)),
                               joined(wall, box_solid(-1.5, 1.8, 0.2, -0.9, 2.5, 0.9)));
    for (const double latitude : {-0.01, -1.0, -1.7, -2.0, -7.0, 0.05, 3.0})
        for (const double longitude : {10.0, 33.0, 170.0, -60.0})
            for (const double distance : {-3.0, 0.0}) {
                SCOPED_TRACE(std::to_string(latitude) + " " + std::to_string(longitude) + " " +
                             std::to_string(distance));
                Tally tally;
                check(scene, {latitude, longitude, distance}, 40, SIZE_MAX, &tally);
                EXPECT_EQ(0, tally.disagreed);
                // The checker is unsure only where an edge meets another's
                // outline, or the table is seen at a graze.
                EXPECT_LT(tally.unsure * 4, tally.visible + tally.hidden);
            }
}

// The lines on the surface against the checker: the hidden parts of the
// edges, slices and hatching in every shade, on solids, a surface, parts
// that pierce each other and random scenes, from views in perspective,
// near and far, and orthographic.
TEST(Solidview, LinesOnTheSurfaceAgreeWithTheChecker)
{
    std::mt19937 random(28);
    const Solid cube = box_solid(0, 0, 0, 2, 2, 2);
    const Solid hills =
        terrain(8, [](double x, double y) { return 0.4 * std::sin(3 * x) * std::cos(2 * y); });
    const Solid towers = joined(box_solid(0, 0, 0, 1, 1, 3), box_solid(0.5, 1.5, 0, 2, 2.5, 1.5));
    const Solid pierced = joined(box_solid(0, 0, 0, 2, 2, 2), box_solid(1, 1, 1, 3, 3, 3));
    const Solid scattered = random_triangles(random, 10);
    const std::pair<const Solid*, double> solids[] = {
        {&cube, 0.3}, {&hills, 0.1}, {&towers, 0.4}, {&pierced, 0.35}, {&scattered, 0.2}};
    std::uniform_real_distribution<double> light(-1, 1);
    int n = 0;
    for (const auto& [solid, slices] : solids)
        for (const zwm::View view : {zwm::View{30, 45, -3}, zwm::View{20, -60, 0},
                                     zwm::View{-35, 150, -1.5}, zwm::View{60, 10, -3}}) {
            Asked asked;
            asked.hidden = true;
            asked.slices = slices;
            asked.hatch = 0.03;
            asked.levels = 1 + n++ % 4;
            for (double& l : asked.light)
                l = light(random);
            SCOPED_TRACE(off_of(*solid) + "view " + std::to_string(view.latitude) + " " +
                         std::to_string(view.longitude) + " " + std::to_string(view.distance) +
                         " " + words_of(view, asked).back());
            Looking looking;
            looking.mirror = n % 3 == 0;
            check(*solid, view, asked, 40, SIZE_MAX, nullptr, looking);
            if (testing::Test::HasFailure())
                return;
        }
    // From inside a room, through a field of view.
    const Solid room =
        joined(joined(box_solid(-2, -2, -1, 2, 2, 1.5), box_solid(-0.6, -1.4, -1, -0.2, -1, 1.5)),
               box_solid(0.3, -1.2, -1, 1.2, 0.2, -0.4));
    for (const zwm::View view : {zwm::View{15, 20, 1.2}, zwm::View{-10, 200, 0.8}}) {
        Asked asked;
        asked.hidden = true;
        asked.slices = 0.3;
        Looking looking;
        looking.field_of_view = 90;
        check(room, view, asked, 40, SIZE_MAX, nullptr, looking);
    }
}

// The drawn lines of a colour, and the heights of the faces the drawing
// shows at their middles.
std::vector<Line2> lines_of(const Drawing& d, int colour)
{
    std::vector<Line2> lines;
    for (const Line2& l : d.lines)
        if (l.colour == colour)
            lines.push_back(l);
    return lines;
}

TEST(Solidview, LinesOnTheSurfaceKnownAnswers)
{
    // A cube from a corner: all 12 edges, the 3 hidden ones in their own
    // colour.
    const Solid cube = box_solid(0, 0, 0, 100, 100, 100);
    Asked hidden;
    hidden.hidden = true;
    Drawing d = check(cube, {25, 35, -3}, hidden);
    EXPECT_EQ(9u, lines_of(d, edge_colour).size());
    EXPECT_EQ(3u, lines_of(d, hidden_colour).size());

    // Slices 25 apart: the cuts at 25, 50 and 75 across the two sides
    // seen, each a straight line across a side, and none at 0 or 100,
    // where the cube's edges are.
    Asked sliced;
    sliced.slices = 25;
    const zwm::View corner{25, 35, -3};
    d = check(cube, corner, sliced);
    const Checker checker(cube, corner, {}, 1);
    std::set<long> heights;
    for (const Line2& l : lines_of(d, slice_colour)) {
        size_t face = 0;
        std::vector<Point> at;
        ASSERT_TRUE(checker.seen_at((l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2, face, at));
        heights.insert(std::lround(at[0].z));
    }
    EXPECT_EQ((std::set<long>{25, 50, 75}), heights);
    EXPECT_EQ(6u, lines_of(d, slice_colour).size());

    // Two cubes that pierce each other: where the one's top meets the
    // other's sides, two lines meeting at a corner, seen from above that
    // side.
    const Solid pierced = joined(cube, box_solid(50, 50, 50, 150, 150, 150));
    d = check(pierced, {25, 215, -3}, Asked{}, 40);
    const std::vector<Line2> crossing = lines_of(d, crossing_colour);
    ASSERT_EQ(2u, crossing.size());
    EXPECT_EQ(crossing[0].x1, crossing[1].x0);  // one polyline
    EXPECT_EQ(crossing[0].y1, crossing[1].y0);
    // The same beside a stack of 5000 slivers far off, each a part of its
    // own that meets no other: more parts than are compared pair by pair,
    // and the lines are the cubes' two, found as among two parts.
    Solid stacked = pierced;
    for (uint32_t k = 0; k < 5000; ++k) {
        const auto at = static_cast<uint32_t>(stacked.points.size());
        const double z = 1e-4 * k;
        stacked.points.insert(stacked.points.end(),
                              {{1000, 1000, z}, {1000.1, 1000, z}, {1000.02, 1000.01, z}});
        stacked.faces.push_back({at, at + 1, at + 2});
    }
    d = check(stacked, {25, 215, -3}, Asked{}, 40, 400);
    const std::vector<Line2> among_many = lines_of(d, crossing_colour);
    ASSERT_EQ(2u, among_many.size());
    EXPECT_EQ(among_many[0].x1, among_many[1].x0);

    // A flat square of 20 by 20 squares seen from above, all in one shade:
    // each hatch line one stroke across it.
    const Solid flat = terrain(20, [](double, double) { return 0.0; });
    Asked hatched;
    hatched.hatch = 0.05;
    hatched.light[0] = 1;  // from the right, so that the face is shaded
    hatched.light[1] = 0;
    hatched.light[2] = 0.1;
    d = check(flat, {90, 0, 0}, hatched);
    const Checker above(flat, {90, 0, 0}, {}, 1);
    const int row = above.hatch_row(0, hatched);
    ASSERT_EQ(4, row);  // crossed both ways
    // The square is drawn from (-1, -1) to (1, 1): lines u = j 0.05 for
    // |u| < sqrt 2, both ways.
    const size_t each_way = 2 * static_cast<size_t>(std::sqrt(2.0) / 0.05) + 1;
    EXPECT_EQ(2 * each_way, lines_of(d, hatch_colour).size());
    for (const Line2& l : lines_of(d, hatch_colour))
        EXPECT_NEAR(1, std::max(std::fabs(l.x0), std::fabs(l.y0)), 1e-6);  // from the border

    // Darker faces more densely: the cube's three faces seen, lit from the
    // right and a little in front, get three shades, and the faces in the
    // darker shades more lines.
    Asked lit;
    lit.hatch = 0.04;
    lit.light[0] = 1;
    lit.light[1] = 0.2;
    lit.light[2] = 0.5;
    d = check(cube, corner, lit);
    std::vector<std::pair<int, double>> shades;  // row, and the lines' length over the face's area
    for (size_t f = 0; f < cube.faces.size(); ++f) {
        double ink = 0, area = 0;
        for (const Line2& l : lines_of(d, hatch_colour)) {
            // A stroke runs on across faces: its length where each is seen.
            const double length = std::hypot(l.x1 - l.x0, l.y1 - l.y0);
            const int n = static_cast<int>(length / 0.002) + 1;
            for (int i = 0; i < n; ++i) {
                const double t = (i + 0.5) / n;
                size_t face = 0;
                std::vector<Point> at;
                if (checker.seen_at(l.x0 + t * (l.x1 - l.x0), l.y0 + t * (l.y1 - l.y0), face, at) &&
                    face == f)
                    ink += length / n;
            }
        }
        const auto& q = cube.faces[f];
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            const auto [ax, ay] = checker.drawn_at(cube.points[q[0]]);
            const auto [bx, by] = checker.drawn_at(cube.points[q[i]]);
            const auto [cx, cy] = checker.drawn_at(cube.points[q[i + 1]]);
            area += std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2;
        }
        if (checker.seen(cube.points[q[0]], [](size_t) { return false; }) != Seen::hidden &&
            ink > 0)
            shades.push_back({checker.hatch_row(f, lit), ink / area});
    }
    std::sort(shades.begin(), shades.end());
    ASSERT_LE(2u, shades.size());
    for (size_t i = 1; i < shades.size(); ++i) {
        EXPECT_LT(shades[i - 1].first, shades[i].first);
        EXPECT_LT(shades[i - 1].second, shades[i].second);
    }
}

// A smooth torus of 16 by 32 quads: with /o its outline is the smooth
// curve in place of the facets' outline, in a few long strokes, where the
// surface turns from the viewer; no edge is left, all being smooth.
TEST(Solidview, TheSmoothOutlineOfASmoothSurface)
{
    Solid torus;
    const int n = 16, m = 32;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = 2 * std::numbers::pi * i / m, v = 2 * std::numbers::pi * j / n;
            torus.points.push_back({(2 + 0.8 * std::cos(v)) * std::cos(u),
                                    (2 + 0.8 * std::cos(v)) * std::sin(u), 0.8 * std::sin(v)});
        }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            auto at = [&](int a, int b) { return static_cast<uint32_t>((a % m) * n + b % n); };
            torus.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    for (const zwm::View view : {zwm::View{30, 20, -3}, zwm::View{60, 100, 0}}) {
        std::vector<std::string> words = words_of(view, Asked{});
        const auto facets = run_in_memory(
            zwm::solidview_main, "solidview",
            [&] {
                auto w = words;
                w.push_back("/e180");
                return w;
            }(),
            off_of(torus));
        words.insert(words.end(), {"/e180", "/o60", "--outline-colour=6"});
        const auto smooth = run_in_memory(zwm::solidview_main, "solidview", words, off_of(torus));
        ASSERT_EQ(0, smooth.status) << smooth.messages;
        const Drawing f = read_drawing(facets.output), s = read_drawing(smooth.output);
        EXPECT_TRUE(lines_of(s, edge_colour).empty());
        const std::vector<Line2> outline = lines_of(s, 6);
        ASSERT_FALSE(outline.empty());
        // As long as the facets' outline, within a few per cent, in fewer
        // strokes than the facets' outline has edges.
        EXPECT_NEAR(f.length, s.length, 0.05 * f.length);
        size_t strokes = 0;
        for (size_t i = 0; i < outline.size(); ++i)
            strokes +=
                i == 0 || outline[i].x0 != outline[i - 1].x1 || outline[i].y0 != outline[i - 1].y1;
        EXPECT_LT(strokes, lines_of(f, edge_colour).size() / 8);
        // Where the drawing shows the torus on the outline, its face there
        // turns nearly edge on to the viewer.
        const Checker checker(torus, view, {}, 1);
        for (const Line2& l : outline) {
            size_t face = 0;
            std::vector<Point> at;
            if (!checker.seen_at((l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2, face, at))
                continue;
            const V3 normal = checker.planes[face].n;
            V3 towards{checker.viewer.depth[0], checker.viewer.depth[1], checker.viewer.depth[2]};
            if (checker.viewer.perspective)
                towards = checker.eye() - v3(at[0]);
            EXPECT_LT(std::fabs(dot(normal, towards)) /
                          std::sqrt(dot(normal, normal) * dot(towards, towards)),
                      0.4);
        }
    }
}

// The whole drawing: its records, without the header.
std::string records_of(const std::string& drawing)
{
    const size_t second = drawing.find('\n', drawing.find('\n') + 1);
    return drawing.substr(second + 1);
}

Solid scaled_by(Solid solid, int power)
{
    for (Point& p : solid.points)
        p = {std::ldexp(p.x, power), std::ldexp(p.y, power), std::ldexp(p.z, power)};
    return solid;
}

// Hatching is in the drawing's units, and so the same at any scale, as
// are the hidden lines, where parts pierce each other and the smooth
// outline.
TEST(Solidview, APowerOfTwoScaleChangesNoRecord)
{
    std::mt19937 random(346);
    const Solid solids[] = {
        box_solid(0, 0, 0, 2, 2, 2), random_triangles(random, 12),
        joined(box_solid(0, 0, 0, 1, 1, 3), box_solid(0.5, 1.5, 0, 2, 2.5, 1.5)), cylinder(16)};
    for (const Solid& solid : solids)
        for (const std::vector<std::string>& view :
             {std::vector<std::string>{"/t30", "/n45"},
              {"/t-20", "/n200", "/d0"},
              {"/t10", "/n20", "/d-0.8"},
              {"/t40", "/n-30", "/h2", "/l0.02", "/o40", "--light=1,1,1"}}) {
            const auto plain = run_in_memory(zwm::solidview_main, "solidview", view, off_of(solid));
            ASSERT_EQ(0, plain.status) << plain.messages;
            for (const int power : {-360, -37, 52, 346}) {
                const auto ran = run_in_memory(zwm::solidview_main, "solidview", view,
                                               off_of(scaled_by(solid, power)));
                ASSERT_EQ(0, ran.status) << ran.messages;
                EXPECT_EQ(records_of(plain.output), records_of(ran.output))
                    << view[0] << " at 2^" << power;
            }
        }
}

TEST(Solidview, TheDrawingIsTheSameForEveryThreadCount)
{
    std::mt19937 random(8);
    const Solid scene = joined(
        terrain(40, [](double x, double y) { return 0.3 * std::sin(4 * x) * std::cos(3 * y); }),
        joined(random_triangles(random, 300), cylinder(64)));
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{"/t30", "/n45"},
          {"/t-20", "/n200", "/d0"},
          {"/t40", "/n10", "/h2", "/s0.2", "/l0.02", "/o30"}}) {
        std::vector<std::string> words = view;
        words.push_back("--threads=1");
        const auto one = run_in_memory(zwm::solidview_main, "solidview", words, off_of(scene));
        ASSERT_EQ(0, one.status) << one.messages;
        for (const char* threads : {"--threads=2", "--threads=3", "--threads=8", "--threads=64"}) {
            words.back() = threads;
            const auto ran = run_in_memory(zwm::solidview_main, "solidview", words, off_of(scene));
            EXPECT_EQ(one.output, ran.output) << threads;
        }
        const auto cores = run_in_memory(zwm::solidview_main, "solidview", view, off_of(scene));
        EXPECT_EQ(one.output, cores.output);
    }
}

#ifndef ZWM_NO_THREADS
// Works one after another on as many threads as each has items, as the
// steps give them: every thread of a work runs it once, whichever helper
// looks late, and the work given next is never run by a helper that
// counted itself out of the last (it hung, or ran a finished work).
TEST(Solidview, EachWorkRunsOnceOnEachOfItsThreads)
{
    zwm::Workers workers;
    for (unsigned k = 0; k < 20000; ++k) {
        const unsigned threads = 1 + k * 7 % 8;
        std::vector<std::atomic<unsigned>> ran(threads);
        workers.run(threads, [&](unsigned t) { ran[t].fetch_add(1); });
        for (unsigned t = 0; t < threads; ++t)
            ASSERT_EQ(1u, ran[t].load()) << "work " << k << ", thread " << t;
    }
}
#endif

// Edges behind a surface of many small triangles stay hidden wherever they
// cross its shared sides and pass its corners: nothing of them shows.
TEST(Solidview, NoGapsWhereFacesMeetEdgeToEdge)
{
    // A grid of 10 by 10 squares at y = 1, each split in two.
    Solid front;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j)
            front.points.push_back({-1 + 0.2 * i, 1, -1 + 0.2 * j});
    for (uint32_t i = 0; i < 10; ++i)
        for (uint32_t j = 0; j < 10; ++j) {
            const uint32_t a = i * 11 + j;
            front.faces.push_back({a, a + 11, a + 12});
            front.faces.push_back({a, a + 12, a + 1});
        }
    // Thin triangles behind it, some through the grid's corners exactly.
    Solid behind;
    std::mt19937 random(4);
    std::uniform_real_distribution<double> across(-0.8, 0.8), deep(0, 0.9);
    auto add = [&](Point a, Point b) {
        const auto k = static_cast<uint32_t>(behind.points.size());
        behind.points.insert(behind.points.end(),
                             {a, b, {(a.x + b.x) / 2 + 1e-3, a.y, (a.z + b.z) / 2 - 1e-3}});
        behind.faces.push_back({k, k + 1, k + 2});
    };
    add({-0.8, 0, -0.8}, {0.8, 0, 0.8});
    add({-0.8, 0.5, 0.6}, {0.6, 0.5, -0.8});
    add({-0.6, 0.2, 0}, {0.6, 0.2, 0});
    add({0.4, 0.7, -0.8}, {0.4, 0.7, 0.8});
    for (int k = 0; k < 20; ++k)
        add({across(random), deep(random), across(random)},
            {across(random), deep(random), across(random)});
    const Solid both = joined(front, behind);
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{"/d0"}, {"/t3", "/n4", "/d0"}, {"/t-2", "/n-5", "/d40"}}) {
        const auto alone = run_in_memory(zwm::solidview_main, "solidview", view, off_of(front));
        const auto with = run_in_memory(zwm::solidview_main, "solidview", view, off_of(both));
        ASSERT_EQ(0, with.status) << with.messages;
        const Drawing a = read_drawing(alone.output), w = read_drawing(with.output);
        EXPECT_EQ(a.lines.size(), w.lines.size()) << view[0];
        if (view.back() != "/d0")
            continue;
        // The same grid, in model units (the box grows behind it; the
        // scale has six digits).
        const double scale_a = std::stod(a.header[0].substr(a.header[0].find("scale=") + 6));
        const double scale_w = std::stod(w.header[0].substr(w.header[0].find("scale=") + 6));
        EXPECT_NEAR(a.length * scale_a, w.length * scale_w, 1e-3) << view[0];
    }
}

// A segment by its end points, either way round.
using Segment = std::tuple<double, double, double, double>;

std::set<Segment> segments_of(const Drawing& d)
{
    std::set<Segment> s;
    for (const Line2& l : d.lines) {
        auto a = std::make_pair(l.x0, l.y0), b = std::make_pair(l.x1, l.y1);
        if (b < a)
            std::swap(a, b);
        s.insert({a.first, a.second, b.first, b.second});
    }
    return s;
}

// The header but its record count.
std::vector<std::string> header_but_count(std::vector<std::string> header)
{
    if (!header.empty())
        header[0].erase(0, header[0].find(' ', 4));
    return header;
}

// The letter F, a plate standing in the plane y = 0 as a viewer at +y
// reads it (its stem at +x, the viewer's left), and a band that winds
// round z once as a right-handed thread does: meshes that a mirror changes.
Solid letter_f()
{
    std::vector<Point> outline;
    for (const auto& [h, v] : std::vector<std::pair<double, double>>{{0, 0},
                                                                     {0.3, 0},
                                                                     {0.3, 0.6},
                                                                     {0.7, 0.6},
                                                                     {0.7, 0.85},
                                                                     {0.3, 0.85},
                                                                     {0.3, 1.2},
                                                                     {1, 1.2},
                                                                     {1, 1.5},
                                                                     {0, 1.5}})
        outline.push_back({-h, v, 0});
    return plate_of(outline, 0.2);
}

Solid right_handed_band(int steps)
{
    Solid s;
    for (int k = 0; k <= steps; ++k) {
        const double t = 2 * M_PI * k / steps;
        for (double up : {0.0, 0.2})
            s.points.push_back({std::cos(t), std::sin(t), t / (2 * M_PI) + up});
    }
    for (uint32_t k = 0; k < static_cast<uint32_t>(steps); ++k)
        s.faces.push_back({2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
    return s;
}

// The drawing as seen is projview's (/m) mirrored left to right, record
// for record: x turned round, the x range's ends turned round and swapped.
std::string mirrored(const std::string& drawing)
{
    std::istringstream in(drawing);
    std::string out, line;
    auto turned = [](const std::string& v) {
        return v == "0" ? v : v[0] == '-' ? v.substr(1) : "-" + v;
    };
    while (std::getline(in, line)) {
        if (line.starts_with("# n=")) {
            const size_t open = line.find("x_range=[") + 9, colon = line.find(':', open),
                         close = line.find(']', colon);
            line = line.substr(0, open) + turned(line.substr(colon + 1, close - colon - 1)) + ":" +
                   turned(line.substr(open, colon - open)) + line.substr(close);
        } else if (!line.empty() && line[0] != '#') {
            line = turned(line.substr(0, line.find(' '))) + line.substr(line.find(' '));
        }
        out += line + "\n";
    }
    return out;
}

TEST(Solidview, TheDrawingAsSeenIsProjviewsMirrored)
{
    const Solid solids[] = {letter_f(), right_handed_band(24), box_solid(0, 0, 0, 2, 1, 3),
                            terrain(6, [](double x, double y) { return x * y * y; })};
    for (const Solid& solid : solids)
        for (const std::vector<std::string>& view : {std::vector<std::string>{},
                                                     {"/t30", "/n45"},
                                                     {"/t-20", "/n100", "/d0"},
                                                     {"/t10", "/n20", "/d1.5"},
                                                     {"/t5", "/n10", "/d2", "/f70"}}) {
            const auto seen = run_in_memory(zwm::solidview_main, "solidview", view, off_of(solid));
            std::vector<std::string> words = view;
            words.push_back("/m");
            const auto projviews =
                run_in_memory(zwm::solidview_main, "solidview", words, off_of(solid));
            ASSERT_EQ(0, seen.status) << seen.messages;
            ASSERT_EQ(0, projviews.status) << projviews.messages;
            EXPECT_EQ(mirrored(projviews.output), seen.output);
        }
    // The F reads as it stands: its stem, the longest upright line, on the
    // left, its top arm reaching to the right.
    const Drawing f = read_drawing(
        run_in_memory(zwm::solidview_main, "solidview", {"/d0"}, off_of(letter_f())).output);
    Line2 stem{0, 0, 0, 0}, top{0, -1e300, 0, -1e300};
    for (const Line2& l : f.lines) {
        if (l.x0 == l.x1 && std::fabs(l.y1 - l.y0) > std::fabs(stem.y1 - stem.y0))
            stem = l;
        if (l.y0 == l.y1 && l.y0 > top.y0)
            top = l;
    }
    EXPECT_LT(stem.x0, 0);
    EXPECT_LT(stem.x0, std::min(top.x0, top.x1) + 1e-9);
    EXPECT_GT(std::max(top.x0, top.x1), 0);
    // The near side of a right-handed band rises to the right, as seen.
    Solid band = right_handed_band(24);
    const Checker seen_band(band, {0, 0, 0}, {}, 1);
    const auto [x0, y0] = seen_band.drawn_at({std::cos(1.3), std::sin(1.3), 1.3 / (2 * M_PI)});
    const auto [x1, y1] = seen_band.drawn_at({std::cos(1.8), std::sin(1.8), 1.8 / (2 * M_PI)});
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
}

TEST(Solidview, EachUpAxisDrawsTheMeshTurnedToStandOnZ)
{
    // A mesh standing on each axis: the one standing on z, laid down so
    // that /u turns it back, by the turn's inverse.
    struct Laid {
        const char* axis;
        Point (*lay)(const Point&);
    };
    const Laid laid[] = {
        {"z", [](const Point& p) { return p; }},
        {"y",
         [](const Point& p) {
             return Point{p.x, p.z, 0.0 - p.y};
         }},
        {"x",
         [](const Point& p) {
             return Point{p.z, p.y, 0.0 - p.x};
         }},
        {"-x",
         [](const Point& p) {
             return Point{0.0 - p.z, p.y, p.x};
         }},
        {"-y",
         [](const Point& p) {
             return Point{p.x, 0.0 - p.z, p.y};
         }},
        {"-z",
         [](const Point& p) {
             return Point{p.x, 0.0 - p.y, 0.0 - p.z};
         }},
    };
    std::mt19937 random(25);
    const Solid solids[] = {
        letter_f(), right_handed_band(12), random_triangles(random, 8),
        joined(box_solid(0, 0, 0, 1, 1, 3), box_solid(0.5, 1.5, 0, 2, 2.5, 1.5))};
    for (const Solid& solid : solids)
        for (const std::vector<std::string>& view :
             {std::vector<std::string>{"/t20", "/n30"}, {"/t-40", "/n200", "/d0"}}) {
            const auto standing =
                run_in_memory(zwm::solidview_main, "solidview", view, off_of(solid));
            ASSERT_EQ(0, standing.status) << standing.messages;
            for (const Laid& l : laid) {
                Solid lying = solid;
                for (Point& p : lying.points)
                    p = l.lay(p);
                std::vector<std::string> words = view;
                words.push_back(std::string("/u") + l.axis);
                const auto ran =
                    run_in_memory(zwm::solidview_main, "solidview", words, off_of(lying));
                EXPECT_EQ(standing.output, ran.output) << l.axis;
            }
        }
}

// A room, its walls the faces of a box, with a pillar and a low block in
// it, seen from inside: what the near plane cuts, and what a field of view
// clips. (Without a field of view the walls beside the eye run out to the
// near plane, and the room is drawn in a thousandth of the page, finer
// than the checker's eye.)
TEST(Solidview, AgreesWithTheCheckerWithTheViewerInside)
{
    const Solid room =
        joined(joined(box_solid(-2, -2, -1, 2, 2, 1.5), box_solid(-0.6, -1.4, -1, -0.2, -1, 1.5)),
               box_solid(0.3, -1.2, -1, 1.2, 0.2, -0.4));
    Tally tally;
    for (const zwm::View view : {zwm::View{0, 0, 1}, zwm::View{15, 20, 1.2},
                                 zwm::View{-10, 200, 0.8}, zwm::View{40, -30, 1.5}})
        for (double field : {120.0, 90.0, 60.0}) {
            SCOPED_TRACE(testing::Message() << view.latitude << " " << view.longitude << " "
                                            << view.distance << " field " << field);
            Looking looking;
            looking.field_of_view = field;
            const Drawing d = check(room, view, 40, SIZE_MAX, &tally, looking);
            // The drawing reaches the page's border on one side at least.
            double extent = 0;
            for (const Line2& l : d.lines)
                extent = std::max(
                    {extent, std::fabs(l.x0), std::fabs(l.x1), std::fabs(l.y0), std::fabs(l.y1)});
            EXPECT_EQ(1, extent);
        }
    EXPECT_EQ(0, tally.disagreed);
    EXPECT_LT(3000, tally.visible);
    EXPECT_LT(1000, tally.hidden);
}

TEST(Solidview, SeeThroughUnderMirrorIsProjviewsDrawingEachEdgeOnce)
{
    std::mt19937 random(99);
    const Solid solids[] = {box_solid(0, 0, 0, 2, 2, 2),
                            terrain(6, [](double x, double y) { return x * y; }),
                            random_triangles(random, 12), letter_f(), right_handed_band(16)};
    for (const Solid& solid : solids)
        for (const std::vector<std::string>& view : {std::vector<std::string>{"/t30", "/n45"},
                                                     {"/t-20", "/n100", "/d0"},
                                                     {"/t10", "/n20", "/d4"}}) {
            const auto model =
                run_in_memory(zwm::polyin_main, "polyin", {}, polyin_layout_of(solid));
            ASSERT_EQ(0, model.status) << model.messages;
            const auto projected =
                run_in_memory(zwm::projview_main, "projview", view, model.output);
            ASSERT_EQ(0, projected.status) << projected.messages;
            std::vector<std::string> words = view;
            words.push_back("/a");
            words.push_back("/m");
            const auto seen = run_in_memory(zwm::solidview_main, "solidview", words, off_of(solid));
            ASSERT_EQ(0, seen.status) << seen.messages;
            const Drawing p = read_drawing(projected.output), s = read_drawing(seen.output);
            EXPECT_EQ(header_but_count(p.header), header_but_count(s.header));
            EXPECT_EQ(segments_of(p), segments_of(s));
            EXPECT_EQ(segments_of(s).size(), s.lines.size()) << seen.output;  // each once
        }
}

// The cube of box_solid in every format solidview reads.
std::string little(const void* bytes, size_t n, bool big_endian)
{
    std::string s(static_cast<const char*>(bytes), n);
    if (big_endian)
        std::reverse(s.begin(), s.end());
    return s;
}

std::string stl_binary_of(const Solid& solid)
{
    std::string out(80, ' ');
    uint32_t count = 0;
    std::string body;
    for (const auto& f : solid.faces)
        for (size_t k = 1; k + 1 < f.size(); ++k) {
            ++count;
            body += std::string(12, '\0');
            for (uint32_t c : {f[0], f[k], f[k + 1]})
                for (double v : {solid.points[c].x, solid.points[c].y, solid.points[c].z}) {
                    const float x = static_cast<float>(v);
                    body += little(&x, 4, false);
                }
            body += std::string(2, '\0');
        }
    return out + little(&count, 4, false) + body;
}

std::string stl_text_of(const Solid& solid)
{
    std::ostringstream out;
    out << "solid cube\n";
    for (const auto& f : solid.faces)
        for (size_t k = 1; k + 1 < f.size(); ++k) {
            out << "  facet normal 0 0 0\n    outer loop\n";
            for (uint32_t c : {f[0], f[k], f[k + 1]})
                out << "      vertex " << solid.points[c].x << ' ' << solid.points[c].y << ' '
                    << solid.points[c].z << '\n';
            out << "    endloop\n  endfacet\n";
        }
    out << "endsolid cube\n";
    return out.str();
}

std::string ply_of(const Solid& solid, const char* format)
{
    std::ostringstream head;
    head << "ply\nformat " << format << " 1.0\ncomment made by the tests\nelement vertex "
         << solid.points.size()
         << "\nproperty float x\nproperty uchar red\nproperty float y\nproperty float z\n"
            "element face "
         << solid.faces.size()
         << "\nproperty list uchar int vertex_indices\nproperty int flags\n"
            "element edge 0\nproperty int vertex1\nend_header\n";
    std::string body;
    const bool text = std::strcmp(format, "ascii") == 0, big = std::strstr(format, "big");
    for (const Point& p : solid.points) {
        if (text) {
            std::ostringstream line;
            line << p.x << " 7 " << p.y << ' ' << p.z << '\n';
            body += line.str();
            continue;
        }
        const float x = static_cast<float>(p.x), y = static_cast<float>(p.y),
                    z = static_cast<float>(p.z);
        const unsigned char red = 7;
        body += little(&x, 4, big) + little(&red, 1, big) + little(&y, 4, big) + little(&z, 4, big);
    }
    for (const auto& f : solid.faces) {
        if (text) {
            body += std::to_string(f.size());
            for (uint32_t c : f) {
                body += ' ';
                body += std::to_string(c);
            }
            body += " 0\n";
            continue;
        }
        const auto n = static_cast<unsigned char>(f.size());
        body += little(&n, 1, big);
        for (uint32_t c : f) {
            const auto i = static_cast<int32_t>(c);
            body += little(&i, 4, big);
        }
        const int32_t flags = 0;
        body += little(&flags, 4, big);
    }
    return head.str() + body;
}

// The cube of box_solid as each reader takes it: OFF with colours and
// comments, OBJ, STL as text and binary, PLY as text and binary.
std::vector<std::string> cube_in_every_format()
{
    const Solid cube = box_solid(0, 0, 0, 2, 2, 2);
    const std::string coff =
        "# a cube with colours\nCOFF\n\n8 6 12  # counts\n"
        "0 0 0 1 0 0 1\n2 0 0 1 0 0 1\n0 2 0 1 0 0 1\n2 2 0 1 0 0 1\n"
        "0 0 2 1 0 0 1\n2 0 2 1 0 0 1\n0 2 2 1 0 0 1\n2 2 2 1 0 0 1\n"
        "4 0 2 3 1 255 0 0\n4 4 5 7 6\n# sides\n4 0 1 5 4\n4 2 6 7 3\n"
        "4 0 4 6 2\n4 1 3 7 5\n";
    const std::string obj =
        "# a cube\nmtllib cube.mtl\no cube\n"
        "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 2 2 0\nv 0 0 2\nv 2 0 2\nv 0 2 2\nv 2 2 2\n"
        "vt 0 0\nvn 0 0 1\ng sides\nusemtl red\ns off\n"
        "f 1/1/1 3/1/1 4/1/1 2/1/1\nf 5//1 6//1 8//1 7//1\nf -8 -7 -3 -4\n"
        "f 3/1 7/1 8/1 4/1\nf 1 5 7 3\nf 2 4 8 6\n";
    return {coff,
            obj,
            stl_text_of(cube),
            stl_binary_of(cube),
            ply_of(cube, "ascii"),
            ply_of(cube, "binary_little_endian"),
            ply_of(cube, "binary_big_endian")};
}

TEST(Solidview, EveryReaderGivesTheSameDrawingOfTheSameMesh)
{
    const std::string off = off_of(box_solid(0, 0, 0, 2, 2, 2));
    const std::vector<std::string> forms = cube_in_every_format();
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{"/t30", "/n45"}, {"/t-50", "/n200", "/d0"}})
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{"/e1"}, {"/a", "/e1"}}) {
            // STL holds triangles: /e1 drops the diagonals of the squares.
            std::vector<std::string> words = view;
            words.insert(words.end(), more.begin(), more.end());
            const auto expected = run_in_memory(zwm::solidview_main, "solidview", words, off);
            ASSERT_EQ(0, expected.status) << expected.messages;
            const Drawing e = read_drawing(expected.output);
            for (const std::string& form : forms) {
                SCOPED_TRACE(form.substr(0, 40));
                const auto ran = run_in_memory(zwm::solidview_main, "solidview", words, form);
                ASSERT_EQ(0, ran.status) << ran.messages;
                const Drawing d = read_drawing(ran.output);
                EXPECT_EQ(header_but_count(e.header), header_but_count(d.header));
                EXPECT_EQ(segments_of(e), segments_of(d));
            }
        }
}

// A mesh file as the readers read it.
Solid mesh_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    zwm_test::Channel channel{bytes.str()};
    zwm::Input in(zwm_test::source_of(channel));
    zwm::solidview::Mesh mesh;
    EXPECT_EQ(zwm::status_success, zwm::solidview::read_mesh(in, mesh)) << path;
    Solid s;
    s.points.assign(mesh.points.begin(), mesh.points.end());
    for (size_t f = 0; f < mesh.face_count(); ++f)
        s.faces.emplace_back(mesh.corners.begin() + mesh.face_start[f],
                             mesh.corners.begin() + mesh.face_start[f + 1]);
    return s;
}

// A sample mesh of the package.
Solid sample(const char* name) { return mesh_file(std::string(ZWM_SAMPLES_DIR) + "/" + name); }

// Meshes from elsewhere, named in ZWM_CHECK_MESHES (paths separated by
// ':'), against the checker from random views: some edges of each, sampled
// along their length, with their hidden parts, and slices and hatching.
// Run by hand on meshes the program was not made against; without the
// variable there is nothing to check. ZWM_CHECK_SEED (a number) draws
// other views.
TEST(Solidview, MeshesFromElsewhereAgreeWithTheChecker)
{
    const char* list = std::getenv("ZWM_CHECK_MESHES");
    if (list == nullptr)
        GTEST_SKIP() << "ZWM_CHECK_MESHES names no meshes";
    const char* seed = std::getenv("ZWM_CHECK_SEED");
    std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                                        : 2026);
    std::uniform_real_distribution<double> latitude(-90, 90), longitude(0, 360);
    const std::string paths = list;
    for (size_t from = 0; from < paths.size();) {
        const size_t to = std::min(paths.find(':', from), paths.size());
        const std::string path = paths.substr(from, to - from);
        from = to + 1;
        const Solid solid = mesh_file(path);
        zwm::Box box;
        for (const Point& p : solid.points)
            box.widen(p);
        const double size =
            std::hypot(box.x.max - box.x.min, box.y.max - box.y.min, box.z.max - box.z.min);
        // The hidden lines drawn too, a dozen slices across the mesh, and
        // hatching a hundredth of the drawing apart.
        Asked asked;
        asked.hidden = true;
        asked.slices = (box.z.max - box.z.min) / 12;
        asked.hatch = 0.01;
        for (int v = 0; v < 5; ++v) {
            // Two views in perspective from the default distance, one from
            // nearer by, one orthographic, and one from a fifth of the
            // mesh's size from its centre, inside it or near, with a field
            // of view of 90 degrees.
            const double distance = v < 2 ? -3 : v == 2 ? -1.2 : v == 3 ? 0 : 0.2 * size;
            const zwm::View view{latitude(random), longitude(random), distance};
            Looking looking;
            looking.field_of_view = v == 4 ? 90 : 0;
            Tallies tallies;
            check(solid, view, asked, 10, 300, &tallies, looking);
            for (const auto& [kind, tally] : {std::pair<const char*, Tally>{"edges", tallies.edges},
                                              {"slices", tallies.slices},
                                              {"hatching", tallies.hatching},
                                              {"drawn lines on faces", tallies.drawn}})
                std::printf(
                    "%s from %.4f %.4f %g, field %g, %s: %ld samples visible, %ld hidden, %ld "
                    "unsure; %ld disagree\n",
                    path.c_str(), view.latitude, view.longitude, view.distance,
                    looking.field_of_view, kind, tally.visible, tally.hidden, tally.unsure,
                    tally.disagreed);
        }
    }
}

TEST(Solidview, TheSamplesAgreeWithTheCheckerAndWithProjview)
{
    for (const char* name : {"ring.off", "house.obj", "bracket.stl"}) {
        SCOPED_TRACE(name);
        const Solid solid = sample(name);
        ASSERT_LT(0u, solid.faces.size());
        for (const zwm::View view : {zwm::View{25, 35, -3}, zwm::View{-10, 200, 0}})
            check(solid, view, 20);

        const auto model = run_in_memory(zwm::polyin_main, "polyin", {}, polyin_layout_of(solid));
        ASSERT_EQ(0, model.status) << model.messages;
        const auto projected =
            run_in_memory(zwm::projview_main, "projview", {"/t25", "/n35"}, model.output);
        const auto seen = run_in_memory(zwm::solidview_main, "solidview",
                                        {"/t25", "/n35", "/a", "/m"}, off_of(solid));
        const Drawing p = read_drawing(projected.output), d = read_drawing(seen.output);
        EXPECT_EQ(header_but_count(p.header), header_but_count(d.header));
        EXPECT_EQ(segments_of(p), segments_of(d));
    }
}

// A run with the input failing after `read_most` bytes (EIO) and the
// output after `write_most` (a full device).
zwm_test::Ran run_faulty(const std::string& input, size_t read_most, size_t write_most)
{
    zwm_test::Channel in{input}, out;
    in.limit = read_most;
    in.error = EIO;
    out.limit = write_most;
    out.error = ENOSPC;
    zwm::Streams streams;
    streams.standard_input = zwm_test::source_of(in);
    streams.standard_output = zwm_test::sink_of(out, 64);
    std::string name = "solidview", options = "/t25";
    char* argv[] = {name.data(), options.data(), nullptr};
    zwm_test::Ran ran;
    testing::internal::CaptureStderr();
    ran.status = zwm::solidview_main(2, argv, streams);
    ran.messages = testing::internal::GetCapturedStderr();
    ran.output = out.bytes;
    return ran;
}

TEST(Solidview, ReadAndWriteFailuresAtEveryByte)
{
    std::vector<std::string> inputs = cube_in_every_format();
    inputs.push_back(off_of(box_solid(0, 0, 0, 2, 2, 2)));
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 40));
        const auto good = run_faulty(input, SIZE_MAX, SIZE_MAX);
        ASSERT_EQ(0, good.status) << good.messages;
        // The whole mesh is read before a byte is written.
        for (size_t k = 0; k < input.size(); ++k) {
            const auto o = run_faulty(input, k, SIZE_MAX);
            EXPECT_EQ(1, o.status) << "input fails after " << k;
            EXPECT_EQ("solidview: Error reading input: Input/output error\n", o.messages) << k;
            EXPECT_EQ("", o.output) << k;
        }
        // Every failed write is a failure with its message, the last
        // block's too.
        for (size_t k = 0; k < good.output.size(); ++k) {
            const auto o = run_faulty(input, SIZE_MAX, k);
            EXPECT_EQ(good.output.substr(0, k), o.output) << "output fails after " << k;
            EXPECT_EQ(1, o.status) << k;
            EXPECT_EQ("solidview: Error during output: No space left on device\n", o.messages) << k;
        }
    }
}

}  // namespace
