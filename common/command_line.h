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

// A bad command line: "<program>: <what>", then where to find the usage.
// For what no single option shows, such as two that do not go together,
// the conversion says so with this before it reads anything.
Status bad_command_line(const Program& program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

OurCommandLine scan_our_command_line(const Program& program, int argc, char** argv,
                                     const Streams& streams, const OptionSetter& set_option,
                                     const OptionSetter& check_option);

}  // namespace zwm
