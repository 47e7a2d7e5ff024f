// polyin: turns an OFF mesh (counts V, F and E on the first line, V point
// lines, then F polygons given as a vertex count and 1-based vertex
// indices) into a model, in one pass. Points pass through unchanged; each
// polygon becomes a move to its first vertex, a draw to each further one
// and a draw back to the first. E counts every polygon's edges on their
// own, so F + E is the record count, written before the records; that the
// polygons agree with it is tested once the model is complete.
#include "polyin.h"

#include "lines.h"
#include "model.h"
#include "numbers.h"
#include "polyin_usage.h"  // the bytes of usage.txt

namespace zwm {

namespace {

const Program polyin_program = {
    .name = "polyin",
    .option_letters = import_option_letters,
    .usage = polyin_usage,
    .end = {"Error reading file", "Unexpected end of file on input", "Error writing output"},
};

Status import_off(Run& run, const ImportOptions& options)
{
    Input& in = run.in;
    Output& out = run.out;

    int16_t points = 0, polygons = 0, edges = 0;
    if (!(read_int16(in, points) && read_int16(in, polygons) && read_int16(in, edges)) ||
        copy_line(in, nullptr) == Line::none)
        return fail("Error reading first line");
    write_count(out, points);
    if (int missing = copy_point_lines(in, out, points))
        return fail("Error reading point #%d", missing);
    write_count(out, polygons + edges);

    int edge_balance = edges;
    int16_t count = 0, first = 0, index = 0;
    for (int k = 1; k <= polygons; ++k) {
        if (!(read_int16(in, count) && read_int16(in, first)))
            return fail("Bad input: polygon not found");
        edge_balance -= count;
        write_model_record(out, first, 0);
        for (int v = 1; v < count; ++v) {
            if (!read_int16(in, index) && bad_number(in))
                return fail("Bad number in polygon #%d", k);
            write_model_record(out, index, options.colour);
        }
        write_model_record(out, first, options.colour);
    }

    // The model is complete and closed before its disagreement with the
    // header is reported.
    const Status status = end_run(run);
    if (status != status_failure && edge_balance != 0)
        return fail("Number of edges does not match header");
    return status;
}

}  // namespace

int polyin_main(int argc, char** argv, const Streams& streams)
{
    return run_program(polyin_program, argc, argv, streams, set_import_option, import_off);
}

}  // namespace zwm
