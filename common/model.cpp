/*
 * Reads and writes the numeric text records over the buffered streams; a reader stops at the first
 * number that fails and returns false.
 */
#include "model.h"

#include "lines.h"
#include "numbers.h"

namespace zwm {

bool read_point(Input& in, Point& point)
{
    return read_real(in, point.x) && read_real(in, point.y) && read_real(in, point.z);
}

bool read_model_record(Input& in, int16_t& index, int16_t& colour)
{
    return read_int16(in, index) && read_int16(in, colour);
}

void set_import_option(ImportOptions& options, int, const char* value)
{
    options.colour = parse_int(value);  // /c is the only letter
}

void write_count(Output& out, int count)
{
    put_int(out, count);
    put(out, '\n');
}

// Returns 0 when `count` lines were copied, else the number, from 1, of the line that could not be
// read: 3 lines with a count of 5 give 4. A last line without a line end still counts.
int copy_point_lines(Input& in, Output& out, int count)
{
    for (int k = 1; k <= count; ++k)
        if (copy_line(in, &out) == Line::none)
            return k;
    return 0;
}

void write_point(Output& out, int x, int y, int z)
{
    put_int(out, x);
    put(out, ' ');
    put_int(out, y);
    put(out, ' ');
    put_int(out, z);
    put(out, '\n');
}

void write_model_record(Output& out, int index, int colour)
{
    put_int(out, index);
    put(out, ' ');
    put_int(out, colour);
    put(out, '\n');
}

}  // namespace zwm
