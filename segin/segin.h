#pragma once

#include <cstdint>

#include "frame.h"

namespace zwm {

extern const Program segin_program;

// Reads a binary segment file from the run's input and writes its model;
// the value table is sized from `free_bytes`.
Status import_segments(Run& run, uint32_t free_bytes);

// The whole program: file names, streams, import; the exit status.
int segin_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
