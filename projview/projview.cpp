// projview: looks at a ZWM model from a latitude, a longitude and a viewing
// distance and writes the projected wire frame as a 2-D drawing normalised
// to the square from (-1, -1) to (1, 1).
//
// Each formula is evaluated in extended precision and rounded to double
// where its result is stored; `stored` marks those roundings. The case "a
// near cancellation keeps its digits in extended precision" pins them.
#include "projview.h"

#include <cmath>
#include <limits>
#include <vector>

#include "drawing.h"
#include "extended.h"
#include "model.h"
#include "numbers.h"
#include "projview_usage.h"  // the bytes of usage.txt

namespace zwm {

namespace {

const Program projview_program = {
    .name = "projview",
    .option_letters = "t:n:d:",
    .usage = projview_usage,
    .end = {"Error reading input", "Unexpected end of file on input", "Error during output"},
};

struct View {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double distance = -3;  // model units; negative: relative to the model's size; 0: orthographic
};

void set_view_option(View& view, int letter, const char* value)
{
    switch (letter) {
    case 't': view.latitude = parse_real(value); break;
    case 'n': view.longitude = parse_real(value); break;
    case 'd': view.distance = parse_real(value); break;
    }
}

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
    double extent() const { return stored(ext(max) - min); }
};

struct Box {
    Range x, y, z;
};

// Where the viewer stands: its effective distance and its three axes.
struct Viewer {
    double distance;
    bool perspective;
    double horizontal[2];  // the horizontal axis has no z part
    double depth[3];       // towards the viewer
    double vertical[3];
};

// Reads the point count and the points into `table`, and measures the box.
Status load_model(Input& in, std::vector<Point>& table, Box& box)
{
    long count = 0;
    if (!read_long(in, count) || in.failed)
        return fail_system("Bad input file");
    if (count < 0 || count > block_limit)
        return fail("64k memory block limit exceeded");
    if (count == 0)
        return fail("Out of memory");

    table.resize(static_cast<size_t>(count));
    for (size_t k = 0; k < table.size(); ++k) {
        Point& p = table[k];
        if (!read_point(in, p) && bad_number(in))
            return fail("Bad number in point #%zu", k + 1);
        box.x.widen(p.x);
        box.y.widen(p.y);
        box.z.widen(p.z);
    }
    if (in.failed)
        return fail_system("Error reading input");
    return status_success;
}

// A negative distance is relative to the model's size: it becomes a
// distance in model units that keeps every point in front of the viewer.
Viewer place_viewer(const View& view, const Box& box)
{
    double diagonal2 = 0;
    for (const Range* r : {&box.x, &box.y, &box.z})
        diagonal2 = stored(ext(diagonal2) + (ext(r->max) - r->min) * (ext(r->max) - r->min));

    double d = view.distance;
    if (d < -1e-9) {
        double q = stored(0.25 / (ext(d) * d));
        q = stored(ext(q) + 1);
        q = stored(ext(q) * diagonal2);
        q = stored(std::sqrt(ext(q)));
        q = stored(ext(q) / -0.99);
        d = stored(ext(q) * d);
    }

    // The angle constant is 3.141592 itself, not pi to full precision: the
    // case "the two-point model from longitude 90" pins it.
    const double a = stored(ext(view.longitude) * 3.141592 / 180);
    const double b = stored(ext(view.latitude) * 3.141592 / 180);
    const double sin_a = stored(std::sin(ext(a))), cos_a = stored(std::cos(ext(a)));
    const double sin_b = stored(std::sin(ext(b))), cos_b = stored(std::cos(ext(b)));
    return {
        .distance = d,
        .perspective = d > 1e-9,
        .horizontal = {cos_a, -sin_a},
        .depth = {stored(ext(cos_b) * sin_a), stored(ext(cos_b) * cos_a), sin_b},
        .vertical = {stored(-ext(sin_b) * sin_a), stored(-ext(sin_b) * cos_a), cos_b},
    };
}

// Projects every point in place (each entry then holds X, the depth and Y),
// measures the drawing, and sets the scale factor k that brings its largest
// extent to 1.
Status project(std::vector<Point>& table, const Box& box, const Viewer& v, Range& drawn_x,
               Range& drawn_y, double& k)
{
    const double cx = box.x.centre(), cy = box.y.centre(), cz = box.z.centre();
    bool finite = true;
    for (Point& p : table) {
        const double vx = stored(ext(p.x) - cx), vy = stored(ext(p.y) - cy),
                     vz = stored(ext(p.z) - cz);
        double x = stored(ext(v.horizontal[0]) * vx + ext(v.horizontal[1]) * vy);
        const double depth =
            stored(ext(v.depth[0]) * vx + ext(v.depth[1]) * vy + ext(v.depth[2]) * vz);
        double y =
            stored(ext(v.vertical[0]) * vx + ext(v.vertical[1]) * vy + ext(v.vertical[2]) * vz);
        if (v.perspective) {
            // Points behind the viewer get a negative factor: mirrored, not dropped.
            const double f = stored(1 - ext(depth) / v.distance);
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
    k = stored(1 / ext(extent));
    if (!std::isfinite(k))
        return fail("Model cannot be projected from this view");
    return status_success;
}

// Reads the record count and streams the records into the drawing.
Status write_drawing(Run& run, const std::vector<Point>& table, double k, const Range& drawn_x,
                     const Range& drawn_y, const View& view, const Viewer& viewer)
{
    int16_t records = 0;
    if (!read_int16(run.in, records) && bad_number(run.in))
        return fail("Bad record count");

    write_drawing_header(run.out, {records,
                                   stored(1 / ext(k)),
                                   {stored(ext(k) * drawn_x.min), stored(ext(k) * drawn_x.max),
                                    stored(ext(k) * drawn_y.min), stored(ext(k) * drawn_y.max)},
                                   view.latitude,
                                   view.longitude,
                                   viewer.distance});

    // A record that fails to convert at the end of the input keeps the
    // values of the one before it, or a move to point 1.
    int16_t index = 1, colour = 0;
    for (int r = 1; r <= records; ++r) {
        if (!read_model_record(run.in, index, colour) && bad_number(run.in))
            return fail("Bad number in record #%d", r);
        if (index < 1 || static_cast<size_t>(index) > table.size())
            return fail("Bad point index in record #%d", r);
        const Point& p = table[static_cast<size_t>(index - 1)];
        write_coordinate_record(run.out, {stored(ext(k) * p.x), stored(ext(k) * p.z), colour});
    }
    return status_success;
}

// Reads a model from the run's input and writes its drawing for the view.
Status project_model(Run& run, const View& view)
{
    std::vector<Point> table;
    Box box;
    if (Status status = load_model(run.in, table, box))
        return status;
    const Viewer viewer = place_viewer(view, box);
    Range drawn_x, drawn_y;
    double k = 0;
    if (Status status = project(table, box, viewer, drawn_x, drawn_y, k))
        return status;
    if (Status status = write_drawing(run, table, k, drawn_x, drawn_y, view, viewer))
        return status;
    return end_run(run);
}

}  // namespace

int projview_main(int argc, char** argv, const Streams& streams)
{
    return run_program(projview_program, argc, argv, streams, set_view_option, project_model);
}

}  // namespace zwm
