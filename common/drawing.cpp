#include "drawing.h"

#include "lines.h"
#include "numbers.h"

namespace zwm {

void write_drawing_header(Output& out, const DrawingHeader& h)
{
    // "# n=%d scale=%g x_range=[%g:%g] y_range=[%g:%g]\n"
    put(out, "# n=");
    put_int(out, h.records);
    put(out, " scale=");
    put_g(out, h.scale);
    put(out, " x_range=[");
    put_g(out, h.range.x_min);
    put(out, ':');
    put_g(out, h.range.x_max);
    put(out, "] y_range=[");
    put_g(out, h.range.y_min);
    put(out, ':');
    put_g(out, h.range.y_max);
    // "]\n# latitude=%g longitude=%g distance=%g\n"
    put(out, "]\n# latitude=");
    put_g(out, h.latitude);
    put(out, " longitude=");
    put_g(out, h.longitude);
    put(out, " distance=");
    put_g(out, h.distance);
    put(out, '\n');
}

Status read_drawing_range(Input& in, DrawingRange& range, std::string& first, size_t kept)
{
    read_line(in, first, kept);
    return parse_drawing_range(first, range);
}

Status parse_drawing_range(std::string_view first, DrawingRange& range)
{
    first = first.substr(0, range_line_most);
    if (!scan_range(first, "x_range", range.x_min, range.x_max))
        return fail("Bad or invalid x_range");
    if (!scan_range(first, "y_range", range.y_min, range.y_max))
        return fail("Bad or invalid y_range");
    return status_success;
}

void write_coordinate_record(Output& out, const CoordinateRecord& r)
{
    // "%g %g %d\n", after an empty line for a move
    if (r.colour == 0)
        put(out, '\n');
    put_g(out, r.x);
    put(out, ' ');
    put_g(out, r.y);
    put(out, ' ');
    put_int(out, r.colour);
    put(out, '\n');
}

bool read_coordinate_record(Input& in, CoordinateRecord& r)
{
    return read_real(in, r.x) && read_real(in, r.y) && read_int16(in, r.colour);
}

bool read_comment_lines(Input& in, const std::function<void()>& take_rest)
{
    int c;
    while ((c = in.get()) == '#')
        take_rest();
    if (in.failed)
        return false;
    if (c >= 0)
        in.unget();
    return true;
}

}  // namespace zwm
