// The command-line frame that every program runs in: options, file names,
// opening the streams, and the end-of-run sequence that tests and closes
// them. What differs between the programs is the data in their `Program`.
#pragma once

#include <functional>

#include "input.h"
#include "output.h"

namespace zwm {

// Exit statuses of a run.
constexpr int status_success = 0;
constexpr int status_failure = 1;
// The run completed, but the final close of its output failed (the close's
// -1 as the caller sees it); no message is written.
constexpr int status_close_failed = 255;

// Messages come in two kinds, both on standard error:
//   plain   the text exactly as given, most of them without a line end;
//   system  as perror writes it: the text, ": ", the system's text for the
//           last error, and a line end.
// Each returns status_failure, for the run to end with.
int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fail_system(const char* message);

// What a program's end-of-run sequence reports.
struct EndMessages {
    const char* input_error;   // system: the input's error indicator is set
    const char* input_at_end;  // plain: the input reached its end; null when that is no failure
    const char* output_error;  // system: the output's error indicator is set
};

// A program as the frame sees it. A program with option letters has the
// command line [options] [input file [output file]]; one without takes
// every argument as a file name: [input file [output file]].
struct Program {
    const char* name;
    const char* option_letters;  // for the option parser; null when there are no options
    const char* usage;           // written whole on a bad command line (the program's usage.txt)
    const char* input_mode;      // "rt", or "rb" for binary input
    EndMessages end;
};

// The open streams of one run. A stream that was not named on the command
// line is the standard one; it is flushed, not closed, at the end.
struct Run {
    Run(const Program& program, Source in, Sink out, bool in_named, bool out_named);

    const Program* program;
    Input in;
    Output out;
    bool in_named, out_named;
    bool in_open = true, out_open = true;
};

// Opening a file named on the command line: input for reading ("rt", or
// "rb" for binary input; on this platform both read every byte as it is),
// output for writing, created or emptied. False when it cannot be opened.
bool open_input_file(const char* name, const char* mode, Source& source);
bool open_output_file(const char* name, Sink& sink);

// Where a run's streams come from: the process's own standard streams and
// files opened by name, unless a test or a fuzzer supplies its own.
struct Streams {
    Source standard_input{0};
    Sink standard_output{1};
    bool (*open_input)(const char* name, const char* mode, Source& source) = open_input_file;
    bool (*open_output)(const char* name, Sink& sink) = open_output_file;
};

// Applies one option letter and its value (null for a letter without one).
using OptionSetter = std::function<void(int letter, const char* value)>;
// The conversion over the open streams; returns the exit status.
using Conversion = std::function<int(Run&)>;

// The whole run of a program: parses the command line, opens the streams,
// runs the conversion and returns the exit status. Streams that the
// conversion left open (it ended on a failure) are flushed and closed, so
// what was written stays written. An exception never leaves a run: the
// conversions raise none but a failed allocation's, which ends the run with
// "Out of memory".
int run_program(const Program& program, int argc, char** argv, const OptionSetter& set_option,
                const Conversion& convert, const Streams& streams = {});

// The same for a program whose options fill one settings object: the
// settings start at their defaults, `set_option` applies each letter to
// them, and `convert` runs with them.
template <typename Settings>
int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                void (*set_option)(Settings&, int letter, const char* value),
                int (*convert)(Run&, const Settings&))
{
    Settings settings;
    return run_program(
        program, argc, argv,
        [&](int letter, const char* value) { set_option(settings, letter, value); },
        [&](Run& run) { return convert(run, settings); }, streams);
}

// The same for a program without options.
inline int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                       int (*convert)(Run&))
{
    return run_program(program, argc, argv, nullptr, convert, streams);
}

// The end-of-run sequence: the input's error and end-of-file tests and its
// close; then `after_input`, what the program writes once its input is done
// (it returns a status, status_success to go on); then the output's error
// test and its close. Returns the exit status of the run.
int end_run(Run& run, const std::function<int()>& after_input = {});

}  // namespace zwm
