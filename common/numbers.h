// How numbers are read from the input and from option values. The input's
// numbers are scanned as the C library's formatted input scans them ("%d",
// "%lf"): the same characters consumed, the same values, the same end and
// failure indicators set. Every count, index, colour and plotter unit is a
// signed 16-bit integer.
#pragma once

#include <cstdint>
#include <string_view>

#include "input.h"

namespace zwm {

// Reads a decimal integer as "%d" does: white space skipped, an optional
// sign, digits up to the first other character, which stays unread (the
// sign stays read when no digit follows it). Values beyond the range of
// long are held at its ends. False, with `value` unchanged, when no digits
// were found.
bool read_long(Input& in, long& value);

// The same, for a 16-bit value: a number beyond -32768..32767 cannot stand
// in the formats and fails like text that is not a number.
bool read_int16(Input& in, int16_t& value);

// Reads a real as "%lf" does: white space, an optional sign, then a
// decimal or hexadecimal number, "inf", "infinity" or "nan" in any case;
// the value correctly rounded, in memory bounded whatever the length of the
// number. False, with `value` unchanged, when nothing converted; the
// characters that were examined stay read, as they do with "%lf".
bool read_real(Input& in, double& value);

// Reads two reals and a 16-bit integer, as read_real, read_real and
// read_int16 read them one after the other: the same characters
// consumed, the same values, the same indicators set. True when all three
// convert; when one fails, those before it are set, as the three calls
// would set them.
bool read_record_numbers(Input& in, double& x, double& y, int16_t& z);

// Reads "KEY=[a:b]" at the first place where KEY stands in `text`, as
// sscanf reads the C string there with the pattern "KEY=[%lf:%lf]": true
// when both numbers convert (the closing bracket is not needed). The C
// string ends at the first NUL byte after KEY.
bool scan_range(std::string_view text, std::string_view key, double& low, double& high);

// Option values. `parse_int` converts like atoi (white space, sign, digits,
// the rest ignored, no digits giving 0) and holds values beyond 16 bits at
// -32768 or 32767; `parse_real` converts like atof.
int16_t parse_int(const char* text);
double parse_real(const char* text);

// Option values of our programs, read whole: the text is one number with
// nothing before or after it. False for anything else, for a real that is
// not finite, and for an integer outside `low` to `high`.
bool parse_whole_real(const char* text, double& value);
bool parse_whole_integer(const char* text, long low, long high, long& value);

// A value held within -32768..32767.
int16_t clamp_int16(long value);

}  // namespace zwm
