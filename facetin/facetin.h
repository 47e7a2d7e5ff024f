#pragma once

#include <cstdint>

#include "frame.h"
#include "model.h"

namespace zwm {

extern const Program facetin_program;

// Reads a facet file from the run's input and writes its model, with every
// draw record in the options' colour; the record table is sized from `free_bytes`.
Status import_facets(Run& run, const ImportOptions& options, uint32_t free_bytes);

// The whole program: command line, streams, import; the exit status.
int facetin_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
