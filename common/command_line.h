// The command line of our programs (solidview, svgplot, plotopt), with the
// manners their `Program` describes: options by letter or long name in any
// order among the file names, values read whole, --help and --version.
#pragma once

#include <vector>

#include "frame.h"

namespace zwm {

// What the command line asks for: a run over these file names (at most
// two; "-" standing for a standard stream), or an end at once with
// `status` (--help, --version, or a bad command line, already reported).
struct OurCommandLine {
    bool run = false;
    Status status = status_success;
    std::vector<const char*> files;
};

OurCommandLine scan_our_command_line(const Program& program, int argc, char** argv,
                                     const Streams& streams, const OptionSetter& set_option,
                                     const OptionSetter& check_option);

}  // namespace zwm
