// The lines on the surface as they are made, and two of their kinds:
// slices across the up axis, and hatching by planes through the eye.
#include "surface_lines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zwm::solidview {

ScreenPoint screen_point(const Viewer& viewer, const Seen& seen, double factor)
{
    const Flat flat = flatten(viewer, seen);
    return {flat.x, flat.y, viewer.perspective ? stored(ext(seen.depth) / factor) : seen.depth};
}

uint32_t SurfaceLines::crossing(uint32_t a, uint32_t b, ext at_a, ext at_b, LineKind kind,
                                int64_t line)
{
    if (at_a == 0)
        return a;
    if (at_b == 0)
        return b;
    if (a > b) {
        std::swap(a, b);
        std::swap(at_a, at_b);
    }
    const auto hash_of = [](const Key& k) {
        return mix((static_cast<uint64_t>(k.a) << 32 | k.b) ^
                   mix(static_cast<uint64_t>(k.line) * 8 + static_cast<uint64_t>(k.kind)));
    };
    const auto candidate = static_cast<uint32_t>(keys_.size());
    keys_.push_back({a, b, kind, line});
    const uint32_t id = set_.find_or_add(
        candidate, hash_of(keys_.back()), [&](uint32_t i) { return hash_of(keys_[i]); },
        [&](uint32_t i, uint32_t j) {
            const Key &u = keys_[i], &v = keys_[j];
            return u.a == v.a && u.b == v.b && u.kind == v.kind && u.line == v.line;
        });
    if (id != candidate) {
        keys_.pop_back();
        return first_ + id;
    }
    const ext t = at_a / (at_a - at_b);
    const Point &p = scene.model[a], &q = scene.model[b];
    const Point at{stored(p.x + t * (ext(q.x) - p.x)), stored(p.y + t * (ext(q.y) - p.y)),
                   stored(p.z + t * (ext(q.z) - p.z))};
    const Seen seen = see(viewer, at);
    scene.points.push_back(screen_point(
        viewer, seen, viewer.perspective ? perspective_factor(viewer, seen.depth) : 1));
    scene.model.push_back(at);
    return first_ + candidate;
}

namespace {

// Whether points a and b make an edge of the mesh.
bool is_edge(const Edges& edges, uint32_t a, uint32_t b)
{
    if (a > b)
        std::swap(a, b);
    const auto end = edges.list.begin() + static_cast<std::ptrdiff_t>(edges.count());
    const auto at = std::lower_bound(
        edges.list.begin(), end, Edge{a, b, 0},
        [](const Edge& u, const Edge& v) { return u.a != v.a ? u.a < v.a : u.b < v.b; });
    return at != end && at->a == a && at->b == b;
}

}  // namespace

void SurfaceLines::cut(const uint32_t corner[3], const ext value[3], LineKind kind, int64_t line,
                       const uint32_t* faces, size_t face_count)
{
    uint32_t ends[2];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if ((value[i] < 0) != (value[j] < 0) && n < 2)
            ends[n++] = crossing(corner[i], corner[j], value[i], value[j], kind, line);
    }
    if (n != 2 || ends[0] == ends[1])
        return;
    auto is_corner = [&](uint32_t p) { return p == corner[0] || p == corner[1] || p == corner[2]; };
    if (is_corner(ends[0]) && is_corner(ends[1]) && is_edge(edges, ends[0], ends[1]))
        return;
    add(ends[0], ends[1], faces, face_count);
}

void SurfaceLines::add(uint32_t a, uint32_t b, const uint32_t* faces, size_t face_count)
{
    if (!owning_) {
        owners_ = edges;
        owners_.list.pop_back();  // the entry that ends the face lists
        owning_ = true;
    }
    const auto entry = static_cast<uint32_t>(owners_.list.size());
    owners_.list.push_back({a, b, static_cast<uint32_t>(owners_.face_refs.size())});
    for (size_t k = 0; k < face_count; ++k)
        owners_.face_refs.push_back(faces[k] << 1);
    scene.segments.push_back({a, b, entry});
}

const Edges& SurfaceLines::owners()
{
    if (!owning_)
        return edges;
    if (!ended_) {
        owners_.list.push_back({0, 0, static_cast<uint32_t>(owners_.face_refs.size())});
        ended_ = true;
    }
    return owners_;
}

Vector balanced(const Vector& v)
{
    const double most = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(most > 0) || !std::isfinite(most))
        return v;
    int e = 0;
    std::frexp(most, &e);
    return {std::ldexp(v.x, -e), std::ldexp(v.y, -e), std::ldexp(v.z, -e)};
}

double turn_between(const std::vector<Vector>& normals, const Edges& edges, size_t e)
{
    const uint32_t* f = edges.faces_begin(e);
    if (edges.faces_end(e) - f != 2)
        return std::nan("");
    const Vector n1 = balanced(normals[f[0] >> 1]);
    Vector n2 = balanced(normals[f[1] >> 1]);
    // Faces that run along the edge the same way are wound against each
    // other: one normal turns round.
    if ((f[0] & 1) == (f[1] & 1))
        n2 = {-n2.x, -n2.y, -n2.z};
    auto dot = [](const Vector& u, const Vector& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    if (dot(n1, n1) == 0 || dot(n2, n2) == 0)
        return std::nan("");
    const Vector cross{n1.y * n2.z - n1.z * n2.y, n1.z * n2.x - n1.x * n2.z,
                       n1.x * n2.y - n1.y * n2.x};
    return std::atan2(std::sqrt(dot(cross, cross)), dot(n1, n2)) * 180 / std::numbers::pi;
}

bool add_slices(SurfaceLines& lines, double spacing)
{
    const Scene& scene = lines.scene;
    double low = INFINITY, high = -INFINITY;
    for (const Triangle& t : scene.triangles)
        for (uint32_t c : t.corner) {
            low = std::min(low, scene.model[c].z);
            high = std::max(high, scene.model[c].z);
        }
    if (scene.triangles.empty())
        return true;
    // The planes' numbers must be whole numbers a double holds exactly,
    // and the pieces not too many.
    const double from = std::floor(low / spacing), to = std::ceil(high / spacing);
    if (!(std::max(-from, to) < 0x1p52))
        return false;
    const size_t triangles = scene.triangles.size();
    double pieces = 0;
    for (const Triangle& t : scene.triangles) {
        const double z[3] = {scene.model[t.corner[0]].z, scene.model[t.corner[1]].z,
                             scene.model[t.corner[2]].z};
        pieces += std::ceil(std::max({z[0], z[1], z[2]}) / spacing) -
                  std::floor(std::min({z[0], z[1], z[2]}) / spacing) + 1;
    }
    if (!(pieces <= static_cast<double>(most_pieces(triangles))))
        return false;
    for (size_t i = 0; i < triangles; ++i) {
        const Triangle t = scene.triangles[i];
        double z[3];
        for (int k = 0; k < 3; ++k)
            z[k] = scene.model[t.corner[k]].z;
        const auto first = static_cast<int64_t>(std::floor(std::min({z[0], z[1], z[2]}) / spacing));
        const auto last = static_cast<int64_t>(std::ceil(std::max({z[0], z[1], z[2]}) / spacing));
        for (int64_t k = first; k <= last; ++k) {
            const double level = static_cast<double>(k) * spacing;
            const ext value[3] = {ext(z[0]) - level, ext(z[1]) - level, ext(z[2]) - level};
            lines.cut(t.corner, value, LineKind::slice, k, &t.face, 1);
        }
    }
    return true;
}

namespace {

// How densely a face is hatched, from 0 (not at all) to 4: every other
// line rising; every line rising; and every other line falling too; every
// line both ways.
int hatching_row(int shade, int levels) { return (shade * 4 + levels - 1) / levels; }

bool hatched(int row, LineKind family, int64_t line)
{
    const bool even = (line & 1) == 0;
    if (family == LineKind::hatch_rising)
        return row >= 2 || (row == 1 && even);
    return row == 4 || (row == 3 && even);
}

}  // namespace

bool add_hatching(SurfaceLines& lines, const Mesh& mesh, const Hatching& hatching, size_t& falling)
{
    const Scene& scene = lines.scene;
    const Viewer& v = lines.viewer;

    // The light in the mesh's frame: the drawing's x (the horizontal axis,
    // turned round where the drawing is), its y and the depth axis.
    double light[3];
    for (int i = 0; i < 3; ++i) {
        const double right = i < 2 ? hatching.across * v.horizontal[i] : 0;
        light[i] = hatching.light[0] * right + hatching.light[1] * v.vertical[i] +
                   hatching.light[2] * v.depth[i];
    }
    const double light_length = std::hypot(light[0], light[1], light[2]);

    // Each face's shade: its normal turned towards the viewer, lit as a
    // matt surface is (the cosine of its turn from the light), in
    // levels + 1 bands from the lightest, which is not hatched.
    std::vector<uint8_t> rows(mesh.face_count());
    for (size_t f = 0; f < mesh.face_count(); ++f) {
        const Vector n = balanced(face_normal(mesh, f));
        const double length = std::hypot(n.x, n.y, n.z);
        if (!(length > 0) || !(light_length > 0))
            continue;
        Vector towards{v.depth[0], v.depth[1], v.depth[2]};
        if (v.perspective) {
            const Point& p = mesh.points[mesh.corners[mesh.face_start[f]]];
            towards = balanced({v.centre[0] + v.distance * v.depth[0] - p.x,
                                v.centre[1] + v.distance * v.depth[1] - p.y,
                                v.centre[2] + v.distance * v.depth[2] - p.z});
        }
        const double facing = n.x * towards.x + n.y * towards.y + n.z * towards.z;
        const double lit = (n.x * light[0] + n.y * light[1] + n.z * light[2]) /
                           (length * light_length) * (facing < 0 ? -1 : 1);
        const double dark = 1 - std::max(0.0, lit);
        const int shade = std::min(hatching.levels, static_cast<int>(dark * (hatching.levels + 1)));
        rows[f] = static_cast<uint8_t>(hatching_row(shade, hatching.levels));
    }

    // Every scene point as the viewer sees it, and its perspective factor.
    const size_t points = scene.points.size();
    std::vector<Seen> seen(points);
    std::vector<double> factor(points, 1);
    for (size_t p = 0; p < points; ++p) {
        seen[p] = see(v, scene.model[p]);
        if (v.perspective)
            factor[p] = perspective_factor(v, seen[p].depth);
    }

    // Family by family, so that the segments of each lie together; the
    // pieces counted first.
    const double half = std::numbers::sqrt2 / 2;
    const size_t triangles = scene.triangles.size();
    auto hatches = [&](const Triangle& t, LineKind family) {
        const int row = rows[t.face];
        return row > 0 && (family == LineKind::hatch_rising || row >= 3);
    };
    // u = cx x + cy y in the drawing, x and y as the scene has them:
    // across the rising lines, (x - y) / sqrt 2 in the drawing, and across
    // the falling ones, (x + y) / sqrt 2. The lines' numbers with room for
    // rounding: the signs at the corners decide.
    const double cx = half * hatching.across * hatching.scale;
    auto cy = [&](LineKind family) {
        return (family == LineKind::hatch_rising ? -half : half) * hatching.scale;
    };
    auto numbers = [&](const Triangle& t, LineKind family, int64_t& first, int64_t& last) {
        double low = INFINITY, high = -INFINITY;
        for (uint32_t c : t.corner) {
            const double u = cx * scene.points[c].x + cy(family) * scene.points[c].y;
            low = std::min(low, u);
            high = std::max(high, u);
        }
        first = static_cast<int64_t>(std::floor(low / hatching.spacing)) - 1;
        last = static_cast<int64_t>(std::ceil(high / hatching.spacing)) + 1;
    };
    double pieces = 0;
    for (const LineKind family : {LineKind::hatch_rising, LineKind::hatch_falling})
        for (const Triangle& t : scene.triangles)
            if (hatches(t, family)) {
                int64_t first = 0, last = 0;
                numbers(t, family, first, last);
                pieces += static_cast<double>(last - first + 1);
            }
    if (!(pieces <= static_cast<double>(most_pieces(triangles))))
        return false;
    for (const LineKind family : {LineKind::hatch_rising, LineKind::hatch_falling}) {
        if (family == LineKind::hatch_falling)
            falling = scene.segments.size();
        for (size_t i = 0; i < triangles; ++i) {
            const Triangle t = scene.triangles[i];
            if (!hatches(t, family))
                continue;
            const int row = rows[t.face];
            int64_t first = 0, last = 0;
            numbers(t, family, first, last);
            for (int64_t j = first; j <= last; ++j) {
                if (!hatched(row, family, j))
                    continue;
                // The plane of line j through the eye: cx x + cy y = j
                // spacing in the drawing, times the factor in the viewer's
                // frame.
                const ext c = ext(static_cast<double>(j)) * hatching.spacing;
                ext value[3];
                for (int k = 0; k < 3; ++k) {
                    const Seen& s = seen[t.corner[k]];
                    value[k] = cx * ext(s.x) + cy(family) * ext(s.y) - c * factor[t.corner[k]];
                }
                lines.cut(t.corner, value, family, j, &t.face, 1);
            }
        }
    }
    return true;
}

}  // namespace zwm::solidview
