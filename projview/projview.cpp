// projview: looks at a ZWM model from a latitude, a longitude and a viewing
// distance and writes the projected wire frame as a 2-D drawing normalised
// to the square from (-1, -1) to (1, 1).
//
// Each formula is evaluated in extended precision and rounded to double
// where its result is stored; `stored` marks those roundings.
#include "projview.h"

#include <cmath>
#include <limits>
#include <vector>

#include "drawing.h"
#include "extended.h"
#include "model.h"
#include "numbers.h"

namespace zwm {

namespace {

// The point table is one block of at most 65520 bytes.
constexpr long block_limit = 65520 / sizeof(Point);

// Starts empty, so the first value sets both ends, however large it is.
struct Range {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void widen(double v)
    {
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
    double centre() const { return stored((ext(min) + max) / 2); }
};

}  // namespace

int project(Run& run, const View& view)
{
    std::FILE* in = run.in;

    // Load the points and measure the model's box.
    long count = 0;
    if (!read_long(in, count) || std::ferror(in))
        return fail_system("Bad input file");
    if (count < 0 || count > block_limit)
        return fail("64k memory block limit exceeded");
    if (count == 0)
        return fail("Out of memory");
    const int n = static_cast<int>(count);

    std::vector<Point> table(static_cast<size_t>(n));
    Range box_x, box_y, box_z;
    for (int k = 0; k < n; ++k) {
        Point& p = table[static_cast<size_t>(k)];
        if (!read_point(in, p) && bad_number(in))
            return fail("Bad number in point #%d", k + 1);
        box_x.widen(p.x);
        box_y.widen(p.y);
        box_z.widen(p.z);
    }
    if (std::ferror(in))
        return fail_system("Error reading input");

    const double cx = box_x.centre(), cy = box_y.centre(), cz = box_z.centre();
    double diagonal2 = 0;
    for (const Range* r : {&box_x, &box_y, &box_z})
        diagonal2 = stored(ext(diagonal2) + (ext(r->max) - r->min) * (ext(r->max) - r->min));

    // A negative distance is relative to the model's size: it becomes a
    // distance in model units that keeps every point in front of the viewer.
    double d = view.distance;
    if (d < -1e-9) {
        double q = stored(0.25 / (ext(d) * d));
        q = stored(ext(q) + 1);
        q = stored(ext(q) * diagonal2);
        q = stored(std::sqrt(ext(q)));
        q = stored(ext(q) / -0.99);
        d = stored(ext(q) * d);
    }
    const bool perspective = d > 1e-9;

    // The viewer's axes: horizontal, depth (towards the viewer), vertical.
    // The angle constant is 3.141592 itself, as the drawings always used.
    const double a = stored(ext(view.longitude) * 3.141592 / 180);
    const double b = stored(ext(view.latitude) * 3.141592 / 180);
    const double sin_a = stored(std::sin(ext(a))), cos_a = stored(std::cos(ext(a)));
    const double sin_b = stored(std::sin(ext(b))), cos_b = stored(std::cos(ext(b)));
    const double h0 = cos_a, h1 = -sin_a;
    const double d0 = stored(ext(cos_b) * sin_a), d1 = stored(ext(cos_b) * cos_a), d2 = sin_b;
    const double v0 = stored(-ext(sin_b) * sin_a), v1 = stored(-ext(sin_b) * cos_a), v2 = cos_b;

    // Project in place: each entry then holds X, the depth and Y.
    Range drawn_x, drawn_y;
    bool finite = true;
    for (Point& p : table) {
        const double vx = stored(ext(p.x) - cx), vy = stored(ext(p.y) - cy), vz = stored(ext(p.z) - cz);
        double x = stored(ext(h0) * vx + ext(h1) * vy);
        const double depth = stored(ext(d0) * vx + ext(d1) * vy + ext(d2) * vz);
        double y = stored(ext(v0) * vx + ext(v1) * vy + ext(v2) * vz);
        if (perspective) {
            // Points behind the viewer get a negative factor: mirrored, not dropped.
            const double f = stored(1 - ext(depth) / d);
            x = stored(ext(x) / f);
            y = stored(ext(y) / f);
        }
        p = {x, depth, y};
        drawn_x.widen(x);
        drawn_y.widen(y);
        finite = finite && std::isfinite(x) && std::isfinite(y);
    }

    double extent = drawn_x.max;
    if (-drawn_x.min > extent)
        extent = -drawn_x.min;
    if (drawn_y.max > extent)
        extent = drawn_y.max;
    if (-drawn_y.min > extent)
        extent = -drawn_y.min;
    if (!finite || !std::isfinite(extent))
        return fail("Model cannot be projected from this view");
    if (extent == 0)
        return fail("Model has no extent in this view");
    const double k = stored(1 / ext(extent));
    if (!std::isfinite(k))
        return fail("Model cannot be projected from this view");

    // Stream the records into the drawing.
    int16_t records = 0;
    if (!read_int16(in, records) && bad_number(in))
        return fail("Bad record count");

    write_drawing_header(run.out, {records, stored(1 / ext(k)),
                                   stored(ext(k) * drawn_x.min), stored(ext(k) * drawn_x.max),
                                   stored(ext(k) * drawn_y.min), stored(ext(k) * drawn_y.max),
                                   view.latitude, view.longitude, d});

    // A record that fails to convert at the end of the input keeps the
    // values of the one before it, or a move to point 1.
    int16_t index = 1, colour = 0;
    for (int r = 1; r <= records; ++r) {
        if (!read_model_record(in, index, colour) && bad_number(in))
            return fail("Bad number in record #%d", r);
        if (index < 1 || index > n)
            return fail("Bad point index in record #%d", r);
        const Point& p = table[static_cast<size_t>(index - 1)];
        write_coordinate_record(run.out, {stored(ext(k) * p.x), stored(ext(k) * p.z), colour});
    }

    if (int status = end_input(run))
        return status;
    return end_output(run);
}

int projview_main(int argc, char** argv, const Streams& streams)
{
    View view;
    auto set_option = [&](int letter, const char* value) {
        double v = parse_real(value);
        if (letter == 't')
            view.latitude = v;
        else if (letter == 'n')
            view.longitude = v;
        else
            view.distance = v;
    };
    return run_program(projview_program, argc, argv, set_option,
                       [&](Run& run) { return project(run, view); }, streams);
}

}  // namespace zwm
