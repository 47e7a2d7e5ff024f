// The ZWM model file: point count, points (three reals each), record count,
// records (point index counted from 1, colour; colour 0 is a move).
#pragma once

#include <cstdint>

#include "input.h"
#include "output.h"

namespace zwm {

struct Point {
    double x, y, z;
};

// Reads the three coordinates of a point. Stops at the first that fails
// to convert; the coordinates before it are stored, the rest unchanged.
bool read_point(Input& in, Point& point);

// Reads a record, index then colour, with the same rule.
bool read_model_record(Input& in, int16_t& index, int16_t& colour);

// The importers' one option, /cn: the colour of every draw record.
struct ImportOptions {
    int16_t colour = 9;
};
constexpr const char* import_option_letters = "c:";
void set_import_option(ImportOptions& options, int letter, const char* value);

// The point count and the record count.
void write_count(Output& out, int count);

// Copies `count` point lines of an importer's input into the model
// unchanged, each whole. Returns 0, or the number (from 1) of the first
// point line that could not be read.
int copy_point_lines(Input& in, Output& out, int count);

// A point line of integer coordinates.
void write_point(Output& out, int x, int y, int z);

// A record line; colour 0 makes it a move record.
void write_model_record(Output& out, int index, int colour);

}  // namespace zwm
