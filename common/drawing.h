// The 2-D drawing file: two header lines beginning with '#', then one
// coordinate record (x, y, colour) a line, with an empty line before every
// move record. Coordinates lie in the square from (-1, -1) to (1, 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "frame.h"
#include "input.h"
#include "output.h"

namespace zwm {

// Where a drawing's points lie, in drawing units: the x_range and y_range
// of its first header line. Without a header, the whole square.
struct DrawingRange {
    double x_min = -1, x_max = 1, y_min = -1, y_max = 1;
};

struct DrawingHeader {
    int records;   // n: the number of records that follow, even when not positive
    double scale;  // largest extent of the projection, in model units
    DrawingRange range;
    double latitude, longitude, distance;
};

struct CoordinateRecord {
    double x = 0, y = 0;
    int16_t colour = 0;
};

void write_drawing_header(Output& out, const DrawingHeader& header);

// The first line is searched for the ranges within its first 64 KiB.
constexpr size_t range_line_most = 64 * 1024;

// Reads the drawing's first line, whatever it begins with, and the ranges
// in it: "x_range=[a:b]" and "y_range=[c:d]" where they first stand, each
// read as sscanf reads it with "x_range=[%lf:%lf]" (the closing bracket is
// not needed). `first` keeps the line's first `kept` bytes; the rest of it
// is read and dropped, so that no line can fill the memory. Fails with
// "Bad or invalid x_range" or "Bad or invalid y_range"; where `read_error`
// is given and the line could not be read for a read error, with that
// system message instead (penplot's readers report the range).
Status read_drawing_range(Input& in, DrawingRange& range, std::string& first,
                          size_t kept = range_line_most, const char* read_error = nullptr);

// The text of a header field "KEY=value" (such as scale, latitude,
// longitude and distance) in one header line: what follows the "=" up to
// the next white space, where KEY begins the line or follows a '#' or
// white space; empty where the line has no such field. The value is the
// header's text, for the reader to convert.
std::string_view header_field(std::string_view line, std::string_view key);

// Writes one record, preceded by an empty line when it is a move.
void write_coordinate_record(Output& out, const CoordinateRecord& record);

// Reads one record as a stream of three numbers, so empty lines and the
// layout of records on lines do not matter. False unless all three convert.
bool read_coordinate_record(Input& in, CoordinateRecord& record);

// The text each coordinate of a record was read with, without the white
// space before it: the characters its conversion consumed.
struct RecordText {
    std::string x, y;
};

// The same, keeping the coordinates' text as well.
bool read_coordinate_record(Input& in, CoordinateRecord& record, RecordText& text);

// Reads the comment lines that lead the records: while the next character
// is '#', `take_rest` is called to consume the rest of that line. The first
// other character is pushed back. False when the input reports an error.
bool read_comment_lines(Input& in, const std::function<void()>& take_rest);

}  // namespace zwm
