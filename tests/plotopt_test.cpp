// plotopt's promises, over random drawings and over the samples on their
// roads: every distinct segment of the input once in the output, with its
// colour, and no other; no segment twice; the least number of strokes (or
// one more a colour, where the pen goes first into a stroke); its
// own output unchanged by a second run; a valid plot from penplot; and on
// meshes, less pen-up travel, near the least any plan can have.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "channel.h"
#include "facetin.h"
#include "penplot.h"
#include "plotopt.h"
#include "plotopt_least.h"
#include "polyin.h"
#include "projview.h"
#include "segin.h"

namespace {

using zwm_test::run_in_memory;

// A segment by the values of its end points, either way round, and colour.
using Segment = std::tuple<double, double, double, double, int>;

struct Reading {
    std::vector<std::string> header;  // the lines that begin with '#'
    std::multiset<Segment> segments;
    size_t records = 0;
    size_t moves = 0;  // in plotopt's output, its strokes
    double pen_up_travel = 0;
};

// Reads a drawing as the plotters read it: the '#' lines, then records of
// three numbers; a draw record draws from the point before (the origin at
// first).
Reading read_drawing(const std::string& text)
{
    Reading r;
    std::istringstream lines(text);
    std::string line;
    double x0 = 0, y0 = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') {
            r.header.push_back(line);
            continue;
        }
        std::istringstream fields(line);
        double x, y;
        int colour;
        if (!(fields >> x >> y >> colour))
            continue;
        ++r.records;
        if (colour == 0) {
            ++r.moves;
            r.pen_up_travel += std::hypot(x - x0, y - y0);
        } else {
            auto a = std::make_pair(x0, y0), b = std::make_pair(x, y);
            if (b < a)
                std::swap(a, b);
            r.segments.insert({a.first, a.second, b.first, b.second, colour});
        }
        x0 = x;
        y0 = y;
    }
    return r;
}

// The distinct segments of a drawing.
std::vector<zwm_test::DrawnSegment> drawn(const Reading& r)
{
    std::vector<zwm_test::DrawnSegment> segments;
    for (const auto& [x0, y0, x1, y1, colour] :
         std::set<Segment>(r.segments.begin(), r.segments.end()))
        segments.push_back({{x0, y0}, {x1, y1}});
    return segments;
}

// The least number of strokes that draw the distinct segments: for each
// colour and connected part, half its points where an odd number of
// segments meet, and at least one.
size_t least_strokes(const Reading& r)
{
    using Place = std::tuple<double, double, int>;
    std::map<Place, Place> part;
    std::map<Place, int> degree;
    std::function<Place(const Place&)> root = [&](const Place& p) {
        const Place up = part.at(p);
        return up == p ? p : part[p] = root(up);
    };
    const std::set<Segment> distinct(r.segments.begin(), r.segments.end());
    for (const auto& [x0, y0, x1, y1, colour] : distinct)
        for (const Place& p : {Place{x0, y0, colour}, Place{x1, y1, colour}}) {
            part.emplace(p, p);
            ++degree[p];
        }
    for (const auto& [x0, y0, x1, y1, colour] : distinct)
        part[root({x0, y0, colour})] = root({x1, y1, colour});
    std::map<Place, size_t> odd;
    for (const auto& [p, n] : degree)
        odd[root(p)] += static_cast<size_t>(n % 2);
    size_t least = 0;
    for (const auto& [p, n] : odd)
        least += std::max<size_t>(1, n / 2);
    return least;
}

// Checks the promises for one drawing; returns the readings of the input
// and of the output.
std::pair<Reading, Reading> check(const std::string& drawing)
{
    const auto first = run_in_memory(zwm::plotopt_main, "plotopt", {}, drawing);
    EXPECT_EQ(0, first.status) << first.messages;
    const Reading in = read_drawing(drawing), out = read_drawing(first.output);

    const std::set<Segment> distinct(in.segments.begin(), in.segments.end());
    EXPECT_EQ(distinct, std::set<Segment>(out.segments.begin(), out.segments.end()));
    EXPECT_EQ(distinct.size(), out.segments.size()) << "a segment is drawn twice";
    // The fewest strokes, or one more a colour where the pen's first move
    // is shorter for going into a stroke.
    std::set<int> colours;
    for (const auto& segment : distinct)
        colours.insert(std::get<4>(segment));
    EXPECT_LE(least_strokes(in), out.moves) << "fewer strokes than the least";
    EXPECT_GE(least_strokes(in) + colours.size(), out.moves) << "not the fewest strokes";
    EXPECT_EQ(in.header.size(), out.header.size());
    if (in.header.size() >= 2) {
        EXPECT_EQ(in.header[1], out.header[1]);
    }
    if (!out.header.empty()) {
        EXPECT_NE(std::string::npos, out.header[0].find("n=" + std::to_string(out.records)));
    }

    const auto second = run_in_memory(zwm::plotopt_main, "plotopt", {}, first.output);
    EXPECT_EQ(first.output, second.output) << "a second run changes the output";

    const auto plot = run_in_memory(zwm::penplot_main, "penplot", {}, first.output);
    EXPECT_EQ(0, plot.status) << plot.messages;
    EXPECT_EQ(0u, plot.output.rfind("DF;\nIP ", 0));
    EXPECT_TRUE(plot.output.ends_with("PU;SP;"));
    std::istringstream commands(plot.output);
    for (std::string line; std::getline(commands, line);) {
        EXPECT_TRUE(line.starts_with("DF;") || line.starts_with("IP ") || line.starts_with("SC ") ||
                    line.starts_with("SP ") || line.starts_with("PU ") || line.starts_with("PD ") ||
                    line == "PU;SP;")
            << line;
    }
    return {in, out};
}

// A random drawing: polylines and polygons over a few points, some drawn
// twice (either way round), dots, and several colours.
std::string random_drawing(std::mt19937& random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<std::string> points;
    for (int i = 0, n = 1 + pick(30); i < n; ++i) {
        // Picked one by one: the order in which a call's arguments are
        // worked out differs between compilers, and the drawing must not.
        const int x_digits = 1 + pick(3), x = pick(2001) - 1000;
        const int y_digits = 1 + pick(3), y = pick(2001) - 1000;
        char text[64];
        std::snprintf(text, sizeof text, "%.*g %.*g", x_digits, x / 1000.0, y_digits, y / 1000.0);
        points.push_back(text);
    }
    std::vector<std::pair<std::vector<std::string>, int>> lines;
    for (int i = 0, n = 1 + pick(15); i < n; ++i) {
        std::vector<std::string> line;
        for (int k = 0, m = 1 + pick(6); k < m; ++k)
            line.push_back(points[static_cast<size_t>(pick(static_cast<int>(points.size())))]);
        if (pick(2) == 0)
            line.push_back(line.front());
        lines.push_back({line, pick(4) == 0 ? 2 + pick(3) : 1});
    }
    for (int i = 0, n = pick(6); i < n; ++i) {
        auto copy = lines[static_cast<size_t>(pick(static_cast<int>(lines.size())))];
        if (pick(2) == 0)
            std::reverse(copy.first.begin(), copy.first.end());
        lines.push_back(copy);
    }
    std::string body;
    size_t records = 0;
    for (const auto& [line, colour] : lines) {
        body += "\n" + line[0] + " 0\n";
        for (size_t k = 1; k < line.size(); ++k)
            body += line[k] + " " + std::to_string(colour) + "\n";
        records += line.size();
    }
    return "# n=" + std::to_string(records) + " scale=1 x_range=[-1:1] y_range=[-1:1]\n" +
           "# latitude=0 longitude=0 distance=0\n" + body;
}

TEST(Plotopt, KeepsItsPromisesOnRandomDrawings)
{
    std::mt19937 random(1220);
    for (int i = 0; i < 300; ++i) {
        const std::string drawing = random_drawing(random);
        SCOPED_TRACE(drawing);
        check(drawing);
        if (testing::Test::HasFailure())
            return;
    }
}

// A drawing as large as plotopt shares its work among threads for: the
// same segment drawn again, either way round and in other colours, its
// points anywhere, and a colour of more odd points than its search for
// each point's nearest does on one thread.
TEST(Plotopt, KeepsItsPromisesOnALargeDrawing)
{
    std::mt19937 random(4);
    auto pick = [&](unsigned n) { return random() % n; };
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> drawn;
    for (int i = 0; i < 90000; ++i) {
        const std::string colour = pick(10) == 0 ? " 2\n" : " 1\n";
        if (i > 0 && pick(4) == 0) {
            const auto& [a, b] = drawn[pick(static_cast<unsigned>(drawn.size()))];
            lines.push_back(pick(2) == 0 ? a + " 0\n" + b + colour : b + " 0\n" + a + colour);
            continue;
        }
        const std::string a = std::to_string(pick(400)) + " " + std::to_string(pick(400)),
                          b = std::to_string(pick(400)) + " " + std::to_string(pick(400));
        drawn.push_back({a, b});
        lines.push_back(a + " 0\n" + b + colour);
    }
    std::string drawing = "# n=" + std::to_string(2 * lines.size()) +
                          " scale=1 x_range=[0:400] y_range=[0:400]\n# latitude=0 longitude=0 "
                          "distance=0\n";
    for (const std::string& line : lines)
        drawing += line;
    check(drawing);
}

std::string sample(const char* name)
{
    std::ifstream in(std::string(ZWM_SAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A model's drawing from latitude 20 and longitude 30.
std::string drawing_of(const std::string& model)
{
    const auto drawing = run_in_memory(zwm::projview_main, "projview", {"/t20", "/n30"}, model);
    EXPECT_EQ(0, drawing.status) << drawing.messages;
    return drawing.output;
}

// On a mesh the pen moves no more than in the drawing; where faces share
// edges, the output has fewer segments to draw.
void check_mesh(const std::string& drawing, bool shares_edges)
{
    const auto [in, out] = check(drawing);
    EXPECT_LE(out.pen_up_travel, in.pen_up_travel);
    if (shares_edges) {
        EXPECT_LT(out.segments.size(), in.segments.size());
    }
}

TEST(Plotopt, DrawsEachEdgeOfTheSamplesOnceWithLessTravel)
{
    auto model = [](zwm_test::Entry importer, const char* name, const char* file) {
        return run_in_memory(importer, name, {}, sample(file)).output;
    };
    check_mesh(drawing_of(sample("cube.zwm")), false);  // its edges, each once
    check_mesh(drawing_of(model(zwm::polyin_main, "polyin", "octahedron.off")), true);
    check_mesh(drawing_of(model(zwm::facetin_main, "facetin", "pyramid.fct")), true);
    check_mesh(drawing_of(model(zwm::segin_main, "segin", "corner.seg")), false);
}

// A model of an n by n grid of points over a rippled surface, each square
// drawn as its outline (quads) or as two triangles.
std::string grid_model(int n, bool triangles, std::mt19937& random)
{
    std::ostringstream off;
    const int faces = (triangles ? 2 : 1) * (n - 1) * (n - 1);
    off << n * n << ' ' << faces << ' ' << (triangles ? 6 : 4) * (n - 1) * (n - 1) << '\n';
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            off << i << ' ' << j << ' ' << random() % 5 << '\n';
    for (int i = 0; i < n - 1; ++i)
        for (int j = 0; j < n - 1; ++j) {
            const int a = i * n + j + 1;
            if (triangles)
                off << "3 " << a << ' ' << a + 1 << ' ' << a + n + 1 << "\n3 " << a << ' '
                    << a + n + 1 << ' ' << a + n << '\n';
            else
                off << "4 " << a << ' ' << a + 1 << ' ' << a + n + 1 << ' ' << a + n << '\n';
        }
    const auto model = run_in_memory(zwm::polyin_main, "polyin", {}, off.str());
    EXPECT_EQ(0, model.status) << model.messages;
    return model.output;
}

TEST(Plotopt, DrawsEachEdgeOfRandomMeshesOnceWithLessTravel)
{
    // Grids of squares, each drawn as its own outline as polyin draws faces.
    std::mt19937 random(7);
    for (int mesh = 0; mesh < 20; ++mesh) {
        const int n = 2 + static_cast<int>(random() % 12);
        const std::string model = grid_model(n, false, random);
        SCOPED_TRACE("grid of " + std::to_string(n));
        check_mesh(drawing_of(model), n > 2);
    }
}

// The travel of plotopt's output and the least of any plan, summed.
struct Sums {
    double travel = 0, least = 0;
    void add(const Reading& in, const Reading& out)
    {
        const zwm_test::LeastTravel least_travel = zwm_test::least_travel(drawn(in));
        EXPECT_GE(out.pen_up_travel, least_travel.travel - 1e-9);
        travel += out.pen_up_travel;
        least += least_travel.travel;
    }
};

TEST(Plotopt, DrawsAMeshConnectedInOneColourInTheLeastStrokesNearTheLeastTravel)
{
    auto model = [](zwm_test::Entry importer, const char* name, const char* file) {
        return run_in_memory(importer, name, {}, sample(file)).output;
    };
    std::mt19937 random(17);
    // Meshes in one colour (the cube's colours are plotted one after
    // another, which the least travel here does not know of).
    Sums sums;
    // The octahedron: every point meets four edges, so one closed stroke.
    auto [in, out] = check(drawing_of(model(zwm::polyin_main, "polyin", "octahedron.off")));
    EXPECT_EQ(1u, out.moves);
    sums.add(in, out);
    // Triangles over a grid: all points but two corners meet an even
    // number of edges, so one stroke between those corners.
    for (int n : {2, 3, 8, 20}) {
        std::tie(in, out) = check(drawing_of(grid_model(n, true, random)));
        EXPECT_EQ(1u, out.moves) << "grid of " << n;
        sums.add(in, out);
    }
    std::tie(in, out) = check(drawing_of(model(zwm::facetin_main, "facetin", "pyramid.fct")));
    sums.add(in, out);
    for (int n : {3, 5, 9}) {
        std::tie(in, out) = check(drawing_of(grid_model(n, false, random)));
        sums.add(in, out);
    }
    std::printf("meshes: pen-up travel %g, the least %g (%.3fx)\n", sums.travel, sums.least,
                sums.travel / sums.least);
    EXPECT_LE(sums.travel, 1.10 * sums.least);
}

// A random drawing in one colour of polylines over a few points, each
// beginning where one before it passed, so that it is connected.
std::string connected_drawing(std::mt19937& random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<std::string> points;
    for (int i = 0, n = 3 + pick(8); i < n; ++i) {
        const int x = pick(201) - 100, y = pick(201) - 100;  // one by one, as above
        points.push_back(std::to_string(x / 100.0) + " " + std::to_string(y / 100.0));
    }
    std::vector<size_t> passed = {static_cast<size_t>(pick(static_cast<int>(points.size())))};
    std::string body;
    for (int line = 0, lines = 1 + pick(5); line < lines; ++line) {
        size_t at = passed[static_cast<size_t>(pick(static_cast<int>(passed.size())))];
        body += "\n" + points[at] + " 0\n";
        for (int k = 0, m = 1 + pick(5); k < m; ++k) {
            at = static_cast<size_t>(pick(static_cast<int>(points.size())));
            passed.push_back(at);
            body += points[at] + " 1\n";
        }
    }
    return "# n=0 x_range=[-1:1] y_range=[-1:1]\n" + body;
}

TEST(Plotopt, MovesNearTheLeastOnSmallConnectedDrawings)
{
    std::mt19937 random(23);
    Sums sums;
    int exact = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string drawing = connected_drawing(random);
        SCOPED_TRACE(drawing);
        const auto [in, out] = check(drawing);
        exact += zwm_test::least_travel(drawn(in)).exact ? 1 : 0;
        sums.add(in, out);
        if (testing::Test::HasFailure())
            return;
    }
    std::printf(
        "%d small drawings (%d with the least known): pen-up travel %g, the least %g (%.3fx)\n",
        300, exact, sums.travel, sums.least, sums.travel / sums.least);
    EXPECT_LE(sums.travel, 1.05 * sums.least);
}

TEST(Plotopt, MovesNearATwoOptTourOnRandomDrawings)
{
    std::mt19937 random(29);
    double travel = 0, two_opt = 0;
    for (int drawing = 0; drawing < 10; ++drawing) {
        // Random records in one colour, one in five a move.
        std::string text = "# n=0 x_range=[-1:1] y_range=[-1:1]\n";
        for (int i = 0; i < 600; ++i) {
            const double x = static_cast<double>(random() % 20001) / 10000 - 1;
            const double y = static_cast<double>(random() % 20001) / 10000 - 1;
            char record[64];
            std::snprintf(record, sizeof record, "%s%.4f %.4f %d\n", i % 5 == 0 ? "\n" : "", x, y,
                          i % 5 == 0 ? 0 : 1);
            text += record;
        }
        const auto [in, out] = check(text);
        // The strokes of the output, by their ends.
        const auto result = run_in_memory(zwm::plotopt_main, "plotopt", {}, text);
        std::istringstream lines(result.output);
        std::vector<zwm_test::PlottedEnds> strokes;
        for (std::string line; std::getline(lines, line);) {
            double x, y;
            int colour;
            if (std::sscanf(line.c_str(), "%lf %lf %d", &x, &y, &colour) != 3)
                continue;
            if (colour == 0)
                strokes.push_back({{x, y}, {x, y}, 1});
            else
                strokes.back().last = {x, y};
        }
        travel += out.pen_up_travel;
        two_opt += zwm_test::two_opt_travel(strokes);
    }
    std::printf("random drawings: pen-up travel %g, a 2-opt tour of the same strokes %g (%.3fx)\n",
                travel, two_opt, travel / two_opt);
    EXPECT_LE(travel, 1.05 * two_opt);
}

// With /j, ends within the tolerance are one point and overlaps along a
// line are drawn once: every point of the output is one of the input's,
// with its text, and a second run with /j changes nothing.
TEST(Plotopt, JoinsWithinTheToleranceAndAgainChangesNothing)
{
    std::mt19937 random(41);
    for (int i = 0; i < 100; ++i) {
        // Points on a coarse grid, each drawn a little apart now and then,
        // and lines along the grid's rows that overlap.
        std::string body;
        for (int line = 0; line < 12; ++line) {
            body += "\n";
            for (int k = 0, n = 2 + static_cast<int>(random() % 4); k < n; ++k) {
                const int x = static_cast<int>(random() % 5), y = static_cast<int>(random() % 5);
                const int jitter = static_cast<int>(random() % 3);
                char record[64];
                std::snprintf(record, sizeof record, "%.4f %.4f %d\n", x * 0.25 + jitter * 0.0004,
                              y * 0.25 - jitter * 0.0003, k == 0 ? 0 : 1 + (line % 2));
                body += record;
            }
        }
        const std::string drawing = "# x_range=[-1:1] y_range=[-1:1]\n" + body;
        SCOPED_TRACE(drawing);
        const auto once = run_in_memory(zwm::plotopt_main, "plotopt", {"/j", "0.002"}, drawing);
        ASSERT_EQ(0, once.status) << once.messages;
        const auto twice =
            run_in_memory(zwm::plotopt_main, "plotopt", {"/j", "0.002"}, once.output);
        ASSERT_EQ(once.output, twice.output) << "a second run changes the output";
        // Every line of the output is a line of the input, but for its colour.
        std::set<std::string> texts;
        std::istringstream in(drawing), out(once.output);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                texts.insert(line.substr(0, line.rfind(' ')));
        for (std::string line; std::getline(out, line);)
            if (!line.empty() && line[0] != '#') {
                ASSERT_TRUE(texts.count(line.substr(0, line.rfind(' ')))) << line;
            }
    }
}

}  // namespace
