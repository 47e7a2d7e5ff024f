// solidview against a brute-force checker: every edge sampled in the
// model, each sample ray-tested against every face towards the viewer; a
// sample that is surely visible must be drawn, and no drawn point may be a
// sample that is surely hidden. Then the known answers, the see-through
// view against projview, and the readers, which must all give the same
// drawing of the same mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
            d.lines.push_back({from.x, from.y, r.x, r.y});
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
V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 v3(const Point& p) { return {p.x, p.y, p.z}; }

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

    std::pair<double, double> drawn_at(const Point& p) const
    {
        const zwm::Flat f = zwm::project_point(viewer, p);
        const double x = zwm::scaled(k, f.x);
        return {looking.mirror ? x : -x, zwm::scaled(k, f.y)};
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

    // A ray from o along dir, for t from 0 to far, against one face: a
    // planar face as a polygon, any other as a fan (such faces here are
    // convex quads, which solidview splits so too).
    Seen against(size_t f, V3 o, V3 dir, double far) const
    {
        const std::vector<uint32_t>& face = solid.faces[f];
        const double margin = 1e-4;
        const auto [n, length, extent, planar] = planes[f];
        const V3 p0 = v3(solid.points[face[0]]);
        if (planar) {
            const double towards = dot(n, dir);
            if (std::fabs(towards) < 1e-12 * length * std::sqrt(dot(dir, dir)))
                return Seen::visible;  // edge on to the ray, it hides nothing
            const double t = dot(n, p0 - o) / towards;
            const V3 h{o.x + t * dir.x, o.y + t * dir.y, o.z + t * dir.z};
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
            if (in && clear && t > margin && t < far - margin)
                return Seen::hidden;
            return (!in && clear) || t < -margin || t > far + margin ? Seen::visible : Seen::unsure;
        }
        bool sure = true;
        for (size_t i = 1; i + 1 < face.size(); ++i) {
            const V3 p1 = v3(solid.points[face[i]]), p2 = v3(solid.points[face[i + 1]]);
            const V3 e1 = p1 - p0, e2 = p2 - p0, h = cross(dir, e2);
            const double det = dot(e1, h);
            if (std::fabs(det) < 1e-12 * std::sqrt(dot(e1, e1) * dot(e2, e2) * dot(dir, dir)))
                continue;  // edge on to the ray, it hides nothing
            const V3 s = o - p0, q = cross(s, e1);
            const double u = dot(s, h) / det, v = dot(dir, q) / det, t = dot(e2, q) / det;
            const bool hit =
                u > margin && v > margin && u + v < 1 - margin && t > margin && t < far - margin;
            const bool miss =
                u < -margin || v < -margin || u + v > 1 + margin || t < -margin || t > far + margin;
            if (hit)
                return Seen::hidden;
            sure = sure && miss;
        }
        return sure ? Seen::visible : Seen::unsure;
    }

    // Whether the face's plane holds both ends of the edge, within a
    // billionth of the mesh's size: such a face never hides the edge.
    bool holds(size_t f, uint32_t a, uint32_t b) const
    {
        const V3 o = v3(solid.points[solid.faces[f][0]]);
        for (uint32_t e : {a, b})
            if (!(std::fabs(dot(planes[f].n, v3(solid.points[e]) - o)) <=
                  1e-9 * size * planes[f].length))
                return false;
        return true;
    }

    // A ray from the point towards the viewer against every face but the
    // edge's own and those whose plane holds it.
    Seen seen(const Point& p, uint32_t a, uint32_t b) const
    {
        const V3 o = v3(p);
        V3 dir{viewer.depth[0], viewer.depth[1], viewer.depth[2]};
        if (viewer.perspective) {
            const V3 eye{viewer.centre[0] + viewer.distance * viewer.depth[0],
                         viewer.centre[1] + viewer.distance * viewer.depth[1],
                         viewer.centre[2] + viewer.distance * viewer.depth[2]};
            dir = eye - o;
        }
        // Faces nearer to the eye than the near plane are cut away.
        const double far = viewer.perspective ? 1 - near_factor / factor(p) : 1e300;
        // Outside the field of view nothing is drawn.
        if (field_radius > 0) {
            const zwm::Flat f = zwm::project_point(viewer, p);
            const double off = std::hypot(f.x, f.y) / field_radius;
            if (off > 1 + 1e-4)
                return Seen::hidden;
            if (off > 1 - 1e-4)
                return Seen::unsure;
        }
        bool sure = true;
        for (size_t f = 0; f < solid.faces.size(); ++f) {
            if (owns(solid.faces[f], a, b) || holds(f, a, b))
                continue;
            const Seen s = against(f, o, dir, far);
            if (s == Seen::hidden)
                return s;
            sure = sure && s == Seen::visible;
        }
        return sure ? Seen::visible : Seen::unsure;
    }
};

// What the checker found of the samples it was sure of, and of the rest.
struct Tally {
    long visible = 0, hidden = 0, unsure = 0, disagreed = 0;
};

// Runs solidview on the solid and holds it to the checker; returns its
// drawing. The drawing's numbers have six digits, so a line is drawn at a
// point when it passes within 3e-6 of it (1e-5 where the scale comes from
// the drawing's header). Of a large mesh, `edges_most`
// edges spread over all of them are checked; `tally` counts the samples.
Drawing check(const Solid& solid, const zwm::View& view, int samples = 40,
              size_t edges_most = SIZE_MAX, Tally* tally = nullptr, const Looking& looking = {})
{
    std::vector<std::string> words{"/t" + std::to_string(view.latitude),
                                   "/n" + std::to_string(view.longitude),
                                   "/d" + std::to_string(view.distance)};
    zwm::View exact = view;  // as the program reads the words
    exact.latitude = std::atof(words[0].c_str() + 2);
    exact.longitude = std::atof(words[1].c_str() + 2);
    exact.distance = std::atof(words[2].c_str() + 2);
    if (looking.mirror)
        words.push_back("/m");
    if (looking.field_of_view > 0)
        words.push_back("/f" + std::to_string(looking.field_of_view));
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
    const size_t stride = edges.size() > edges_most ? edges.size() / edges_most : 1;
    size_t nth = 0;
    for (const auto& [a, b] : edges) {
        if (nth++ % stride != 0)
            continue;
        // The part of the edge in front of the near plane.
        Point pa = solid.points[a], pb = solid.points[b];
        const double fa = checker.factor(pa), fb = checker.factor(pb);
        if (fa < near_factor && fb < near_factor)
            continue;
        if (fa < near_factor || fb < near_factor) {
            const double t = (fa - near_factor) / (fa - fb);
            const Point cut{pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y),
                            pa.z + t * (pb.z - pa.z)};
            (fa < near_factor ? pa : pb) = cut;
        }
        const double ax = checker.drawn_at(pa).first, ay = checker.drawn_at(pa).second;
        const double bx = checker.drawn_at(pb).first, by = checker.drawn_at(pb).second;
        const double length = std::hypot(bx - ax, by - ay);
        if (length < 1e-6)
            continue;
        // The drawn lines along this edge, and of them those within its
        // ends: a line of another edge may run as near as the drawing's
        // digits tell apart, but past the ends of this one.
        std::vector<Line2> along, within;
        for (const Line2& l : drawing.lines) {
            auto off = [&](double x, double y) {
                return std::fabs((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length;
            };
            auto at = [&](double x, double y) {
                return ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / (length * length);
            };
            if (off(l.x0, l.y0) < near && off(l.x1, l.y1) < near) {
                along.push_back(l);
                const double ends = near / length;
                if (std::min(at(l.x0, l.y0), at(l.x1, l.y1)) > -ends &&
                    std::max(at(l.x0, l.y0), at(l.x1, l.y1)) < 1 + ends)
                    within.push_back(l);
            }
        }
        for (int i = 0; i < samples; ++i) {
            const double s = (i + 0.5) / samples;
            const Point p{pa.x + s * (pb.x - pa.x), pa.y + s * (pb.y - pa.y),
                          pa.z + s * (pb.z - pa.z)};
            const auto [x, y] = checker.drawn_at(p);
            double nearest = 1e300, nearest_within = 1e300;
            for (const Line2& l : along)
                nearest = std::min(nearest, distance_to(l, x, y));
            for (const Line2& l : within)
                nearest_within = std::min(nearest_within, distance_to(l, x, y));
            const Seen seen = checker.seen(p, a, b);
            if (tally != nullptr) {
                (seen == Seen::visible  ? tally->visible
                 : seen == Seen::hidden ? tally->hidden
                                        : tally->unsure)++;
                tally->disagreed += (seen == Seen::visible && nearest >= near) ||
                                    (seen == Seen::hidden && nearest_within <= near);
            }
            switch (seen) {
            case Seen::visible:
                EXPECT_LT(nearest, near)
                    << "visible but not drawn: edge " << a << "-" << b << " at " << s;
                break;
            case Seen::hidden:
                EXPECT_GT(nearest_within, near)
                    << "hidden but drawn: edge " << a << "-" << b << " at " << s;
                break;
            case Seen::unsure: break;
            }
        }
    }
    return drawing;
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
    mesh.points = points;
    mesh.corners = corners;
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
    const Solid solids[] = {cylinder(40), cone(60), stack(30), crossing(20),
                            joined(stack(20), crossing(15))};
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

TEST(Solidview, APowerOfTwoScaleChangesNoRecord)
{
    std::mt19937 random(346);
    const Solid solids[] = {
        box_solid(0, 0, 0, 2, 2, 2), random_triangles(random, 12),
        joined(box_solid(0, 0, 0, 1, 1, 3), box_solid(0.5, 1.5, 0, 2, 2.5, 1.5)), cylinder(16)};
    for (const Solid& solid : solids)
        for (const std::vector<std::string>& view : {std::vector<std::string>{"/t30", "/n45"},
                                                     {"/t-20", "/n200", "/d0"},
                                                     {"/t10", "/n20", "/d-0.8"}}) {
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
         {std::vector<std::string>{"/t30", "/n45"}, {"/t-20", "/n200", "/d0"}}) {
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
    s.points = mesh.points;
    for (size_t f = 0; f < mesh.face_count(); ++f)
        s.faces.emplace_back(mesh.corners.begin() + mesh.face_start[f],
                             mesh.corners.begin() + mesh.face_start[f + 1]);
    return s;
}

// A sample mesh of the package.
Solid sample(const char* name) { return mesh_file(std::string(ZWM_SAMPLES_DIR) + "/" + name); }

// Meshes from elsewhere, named in ZWM_CHECK_MESHES (paths separated by
// ':'), against the checker from random views: some edges of each, sampled
// along their length. Run by hand on meshes the program was not made
// against; without the variable there is nothing to check. ZWM_CHECK_SEED
// (a number) draws other views.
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
        for (int v = 0; v < 5; ++v) {
            // Two views in perspective from the default distance, one from
            // nearer by, one orthographic, and one from a fifth of the
            // mesh's size from its centre, inside it or near, with a field
            // of view of 90 degrees.
            const double distance = v < 2 ? -3 : v == 2 ? -1.2 : v == 3 ? 0 : 0.2 * size;
            const zwm::View view{latitude(random), longitude(random), distance};
            Looking looking;
            looking.field_of_view = v == 4 ? 90 : 0;
            Tally tally;
            check(solid, view, 10, 300, &tally, looking);
            std::printf(
                "%s from %.4f %.4f %g, field %g: %ld samples visible, %ld hidden, %ld unsure; "
                "%ld disagree\n",
                path.c_str(), view.latitude, view.longitude, view.distance, looking.field_of_view,
                tally.visible, tally.hidden, tally.unsure, tally.disagreed);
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
