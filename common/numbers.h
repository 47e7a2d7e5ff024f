// How numbers are read from the text streams and from option values.
// Every count, index, colour and plotter unit is a signed 16-bit integer.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zwm {

// Reads a decimal integer as the "%d" conversion does: white space skipped,
// an optional sign, digits up to the first other character, which stays in
// the stream. Values beyond the range of long are held at its ends.
// Returns false, leaving `value` unchanged, when no digits were found.
bool read_long(std::FILE* in, long& value);

// The same, for a 16-bit value: a number beyond -32768..32767 cannot stand
// in the formats and fails like text that is not a number.
bool read_int16(std::FILE* in, int16_t& value);

// Reads a real as the "%lf" conversion does; false, with `value`
// unchanged, when no number could be converted.
bool read_real(std::FILE* in, double& value);

// True when the last read failed on text that is not a number: the stream
// is neither at its end nor in error.
bool bad_number(std::FILE* in);

// Option values. `parse_int` converts like atoi (white space, sign, digits,
// the rest ignored, no digits giving 0) and holds values beyond 16 bits at
// -32768 or 32767; `parse_real` converts like atof.
int16_t parse_int(const char* text);
double parse_real(const char* text);

// A value held within -32768..32767.
int16_t clamp_int16(long value);

}  // namespace zwm
