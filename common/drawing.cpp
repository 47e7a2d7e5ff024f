#include "drawing.h"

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
    put_g(out, h.x_min);
    put(out, ':');
    put_g(out, h.x_max);
    put(out, "] y_range=[");
    put_g(out, h.y_min);
    put(out, ':');
    put_g(out, h.y_max);
    // "]\n# latitude=%g longitude=%g distance=%g\n"
    put(out, "]\n# latitude=");
    put_g(out, h.latitude);
    put(out, " longitude=");
    put_g(out, h.longitude);
    put(out, " distance=");
    put_g(out, h.distance);
    put(out, '\n');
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
