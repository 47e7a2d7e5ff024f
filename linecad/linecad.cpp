// linecad: turns a 2-D drawing into a line exchange file for a drafting
// program: a fixed header, the drawing's leading comments as ';' comments,
// one LINE record for every drawn segment, and an end marker.
#include "linecad.h"

#include <algorithm>
#include <string_view>

#include "drawing.h"
#include "linecad_usage.h"  // the bytes of usage.txt
#include "lines.h"

namespace zwm {

namespace {

const Program linecad_program = {
    .name = "linecad",
    .usage = linecad_usage,
    .end = {"Error on input", nullptr, "Error on output"},
};

Status convert_to_lines(Run& run)
{
    Input& in = run.in;
    Output& out = run.out;

    put(out, "ZWM.DWG\n\n");

    // Each comment is copied whole and ends with exactly one line end.
    auto copy_comment = [&] {
        put(out, ';');
        if (copy_line(in, &out) != Line::complete)
            put(out, '\n');
    };
    if (!read_comment_lines(in, copy_comment))
        return fail_system("Bad file");

    // A draw record is a segment from the point before it; a move only
    // sets where the next segment starts. Each point is written "%g,%g"
    // once, and that text serves as the end of one segment and the start
    // of the next.
    char from[2 * longest_g + 1] = "0,0", to[sizeof from];
    size_t from_length = 3;
    CoordinateRecord r;
    while (read_coordinate_record(in, r)) {
        size_t to_length = format_g(to, r.x);
        to[to_length++] = ',';
        to_length += format_g(to + to_length, r.y);
        if (r.colour != 0) {
            // "LINE\n1,%d,%g,%g,%g,%g,1\n\n"
            put_line(out, "LINE\n1,", Int{r.colour}, ',', std::string_view(from, from_length), ',',
                     std::string_view(to, to_length), ",1\n\n");
        }
        std::copy(to, to + to_length, from);
        from_length = to_length;
    }

    return end_run(run, [&out] {
        put(out, "EOF\n");
        return status_success;
    });
}

}  // namespace

int linecad_main(int argc, char** argv, const Streams& streams)
{
    return run_program(linecad_program, argc, argv, streams, convert_to_lines);
}

}  // namespace zwm
