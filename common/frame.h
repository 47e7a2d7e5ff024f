// The command-line frame that every program runs in: options, file names,
// opening the streams, and the end-of-run sequence that tests and closes
// them. What differs between the programs is the data in `Program`.
#pragma once

#include <cstdio>
#include <functional>

namespace zwm {

enum class Shape {
    options_then_files,  // [options] [input file [output file]]
    files_only,          // [input file [output file]], every argument a file name
};

struct Program {
    const char* name;
    Shape shape;
    const char* option_letters;  // for the option parser; unused by files_only
    const char* usage;           // written whole on a bad command line
    const char* input_mode;      // "rt", or "rb" for binary input
    const char* input_error;     // system message when the input's error indicator is set
    const char* input_at_end;    // message when the input reached its end; null: not a failure
    const char* output_error;    // system message when the output's error indicator is set
};

extern const Program projview_program;
extern const Program penplot_program;
extern const Program linecad_program;
extern const Program facetin_program;
extern const Program polyin_program;
extern const Program segin_program;

// The open streams of one run. A stream that was not named on the command
// line is the standard one; it is flushed, not closed, at the end.
struct Run {
    const Program* program;
    std::FILE* in;
    std::FILE* out;
    bool in_named;
    bool out_named;
};

using OptionSetter = std::function<void(int letter, const char* value)>;
using Conversion = std::function<int(Run&)>;

// Where a run's streams come from: the process's own standard streams and
// files opened by name, unless a test or a fuzzer supplies its own.
struct Streams {
    std::FILE* standard_input = stdin;
    std::FILE* standard_output = stdout;
    // Opens a file named on the command line; null when it cannot be opened.
    std::FILE* (*open)(const char* name, const char* mode) = std::fopen;
};

// Parses the command line, opens the streams and runs the conversion;
// returns the exit status. Streams that the conversion left open (it ended
// on a failure) are flushed and closed, so what was written stays written.
// An exception never leaves a run: the only ones the conversions can raise
// come from allocation, and they end the run with "Out of memory".
int run_program(const Program& program, int argc, char** argv,
                const OptionSetter& set_option, const Conversion& convert,
                const Streams& streams = {});

// End-of-run sequence, first half: the input's error and end-of-file tests,
// then the close of the input. Returns 0 to go on, or the failure status 1.
int end_input(Run& run);

// End-of-run sequence, second half: the output's error test and its close.
// Returns the exit status: 0, 1 with the program's message, or 255 with no
// message when the close itself fails.
int end_output(Run& run);

// Ends a run with a plain message (no line end added); returns status 1.
int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends a run with a system message: the text, ": ", the system's text for
// the last error and a line end; returns status 1.
int fail_system(const char* message);

}  // namespace zwm
