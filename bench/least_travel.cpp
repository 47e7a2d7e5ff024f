// The least pen-up travel of any plan that draws each distinct segment of a
// drawing once, beside the pen-up travel of the drawing as it stands, for
// measuring plotopt's output against it (bench/plotopt_travel.sh).
//
// The pen's moves and the drawn segments of one colour are together one
// walk from where the pen stands when the colour begins, so the moves pair
// up the points where an odd number of the colour's segments meet, with
// that start and the point where the pen stops (any point): the moves are
// at least a minimum perfect matching of those points. The first colour
// starts at the origin; a later one where the one before stopped, which
// this bound leaves free. The matching is solved exactly by Debian's LEMON
// (liblemon-dev), an implementation independent of plotopt's: first on the
// graph of each point's nearest, then with every pair that the solution's
// duals do not yet cover added, until they cover all (a feasible dual of
// the whole graph proves the matching least on it).
//
// With --two-opt, the pen-up travel of the drawing's strokes instead beside
// that of a 2-opt tour of them: from the drawing's order, every run of one
// colour's strokes reversed where that shortens the moves, until none
// does.
//
// Usage: least_travel DRAWING...
// prints for each: travel bound ratio strokes least-strokes odd-points
// Usage: least_travel --two-opt DRAWING...
// prints for each: travel two-opt-travel ratio strokes
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <lemon/list_graph.h>
#include <lemon/matching.h>

#include "plotopt_least.h"  // the 2-opt tour the tests measure against

namespace {

struct Point {
    double x, y;
    bool operator<(const Point& p) const { return std::tie(x, y) < std::tie(p.x, p.y); }
    bool operator==(const Point& p) const { return x == p.x && y == p.y; }
};

double between(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A uniform grid over points, about two a cell, for the points within a
// distance of a point.
struct Grid {
    const std::vector<Point>& points;
    double x0 = 0, y0 = 0, step = 1;
    long w = 1, h = 1;
    std::vector<std::vector<int>> cells;

    explicit Grid(const std::vector<Point>& p) : points(p)
    {
        double x1 = -INFINITY, y1 = -INFINITY;
        x0 = y0 = INFINITY;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
        const double area = std::max((x1 - x0) * (y1 - y0), 1e-300);
        step = std::sqrt(2 * area / std::max<size_t>(p.size(), 1));
        if (!(step > 0) || !std::isfinite(step))
            step = std::max({x1 - x0, y1 - y0, 1e-300});
        w = std::clamp(static_cast<long>((x1 - x0) / step) + 1, 1L, 1L << 15);
        h = std::clamp(static_cast<long>((y1 - y0) / step) + 1, 1L, 1L << 15);
        cells.resize(static_cast<size_t>(w * h));
        for (size_t i = 0; i < p.size(); ++i)
            cells[cell(p[i])].push_back(static_cast<int>(i));
    }
    long cx(double x) const { return std::clamp(static_cast<long>((x - x0) / step), 0L, w - 1); }
    long cy(double y) const { return std::clamp(static_cast<long>((y - y0) / step), 0L, h - 1); }
    size_t cell(const Point& q) const { return static_cast<size_t>(cy(q.y) * w + cx(q.x)); }

    // Calls f(j) for every point j within r of q (and some a little beyond).
    template <typename F>
    void within(const Point& q, double r, const F& f) const
    {
        const long i0 = cx(q.x - r), i1 = cx(q.x + r), j0 = cy(q.y - r), j1 = cy(q.y + r);
        for (long j = j0; j <= j1; ++j)
            for (long i = i0; i <= i1; ++i)
                for (int k : cells[static_cast<size_t>(j * w + i)])
                    f(k);
    }

    // The k nearest points to point i (not itself).
    std::vector<int> nearest(int i, size_t k) const
    {
        std::vector<std::pair<double, int>> found;
        for (double r = step;; r *= 2) {
            found.clear();
            within(points[static_cast<size_t>(i)], r, [&](int j) {
                if (j != i)
                    found.push_back(
                        {between(points[static_cast<size_t>(i)], points[static_cast<size_t>(j)]),
                         j});
            });
            std::sort(found.begin(), found.end());
            const bool all = r > step * static_cast<double>(std::max(w, h)) * 2;
            if (all || (found.size() >= k && found[k - 1].first <= r))
                break;
        }
        std::vector<int> out;
        for (size_t n = 0; n < std::min(k, found.size()); ++n)
            out.push_back(found[n].second);
        return out;
    }
};

// The least perfect matching of the points, with a start that is either
// points[start] (start >= 0, `to_nearest` from the drawing's nearest
// point) or anywhere, and a stop anywhere.
double least_moves(const std::vector<Point>& points, int start, double to_nearest)
{
    using Graph = lemon::ListGraph;
    Graph g;
    std::vector<Graph::Node> node;
    for (size_t i = 0; i < points.size(); ++i)
        node.push_back(g.addNode());
    const Graph::Node stop = g.addNode();
    Graph::Node free_start = lemon::INVALID;
    Graph::EdgeMap<double> weight(g);
    std::set<std::pair<int, int>> edges;
    auto add = [&](int a, int b) {
        if (a == b || !edges.insert({std::min(a, b), std::max(a, b)}).second)
            return;
        weight[g.addEdge(node[static_cast<size_t>(a)], node[static_cast<size_t>(b)])] =
            -between(points[static_cast<size_t>(a)], points[static_cast<size_t>(b)]);
    };
    // The pen may stop at any odd point; or, having gone from the start
    // straight to the nearest point of the drawing, nowhere odd.
    for (size_t i = 0; i < points.size(); ++i)
        if (static_cast<int>(i) != start)
            weight[g.addEdge(node[i], stop)] = 0;
    if (start < 0) {
        free_start = g.addNode();
        for (size_t i = 0; i < points.size(); ++i)
            weight[g.addEdge(node[i], free_start)] = 0;
        weight[g.addEdge(free_start, stop)] = 0;
    }
    Grid grid(points);
    size_t k = 10;
    for (size_t i = 0; i < points.size(); ++i)
        for (int j : grid.nearest(static_cast<int>(i), k))
            add(static_cast<int>(i), j);
    if (start >= 0) {
        // start to the nearest point of the drawing and then stop.
        weight[g.addEdge(node[static_cast<size_t>(start)], stop)] = -to_nearest;
    }
    for (int round = 0;; ++round) {
        lemon::MaxWeightedPerfectMatching<Graph, Graph::EdgeMap<double>> m(g, weight);
        if (!m.run()) {
            // No perfect matching on the graph yet: more of each point's nearest.
            k *= 2;
            for (size_t i = 0; i < points.size(); ++i)
                for (int j : grid.nearest(static_cast<int>(i), k))
                    add(static_cast<int>(i), j);
            continue;
        }
        // y(u) + y(v) + z of the blossoms holding both >= -d(u, v) for every
        // pair: the pairs with a(u) + a(v) > d(u, v), a = -y, are checked
        // with the blossoms, from the one of the two with the larger a.
        std::vector<double> a(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            a[i] = -m.nodeValue(node[i]);
        std::vector<std::vector<std::pair<int, double>>> blossoms_of(points.size());
        for (int b = 0; b < m.blossomNum(); ++b)
            for (decltype(m)::BlossomIt it(m, b); it != lemon::INVALID; ++it) {
                const int id = g.id(static_cast<Graph::Node>(it));
                if (id < static_cast<int>(points.size()))
                    blossoms_of[static_cast<size_t>(id)].push_back({b, m.blossomValue(b)});
            }
        auto covered = [&](int u, int v, double d) {
            double z = 0;
            for (const auto& [b, value] : blossoms_of[static_cast<size_t>(u)])
                for (const auto& [c, other] : blossoms_of[static_cast<size_t>(v)])
                    if (b == c)
                        z += value;
            return -a[static_cast<size_t>(u)] - a[static_cast<size_t>(v)] + z >=
                   -d - 1e-9 * (1 + d);
        };
        std::vector<std::pair<int, int>> missing;
        for (size_t u = 0; u < points.size(); ++u) {
            if (!(a[u] > 0))
                continue;
            grid.within(points[u], 2 * a[u], [&](int v) {
                const auto vs = static_cast<size_t>(v);
                if (vs == u || a[vs] > a[u] || (a[vs] == a[u] && vs < u))
                    return;
                if (edges.count({std::min<int>(static_cast<int>(u), v),
                                 std::max<int>(static_cast<int>(u), v)}))
                    return;
                const double d = between(points[u], points[vs]);
                if (a[u] + a[vs] > d && !covered(static_cast<int>(u), v, d))
                    missing.push_back({static_cast<int>(u), v});
            });
        }
        if (missing.empty())
            return -m.matchingWeight();
        for (const auto& [u, v] : missing)
            add(u, v);
    }
}

// Calls f(point, colour) for each record of a drawing, the header's
// comment lines passed over (-0 read as 0).
template <typename F>
void for_each_record(const std::string& text, const F& f)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        std::istringstream fields(line);
        Point p;
        int colour;
        if (!(fields >> p.x >> p.y >> colour))
            continue;
        if (p.x == 0)
            p.x = 0;
        if (p.y == 0)
            p.y = 0;
        f(p, colour);
    }
}

struct Summary {
    double travel = 0, bound = 0;
    size_t strokes = 0, least_strokes = 0, odd = 0;
};

Summary measure(const std::string& text)
{
    Summary s;
    std::vector<int> colours;  // in their order of first appearance
    std::map<int, std::set<std::pair<Point, Point>>> segments;
    Point at{0, 0};
    for_each_record(text, [&](const Point& p, int colour) {
        if (colour == 0) {
            s.travel += between(at, p);
            ++s.strokes;
        } else {
            if (!segments.count(colour))
                colours.push_back(colour);
            segments[colour].insert(p < at ? std::pair(p, at) : std::pair(at, p));
        }
        at = p;
    });
    for (size_t c = 0; c < colours.size(); ++c) {
        std::map<Point, int> degree;
        std::map<Point, Point> part;
        auto root = [&](Point p) {
            while (!(part[p] == p))
                p = part[p] = part[part[p]];
            return p;
        };
        for (const auto& [a, b] : segments[colours[c]]) {
            ++degree[a], ++degree[b];
            part.emplace(a, a), part.emplace(b, b);
            part[root(a)] = root(b);
        }
        std::vector<Point> odd;
        std::map<Point, int> odd_in_part;
        for (const auto& [p, n] : degree) {
            odd_in_part[root(p)] += n % 2;
            if (n % 2 == 1)
                odd.push_back(p);
        }
        for (const auto& [p, n] : odd_in_part)
            s.least_strokes += std::max(1, n / 2);
        s.odd += odd.size();
        int start = -1;
        double to_nearest = INFINITY;
        if (c == 0) {
            for (const auto& [p, n] : degree)
                to_nearest = std::min(to_nearest, between({0, 0}, p));
            start = static_cast<int>(odd.size());
            odd.push_back({0, 0});
        }
        if (!odd.empty())
            s.bound += least_moves(odd, start, to_nearest);
    }
    return s;
}

// The strokes of a drawing by their ends, as plotted, and their colours.
std::vector<zwm_test::PlottedEnds> strokes_of(const std::string& text)
{
    std::vector<zwm_test::PlottedEnds> strokes;
    Point at{0, 0};
    bool moved = true;
    for_each_record(text, [&](const Point& p, int colour) {
        if (colour == 0) {
            moved = true;
        } else {
            if (moved || strokes.empty() || strokes.back().colour != colour)
                strokes.push_back({{at.x, at.y}, {p.x, p.y}, colour});
            strokes.back().last = {p.x, p.y};
            moved = false;
        }
        at = p;
    });
    return strokes;
}

double travel_of(const std::vector<zwm_test::PlottedEnds>& strokes)
{
    double travel = 0;
    zwm_test::Place pen{0, 0};
    for (const auto& s : strokes) {
        travel += zwm_test::between(pen, s.first);
        pen = s.last;
    }
    return travel;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool tour = argc > 1 && std::string(argv[1]) == "--two-opt";
    for (int i = tour ? 2 : 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "least_travel: cannot read %s\n", argv[i]);
            return 1;
        }
        std::ostringstream text;
        text << file.rdbuf();
        if (tour) {
            const std::vector<zwm_test::PlottedEnds> strokes = strokes_of(text.str());
            const double travel = travel_of(strokes), best = zwm_test::two_opt_travel(strokes);
            std::printf("%.9g %.9g %.4f %zu\n", travel, best, best > 0 ? travel / best : 1.0,
                        strokes.size());
            continue;
        }
        const Summary s = measure(text.str());
        std::printf("%.9g %.9g %.4f %zu %zu %zu\n", s.travel, s.bound,
                    s.bound > 0 ? s.travel / s.bound : 1.0, s.strokes, s.least_strokes, s.odd);
    }
    return 0;
}
