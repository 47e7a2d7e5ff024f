// plotopt's parts on their own: the nearest-end search against a search of
// every end, and the plan's promises: every segment once, the fewest
// strokes, the same plan whatever order the segments came in.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "matching.h"
#include "nearest_end.h"
#include "plan.h"
#include "plotopt_least.h"
#include "tolerance.h"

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

// Of many ends, as many as the search for each end's nearest shares among
// threads, each end's nearest are those a search from its place finds.
TEST(NearestEnd, FindsForEachOfManyEndsWhatASearchFromItFinds)
{
    std::mt19937 random(7);
    std::vector<NearestEnd::End> ends;
    for (Id i = 0; i < 50000; ++i)  // some at one point, some in a row
        ends.push_back({static_cast<double>(pick(random, 400)) / 4,
                        i % 5 == 0 ? 0 : static_cast<double>(pick(random, 400)) / 4, i});
    NearestEnd tree(ends);
    const std::vector<Id> nearest_to = tree.nearest_to_each(6);
    std::vector<Id> found;
    for (const auto& e : ends) {
        tree.nearest_ends(e.x, e.y, 6, found);
        ASSERT_EQ(found, std::vector<Id>(nearest_to.begin() + 6 * e.id,
                                         nearest_to.begin() + 6 * (e.id + 1)))
            << "end " << e.id;
    }
}

// The ends are numbered as stored by where they are: the same ends given
// in another order get the same numbers, but for ends at one point, which
// keep the order given; and numbered so, the nearest of each are found.
TEST(NearestEnd, NumbersEndsByWhereTheyAre)
{
    std::mt19937 random(11);
    for (Id count : {2u, 30u, 500u}) {
        SCOPED_TRACE(count);
        const auto ends = random_ends(random, count, Shape::plane, 0.25);
        std::vector<NearestEnd::End> shuffled = ends;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::vector<Id> position(count);  // of each end in `shuffled`
        for (Id k = 0; k < count; ++k) {
            position[shuffled[k].id] = k;
            shuffled[k].id = k;
        }
        NearestEnd tree(ends), other(shuffled);
        const std::vector<Id> renumbered = tree.number_as_stored(),
                              again = other.number_as_stored();
        for (const auto& a : ends) {
            const Id b = position[a.id];
            bool alone = true;
            for (const auto& c : ends)
                alone = alone && (c.id == a.id || c.x != a.x || c.y != a.y);
            if (alone) {
                ASSERT_EQ(renumbered[a.id], again[b]);
            }
            for (const auto& c : ends)
                if (c.x == a.x && c.y == a.y && c.id != a.id) {
                    ASSERT_EQ(a.id < c.id, renumbered[a.id] < renumbered[c.id]);
                }
        }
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

// The colours of a drawing's segments in their order of first appearance.
std::vector<int16_t> colours_of(const std::vector<Segment>& segments)
{
    std::vector<int16_t> colours;
    for (const Segment& s : segments)
        if (std::find(colours.begin(), colours.end(), s.colour) == colours.end())
            colours.push_back(s.colour);
    return colours;
}

zwm::plotopt::Plan plan_of(const Graph& g)
{
    return zwm::plotopt::plan_drawing(g.points, g.segments, colours_of(g.segments));
}

// The plan draws every segment once, in its colour, in the fewest strokes
// or one more a colour (where the pen goes first into a stroke), each
// colour's strokes together, and its travel is that of its order.
TEST(Plan, DrawsEverySegmentOnceInTheFewestStrokesOrOneMoreAColour)
{
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        const Graph g = random_graph(random);
        const auto plan = plan_of(g);
        const Strokes& strokes = plan.strokes;
        ASSERT_LE(least_strokes(g), strokes.list.size());
        ASSERT_GE(least_strokes(g) + colours_of(g.segments).size(), strokes.list.size());
        ASSERT_EQ(strokes.list.size(), plan.order.size());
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
        std::vector<int16_t> plotted;
        for (const auto& p : plan.order)
            if (plotted.empty() || plotted.back() != strokes.list[p.stroke].colour)
                plotted.push_back(strokes.list[p.stroke].colour);
        ASSERT_EQ(colours_of(g.segments), plotted);
        EXPECT_DOUBLE_EQ(plan.travel, zwm::plotopt::travel_of(g.points, strokes, plan.order));
    }
}

TEST(Plan, KeepsPiecesThatAreAlreadyTheFewest)
{
    // A path 1-2-3 drawn as one piece, and a triangle 4-5-6-4 in another
    // colour drawn as two pieces: the path stays, the triangle is joined.
    const std::vector<Point> points = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {0, 2}};
    const std::vector<Segment> path = {{1, 2, 1, false}, {2, 3, 1, true}};
    auto plan = zwm::plotopt::plan_drawing(points, path, {1});
    ASSERT_EQ(1u, plan.strokes.list.size());
    EXPECT_EQ((std::vector<Id>{1, 2, 3}), plan.strokes.points);
    const std::vector<Segment> triangle = {{4, 5, 2, false}, {6, 4, 2, false}, {5, 6, 2, false}};
    plan = zwm::plotopt::plan_drawing(points, triangle, {2});
    ASSERT_EQ(1u, plan.strokes.list.size());
    EXPECT_TRUE(plan.strokes.closed(0));
    EXPECT_EQ(4u, plan.strokes.points.size());
}

// The segments of a plan as a drawing draws them: each stroke a piece, in
// the order plotted.
std::vector<Segment> pieces_of(const zwm::plotopt::Plan& plan)
{
    std::vector<Segment> segments;
    for (const auto& p : plan.order) {
        const auto& s = plan.strokes.list[p.stroke];
        const Id length = plan.strokes.end(p.stroke) - s.begin;
        Id at = zwm::plotopt::start_of(plan.strokes, p);
        for (Id k = 1; k < length; ++k) {
            Id i = p.reversed ? length - 1 - k : k;
            if (plan.strokes.closed(p.stroke))
                i = (p.turn + k) % (length - 1);
            const Id to = plan.strokes.points[s.begin + i];
            segments.push_back({at, to, s.colour, k > 1});
            at = to;
        }
    }
    return segments;
}

// The plan of a plan's own pieces is those pieces; and the plan made does
// not depend on the order the segments came in.
TEST(Plan, OfItsOwnPiecesIsItselfWhateverTheirOrder)
{
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        Graph g = random_graph(random);
        // Distinct points, as plotopt's are: the plan goes by where they are;
        // each segment a piece of its own.
        for (Id p = 0; p < g.points.size(); ++p)
            g.points[p] = {static_cast<double>(p % 4) + 0.1 * p, static_cast<double>(p / 4)};
        for (Segment& s : g.segments)
            s.continues = false;
        const std::vector<int16_t> colours = colours_of(g.segments);
        const auto plan = zwm::plotopt::plan_drawing(g.points, g.segments, colours);
        const std::vector<Segment> pieces = pieces_of(plan);
        const auto again = zwm::plotopt::plan_drawing(g.points, pieces, colours);
        ASSERT_EQ(pieces, pieces_of(again));
        ASSERT_EQ(plan.travel, again.travel);
        if (g.segments.size() == least_strokes(g))
            continue;  // the pieces may be the plan
        // The same segments the other way round, in the other order.
        std::vector<Segment> other;
        for (auto s = g.segments.rbegin(); s != g.segments.rend(); ++s)
            other.push_back({s->to, s->from, s->colour, false});
        ASSERT_EQ(pieces, pieces_of(zwm::plotopt::plan_drawing(g.points, other, colours)));
    }
}

// Squares side by side, each its own closed piece: one stroke, starting
// where the pen is nearest.
TEST(Plan, BeginsAClosedStrokeAtItsPointNearestThePen)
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
    // The edges between squares are drawn twice: every corner meets an even
    // number of segments.
    const auto plan = zwm::plotopt::plan_drawing(points, segments, {1});
    ASSERT_EQ(1u, plan.order.size());
    EXPECT_TRUE(plan.strokes.closed(0));
    const Point& start = points[zwm::plotopt::start_of(plan.strokes, plan.order[0])];
    EXPECT_EQ(0, start.x);
    EXPECT_EQ(2, start.y);
    EXPECT_DOUBLE_EQ(2, plan.travel);
}

// Where the drawing's own pieces are the fewest, the plan moves the pen
// no more than they do.
TEST(Plan, NeverMovesMoreThanTheDrawingsOwnFewestPieces)
{
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        const Graph g = random_graph(random);
        const auto plan = plan_of(g);
        size_t pieces = 0;
        for (const Segment& s : g.segments)
            pieces += s.continues ? 0 : 1;
        if (pieces != least_strokes(g))
            continue;
        // The pieces, colour by colour, as they came.
        double travel = 0;
        Id at = 0;
        for (const int16_t c : colours_of(g.segments))
            for (const Segment& s : g.segments) {
                if (s.colour != c)
                    continue;
                if (!s.continues)
                    travel += zwm::plotopt::distance(g.points[at], g.points[s.from]);
                at = s.to;
            }
        EXPECT_LE(plan.travel, travel + 1e-9);
    }
}

// The least pairing of points, the pen and the stop, tried every way.
double least_pairing(const std::vector<Point>& odd, Point pen, double to_nearest, bool with_stop)
{
    const size_t n = odd.size(), count = n + (with_stop ? 2 : 1);
    auto length = [&](size_t a, size_t b) {
        if (with_stop && (a == n + 1 || b == n + 1))
            return a == n || b == n ? to_nearest : 0.0;
        return zwm::plotopt::distance(a < n ? odd[a] : pen, b < n ? odd[b] : pen);
    };
    return zwm_test::pairings(count, length).back();
}

// pair_odd_points's pairing: every point once, the pen and the stop at
// most once each, and its length.
double pairing_length(const std::vector<Point>& odd, Point pen, double to_nearest, bool with_stop)
{
    std::vector<NearestEnd::End> ends;
    for (Id i = 0; i < odd.size(); ++i)
        ends.push_back({odd[i].x, odd[i].y, i});
    NearestEnd tree(ends);
    const std::vector<Id> renumbered = tree.number_as_stored();
    std::vector<Point> stored(odd.size());
    for (Id i = 0; i < odd.size(); ++i)
        stored[renumbered[i]] = odd[i];
    std::vector<Id> pen_nearest;
    tree.nearest_ends(pen.x, pen.y, 6, pen_nearest);
    const std::vector<Id> pair = zwm::plotopt::pair_odd_points(
        stored, tree.nearest_to_each(6), 6, pen, pen_nearest, to_nearest, with_stop);
    EXPECT_EQ(odd.size(), pair.size());
    double length = 0;
    int pens = 0, stops = 0;
    for (Id i = 0; i < pair.size(); ++i) {
        if (pair[i] == zwm::plotopt::paired_with_pen) {
            ++pens;
            length += zwm::plotopt::distance(stored[i], pen);
        } else if (pair[i] == zwm::plotopt::paired_with_stop) {
            ++stops;
        } else {
            EXPECT_LT(pair[i], pair.size());
            EXPECT_EQ(i, pair[pair[i]]);
            EXPECT_NE(i, pair[i]);
            if (i < pair[i])
                length += zwm::plotopt::distance(stored[i], stored[pair[i]]);
        }
    }
    EXPECT_LE(pens, 1);
    EXPECT_LE(stops, with_stop ? 1 : 0);
    // The pen paired with the stop goes to the drawing's nearest point.
    if (pens == 0)
        length += to_nearest;
    EXPECT_EQ((odd.size() + 1 + (with_stop ? 1 : 0) - 2 * static_cast<size_t>(pens + stops)) % 2,
              0u);
    return length;
}

// The pairing is the least: against every way of pairing, on points
// anywhere, on a grid (many pairs alike long), and in tight clusters far
// apart, where a cluster with an odd number of points must send one to
// another beyond its ten nearest.
TEST(Pairing, IsTheLeast)
{
    std::mt19937 random(31);
    auto coordinate = [&](double scale) {
        return static_cast<double>(pick(random, 1000)) / 1000 * scale;
    };
    for (int i = 0; i < 300; ++i) {
        const bool with_stop = i % 2 == 0;
        const Id n = 2 * pick(random, 8) + (with_stop ? 2 : 1);
        std::vector<Point> odd;
        for (Id k = 0; k < n; ++k)
            odd.push_back(i % 3 == 0 ? Point{static_cast<double>(pick(random, 4)),
                                             static_cast<double>(pick(random, 4)) + 0.001 * k}
                                     : Point{coordinate(1), coordinate(1)});
        const Point pen{coordinate(2) - 0.5, coordinate(2) - 0.5};
        const double to_nearest = 0.5 * coordinate(1);
        SCOPED_TRACE(testing::Message() << "drawing " << i);
        EXPECT_NEAR(least_pairing(odd, pen, to_nearest, with_stop),
                    pairing_length(odd, pen, to_nearest, with_stop), 1e-9);
    }
    for (int i = 0; i < 4; ++i) {
        // Clusters of 11 and 10 points, the pen near the second.
        std::vector<Point> odd;
        for (Id k = 0; k < 21; ++k)
            odd.push_back({(k < 11 ? 0 : 5) + 0.01 * coordinate(1), 0.01 * coordinate(1)});
        const Point pen{5 + 0.01 * coordinate(1), 0.02};
        SCOPED_TRACE(testing::Message() << "clusters " << i);
        EXPECT_NEAR(least_pairing(odd, pen, 0.5, false), pairing_length(odd, pen, 0.5, false),
                    1e-9);
    }
}

// Ends within the tolerance are one point: each moves by no more than it,
// the points kept lie farther apart than it, and alike ones stay alike.
TEST(Tolerance, JoinsNearEndsToPointsFartherApartThanIt)
{
    std::mt19937 random(37);
    for (int i = 0; i < 50; ++i) {
        std::vector<Point> points = {{0, 0}};
        for (int k = 0; k < 200; ++k)
            points.push_back({static_cast<double>(pick(random, 50)) / 10 +
                                  static_cast<double>(pick(random, 5)) * 1e-3,
                              static_cast<double>(pick(random, 50)) / 10});
        zwm::plotopt::Draws draws;
        for (int k = 0; k < 300; ++k)
            draws.push_back(
                {1 + pick(random, 200), 1 + pick(random, 200), 1, pick(random, 2) == 0});
        const zwm::plotopt::Draws before = draws;
        const double tolerance = 0.0035;
        const size_t joined = zwm::plotopt::join_near_ends(points, draws, tolerance);
        std::set<Id> kept, ends;
        for (size_t k = 0; k < draws.size(); ++k)
            for (const auto& [was, now] :
                 {std::pair(before[k].from, draws[k].from), std::pair(before[k].to, draws[k].to)}) {
                ASSERT_LE(zwm::plotopt::distance(points[was], points[now]), tolerance);
                ASSERT_LE(now, was);  // joined to one read before
                kept.insert(now);
                ends.insert(was);
            }
        EXPECT_EQ(ends.size() - kept.size(), joined);
        for (const Id a : kept)
            for (const Id b : kept)
                if (a < b) {
                    ASSERT_GT(zwm::plotopt::distance(points[a], points[b]), tolerance);
                }
    }
}

// An overlap along one line within the tolerance is cut where the other
// segment ends; segments that only cross or meet at an angle are not.
TEST(Tolerance, CutsSegmentsWhereOthersRunAlongThem)
{
    // 1-2 along the x axis; 3-4 inside it, a little off; 5-6 crosses it;
    // 7 on it, with 7-8 going off square.
    const std::vector<Point> points = {{0, 0},  {0, 0},   {10, 0},     {2, 0.001}, {4, -0.001},
                                       {5, -1}, {5.5, 1}, {7, 0.0005}, {7, 3}};
    const std::vector<Segment> segments = {
        {1, 2, 1, false}, {3, 4, 1, false}, {5, 6, 1, false}, {7, 8, 1, false}};
    std::vector<bool> changed;
    const zwm::plotopt::Draws draws =
        zwm::plotopt::cut_at_overlaps(points, segments, 0.01, changed);
    const zwm::plotopt::Draws cut = {{1, 3, 1, true}, {3, 4, 1, false}, {4, 2, 1, false},
                                     {3, 4, 1, true}, {5, 6, 1, true},  {7, 8, 1, true}};
    EXPECT_EQ(cut, draws);
    // The ends of the cut segment and where it was cut.
    EXPECT_EQ(std::vector<bool>({false, true, true, true, true, false, false, false, false}),
              changed);
    // Beyond the tolerance, nothing.
    changed.clear();
    EXPECT_TRUE(zwm::plotopt::cut_at_overlaps(points, segments, 0.0001, changed).empty());
}

// A round that looks again only where the last one cut finds the cuts
// that looking at every segment and point finds: short segments strewn
// along a few lines, within the tolerance of them, cut one another for
// several rounds.
TEST(Tolerance, ALaterRoundLooksOnlyWhereTheLastCutAndMissesNothing)
{
    std::mt19937 random(27);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int drawing = 0; drawing < 20; ++drawing) {
        std::vector<Point> points = {{0, 0}};
        zwm::plotopt::Draws draws;
        for (int k = 0; k < 60; ++k) {
            const double line = static_cast<double>(pick(random, 3)), at = 10 * unit(random);
            const Id from = static_cast<Id>(points.size());
            points.push_back({at, line + 0.002 * (unit(random) - 0.5)});
            points.push_back({at + 3 * unit(random), line + 0.002 * (unit(random) - 0.5)});
            draws.push_back({from, from + 1, static_cast<int16_t>(1 + pick(random, 2)), true});
        }
        std::vector<bool> changed;
        for (int round = 0; round < 6; ++round) {
            std::vector<bool> every;
            const zwm::plotopt::Draws all =
                zwm::plotopt::cut_at_overlaps(points, draws, 0.001, every);
            const zwm::plotopt::Draws some =
                zwm::plotopt::cut_at_overlaps(points, draws, 0.001, changed);
            ASSERT_EQ(all, some) << "drawing " << drawing << ", round " << round;
            ASSERT_EQ(every, changed);
            if (all.empty())
                break;
            draws = all;
        }
    }
}

}  // namespace
