// The meshes of long thin triangles that solidview's benchmark draws, each
// as CAD programs and hand-made scenes write them:
//   cylinder N   binary STL: a cylinder of radius 1 and length 10 along z,
//                its side N quads (each two slivers 10 long and 2 pi / N
//                wide), each cap a fan of N - 2 wedges from one point of
//                its rim
//   fan N        OFF: a cone of N long wedges from its apex, radius 1 and
//                height 1, open at its base
//   stack N      OFF: N slivers (2 long, 0.01 wide) stacked 1e-4 apart
//   crossing N   OFF: N slivers in the plane z = 0, each 2 long and 0.002
//                wide, through the centre at angles N apart: every one
//                crosses every other
// and faces of N corners that are not convex, each one face in the plane
// x = 0, which solidview's default view sees exactly edge on, so that they
// hide nothing and the time they take is their split into triangles:
//   spiral N     a band 0.5 wide that winds 50 times round
//   star N       a star of N / 2 points, radii 1 and 0.9
//   comb N       a comb of (N - 2) / 4 teeth, each 0.5 wide and 9 long
// Usage: meshes KIND N > file
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct P {
    double x, y, z;
};

void write_off(const std::vector<P>& points, const std::vector<std::vector<long>>& faces)
{
    std::printf("OFF\n%zu %zu 0\n", points.size(), faces.size());
    for (const P& p : points)
        std::printf("%.9g %.9g %.9g\n", p.x, p.y, p.z);
    for (const auto& f : faces) {
        std::printf("%zu", f.size());
        for (long k : f)
            std::printf(" %ld", k);
        std::printf("\n");
    }
}

void put_float(double v)
{
    const auto f = static_cast<float>(v);
    unsigned char b[4];
    std::memcpy(b, &f, 4);  // little-endian machines only, as the benchmark runs
    std::fwrite(b, 1, 4, stdout);
}

void cylinder(long n)
{
    std::vector<P> bottom, top;
    const double pi = std::acos(-1.0);
    for (long i = 0; i < n; ++i) {
        const double a = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        bottom.push_back({std::cos(a), std::sin(a), 0});
        top.push_back({std::cos(a), std::sin(a), 10});
    }
    std::vector<P> triangles;
    for (long i = 0; i < n; ++i) {
        const long j = (i + 1) % n;
        triangles.insert(triangles.end(), {bottom[i], bottom[j], top[j]});
        triangles.insert(triangles.end(), {bottom[i], top[j], top[i]});
    }
    for (long i = 1; i + 1 < n; ++i) {
        triangles.insert(triangles.end(), {bottom[0], bottom[i + 1], bottom[i]});
        triangles.insert(triangles.end(), {top[0], top[i], top[i + 1]});
    }
    char header[80] = "binary STL: a cylinder as CAD programs write it";
    std::fwrite(header, 1, 80, stdout);
    const auto count = static_cast<uint32_t>(triangles.size() / 3);
    std::fwrite(&count, 4, 1, stdout);
    for (size_t t = 0; t < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            put_float(0);
        for (size_t k = t; k < t + 3; ++k) {
            put_float(triangles[k].x);
            put_float(triangles[k].y);
            put_float(triangles[k].z);
        }
        std::fwrite("\0\0", 1, 2, stdout);
    }
}

void fan(long n)
{
    std::vector<P> points{{0, 0, 1}};
    std::vector<std::vector<long>> faces;
    const double pi = std::acos(-1.0);
    for (long i = 0; i < n; ++i) {
        const double a = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        points.push_back({std::cos(a), std::sin(a), 0});
        faces.push_back({0, 1 + i, 1 + (i + 1) % n});
    }
    write_off(points, faces);
}

void stack(long n)
{
    std::vector<P> points;
    std::vector<std::vector<long>> faces;
    for (long i = 0; i < n; ++i) {
        const double z = 1e-4 * static_cast<double>(i);
        const long k = static_cast<long>(points.size());
        points.insert(points.end(), {{-1, 0, z}, {1, 0, z}, {0.2, 0.01, z}});
        faces.push_back({k, k + 1, k + 2});
    }
    write_off(points, faces);
}

void crossing(long n)
{
    std::vector<P> points;
    std::vector<std::vector<long>> faces;
    const double pi = std::acos(-1.0);
    for (long i = 0; i < n; ++i) {
        const double a = pi * static_cast<double>(i) / static_cast<double>(n);
        const double c = std::cos(a), s = std::sin(a);
        const long k = static_cast<long>(points.size());
        points.insert(
            points.end(),
            {{-c - 0.001 * s, -s + 0.001 * c, 0}, {c, s, 0}, {-c + 0.001 * s, -s - 0.001 * c, 0}});
        faces.push_back({k, k + 1, k + 2});
    }
    write_off(points, faces);
}

// One face in the plane x = 0, its corners (y, z) in order.
void face(const std::vector<std::pair<double, double>>& corners)
{
    std::vector<P> points;
    std::vector<long> corner;
    for (const auto& [y, z] : corners) {
        corner.push_back(static_cast<long>(points.size()));
        points.push_back({0, y, z});
    }
    write_off(points, {corner});
}

void spiral(long n)
{
    std::vector<std::pair<double, double>> outer, inner;
    const double pi = std::acos(-1.0);
    for (long i = 0; i < n / 2; ++i) {
        const double a = 2 * pi * 50 * static_cast<double>(i) / static_cast<double>(n / 2);
        const double r = 1 + a / (2 * pi);
        outer.push_back({r * std::cos(a), r * std::sin(a)});
        inner.push_back({(r - 0.5) * std::cos(a), (r - 0.5) * std::sin(a)});
    }
    outer.insert(outer.end(), inner.rbegin(), inner.rend());
    face(outer);
}

void star(long n)
{
    std::vector<std::pair<double, double>> corners;
    const double pi = std::acos(-1.0);
    for (long i = 0; i < n; ++i) {
        const double a = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        const double r = i % 2 == 0 ? 1 : 0.9;
        corners.push_back({r * std::cos(a), r * std::sin(a)});
    }
    face(corners);
}

void comb(long n)
{
    const long teeth = (n - 2) / 4;
    std::vector<std::pair<double, double>> corners{{0, 0}, {static_cast<double>(teeth), 0}};
    for (long k = teeth; k > 0; --k) {
        const double x = static_cast<double>(k);
        corners.insert(corners.end(),
                       {{x - 0.25, 1}, {x - 0.25, 10}, {x - 0.75, 10}, {x - 0.75, 1}});
    }
    face(corners);
}

}  // namespace

int main(int argc, char** argv)
{
    const long n = argc == 3 ? std::atol(argv[2]) : 0;
    if (n < 3) {
        std::fputs("usage: meshes cylinder|fan|stack|crossing|spiral|star|comb N > file\n", stderr);
        return 2;
    }
    struct Kind {
        const char* name;
        void (*make)(long n);
    };
    const Kind kinds[] = {{"cylinder", cylinder}, {"fan", fan},       {"stack", stack},
                          {"crossing", crossing}, {"spiral", spiral}, {"star", star},
                          {"comb", comb}};
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (std::strcmp(argv[1], k.name) == 0)
            kind = &k;
    if (kind == nullptr)
        return 2;
    kind->make(n);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
