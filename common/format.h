// Numbers written digit for digit as the C library's printf writes them
// ("%d", "%g", "%.4f"), into a range of characters: each formatter writes
// at `at`, which has room for its longest text, and returns the length.
#pragma once

#include <cstddef>

namespace zwm {

// As printf's "%d" of a long.
constexpr size_t longest_int = 20;  // "-9223372036854775808"
size_t format_int(char* at, long value);

// As printf's "%g": six significant digits, trailing zeros removed.
constexpr size_t longest_g = 16;  // "-1.23457e-308"
size_t format_g(char* at, double value);

// As printf's "%.4f": the largest double has 309 digits before the point.
constexpr size_t longest_fixed4 = 320;
size_t format_fixed4(char* at, double value);

}  // namespace zwm
