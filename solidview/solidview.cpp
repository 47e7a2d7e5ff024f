// solidview: reads a polygon mesh and writes a 2-D drawing of what a viewer
// sees of its edges when its faces are opaque, from both sides. The eye is
// projview's (view.h): the same latitude, longitude and distance put it in
// the same place, and every point lands where projview puts it, but for
// the drawing's left and right: projview's drawing is a mirror image of
// what the eye sees, and solidview draws what it sees, unless asked for
// projview's (/m), which it then draws bit for bit, with the header
// projview writes for the same points (n= the records that follow).
//
// The steps: read the mesh (readers.cpp), stand it up on its up axis,
// find its distinct edges and split its faces into triangles (mesh.cpp),
// place the points in the drawing, cut away what lies at or behind the
// near plane in perspective, find the visible pieces of each edge
// (hidden.cpp), clip them to the field of view, join pieces that meet end
// to end into polylines and write them as move and draw records.
#include "solidview.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "drawing.h"
#include "extended.h"
#include "hidden.h"
#include "mesh.h"
#include "numbers.h"
#include "solidview_usage.h"  // the bytes of usage.txt
#include "view.h"

namespace zwm {

namespace {

using namespace solidview;

// --threads has no letter.
constexpr int threads_key = 256;

constexpr OptionName solidview_options[] = {
    {'t', "latitude", "latitude"},
    {'n', "longitude", "longitude"},
    {'d', "distance", "distance"},
    {'u', "up", "up axis"},
    {'f', "field-of-view", "field of view"},
    {'m', "mirror", nullptr},
    {'c', "colour", "colour"},
    {'e', "crease", "crease angle"},
    {'a', "all", nullptr},
    {threads_key, "threads", "thread count"},
};
constexpr Manners solidview_manners = {solidview_options, std::size(solidview_options), "mesh"};

// Every reader reads to the end of its input, so the end is no failure.
const Program solidview_program = {
    .name = "solidview",
    .usage = solidview_usage,
    .end = {"Error reading input", nullptr, "Error during output"},
    .manners = &solidview_manners,
};

// The turn that stands a mesh upright before it is seen: coordinate i of
// the turned point is coordinate from[i] of the mesh's, turned round where
// `against[i]`. Each turn is a rotation, never a reflection, so that the
// mesh keeps its hand: the one about the axis at right angles to the up
// axis and z, or for -z the half turn about x.
struct UpAxis {
    const char* name;
    int from[3];
    bool against[3];
};
constexpr UpAxis up_axes[] = {
    {"z", {0, 1, 2}, {false, false, false}}, {"y", {0, 2, 1}, {false, true, false}},
    {"x", {2, 1, 0}, {true, false, false}},  {"-x", {2, 1, 0}, {false, false, true}},
    {"-y", {0, 2, 1}, {false, false, true}}, {"-z", {0, 1, 2}, {false, true, true}},
};

struct Options {
    View view;
    const UpAxis* up = &up_axes[0];  // /u
    double field_of_view = 0;        // /f: degrees; 0: all that lies in front
    bool mirror = false;             // /m: projview's drawing
    int16_t colour = 9;              // /c: of every draw record
    double crease = 0;               // /e: degrees
    bool all = false;                // /a: nothing hidden
    unsigned threads = 0;            // the visibility work's threads; 0: one a core
};

bool set_option(Options& options, int letter, const char* value)
{
    long colour = 0, threads = 0;
    switch (letter) {
    case 'u':
        for (const UpAxis& axis : up_axes)
            if (std::strcmp(value, axis.name) == 0) {
                options.up = &axis;
                return true;
            }
        return false;
    case 'f':
        return parse_whole_real(value, options.field_of_view) && options.field_of_view > 0 &&
               options.field_of_view < 180;
    case 'm': options.mirror = true; return true;
    case 'c':
        if (!parse_whole_integer(value, INT16_MIN, INT16_MAX, colour))
            return false;
        options.colour = static_cast<int16_t>(colour);
        return true;
    case 'e':
        return parse_whole_real(value, options.crease) && options.crease >= 0 &&
               options.crease <= 180;
    case 'a': options.all = true; return true;
    case threads_key:
        if (!parse_whole_integer(value, 1, 4096, threads))
            return false;
        options.threads = static_cast<unsigned>(threads);
        return true;
    default: return take_view_option(options.view, letter, value);
    }
}

// In perspective, what lies nearer to the eye than a thousandth of the
// viewing distance (where the perspective factor falls below 1/1000) is cut
// away.
constexpr double near_factor = 1e-3;

// What is drawn, and how big: a visible piece is within 1e-9 of the
// drawing's size of where it truly ends.
constexpr double relative_tolerance = 1e-9;

// The mesh placed in the drawing: its points, and the points where edges
// and faces are cut at the near plane.
struct Placed {
    Scene scene;
    std::vector<Seen> seen;      // each mesh point in the viewer's frame
    std::vector<double> factor;  // its perspective factor (1 when orthographic)
    Bounds bounds;               // of the points in front of the near plane and the cut points
    bool cut = false;            // a point lies at or behind the near plane
    std::unordered_map<uint64_t, uint32_t> cuts;  // (p, q) cut at the near plane -> scene point
};

bool in_front(const Placed& placed, uint32_t p) { return placed.factor[p] >= near_factor; }

ScreenPoint screen_point(const Viewer& viewer, const Seen& s, double f)
{
    const Flat flat = flatten(viewer, s);
    return {flat.x, flat.y, viewer.perspective ? stored(ext(s.depth) / f) : s.depth};
}

// The scene point where the line from mesh point p to q (one in front of
// the near plane, one not) meets it; each such pair is cut once.
uint32_t cut_point(Placed& placed, const Viewer& viewer, uint32_t p, uint32_t q)
{
    if (p > q)
        std::swap(p, q);
    const uint64_t key = static_cast<uint64_t>(p) << 32 | q;
    if (auto found = placed.cuts.find(key); found != placed.cuts.end())
        return found->second;
    const Seen &a = placed.seen[p], &b = placed.seen[q];
    const ext t =
        (ext(placed.factor[p]) - near_factor) / (ext(placed.factor[p]) - placed.factor[q]);
    const Seen at{stored(a.x + t * (ext(b.x) - a.x)), stored(a.y + t * (ext(b.y) - a.y)),
                  stored(a.depth + t * (ext(b.depth) - a.depth))};
    const ScreenPoint s = screen_point(viewer, at, perspective_factor(viewer, at.depth));
    placed.bounds.widen({s.x, s.y});
    const auto id = static_cast<uint32_t>(placed.scene.points.size());
    placed.scene.points.push_back(s);
    const Point &u = placed.scene.model[p], &v = placed.scene.model[q];
    placed.scene.model.push_back({stored(u.x + t * (ext(v.x) - u.x)),
                                  stored(u.y + t * (ext(v.y) - u.y)),
                                  stored(u.z + t * (ext(v.z) - u.z))});
    placed.cuts.emplace(key, id);
    return id;
}

Placed place(const Mesh& mesh, const Viewer& viewer)
{
    Placed placed;
    const size_t n = mesh.points.size();
    placed.seen.reserve(n);
    placed.factor.reserve(n);
    placed.scene.points.reserve(n);
    placed.scene.model = mesh.points;
    for (const Point& p : mesh.points) {
        const Seen s = see(viewer, p);
        const double f = viewer.perspective ? perspective_factor(viewer, s.depth) : 1;
        placed.seen.push_back(s);
        placed.factor.push_back(f);
        const ScreenPoint screen = screen_point(viewer, s, f);
        placed.scene.points.push_back(screen);
        if (f >= near_factor)
            placed.bounds.widen({screen.x, screen.y});
        else
            placed.cut = true;
    }
    return placed;
}

// Whether an edge is drawn under /e: an edge of exactly two faces that turn
// by less than the crease angle is not, unless one of them faces the viewer
// and the other away.
struct Creases {
    double degrees = 0;
    std::vector<Vector> normals;  // of every face, when there is a crease angle
};

double dot(const Vector& u, const Vector& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

bool drawn(const Creases& creases, const Mesh& mesh, const Edges& edges, size_t e,
           const Viewer& viewer)
{
    if (!(creases.degrees > 0))
        return true;
    const uint32_t* f = edges.faces_begin(e);
    if (edges.faces_end(e) - f != 2)
        return true;
    const Vector n1 = creases.normals[f[0] >> 1];
    Vector n2 = creases.normals[f[1] >> 1];
    // Faces that run along the edge the same way are wound against each
    // other: one normal turns round.
    if ((f[0] & 1) == (f[1] & 1))
        n2 = {-n2.x, -n2.y, -n2.z};
    const Vector cross{n1.y * n2.z - n1.z * n2.y, n1.z * n2.x - n1.x * n2.z,
                       n1.x * n2.y - n1.y * n2.x};
    if (dot(n1, n1) == 0 || dot(n2, n2) == 0)
        return true;
    const double angle =
        std::atan2(std::sqrt(dot(cross, cross)), dot(n1, n2)) * 180 / std::numbers::pi;
    if (!(angle < creases.degrees))
        return true;
    // Towards the viewer: towards the eye in perspective, along the depth
    // axis otherwise.
    Vector towards{viewer.depth[0], viewer.depth[1], viewer.depth[2]};
    if (viewer.perspective) {
        const Point& a = mesh.points[edges.list[e].a];
        const Point& b = mesh.points[edges.list[e].b];
        const double d = viewer.distance;
        towards = {viewer.centre[0] + d * viewer.depth[0] - (a.x + b.x) / 2,
                   viewer.centre[1] + d * viewer.depth[1] - (a.y + b.y) / 2,
                   viewer.centre[2] + d * viewer.depth[2] - (a.z + b.z) / 2};
    }
    return (dot(n1, towards) > 0) != (dot(n2, towards) > 0);
}

// The segments of the drawn edges, cut at the near plane.
void add_segments(Placed& placed, const Mesh& mesh, const Edges& edges, const Viewer& viewer,
                  double crease)
{
    Creases creases{crease, {}};
    if (crease > 0)
        for (size_t f = 0; f < mesh.face_count(); ++f)
            creases.normals.push_back(face_normal(mesh, f));
    for (size_t e = 0; e < edges.count(); ++e) {
        if (!drawn(creases, mesh, edges, e, viewer))
            continue;
        uint32_t a = edges.list[e].a, b = edges.list[e].b;
        const bool front_a = in_front(placed, a), front_b = in_front(placed, b);
        if (!front_a && !front_b)
            continue;
        if (!front_a)
            a = cut_point(placed, viewer, a, b);
        else if (!front_b)
            b = cut_point(placed, viewer, a, b);
        placed.scene.segments.push_back({a, b, static_cast<uint32_t>(e)});
    }
}

// The triangles, cut at the near plane into the part in front of it.
void add_triangles(Placed& placed, const Mesh& mesh, const Viewer& viewer)
{
    std::vector<Triangle> triangles = triangulate(mesh);
    std::vector<Triangle> cut;
    size_t kept = 0;
    for (const Triangle& t : triangles) {
        const uint32_t* c = t.corner;
        if (in_front(placed, c[0]) && in_front(placed, c[1]) && in_front(placed, c[2])) {
            triangles[kept++] = t;
            continue;
        }
        uint32_t polygon[4];
        int n = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = c[k], q = c[(k + 1) % 3];
            if (in_front(placed, p))
                polygon[n++] = p;
            if (in_front(placed, p) != in_front(placed, q))
                polygon[n++] = cut_point(placed, viewer, p, q);
        }
        for (int k = 1; k + 1 < n; ++k)
            cut.push_back({{polygon[0], polygon[k], polygon[k + 1]}, t.face});
    }
    triangles.resize(kept);
    triangles.insert(triangles.end(), cut.begin(), cut.end());
    placed.scene.triangles = std::move(triangles);
}

// The drawing: polylines of visible pieces, each a move and draws.
struct Polylines {
    std::vector<Flat> points;
    std::vector<size_t> starts;  // polyline k is points[starts[k] .. starts[k + 1])
};

Flat piece_end(const Scene& scene, const Segment& s, double t)
{
    const ScreenPoint &a = scene.points[s.a], &b = scene.points[s.b];
    if (t == 0)
        return {a.x, a.y};
    if (t == 1)
        return {b.x, b.y};
    return {stored(a.x + ext(t) * (ext(b.x) - a.x)), stored(a.y + ext(t) * (ext(b.y) - a.y))};
}

// Joins the pieces that meet at a point of the scene, end to end, going
// on from each point along the first piece not yet drawn.
Polylines join(const Scene& scene, const std::vector<Piece>& pieces)
{
    constexpr uint32_t none = UINT32_MAX;
    auto end_point = [&](size_t p, int end) {
        const Piece& piece = pieces[p];
        const Segment& s = scene.segments[piece.segment];
        return end == 0 ? (piece.from == 0 ? s.a : none) : (piece.to == 1 ? s.b : none);
    };
    std::vector<uint32_t> start(scene.points.size() + 1, 0);
    for (size_t p = 0; p < pieces.size(); ++p)
        for (int end = 0; end < 2; ++end)
            if (uint32_t v = end_point(p, end); v != none)
                ++start[v + 1];
    for (size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::vector<uint32_t> at(start.back());
    std::vector<uint32_t> cursor(start.begin(), start.end() - 1);
    for (size_t p = 0; p < pieces.size(); ++p)
        for (int end = 0; end < 2; ++end)
            if (uint32_t v = end_point(p, end); v != none)
                at[cursor[v]++] = static_cast<uint32_t>(p << 1 | static_cast<size_t>(end));
    cursor.assign(start.begin(), start.end() - 1);
    std::vector<bool> used(pieces.size(), false);

    // The next piece not yet drawn with an end at v: (piece << 1 | end).
    auto take = [&](uint32_t v) {
        while (cursor[v] < start[v + 1] && used[at[cursor[v]] >> 1])
            ++cursor[v];
        return cursor[v] < start[v + 1] ? at[cursor[v]] : none;
    };
    auto t_of = [&](size_t p, int end) { return end == 0 ? pieces[p].from : pieces[p].to; };

    // Walks from the end of a piece on through the pieces that meet there,
    // end to end, adding the far end of each.
    auto walk = [&](uint32_t v, std::vector<Flat>& out) {
        for (uint32_t next; v != none && (next = take(v)) != none;) {
            const size_t p = next >> 1;
            const int end = static_cast<int>(next & 1);
            used[p] = true;
            const Segment& ps = scene.segments[pieces[p].segment];
            out.push_back(piece_end(scene, ps, t_of(p, 1 - end)));
            v = end_point(p, 1 - end);
        }
    };
    Polylines lines;
    std::vector<Flat> back;
    for (size_t first = 0; first < pieces.size(); ++first) {
        if (used[first])
            continue;
        used[first] = true;
        const Segment& s = scene.segments[pieces[first].segment];
        // Backwards from its start, then forwards from its end.
        back.clear();
        walk(end_point(first, 0), back);
        lines.starts.push_back(lines.points.size());
        lines.points.insert(lines.points.end(), back.rbegin(), back.rend());
        lines.points.push_back(piece_end(scene, s, pieces[first].from));
        lines.points.push_back(piece_end(scene, s, pieces[first].to));
        walk(end_point(first, 1), lines.points);
    }
    lines.starts.push_back(lines.points.size());
    return lines;
}

// Stands the mesh up: its up axis becomes z. Coordinates are moved and
// turned round exactly (0 stays 0, never -0), so that the turned mesh is
// the one a user would write turned.
void stand_up(Mesh& mesh, const UpAxis& up)
{
    for (Point& p : mesh.points) {
        const double v[3] = {p.x, p.y, p.z};
        double w[3];
        for (int i = 0; i < 3; ++i)
            w[i] = up.against[i] ? 0.0 - v[up.from[i]] : v[up.from[i]];
        p = {w[0], w[1], w[2]};
    }
}

// The field of view: what is drawn lies in the cone round the line of
// sight whose angle at the eye is the field of view, which is, in the
// drawing before the scale factor, the disc round the origin of radius
// distance * tan(angle / 2). Each piece is cut where it leaves the disc;
// what is left shorter than the tolerance goes.
void clip_to_field(const Scene& scene, std::vector<Piece>& pieces, double radius, double tolerance)
{
    size_t kept = 0;
    for (const Piece& piece : pieces) {
        const Segment& s = scene.segments[piece.segment];
        const ScreenPoint &a = scene.points[s.a], &b = scene.points[s.b];
        // |a + t (b - a)|^2 = radius^2 where q2 t^2 + q1 t + q0 = 0.
        const ext dx = ext(b.x) - a.x, dy = ext(b.y) - a.y;
        const ext q2 = dx * dx + dy * dy, q1 = 2 * (a.x * dx + a.y * dy);
        const ext q0 = ext(a.x) * a.x + ext(a.y) * a.y - ext(radius) * radius;
        const ext discriminant = q1 * q1 - 4 * q2 * q0;
        if (!(q2 > 0) || !(discriminant > 0))
            continue;
        const ext q = -(q1 + std::copysign(std::sqrt(discriminant), q1)) / 2;
        const ext t0 = q / q2, t1 = q0 / q;
        const double from = std::max(piece.from, static_cast<double>(std::min(t0, t1)));
        const double to = std::min(piece.to, static_cast<double>(std::max(t0, t1)));
        if ((to - from) * std::sqrt(static_cast<double>(q2)) >= tolerance)
            pieces[kept++] = {piece.segment, from, to};
    }
    pieces.resize(kept);
}

Status draw_mesh(Run& run, const Options& options)
{
    Mesh mesh;
    if (Status status = read_mesh(run.in, mesh))
        return status;
    stand_up(mesh, *options.up);
    Box box;
    for (const Point& p : mesh.points)
        box.widen(p);
    Viewer viewer = place_viewer(options.view, box);
    // A distance relative to the mesh's size is a view in perspective at
    // any size: projview's least distance for one, 1e-9, is in model units,
    // and a mesh scaled by a power of two must be drawn the same.
    if (options.view.distance < 0 && viewer.distance > 0)
        viewer.perspective = true;
    Placed placed = place(mesh, viewer);
    const Edges edges = find_edges(mesh);
    add_segments(placed, mesh, edges, viewer, options.crease);
    if (!options.all)
        add_triangles(placed, mesh, viewer);
    // The faces are in the scene now: what the rest needs is there.
    mesh = Mesh{};
    placed.seen = {};
    placed.factor = {};
    const Scale scale = scale_factor(placed.bounds);
    if (scale.failure != nullptr)
        return fail("%s\n", scale.failure);
    // In orthographic projection the viewer is infinitely far, and its cone
    // holds everything.
    const bool field = options.field_of_view > 0 && viewer.perspective;
    const double radius =
        field ? viewer.distance * std::tan(options.field_of_view * std::numbers::pi / 360) : 0;
    const double size = field ? std::min(1 / scale.k, radius) : 1 / scale.k;
    const double tolerance = relative_tolerance * size;

    std::vector<Piece> pieces;
    if (options.all) {
        for (uint32_t s = 0; s < placed.scene.segments.size(); ++s)
            pieces.push_back({s, 0, 1});
    } else {
        pieces = visible_pieces(placed.scene, edges, tolerance, options.threads);
    }
    if (field)
        clip_to_field(placed.scene, pieces, radius, tolerance);
    const Polylines lines = join(placed.scene, pieces);

    // The ranges are those of the mesh's points, as projview's, unless the
    // near plane cuts the mesh or the field of view clips it: then they are
    // those of what is drawn.
    Bounds bounds = placed.bounds;
    double k = scale.k;
    if (placed.cut || field) {
        bounds = {};
        for (const Flat& f : lines.points)
            bounds.widen(f);
        if (lines.points.empty())
            return fail("No edge of the mesh is in view\n");
        const Scale drawn = scale_factor(bounds);
        if (drawn.failure != nullptr)
            return fail("%s\n", drawn.failure);
        k = drawn.k;
    }

    const size_t records = lines.points.size();
    if (records > INT32_MAX)
        return fail("The drawing has more records than its header can count\n");
    // The drawing is made: what could fail before writing has failed.
    if (Status status = open_output(run))
        return status;
    // As a viewer at the eye sees it, +x lies to the left when z is up and
    // the eye at +y; projview's drawing, under /m, has it to the right.
    auto across = [&](double x) { return options.mirror ? x : 0.0 - x; };
    DrawingHeader header =
        drawing_header(static_cast<int>(records), bounds, k, options.view, viewer);
    if (!options.mirror)
        header.range = {across(header.range.x_max), across(header.range.x_min), header.range.y_min,
                        header.range.y_max};
    write_drawing_header(run.out, header);
    for (size_t l = 0; l + 1 < lines.starts.size(); ++l)
        for (size_t p = lines.starts[l]; p < lines.starts[l + 1]; ++p) {
            const Flat& f = lines.points[p];
            const int16_t colour = p == lines.starts[l] ? 0 : options.colour;
            write_coordinate_record(run.out, {across(scaled(k, f.x)), scaled(k, f.y), colour});
        }
    return end_run(run);
}

}  // namespace

int solidview_main(int argc, char** argv, const Streams& streams)
{
    return run_program(solidview_program, argc, argv, streams, set_option, draw_mesh);
}

}  // namespace zwm
