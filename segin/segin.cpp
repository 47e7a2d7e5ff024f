// segin: turns a binary segment file into a model. The file is a bare
// sequence of 16-bit little-endian values, seven to a segment: the x, y
// and z of both ends, then the colour. Each segment gets two points of its
// own, a move to the first and a record in its colour to the second. The
// model begins with the point count, so the whole input is read first.
#include "segin.h"

#include <vector>

#include "capacity.h"
#include "model.h"
#include "segin_usage.h"  // the bytes of usage.txt

namespace zwm {

// Its input is binary; on this platform that is how every file is read.
const Program segin_program = {
    .name = "segin",
    .usage = segin_usage,
    .end = {"Input error", nullptr, "Error on output"},
};

namespace {

constexpr size_t values_per_segment = 7;

// One value, low byte first; -1 when either byte cannot be read.
int16_t read_value(Input& in)
{
    int low = in.get();
    int high = in.get();
    if (low < 0 || high < 0)
        return -1;
    return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
}

}  // namespace

Status import_segments(Run& run, uint32_t free_bytes)
{
    Input& in = run.in;
    Output& out = run.out;

    std::vector<int16_t> table;
    if (!allocate_table(free_bytes, table))
        return fail("Out of memory");

    // The read that meets the end is stored too, so the table holds one
    // entry more than the file has values.
    size_t entries = 0;
    while (!in.at_end && !in.failed && entries < table.size())
        table[entries++] = read_value(in);
    return end_run(run, [&] {
        if (entries >= table.size())
            return fail("Out of memory");

        const size_t values = entries - 1;
        const size_t segments = values / values_per_segment;
        if (values != segments * values_per_segment)
            std::fputs("Warning! Wrong number of items in input\n", stderr);

        const int count = static_cast<int>(2 * segments);
        write_count(out, count);
        for (size_t s = 0; s < segments; ++s) {
            const int16_t* v = &table[s * values_per_segment];
            write_point(out, v[0], v[1], v[2]);
            write_point(out, v[3], v[4], v[5]);
        }
        write_count(out, count);
        for (size_t s = 0; s < segments; ++s) {
            const int first = static_cast<int>(2 * s + 1);
            write_model_record(out, first, 0);
            write_model_record(out, first + 1, table[s * values_per_segment + 6]);
        }
        return status_success;
    });
}

int segin_main(int argc, char** argv, const Streams& streams)
{
    return run_program(segin_program, argc, argv, streams,
                       [](Run& run) { return import_segments(run, free_memory()); });
}

}  // namespace zwm
