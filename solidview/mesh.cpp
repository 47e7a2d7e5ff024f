#include "mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "share.h"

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

Table<uint32_t> add_points(Mesh& mesh, const Table<Point>& file, unsigned threads)
{
    threads = thread_count(threads);
    // The points by their hashes, each after those of lesser hash, the
    // points of one hash in the file's order; in each run of one hash, each
    // point's first alike.
    const size_t n = file.size();
    constexpr size_t piece = 1 << 16;
    Table<uint64_t> keys(n);
    share_range(n, piece, threads, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            keys[k] = static_cast<uint64_t>(hash_point(file[k]) & 0xffffffffu) << 32 | k;
    });
    sort_keys(keys, 32, 64, threads);
    Table<uint32_t> first(n);
    share_range(n, piece, threads, [&](size_t from, size_t to) {
        // A run of one hash that begins in a stretch belongs to it, whole.
        size_t k = from;
        while (k > 0 && k < to && (keys[k] >> 32) == (keys[k - 1] >> 32))
            ++k;
        while (k < to) {
            size_t end = k + 1;
            while (end < n && (keys[end] >> 32) == (keys[k] >> 32))
                ++end;
            for (size_t i = k; i < end; ++i) {
                const auto at = static_cast<uint32_t>(keys[i]);
                first[at] = at;
                for (size_t j = k; j < i; ++j)
                    if (same_place(file[static_cast<uint32_t>(keys[j])], file[at])) {
                        first[at] = first[static_cast<uint32_t>(keys[j])];
                        break;
                    }
            }
            k = end;
        }
    });
    Table<uint64_t>().swap(keys);
    // The points first of their place, in the file's order, numbered after
    // the mesh's.
    Table<uint32_t> id(n);
    const size_t pieces = (n + piece - 1) / piece;
    std::vector<uint32_t> before(pieces + 1, 0);
    share(pieces, threads, [&](size_t k, unsigned) {
        for (size_t i = k * piece; i < std::min(n, (k + 1) * piece); ++i)
            before[k + 1] += first[i] == i;
    });
    before[0] = static_cast<uint32_t>(mesh.points.size());
    for (size_t k = 0; k < pieces; ++k)
        before[k + 1] += before[k];
    mesh.points.resize(before[pieces]);
    share(pieces, threads, [&](size_t k, unsigned) {
        uint32_t next = before[k];
        for (size_t i = k * piece; i < std::min(n, (k + 1) * piece); ++i)
            if (first[i] == i) {
                id[i] = next;
                mesh.points[next++] = file[i];
            }
    });
    share_range(n, piece, threads, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            id[k] = id[first[k]];
    });
    return id;
}

Edges find_edges(const Mesh& mesh, unsigned threads)
{
    threads = thread_count(threads);
    // Every side of every face as (a, b, face reference), a < b, under its
    // lesser point: how many sides each point has, then the sides there,
    // in any order, then each point's in order of b and the reference.
    struct Side {
        uint32_t b, ref;
    };
    const size_t faces = mesh.face_count(), points = mesh.points.size();
    constexpr size_t piece = 1 << 14;
    auto each_side = [&](size_t from, size_t to, const auto& take) {
        for (size_t f = from; f < to; ++f) {
            const uint32_t first = mesh.face_start[f], end = mesh.face_start[f + 1];
            for (uint32_t c = first; c < end; ++c) {
                const uint32_t p = mesh.corners[c], q = mesh.corners[c + 1 < end ? c + 1 : first];
                if (p == q)
                    continue;
                const uint32_t face = static_cast<uint32_t>(f) << 1;
                take(std::min(p, q), Side{std::max(p, q), p < q ? face : face | 1});
            }
        }
    };
    std::vector<std::atomic<uint32_t>> placed(points);
    share_range(faces, piece, threads, [&](size_t from, size_t to) {
        each_side(from, to,
                  [&](uint32_t a, Side) { placed[a].fetch_add(1, std::memory_order_relaxed); });
    });
    std::vector<uint32_t> start(points + 1, 0);
    for (size_t p = 0; p < points; ++p) {
        start[p + 1] = start[p] + placed[p].load(std::memory_order_relaxed);
        placed[p].store(start[p], std::memory_order_relaxed);
    }
    Table<Side> sides(start[points]);
    share_range(faces, piece, threads, [&](size_t from, size_t to) {
        each_side(from, to, [&](uint32_t a, Side s) {
            sides[placed[a].fetch_add(1, std::memory_order_relaxed)] = s;
        });
    });
    std::vector<std::atomic<uint32_t>>().swap(placed);

    // Each point's sides in order, and how many edges and references they
    // make: a face that has the same side twice belongs to the edge once.
    std::vector<uint32_t> edges_at(points + 1, 0), refs_at(points + 1, 0);
    share_range(points, piece, threads, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            Side *first = sides.data() + start[p], *end = sides.data() + start[p + 1];
            std::sort(first, end, [](const Side& s, const Side& t) {
                return s.b != t.b ? s.b < t.b : s.ref < t.ref;
            });
            for (Side* s = first; s != end; ++s) {
                const bool new_edge = s == first || s->b != s[-1].b;
                edges_at[p + 1] += new_edge;
                refs_at[p + 1] += new_edge || (s->ref >> 1) != (s[-1].ref >> 1);
            }
        }
    });
    for (size_t p = 0; p < points; ++p) {
        edges_at[p + 1] += edges_at[p];
        refs_at[p + 1] += refs_at[p];
    }
    Edges edges;
    edges.list.resize(size_t{edges_at[points]} + 1);
    edges.face_refs.resize(refs_at[points]);
    share_range(points, piece, threads, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            uint32_t e = edges_at[p], r = refs_at[p];
            const Side *first = sides.data() + start[p], *end = sides.data() + start[p + 1];
            for (const Side* s = first; s != end; ++s) {
                const bool new_edge = s == first || s->b != s[-1].b;
                if (new_edge)
                    edges.list[e++] = {static_cast<uint32_t>(p), s->b, r};
                if (new_edge || (s->ref >> 1) != (s[-1].ref >> 1))
                    edges.face_refs[r++] = s->ref;
            }
        }
    });
    edges.list.back() = {0, 0, static_cast<uint32_t>(edges.face_refs.size())};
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

// Splits a polygon into triangles by clipping ears (Meisters: a simple
// polygon of more than three corners has two ears, corners whose triangle
// with their neighbours lies inside it; cutting one off leaves a simple
// polygon). A convex corner is an ear when no reflex corner lies in its
// triangle (only a reflex corner can be the first inside it), and when an
// ear is cut off only its two neighbours can become ears or stop being
// ones (Eberly's ear list): each is tested again. The corners to test wait
// in the ring's order, and a corner tested again goes to the back, so that
// a long convex run loses every other corner on each way round and is cut
// into triangles of about equal size, not into a fan. The reflex corners
// are kept in a grid of cells over the polygon, about one a cell, so that
// a test looks at the few near its triangle; the whole takes about linear
// time however many corners. A corner only turns from reflex to convex as
// its neighbours are cut off, so the grid only loses corners.
//
// A polygon that crosses itself may have no ear left: then a convex corner
// goes all the same (or, with none, any), and once the search for such
// corners has gone twice round the polygon's corners, what is left goes as
// a fan, so that no polygon takes long.
class EarClipper {
public:
    EarClipper(const std::vector<uint32_t>& at, const std::vector<Flat2>& flat, double sense)
        : at_(at), flat_(flat), sense_(sense), n_(at.size()), prev_(n_), next_(n_), reflex_(n_)
    {
        for (size_t i = 0; i < n_; ++i) {
            prev_[i] = static_cast<uint32_t>((i + n_ - 1) % n_);
            next_[i] = static_cast<uint32_t>((i + 1) % n_);
        }
        for (uint32_t i = 0; i < n_; ++i)
            reflex_[i] = bend(i) < 0;
        make_grid();
    }

    void clip(uint32_t face, std::vector<Triangle>& out)
    {
        // The corners to test, each with the stamp it had when it was put
        // there: cutting off a neighbour gives a corner a new stamp.
        std::vector<std::pair<uint32_t, uint32_t>> queue;
        queue.reserve(3 * n_);
        std::vector<uint32_t> stamp(n_, 0);
        for (uint32_t i = 0; i < n_; ++i)
            queue.push_back({i, 0});
        size_t head = 0, left = n_, searched = 0;
        uint32_t last = 0;  // a corner still in the ring
        auto cut_off = [&](uint32_t v) {
            const uint32_t p = prev_[v], q = next_[v];
            cut(v, face, out);
            ++stamp[v];
            --left;
            last = p;
            for (uint32_t k : {p, q})
                queue.push_back({k, ++stamp[k]});
        };
        while (left > 3) {
            if (head == queue.size()) {
                // No ear left: the polygon crosses itself.
                uint32_t v = last;
                for (size_t k = 0; k < left && !(bend(v) > 0); ++k, ++searched)
                    v = next_[v];
                if (searched > 2 * n_)
                    break;
                cut_off(bend(v) > 0 ? v : last);
                continue;
            }
            const auto [v, s] = queue[head++];
            if (s != stamp[v])
                continue;
            if (bend(v) > 0 && (reflex_left_ == 0 || empty(prev_[v], v, next_[v])))
                cut_off(v);
        }
        for (uint32_t w = next_[last]; next_[w] != last; w = next_[w])
            out.push_back({{at_[last], at_[w], at_[next_[w]]}, face});
    }

private:
    // How corner i turns: positive where the polygon is convex there.
    double bend(uint32_t i) const
    {
        return turn(flat_[prev_[i]], flat_[i], flat_[next_[i]]) * sense_;
    }

    void cut(uint32_t v, uint32_t face, std::vector<Triangle>& out)
    {
        const uint32_t p = prev_[v], q = next_[v];
        out.push_back({{at_[p], at_[v], at_[q]}, face});
        next_[p] = q;
        prev_[q] = p;
        for (uint32_t k : {p, q})
            if (reflex_[k] && bend(k) >= 0) {
                reflex_[k] = false;
                --reflex_left_;
            }
    }

    void make_grid()
    {
        std::vector<uint32_t> reflex;
        for (uint32_t i = 0; i < n_; ++i)
            if (reflex_[i])
                reflex.push_back(i);
        reflex_left_ = reflex.size();
        if (reflex.empty())
            return;
        u0_ = u1_ = flat_[reflex[0]].u;
        v0_ = v1_ = flat_[reflex[0]].v;
        for (uint32_t i : reflex) {
            u0_ = std::min(u0_, flat_[i].u);
            u1_ = std::max(u1_, flat_[i].u);
            v0_ = std::min(v0_, flat_[i].v);
            v1_ = std::max(v1_, flat_[i].v);
        }
        // About one reflex corner a cell, square cells.
        const double w = u1_ - u0_, h = v1_ - v0_, count = static_cast<double>(reflex.size());
        const double cell = w > 0 && h > 0 ? std::sqrt(w * h / count) : std::max(w, h) / count;
        auto cells = [&](double extent) {
            const double c = cell > 0 ? std::ceil(extent / cell) : 1;
            return c >= 1 ? static_cast<long>(std::min(c, 4096.0)) : 1L;
        };
        nu_ = cells(w);
        nv_ = cells(h);
        to_u_ = w > 0 ? static_cast<double>(nu_) / w : 0;
        to_v_ = h > 0 ? static_cast<double>(nv_) / h : 0;
        start_.assign(static_cast<size_t>(nu_ * nv_) + 1, 0);
        for (uint32_t i : reflex)
            ++start_[cell_of(flat_[i]) + 1];
        for (size_t c = 1; c < start_.size(); ++c)
            start_[c] += start_[c - 1];
        members_.resize(reflex.size());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t i : reflex)
            members_[fill[cell_of(flat_[i])]++] = i;
    }

    // The column or the row of a coordinate, held within the grid.
    static long cell(double at, double from, double to_cell, long cells)
    {
        const double c = std::floor((at - from) * to_cell);
        return !(c >= 0) ? 0 : c >= static_cast<double>(cells) ? cells - 1 : static_cast<long>(c);
    }
    long column(double u) const { return cell(u, u0_, to_u_, nu_); }
    long row(double v) const { return cell(v, v0_, to_v_, nv_); }
    size_t cell_of(const Flat2& f) const
    {
        return static_cast<size_t>(row(f.v) * nu_ + column(f.u));
    }

    // Whether no reflex corner lies in the triangle p v q, its sides
    // included; a corner at the place of one of its corners (where a
    // polygon with a hole joins it by a bridge there and back) does not
    // count.
    bool empty(uint32_t p, uint32_t v, uint32_t q) const
    {
        const Flat2 &a = flat_[p], &b = flat_[v], &c = flat_[q];
        const long c0 = column(std::min({a.u, b.u, c.u})), c1 = column(std::max({a.u, b.u, c.u}));
        const long r0 = row(std::min({a.v, b.v, c.v})), r1 = row(std::max({a.v, b.v, c.v}));
        auto same = [](const Flat2& x, const Flat2& y) { return x.u == y.u && x.v == y.v; };
        for (long r = r0; r <= r1; ++r)
            for (long col = c0; col <= c1; ++col) {
                const size_t cell = static_cast<size_t>(r * nu_ + col);
                for (uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
                    const uint32_t i = members_[k];
                    if (!reflex_[i] || i == p || i == v || i == q)
                        continue;
                    const Flat2& x = flat_[i];
                    if (same(x, a) || same(x, b) || same(x, c))
                        continue;
                    if (turn(a, b, x) * sense_ >= 0 && turn(b, c, x) * sense_ >= 0 &&
                        turn(c, a, x) * sense_ >= 0)
                        return false;
                }
            }
        return true;
    }

    const std::vector<uint32_t>& at_;
    const std::vector<Flat2>& flat_;
    double sense_;
    size_t n_;
    std::vector<uint32_t> prev_, next_;
    std::vector<bool> reflex_;
    size_t reflex_left_ = 0;
    double u0_ = 0, u1_ = 0, v0_ = 0, v1_ = 0, to_u_ = 0, to_v_ = 0;
    long nu_ = 1, nv_ = 1;
    std::vector<uint32_t> start_, members_;
};

}  // namespace

namespace {

// The triangles of faces [first, end), appended to `out`.
void triangulate(const Mesh& mesh, size_t first, size_t end, std::vector<Triangle>& out)
{
    std::vector<uint32_t> at;
    std::vector<Flat2> flat;
    for (size_t f = first; f < end; ++f) {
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
        if (convex) {
            for (size_t k = 1; k + 1 < n; ++k)
                out.push_back({{c[0], c[k], c[k + 1]}, face});
        } else {
            EarClipper(at, flat, sense).clip(face, out);
        }
    }
}

}  // namespace

// A face of n corners makes n - 2 triangles, whichever way it is split:
// each stretch of faces is split by a thread and put in its place.
Table<Triangle> triangulate(const Mesh& mesh, unsigned threads)
{
    const size_t faces = mesh.face_count();
    Table<Triangle> out(mesh.corners.size() - 2 * faces);
    share_range(faces, 1 << 14, thread_count(threads), [&](size_t from, size_t to) {
        std::vector<Triangle> made;
        made.reserve(mesh.face_start[to] - mesh.face_start[from] - 2 * (to - from));
        triangulate(mesh, from, to, made);
        std::copy(made.begin(), made.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(mesh.face_start[from] - 2 * from));
    });
    return out;
}

}  // namespace zwm::solidview
