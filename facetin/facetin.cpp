// facetin: turns a facet file (a line of counts P and F, a free line, P
// point lines, then F polygons given as a vertex count and vertex indices)
// into a model. Points pass through unchanged; each polygon becomes a move
// to its first vertex, a draw to each further one and a draw back to the
// first. The facet file does not state the number of records, so they are
// gathered in a table and written once the whole input has proved sound.
#include "facetin.h"

#include <vector>

#include "capacity.h"
#include "facetin_usage.h"  // the bytes of usage.txt
#include "lines.h"
#include "model.h"
#include "numbers.h"

namespace zwm {

// Scripts match these lower-case messages, the misspelt "eror" included:
// the case "output to a full device, small and large" pins it.
const Program facetin_program = {
    .name = "facetin",
    .option_letters = import_option_letters,
    .usage = facetin_usage,
    .end = {"error reading file", "unexpected end of file on input", "eror writing output"},
};

Status import_facets(Run& run, const ImportOptions& options, uint32_t free_bytes)
{
    Input& in = run.in;
    Output& out = run.out;

    int16_t points = 0, polygons = 0;
    if (!read_int16(in, points) || !read_int16(in, polygons) ||
        copy_line(in, nullptr) == Line::none)
        return fail("error reading first line");
    write_count(out, points);
    if (copy_line(in, nullptr) == Line::none)
        return fail("error reading second line");
    if (int missing = copy_point_lines(in, out, points))
        return fail("error reading point #%d", missing);

    // A move is stored as its index negated, every draw as its index.
    std::vector<int16_t> table;
    if (!allocate_table(free_bytes, table))
        return fail("memory allocation failure");
    const size_t capacity = table.size();
    size_t used = 0;
    int16_t count = 0, first = 0;
    for (int k = 1; k <= polygons && used < capacity; ++k) {
        if (!(read_int16(in, count) && read_int16(in, first)) && bad_number(in))
            return fail("bad number in polygon #%d", k);
        table[used++] = static_cast<int16_t>(-first);
        for (int v = 1; v < count && used < capacity; ++v)
            if (!read_int16(in, table[used++]) && bad_number(in))
                return fail("bad number in polygon #%d", k);
        if (used < capacity)
            table[used++] = first;
    }
    // The table must keep a free entry: filling it exactly counts as full.
    if (used >= capacity)
        return fail("out of memory");

    return end_run(run, [&] {
        write_count(out, static_cast<int>(used));
        for (size_t i = 0; i < used; ++i) {
            int entry = table[i];
            if (entry < 0)
                write_model_record(out, -entry, 0);
            else
                write_model_record(out, entry, options.colour);
        }
        return status_success;
    });
}

namespace {

// The record table is sized from the memory still free.
Status import_facet_file(Run& run, const ImportOptions& options)
{
    return import_facets(run, options, free_memory());
}

}  // namespace

int facetin_main(int argc, char** argv, const Streams& streams)
{
    return run_program(facetin_program, argc, argv, streams, set_import_option, import_facet_file);
}

}  // namespace zwm
