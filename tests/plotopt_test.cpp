// plotopt's promises, over random drawings and over the samples on their
// roads: every distinct segment of the input once in the output, with its
// colour, and no other; no segment twice; its own output unchanged by a
// second run; a valid plot from penplot; and on meshes, less pen-up travel.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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
        char text[64];
        std::snprintf(text, sizeof text, "%.*g %.*g", 1 + pick(3), (pick(2001) - 1000) / 1000.0,
                      1 + pick(3), (pick(2001) - 1000) / 1000.0);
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

TEST(Plotopt, DrawsEachEdgeOfRandomMeshesOnceWithLessTravel)
{
    // Grids of squares, each drawn as its own outline as polyin draws faces.
    std::mt19937 random(7);
    for (int mesh = 0; mesh < 20; ++mesh) {
        const int n = 2 + static_cast<int>(random() % 12);
        std::ostringstream off;
        off << n * n << ' ' << (n - 1) * (n - 1) << ' ' << 4 * (n - 1) * (n - 1) << '\n';
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                off << i << ' ' << j << ' ' << random() % 5 << '\n';
        for (int i = 0; i < n - 1; ++i)
            for (int j = 0; j < n - 1; ++j) {
                const int a = i * n + j + 1;
                off << "4 " << a << ' ' << a + 1 << ' ' << a + n + 1 << ' ' << a + n << '\n';
            }
        const auto model = run_in_memory(zwm::polyin_main, "polyin", {}, off.str());
        ASSERT_EQ(0, model.status) << model.messages;
        SCOPED_TRACE("grid of " + std::to_string(n));
        check_mesh(drawing_of(model.output), n > 2);
    }
}

}  // namespace
