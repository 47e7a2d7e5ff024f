#pragma once

#include "frame.h"

namespace zwm {

// The whole program: command line, streams, conversion; the exit status.
int solidview_main(int argc, char** argv, const Streams& streams = {});

}  // namespace zwm
