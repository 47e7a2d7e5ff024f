// The 2-D drawing file: two header lines beginning with '#', then one
// coordinate record (x, y, colour) a line, with an empty line before every
// move record. Coordinates lie in the square from (-1, -1) to (1, 1).
#pragma once

#include <cstdint>
#include <functional>

#include "input.h"
#include "output.h"

namespace zwm {

struct DrawingHeader {
    int records;   // n: the model's record count, even when not positive
    double scale;  // largest extent of the projection, in model units
    double x_min, x_max, y_min, y_max;
    double latitude, longitude, distance;
};

struct CoordinateRecord {
    double x = 0, y = 0;
    int16_t colour = 0;
};

void write_drawing_header(Output& out, const DrawingHeader& header);

// Writes one record, preceded by an empty line when it is a move.
void write_coordinate_record(Output& out, const CoordinateRecord& record);

// Reads one record as a stream of three numbers, so empty lines and the
// layout of records on lines do not matter. False unless all three convert.
bool read_coordinate_record(Input& in, CoordinateRecord& record);

// Reads the comment lines that lead the records: while the next character
// is '#', `take_rest` is called to consume the rest of that line. The first
// other character is pushed back. False when the input reports an error.
bool read_comment_lines(Input& in, const std::function<void()>& take_rest);

}  // namespace zwm
