#include "drawing.h"

#include "numbers.h"

namespace zwm {

void write_drawing_header(std::FILE* out, const DrawingHeader& h)
{
    std::fprintf(out, "# n=%d scale=%g x_range=[%g:%g] y_range=[%g:%g]\n", h.records, h.scale,
                 h.x_min, h.x_max, h.y_min, h.y_max);
    std::fprintf(out, "# latitude=%g longitude=%g distance=%g\n", h.latitude, h.longitude,
                 h.distance);
}

void write_coordinate_record(std::FILE* out, const CoordinateRecord& r)
{
    if (r.colour == 0)
        std::fputc('\n', out);
    std::fprintf(out, "%g %g %d\n", r.x, r.y, r.colour);
}

bool read_coordinate_record(std::FILE* in, CoordinateRecord& r)
{
    return read_real(in, r.x) && read_real(in, r.y) && read_int16(in, r.colour);
}

bool read_comment_lines(std::FILE* in, const std::function<void()>& take_rest)
{
    int c;
    while ((c = std::getc(in)) == '#')
        take_rest();
    if (std::ferror(in))
        return false;
    if (c != EOF)
        std::ungetc(c, in);
    return true;
}

}  // namespace zwm
