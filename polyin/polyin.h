#pragma once

#include <cstdint>

#include "frame.h"

namespace zwm {

extern const Program polyin_program;

// Reads an OFF mesh from the run's input and writes its model, with every
// draw record in `colour`.
int import_off(Run& run, int16_t colour);

// The whole program: command line, streams, import; the exit status.
int polyin_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
