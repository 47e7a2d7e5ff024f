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

Status read_drawing_range(Input& in, DrawingRange& range, std::string& first_line, size_t kept)
{
    read_line(in, first_line, kept);
    const std::string_view first = std::string_view(first_line).substr(0, range_line_most);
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
    return read_record_numbers(in, r.x, r.y, r.colour);
}

// Reads a real, and keeps the characters it consumed after the white
// space before it.
static bool read_real_text(Input& in, double& value, std::string& text)
{
    in.begin_capture(text);
    const bool read = read_real(in, value);
    in.end_capture();
    text.erase(0, text.find_first_not_of(" \t\n\v\f\r"));
    return read;
}

bool read_coordinate_record(Input& in, CoordinateRecord& r, RecordText& text)
{
    return read_real_text(in, r.x, text.x) && read_real_text(in, r.y, text.y) &&
           read_int16(in, r.colour);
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
