// projview: looks at a ZWM model from a latitude, a longitude and a viewing
// distance and writes the projected wire frame as a 2-D drawing normalised
// to the square from (-1, -1) to (1, 1).
//
// The view's arithmetic (view.h) evaluates each formula in extended
// precision and rounds it to double where its result is stored. The case
// "a near cancellation keeps its digits in extended precision" pins it.
#include "projview.h"

#include <vector>

#include "capacity.h"
#include "drawing.h"
#include "model.h"
#include "numbers.h"
#include "projview_usage.h"  // the bytes of usage.txt
#include "view.h"

namespace zwm {

namespace {

const Program projview_program = {
    .name = "projview",
    .option_letters = view_option_letters,
    .usage = projview_usage,
    .end = {"Error reading input", "Unexpected end of file on input", "Error during output"},
};

// The point table is one block.
constexpr long block_limit = block_most / sizeof(Point);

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
        box.widen(p);
    }
    if (in.failed)
        return fail_system("Error reading input");
    return status_success;
}

// The drawing's points, one for each model point, its ranges and its
// scale factor.
struct Projection {
    std::vector<Flat> points;
    Bounds bounds;
    Scale scale;
};

Projection project(const std::vector<Point>& table, const Viewer& viewer)
{
    Projection projection;
    projection.points.reserve(table.size());
    for (const Point& p : table) {
        const Flat flat = project_point(viewer, p);
        projection.points.push_back(flat);
        projection.bounds.widen(flat);
    }
    projection.scale = scale_factor(projection.bounds);
    return projection;
}

// Reads the record count and streams the records into the drawing.
Status write_drawing(Run& run, const Projection& projection, const View& view, const Viewer& viewer)
{
    int16_t records = 0;
    if (!read_int16(run.in, records) && bad_number(run.in))
        return fail("Bad record count");

    const double k = projection.scale.k;
    write_drawing_header(run.out, drawing_header(records, projection.bounds, k, view, viewer));

    // A record that fails to convert at the end of the input keeps the
    // values of the one before it, or a move to point 1.
    int16_t index = 1, colour = 0;
    for (int r = 1; r <= records; ++r) {
        if (!read_model_record(run.in, index, colour) && bad_number(run.in))
            return fail("Bad number in record #%d", r);
        if (index < 1 || static_cast<size_t>(index) > projection.points.size())
            return fail("Bad point index in record #%d", r);
        const Flat& p = projection.points[static_cast<size_t>(index - 1)];
        write_coordinate_record(run.out, {scaled(k, p.x), scaled(k, p.y), colour});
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
    const Projection projection = project(table, viewer);
    if (projection.scale.failure != nullptr)
        return fail("%s", projection.scale.failure);
    if (Status status = write_drawing(run, projection, view, viewer))
        return status;
    return end_run(run);
}

}  // namespace

int projview_main(int argc, char** argv, const Streams& streams)
{
    return run_program(projview_program, argc, argv, streams, set_view_option, project_model);
}

}  // namespace zwm
