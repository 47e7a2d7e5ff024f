// linecad: turns a 2-D drawing into a line exchange file for a drafting
// program: a fixed header, the drawing's leading comments as ';' comments,
// one LINE record for every drawn segment, and an end marker.
#include "linecad.h"

#include <cstdio>

#include "drawing.h"
#include "linecad_usage.h"  // the bytes of usage.txt
#include "lines.h"

namespace zwm {

namespace {

// The frame's view of linecad: name, option letters, usage text (usage.txt),
// input mode, and the end-of-run messages for a read error, the end of the
// input and a write error.
const Program linecad_program = {
    "linecad", nullptr, linecad_usage, "rt", {"Error on input", nullptr, "Error on output"}};

int convert_to_lines(Run& run)
{
    std::FILE* in = run.in;
    std::FILE* out = run.out;

    std::fputs("ZWM.DWG\n\n", out);

    // Each comment is copied whole and ends with exactly one line end.
    auto copy_comment = [&] {
        std::fputc(';', out);
        if (copy_line(in, out) != Line::complete)
            std::fputc('\n', out);
    };
    if (!read_comment_lines(in, copy_comment))
        return fail_system("Bad file");

    // A draw record is a segment from the point before it; a move only
    // sets where the next segment starts.
    double from_x = 0, from_y = 0;
    CoordinateRecord r;
    while (read_coordinate_record(in, r)) {
        if (r.colour != 0)
            std::fprintf(out, "LINE\n1,%d,%g,%g,%g,%g,1\n\n", r.colour, from_x, from_y, r.x, r.y);
        from_x = r.x;
        from_y = r.y;
    }

    return end_run(run, [out] {
        std::fputs("EOF\n", out);
        return status_success;
    });
}

}  // namespace

int linecad_main(int argc, char** argv, const Streams& streams)
{
    return run_program(linecad_program, argc, argv, streams, convert_to_lines);
}

}  // namespace zwm
