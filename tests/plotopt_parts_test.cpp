// plotopt's parts on their own: the nearest-end search against a search of
// every end, the joining against the least number of strokes, and the
// order's promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "joining.h"
#include "nearest_end.h"
#include "order.h"

namespace {

using zwm::plotopt::Id;
using zwm::plotopt::NearestEnd;
using zwm::plotopt::Point;
using zwm::plotopt::Segment;
using zwm::plotopt::Strokes;

// A random number below n.
Id pick(std::mt19937& random, Id n) { return static_cast<Id>(random() % n); }

// Ends on a coarse grid of steps of `step`, so that many are equally
// near: over the plane, along a row or a column, or all at one point.
enum class Shape { plane, row, column, point };

std::vector<NearestEnd::End> random_ends(std::mt19937& random, Id count, Shape shape, double step)
{
    std::vector<NearestEnd::End> ends;
    for (Id i = 0; i < count; ++i) {
        const double x = static_cast<double>(pick(random, 21)) * step,
                     y = static_cast<double>(pick(random, 21)) * step;
        ends.push_back({shape == Shape::column || shape == Shape::point ? 0 : x,
                        shape == Shape::row || shape == Shape::point ? 0 : y, i});
    }
    return ends;
}

// The nearest by looking at every end, ties to the lowest x, y, number.
std::vector<Id> by_distance(const std::vector<NearestEnd::End>& ends, double x, double y)
{
    std::vector<std::tuple<double, double, double, Id>> all;
    for (const auto& e : ends)
        all.emplace_back((e.x - x) * (e.x - x) + (e.y - y) * (e.y - y), e.x, e.y, e.id);
    std::sort(all.begin(), all.end());
    std::vector<Id> ids;
    for (const auto& a : all)
        ids.push_back(std::get<3>(a));
    return ids;
}

TEST(NearestEnd, FindsWhatASearchOfEveryEndFinds)
{
    std::mt19937 random(5);
    // Steps of a quarter; of a subnormal size, where the grid's cells
    // cannot be that small; and so large that squared distances overflow
    // to infinity, and ends are told apart by their place alone.
    for (const double step : {0.25, 1e-310, 1e300})
        for (const Shape shape : {Shape::plane, Shape::row, Shape::column, Shape::point})
            for (Id count : {1u, 2u, 9u, 40u, 300u}) {
                SCOPED_TRACE(testing::Message() << "step " << step << ", shape "
                                                << static_cast<int>(shape) << ", " << count);
                auto ends = random_ends(random, count, shape, step);
                NearestEnd tree(ends);
                // A few nearest, and many (beyond the cells round an end).
                for (const Id most : {5u, 20u}) {
                    const std::vector<Id> nearest_to = tree.nearest_to_each(most);
                    for (const auto& e : ends) {
                        std::vector<Id> all = by_distance(ends, e.x, e.y);
                        all.resize(most, zwm::plotopt::no_id);
                        ASSERT_EQ(all, std::vector<Id>(nearest_to.begin() + most * e.id,
                                                       nearest_to.begin() + most * (e.id + 1)));
                    }
                }
                std::vector<NearestEnd::End> left = ends;
                std::vector<Id> found;
                while (!left.empty()) {
                    // Points within the ends' range and beyond it.
                    const double x = (static_cast<double>(pick(random, 33)) - 6) * step,
                                 y = (static_cast<double>(pick(random, 33)) - 6) * step;
                    const std::vector<Id> all = by_distance(ends, x, y),
                                          free = by_distance(left, x, y);
                    tree.nearest_ends(x, y, 5, found);
                    ASSERT_EQ(std::vector<Id>(
                                  all.begin(),
                                  all.begin() + std::min<std::ptrdiff_t>(
                                                    5, static_cast<std::ptrdiff_t>(all.size()))),
                              found);
                    const Id nearest = tree.nearest(x, y);
                    ASSERT_EQ(free.front(), nearest);
                    EXPECT_FALSE(tree.taken(nearest));
                    tree.take(nearest);
                    EXPECT_TRUE(tree.taken(nearest));
                    left.erase(std::find_if(left.begin(), left.end(),
                                            [&](const auto& e) { return e.id == nearest; }));
                }
                EXPECT_EQ(zwm::plotopt::no_id, tree.nearest(0, 0));
            }
}

// Ends at one point lie in one cell, and are numbered as stored in the
// order asked for, then by number, wherever the grid puts that cell.
TEST(NearestEnd, NumbersEndsAtOnePointInTheOrderAskedFor)
{
    std::mt19937 random(11);
    for (Id count : {2u, 30u, 500u}) {
        SCOPED_TRACE(count);
        const auto ends = random_ends(random, count, Shape::plane, 0.25);
        std::vector<uint64_t> order(count);
        for (uint64_t& o : order)
            o = pick(random, 4);
        NearestEnd tree(ends, order);
        const std::vector<Id> renumbered = tree.number_as_stored();
        for (const auto& a : ends)
            for (const auto& b : ends)
                if (a.x == b.x && a.y == b.y && a.id != b.id) {
                    ASSERT_EQ(std::tie(order[a.id], a.id) < std::tie(order[b.id], b.id),
                              renumbered[a.id] < renumbered[b.id]);
                }
        // Numbered so, ties go by the new numbers.
        std::vector<NearestEnd::End> numbered = ends;
        for (auto& e : numbered)
            e.id = renumbered[e.id];
        const std::vector<Id> nearest_to = tree.nearest_to_each(6);
        for (const auto& e : numbered) {
            std::vector<Id> all = by_distance(numbered, e.x, e.y);
            all.resize(6, zwm::plotopt::no_id);
            ASSERT_EQ(all, std::vector<Id>(nearest_to.begin() + 6 * e.id,
                                           nearest_to.begin() + 6 * (e.id + 1)));
        }
    }
}

// A drawing's segments over points on a small grid (point 0 the origin).
struct Graph {
    std::vector<Point> points;
    std::vector<Segment> segments;
};

Graph random_graph(std::mt19937& random)
{
    Graph g;
    const Id n = 2 + pick(random, 12);
    for (Id i = 0; i < n; ++i)
        g.points.push_back(
            {static_cast<double>(pick(random, 5)), static_cast<double>(pick(random, 5))});
    std::set<std::tuple<Id, Id, int16_t>> seen;
    for (Id k = 0, m = 1 + pick(random, 20); k < m; ++k) {
        const Id a = pick(random, n), b = pick(random, n);
        const auto colour = static_cast<int16_t>(1 + pick(random, 2));
        if (!seen.insert({std::min(a, b), std::max(a, b), colour}).second)
            continue;
        const bool continues = !g.segments.empty() && g.segments.back().to == a &&
                               g.segments.back().colour == colour && pick(random, 2) == 0;
        g.segments.push_back({a, b, colour, continues});
    }
    return g;
}

// The least number of strokes, counted here: per colour and connected
// part, half its odd points, at least one.
size_t least_strokes(const Graph& g)
{
    std::map<std::pair<Id, int16_t>, std::pair<int, std::pair<Id, int16_t>>> place;  // degree, part
    std::function<std::pair<Id, int16_t>(std::pair<Id, int16_t>)> root = [&](auto p) {
        return place[p].second == p ? p : place[p].second = root(place[p].second);
    };
    for (const Segment& s : g.segments)
        for (Id p : {s.from, s.to})
            if (!place.count({p, s.colour}))
                place[{p, s.colour}] = {0, {p, s.colour}};
    for (const Segment& s : g.segments) {
        ++place[{s.from, s.colour}].first;
        ++place[{s.to, s.colour}].first;
        place[root({s.from, s.colour})].second = root({s.to, s.colour});
    }
    std::map<std::pair<Id, int16_t>, size_t> odd;
    for (auto& [p, v] : place)
        odd[root(p)] += static_cast<size_t>(v.first % 2);
    size_t least = 0;
    for (const auto& [r, n] : odd)
        least += std::max<size_t>(1, n / 2);
    return least;
}

TEST(Joining, DrawsEverySegmentOnceInTheFewestStrokes)
{
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        const Graph g = random_graph(random);
        const Strokes strokes = zwm::plotopt::join_segments(g.points, g.segments);
        ASSERT_EQ(least_strokes(g), zwm::plotopt::least_strokes(g.points.size(), g.segments));
        ASSERT_EQ(least_strokes(g), strokes.list.size());
        std::multiset<std::tuple<Id, Id, int16_t>> drawn, wanted;
        for (const Segment& s : g.segments)
            wanted.insert({std::min(s.from, s.to), std::max(s.from, s.to), s.colour});
        for (Id s = 0; s < strokes.list.size(); ++s) {
            ASSERT_GE(strokes.end(s) - strokes.list[s].begin, 2u);
            for (Id k = strokes.list[s].begin + 1; k < strokes.end(s); ++k) {
                const Id a = strokes.points[k - 1], b = strokes.points[k];
                drawn.insert({std::min(a, b), std::max(a, b), strokes.list[s].colour});
            }
        }
        ASSERT_EQ(wanted, drawn);
    }
}

TEST(Joining, KeepsPiecesThatAreAlreadyTheFewest)
{
    // A path 1-2-3 drawn as one piece, and a triangle 4-5-6-4 in another
    // colour drawn as two pieces: the path stays, the triangle is joined.
    const std::vector<Point> points = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {0, 2}};
    const std::vector<Segment> path = {{1, 2, 1, false}, {2, 3, 1, true}};
    Strokes s = zwm::plotopt::join_segments(points, path);
    ASSERT_EQ(1u, s.list.size());
    EXPECT_EQ((std::vector<Id>{1, 2, 3}), s.points);
    const std::vector<Segment> triangle = {{4, 5, 2, false}, {6, 4, 2, false}, {5, 6, 2, false}};
    s = zwm::plotopt::join_segments(points, triangle);
    ASSERT_EQ(1u, s.list.size());
    EXPECT_TRUE(s.closed(0));
    EXPECT_EQ(4u, s.points.size());
}

// Squares side by side, each its own closed piece: one stroke, starting
// where the pen is nearest.
TEST(Order, BeginsAClosedStrokeAtItsPointNearestThePen)
{
    std::vector<Point> points = {{0, 0}};
    std::vector<Segment> segments;
    for (int i = 0; i < 4; ++i) {
        const auto a = static_cast<Id>(points.size());
        const double x = 3 - i;
        points.insert(points.end(), {{x, 2}, {x + 1, 2}, {x + 1, 3}, {x, 3}});
        const Id corners[] = {a, a + 1, a + 2, a + 3, a};
        for (int k = 0; k < 4; ++k)
            segments.push_back({corners[k], corners[k + 1], 1, k > 0});
    }
    // Corners shared by neighbouring squares are one point.
    for (Segment& s : segments)
        for (Id* p : {&s.from, &s.to})
            for (Id q = 1; q < *p; ++q)
                if (points[q].x == points[*p].x && points[q].y == points[*p].y) {
                    *p = q;
                    break;
                }
    const Strokes strokes = zwm::plotopt::join_segments(points, segments);
    double travel = 0;
    const auto order = zwm::plotopt::order_strokes(points, strokes, {1}, travel);
    ASSERT_EQ(1u, order.size());
    EXPECT_TRUE(strokes.closed(0));
    const Point& start = points[zwm::plotopt::start_of(strokes, order[0])];
    EXPECT_EQ(0, start.x);
    EXPECT_EQ(2, start.y);
    EXPECT_DOUBLE_EQ(2, travel);
}

TEST(Order, NeverMovesMoreThanTheOrderTheStrokesCameIn)
{
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        const Graph g = random_graph(random);
        const Strokes strokes = zwm::plotopt::join_segments(g.points, g.segments);
        std::vector<int16_t> colours;
        std::vector<zwm::plotopt::Plotted> came;
        for (Id s = 0; s < strokes.list.size(); ++s)
            if (std::find(colours.begin(), colours.end(), strokes.list[s].colour) == colours.end())
                colours.push_back(strokes.list[s].colour);
        // By colour, then by each stroke's first segment in the drawing.
        std::vector<std::pair<uint64_t, Id>> first;
        for (Id s = 0; s < strokes.list.size(); ++s)
            first.push_back({static_cast<uint64_t>(
                                 std::find(colours.begin(), colours.end(), strokes.list[s].colour) -
                                 colours.begin())
                                     << 32 |
                                 strokes.list[s].first_segment,
                             s});
        std::sort(first.begin(), first.end());
        for (const auto& [key, s] : first)
            came.push_back({s, false, 0});
        double travel = 0;
        const auto order = zwm::plotopt::order_strokes(g.points, strokes, colours, travel);
        ASSERT_EQ(strokes.list.size(), order.size());
        EXPECT_DOUBLE_EQ(travel, zwm::plotopt::travel_of(g.points, strokes, order));
        EXPECT_LE(travel, zwm::plotopt::travel_of(g.points, strokes, came) + 1e-9);
    }
}

}  // namespace
