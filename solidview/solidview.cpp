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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawing.h"
#include "extended.h"
#include "hidden.h"
#include "mesh.h"
#include "numbers.h"
#include "share.h"
#include "solidview_usage.h"  // the bytes of usage.txt
#include "surface_lines.h"
#include "view.h"

namespace zwm {

namespace {

using namespace solidview;

// The options with a long name alone.
enum : int {
    threads_key = 256,
    crossing_colour_key,
    outline_colour_key,
    slice_colour_key,
    hatch_colour_key,
    light_key,
    hatch_levels_key,
};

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
    {'h', "hidden", "hidden colour"},
    {'s', "slices", "slice spacing"},
    {'l', "hatch", "hatch spacing"},
    {'o', "outline", "outline angle"},
    {crossing_colour_key, "crossing-colour", "crossing colour"},
    {outline_colour_key, "outline-colour", "outline colour"},
    {slice_colour_key, "slice-colour", "slice colour"},
    {hatch_colour_key, "hatch-colour", "hatch colour"},
    {light_key, "light", "light direction"},
    {hatch_levels_key, "hatch-levels", "hatch levels"},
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

// Each kind of line has a colour of its own, so that each can be plotted
// with a pen of its own: the lines where parts pierce each other and the
// smooth outline take the edges' by default, since they close the outline
// the edges draw.
struct Options {
    View view;
    const UpAxis* up = &up_axes[0];          // /u
    double field_of_view = 0;                // /f: degrees; 0: all that lies in front
    bool mirror = false;                     // /m: projview's drawing
    int16_t colour = 9;                      // /c: of the edges
    std::optional<int16_t> hidden;           // /h: the hidden parts drawn, in this colour
    std::optional<int16_t> crossing_colour;  // where parts pierce each other
    std::optional<int16_t> outline_colour;   // of the smooth outline
    int16_t slice_colour = 4;
    int16_t hatch_colour = 3;
    double crease = 0;     // /e: degrees
    double outline = 0;    // /o: degrees; 0: the facets' outline
    double slices = 0;     // /s: model units; 0: none
    Hatching hatching;     // /l: its spacing; 0: none
    bool all = false;      // /a: nothing hidden
    unsigned threads = 0;  // the visibility work's threads; 0: one a core
};

bool take_colour(const char* value, int16_t& colour)
{
    long c = 0;
    if (!parse_whole_integer(value, INT16_MIN, INT16_MAX, c))
        return false;
    colour = static_cast<int16_t>(c);
    return true;
}

bool take_colour(const char* value, std::optional<int16_t>& colour)
{
    int16_t c = 0;
    if (!take_colour(value, c))
        return false;
    colour = c;
    return true;
}

// Three numbers separated by commas, not all 0.
bool take_direction(const char* value, double direction[3])
{
    const std::string text = value;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = i < 2 ? text.find(',', at) : text.size();
        if (comma == std::string::npos ||
            !parse_whole_real(text.substr(at, comma - at).c_str(), direction[i]))
            return false;
        at = comma + 1;
    }
    return direction[0] != 0 || direction[1] != 0 || direction[2] != 0;
}

bool set_option(Options& options, int letter, const char* value)
{
    long number = 0;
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
    case 'c': return take_colour(value, options.colour);
    case 'e':
        return parse_whole_real(value, options.crease) && options.crease >= 0 &&
               options.crease <= 180;
    case 'a': options.all = true; return true;
    case 'h': return take_colour(value, options.hidden);
    case 's': return parse_whole_real(value, options.slices) && options.slices > 0;
    case 'l':
        return parse_whole_real(value, options.hatching.spacing) &&
               options.hatching.spacing >= 1e-4 && options.hatching.spacing <= 2;
    case 'o':
        return parse_whole_real(value, options.outline) && options.outline > 0 &&
               options.outline <= 180;
    case crossing_colour_key: return take_colour(value, options.crossing_colour);
    case outline_colour_key: return take_colour(value, options.outline_colour);
    case slice_colour_key: return take_colour(value, options.slice_colour);
    case hatch_colour_key: return take_colour(value, options.hatch_colour);
    case light_key: return take_direction(value, options.hatching.light);
    case hatch_levels_key:
        if (!parse_whole_integer(value, 1, 4, number))
            return false;
        options.hatching.levels = static_cast<int>(number);
        return true;
    case threads_key:
        if (!parse_whole_integer(value, 1, 4096, number))
            return false;
        options.threads = static_cast<unsigned>(number);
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
    Table<Seen> seen;      // each mesh point in the viewer's frame
    Table<double> factor;  // its perspective factor (1 when orthographic)
    Bounds bounds;         // of the points in front of the near plane and the cut points
    bool cut = false;      // a point lies at or behind the near plane
    std::unordered_map<uint64_t, uint32_t> cuts;  // (p, q) cut at the near plane -> scene point
    std::vector<CutOrigin> cut_origins;           // of the scene points from the mesh's size on
};

bool in_front(const Placed& placed, uint32_t p) { return placed.factor[p] >= near_factor; }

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
    placed.cut_origins.push_back({p, q, stored(t)});
    return id;
}

// Each point's place is its own: the points are shared among threads in
// stretches, each with its bounds, widened in order after.
Placed place(const Mesh& mesh, const Viewer& viewer, unsigned threads)
{
    Placed placed;
    placed.scene.distance = viewer.perspective ? viewer.distance : 0;
    const size_t n = mesh.points.size();
    placed.seen.resize(n);
    placed.factor.resize(n);
    placed.scene.points.resize(n);
    placed.scene.model.resize(n);
    constexpr size_t stretch = 1 << 16;
    struct Part {
        Bounds bounds;
        bool cut = false;
    };
    std::vector<Part> parts((n + stretch - 1) / stretch);
    share(parts.size(), thread_count(threads), [&](size_t k, unsigned) {
        for (size_t i = k * stretch; i < std::min(n, (k + 1) * stretch); ++i) {
            placed.scene.model[i] = mesh.points[i];
            const Seen s = see(viewer, mesh.points[i]);
            const double f = viewer.perspective ? perspective_factor(viewer, s.depth) : 1;
            placed.seen[i] = s;
            placed.factor[i] = f;
            const ScreenPoint screen = screen_point(viewer, s, f);
            placed.scene.points[i] = screen;
            if (f >= near_factor)
                parts[k].bounds.widen({screen.x, screen.y});
            else
                parts[k].cut = true;
        }
    });
    for (const Part& part : parts) {
        for (const double v : {part.bounds.x.min, part.bounds.x.max})
            if (part.bounds.x.min <= part.bounds.x.max)
                placed.bounds.x.widen(v);
        for (const double v : {part.bounds.y.min, part.bounds.y.max})
            if (part.bounds.y.min <= part.bounds.y.max)
                placed.bounds.y.widen(v);
        placed.bounds.finite = placed.bounds.finite && part.bounds.finite;
        placed.cut = placed.cut || part.cut;
    }
    return placed;
}

// Whether an edge is drawn under /e and /o: an edge of exactly two faces
// that turn by less than the crease angle is not, unless one of them faces
// the viewer and the other away; and where they turn by less than the
// outline's angle, such an edge of the outline is not either, the smooth
// outline drawn in its place.
struct Creases {
    double degrees = 0;
    double outline = 0;
    std::vector<Vector> normals;  // of every face, when there is an angle
};

double dot(const Vector& u, const Vector& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

bool drawn(const Creases& creases, const Mesh& mesh, const Edges& edges, size_t e,
           const Viewer& viewer)
{
    if (!(creases.degrees > 0) && !(creases.outline > 0))
        return true;
    const double angle = turn_between(creases.normals, edges, e);
    const bool crease = !(angle < creases.degrees), smooth = angle < creases.outline;
    if (crease && !smooth)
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
    const uint32_t* f = edges.faces_begin(e);
    towards = balanced(towards);
    const bool outline = (dot(balanced(creases.normals[f[0] >> 1]), towards) > 0) !=
                         (dot(balanced(creases.normals[f[1] >> 1]), towards) > 0);
    return outline ? !smooth : crease;
}

// The segments of the drawn edges, cut at the near plane.
void add_segments(Placed& placed, const Mesh& mesh, const Edges& edges, const Viewer& viewer,
                  const Creases& creases, unsigned threads)
{
    // Where every edge is drawn whole, each is its own segment.
    if (!(creases.degrees > 0) && !(creases.outline > 0) && !placed.cut) {
        placed.scene.segments.resize(edges.count());
        share_range(edges.count(), 1 << 16, thread_count(threads), [&](size_t from, size_t to) {
            for (size_t e = from; e < to; ++e)
                placed.scene.segments[e] = {edges.list[e].a, edges.list[e].b,
                                            static_cast<uint32_t>(e)};
        });
        return;
    }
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
void add_triangles(Placed& placed, const Mesh& mesh, const Viewer& viewer, unsigned threads)
{
    Table<Triangle> triangles = triangulate(mesh, threads);
    // With every point in front of the near plane, every triangle is whole.
    if (!placed.cut) {
        placed.scene.triangles = std::move(triangles);
        return;
    }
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

// The drawing: polylines of visible pieces, each a move and draws in its
// colour.
struct Polylines {
    Table<Flat> points;
    std::vector<size_t> starts;  // polyline k is points[starts[k] .. starts[k + 1])
    std::vector<int16_t> colours;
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

// Leaves out the points of the polyline points[from, to) where it goes
// straight on, the way it came: where its points all lie on one line
// (`straight`), or where the turn there is within rounding, as where a
// line on a flat face crosses the side between two of its triangles. What
// is kept is moved to `at` on (at most `from`); the end of it is returned.
size_t straighten(Table<Flat>& points, size_t from, size_t to, size_t at, bool straight)
{
    points[at] = points[from];
    size_t kept = at + 1;
    for (size_t p = from + 1; p + 1 < to; ++p) {
        const Flat &before = points[kept - 1], &here = points[p], &after = points[p + 1];
        const double ux = here.x - before.x, uy = here.y - before.y;
        const double vx = after.x - here.x, vy = after.y - here.y;
        const bool on = straight || std::fabs(ux * vy - uy * vx) <=
                                        1e-12 * std::hypot(ux, uy) * std::hypot(vx, vy);
        if (!on || ux * vx + uy * vy <= 0)
            points[kept++] = here;
    }
    if (to - from > 1)
        points[kept++] = points[to - 1];
    return kept;
}

// How the points of a kind's polylines are written: every one, or only
// where they turn, or only where they turn and each polyline on one line.
enum class Turns { all, only, straight };

// Joins the pieces that meet at a point of the scene, end to end, going
// on from each point along the first piece not yet drawn, into polylines
// of this colour. The polylines are found first as the ends of pieces they
// pass through; the points of those ends, each its own, are then shared
// among threads.
void join(const Scene& scene, std::span<const Piece> pieces, int16_t colour, Turns turns,
          unsigned threads, Polylines& lines)
{
    constexpr uint32_t none = UINT32_MAX;
    // Each piece's ends that are points of the scene, at hand in one table.
    std::vector<uint32_t> ends_of(2 * pieces.size());
    share_range(pieces.size(), 1 << 16, thread_count(threads), [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            const Piece& piece = pieces[p];
            const Segment& s = scene.segments[piece.segment];
            ends_of[2 * p] = piece.from == 0 ? s.a : none;
            ends_of[2 * p + 1] = piece.to == 1 ? s.b : none;
        }
    });
    auto end_point = [&](size_t p, int end) { return ends_of[2 * p + static_cast<size_t>(end)]; };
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
    std::vector<uint8_t> used(pieces.size(), 0);

    // The next piece not yet drawn with an end at v: (piece << 1 | end).
    auto take = [&](uint32_t v) {
        while (cursor[v] < start[v + 1] && used[at[cursor[v]] >> 1])
            ++cursor[v];
        return cursor[v] < start[v + 1] ? at[cursor[v]] : none;
    };
    // Walks from the end of a piece on through the pieces that meet there,
    // end to end, adding the far end of each: (piece << 1 | end).
    auto walk = [&](uint32_t v, std::vector<uint64_t>& out) {
        for (uint32_t next; v != none && (next = take(v)) != none;) {
            const size_t p = next >> 1;
            const int end = static_cast<int>(next & 1);
            used[p] = 1;
            out.push_back(p << 1 | static_cast<size_t>(1 - end));
            v = end_point(p, 1 - end);
        }
    };
    std::vector<uint64_t> ends, back;
    std::vector<size_t> starts;
    ends.reserve(pieces.size() + pieces.size() / 2);
    for (size_t first = 0; first < pieces.size(); ++first) {
        if (used[first])
            continue;
        used[first] = 1;
        // Backwards from its start, then forwards from its end.
        back.clear();
        walk(end_point(first, 0), back);
        starts.push_back(ends.size());
        ends.insert(ends.end(), back.rbegin(), back.rend());
        ends.push_back(first << 1);
        ends.push_back(first << 1 | 1);
        walk(end_point(first, 1), ends);
    }
    starts.push_back(ends.size());
    const size_t base = lines.points.size();
    lines.points.resize(base + ends.size());
    share_range(ends.size(), 1 << 16, thread_count(threads), [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const Piece& piece = pieces[static_cast<size_t>(ends[k] >> 1)];
            lines.points[base + k] = piece_end(scene, scene.segments[piece.segment],
                                               ends[k] & 1 ? piece.to : piece.from);
        }
    });
    size_t kept = base;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        lines.starts.push_back(kept);
        lines.colours.push_back(colour);
        const size_t from = base + starts[i], to = base + starts[i + 1];
        kept = turns == Turns::all
                   ? to
                   : straighten(lines.points, from, to, kept, turns == Turns::straight);
    }
    lines.points.resize(kept);
}

// The hidden parts of the segments the pieces are of, from `from` to
// `to`: what the visible pieces leave of each segment that is seen as
// more than a point.
std::vector<Piece> hidden_parts(const Scene& scene, std::span<const Piece> visible, uint32_t from,
                                uint32_t to)
{
    std::vector<Piece> hidden;
    size_t k = 0;
    for (uint32_t s = from; s < to; ++s) {
        const ScreenPoint &a = scene.points[scene.segments[s].a],
                          &b = scene.points[scene.segments[s].b];
        double at = 0;
        for (; k < visible.size() && visible[k].segment == s; ++k) {
            if (visible[k].from > at)
                hidden.push_back({s, at, visible[k].from});
            at = visible[k].to;
        }
        if (at < 1 && std::hypot(b.x - a.x, b.y - a.y) > 0)
            hidden.push_back({s, at, 1});
    }
    return hidden;
}

// The lines of one kind: the scene's segments [from, to), their colour,
// whether they are a line of the solid's shape (an edge, where faces
// pierce each other, the smooth outline), whose hidden parts /h draws,
// and how their points are written. The edges are written whole, as they
// always were.
struct Kind {
    size_t from, to;
    int16_t colour;
    bool shape;
    Turns turns;
};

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

ssize_t append_text(void* context, const char* bytes, size_t size)
{
    static_cast<std::string*>(context)->append(bytes, size);
    return static_cast<ssize_t>(size);
}

// Writes the polylines as records: a move to the first point of each, in
// the drawing's scale, its x turned round unless the drawing is
// projview's. On more than one thread the records' text is made by
// threads, a stretch of points each, in rounds of a few stretches a
// thread, and put out in order.
void write_records(Output& out, const Polylines& lines, double k, bool mirror, unsigned threads)
{
    // The polyline that point p is of is polyline l or one after it.
    auto write = [&](Output& to, size_t from, size_t end) {
        size_t l =
            static_cast<size_t>(std::upper_bound(lines.starts.begin(), lines.starts.end(), from) -
                                lines.starts.begin() - 1);
        for (size_t p = from; p < end; ++p) {
            while (lines.starts[l + 1] <= p)
                ++l;
            const Flat& f = lines.points[p];
            const int16_t colour = p == lines.starts[l] ? 0 : lines.colours[l];
            const double x = scaled(k, f.x);
            write_coordinate_record(to, {mirror ? x : 0.0 - x, scaled(k, f.y), colour});
        }
    };
    const size_t n = lines.points.size();
    threads = thread_count(threads);
    if (threads == 1) {
        write(out, 0, n);
        return;
    }
    constexpr size_t stretch = 1 << 14;
    std::vector<std::string> texts(4 * threads);
    for (size_t round = 0; round < n; round += texts.size() * stretch) {
        share(texts.size(), threads, [&](size_t s, unsigned) {
            const size_t from = std::min(n, round + s * stretch);
            Output text(Sink{.write = append_text, .context = &texts[s]});
            write(text, from, std::min(n, from + stretch));
            text.flush();
        });
        for (std::string& text : texts) {
            put(out, text);
            text.clear();
        }
    }
}

Status draw_mesh(Run& run, const Options& options)
{
    Mesh mesh;
    if (Status status = read_mesh(run.in, mesh, options.threads))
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
    Placed placed = place(mesh, viewer, options.threads);
    const Edges edges = find_edges(mesh, options.threads);
    Creases creases{options.crease, options.outline, {}};
    if (options.crease > 0 || options.outline > 0)
        for (size_t f = 0; f < mesh.face_count(); ++f)
            creases.normals.push_back(face_normal(mesh, f));
    add_segments(placed, mesh, edges, viewer, creases, options.threads);
    Scene& scene = placed.scene;
    std::vector<Kind> kinds{{0, scene.segments.size(), options.colour, true, Turns::all}};
    const bool on_surface =
        options.outline > 0 || options.slices > 0 || options.hatching.spacing > 0;
    if (!options.all || on_surface)
        add_triangles(placed, mesh, viewer, options.threads);
    const Scale scale = scale_factor(placed.bounds);
    if (scale.failure != nullptr)
        return fail("%s\n", scale.failure);

    // The lines on the surface, kind by kind.
    SurfaceLines surface(scene, viewer, edges);
    auto add_kind = [&](int16_t colour, bool shape, Turns turns) {
        kinds.push_back({kinds.back().to, scene.segments.size(), colour, shape, turns});
    };
    if (!options.all) {
        add_crossings(surface, mesh, options.threads);
        add_kind(options.crossing_colour.value_or(options.colour), true, Turns::only);
    }
    if (options.outline > 0) {
        add_outline(surface, mesh, creases.normals, placed.cut_origins, options.outline);
        add_kind(options.outline_colour.value_or(options.colour), true, Turns::only);
    }
    if (options.slices > 0) {
        if (!add_slices(surface, options.slices))
            return fail(
                "The slices are too close: they would cut the %zu triangles into more "
                "than %zu pieces\n",
                scene.triangles.size(), most_pieces(scene.triangles.size()));
        add_kind(options.slice_colour, false, Turns::only);
    }
    if (options.hatching.spacing > 0) {
        // The hatching's lines lie across the drawing as it is written:
        // its x turned round unless it is projview's.
        Hatching hatching = options.hatching;
        hatching.scale = scale.k;
        hatching.across = options.mirror ? 1 : -1;
        size_t falling = 0;
        if (!add_hatching(surface, mesh, hatching, falling))
            return fail(
                "The hatching is too dense: it would cut the %zu triangles into more "
                "than %zu pieces\n",
                scene.triangles.size(), most_pieces(scene.triangles.size()));
        kinds.push_back({kinds.back().to, falling, options.hatch_colour, false, Turns::straight});
        add_kind(options.hatch_colour, false, Turns::straight);
    }
    // The faces are in the scene now: what the rest needs is there.
    mesh = Mesh{};
    placed.seen = {};
    placed.factor = {};
    creases.normals = {};
    // In orthographic projection the viewer is infinitely far, and its cone
    // holds everything.
    const bool field = options.field_of_view > 0 && viewer.perspective;
    const double radius =
        field ? viewer.distance * std::tan(options.field_of_view * std::numbers::pi / 360) : 0;
    const double size = field ? std::min(1 / scale.k, radius) : 1 / scale.k;
    const double tolerance = relative_tolerance * size;

    std::vector<Piece> pieces;
    if (options.all) {
        for (uint32_t s = 0; s < scene.segments.size(); ++s)
            pieces.push_back({s, 0, 1});
    } else {
        pieces = visible_pieces(scene, surface.owners(), tolerance, options.threads);
    }
    // The pieces of the segments [from, to) among these.
    auto pieces_of = [](const std::vector<Piece>& all, size_t from, size_t to) {
        auto by_segment = [](const Piece& p, size_t s) { return p.segment < s; };
        const auto lo = std::lower_bound(all.begin(), all.end(), from, by_segment);
        const auto hi = std::lower_bound(lo, all.end(), to, by_segment);
        return std::span<const Piece>(all.data() + (lo - all.begin()),
                                      static_cast<size_t>(hi - lo));
    };
    // The hidden parts of the shape's lines follow them.
    size_t last_shape = 0;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].shape)
            last_shape = i;
    std::vector<Piece> hidden;
    if (options.hidden && !options.all) {
        const auto to = static_cast<uint32_t>(kinds[last_shape].to);
        hidden = hidden_parts(scene, pieces_of(pieces, 0, to), 0, to);
    }
    if (field) {
        clip_to_field(scene, pieces, radius, tolerance);
        clip_to_field(scene, hidden, radius, tolerance);
    }
    Polylines lines;
    for (size_t i = 0; i < kinds.size(); ++i) {
        join(scene, pieces_of(pieces, kinds[i].from, kinds[i].to), kinds[i].colour, kinds[i].turns,
             options.threads, lines);
        if (i == last_shape && options.hidden)
            join(scene, hidden, *options.hidden, Turns::all, options.threads, lines);
    }
    lines.starts.push_back(lines.points.size());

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
    write_records(run.out, lines, k, options.mirror, options.threads);
    return end_run(run);
}

}  // namespace

int solidview_main(int argc, char** argv, const Streams& streams)
{
    return run_program(solidview_program, argc, argv, streams, set_option, draw_mesh);
}

}  // namespace zwm
