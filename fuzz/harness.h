// The fuzzers' common part: a fuzz input becomes one in-process run of a
// program through its own entry point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"

namespace zwm {

// Runs `entry` as the program `name` on a fuzz input laid out as
//   byte 0        n, the length of the option text (taken modulo 64)
//   bytes 1..n    the option text: words separated by blanks
//   the rest      the program's standard input
// No file is ever opened: a word that is taken as a file name names a file
// that cannot be opened. The output is thrown away.
int fuzz_run(Entry entry, const char* name, const uint8_t* data, size_t size);

}  // namespace zwm
