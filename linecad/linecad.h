#pragma once

#include "frame.h"

namespace zwm {

extern const Program linecad_program;

// Reads a drawing from the run's input and writes it as a line exchange file.
int convert_to_lines(Run& run);

// The whole program: file names, streams, conversion; the exit status.
int linecad_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
