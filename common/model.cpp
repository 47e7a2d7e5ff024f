#include "model.h"

#include "lines.h"
#include "numbers.h"

namespace zwm {

bool read_point(std::FILE* in, Point& point)
{
    return read_real(in, point.x) && read_real(in, point.y) && read_real(in, point.z);
}

bool read_model_record(std::FILE* in, int16_t& index, int16_t& colour)
{
    return read_int16(in, index) && read_int16(in, colour);
}

void set_import_option(ImportOptions& options, int, const char* value)
{
    options.colour = parse_int(value);  // /c is the only letter
}

void write_count(std::FILE* out, int count) { std::fprintf(out, "%d\n", count); }

int copy_point_lines(std::FILE* in, std::FILE* out, int count)
{
    for (int k = 1; k <= count; ++k)
        if (copy_line(in, out) == Line::none)
            return k;
    return 0;
}

void write_point(std::FILE* out, int x, int y, int z) { std::fprintf(out, "%d %d %d\n", x, y, z); }

void write_model_record(std::FILE* out, int index, int colour)
{
    std::fprintf(out, "%d %d\n", index, colour);
}

}  // namespace zwm
