// The command-line frame that every program runs in: options, file names,
// opening the streams, and the end-of-run sequence that tests and closes
// them. What differs between the programs is the data in their `Program`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input.h"
#include "output.h"

namespace zwm {

// How a run ends: the exit status a conversion, a failure or the end-of-run
// sequence hands back. It is a type of its own, so that it cannot be taken
// for a count or a point number, and it must not be dropped: a status that
// is not success ends the run with it. `if (Status s = step()) return s;`
// passes a failure on.
struct [[nodiscard]] Status {
    int code;

    // True when the run is to end: any status but success.
    constexpr explicit operator bool() const { return code != 0; }
    constexpr bool operator==(const Status&) const = default;
};

inline constexpr Status status_success{0};
inline constexpr Status status_failure{1};
// The run completed, but the final close of its output failed (the close's
// -1 as the caller sees it); no message is written.
inline constexpr Status status_close_failed{255};

// Messages come in two kinds, both on standard error:
//   plain   the text exactly as given, most of them without a line end;
//   system  as perror writes it: the text, ": ", the system's text for the
//           last error, and a line end.
// Each returns status_failure, for the run to end with.
Status fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
Status fail_system(const char* message);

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
    const char* option_letters = nullptr;  // for the option parser; null: no options
    const char* usage;                     // written whole on a bad command line (usage.txt)
    EndMessages end;
};

// The open streams of one run. A stream that was not named on the command
// line is the standard one; it is flushed, not closed, at the end.
struct Run {
    Run(const Program& program, Source in, Sink out);

    const Program* program;
    Input in;
    Output out;
    bool in_open = true, out_open = true;
};

// Opening a file named on the command line: input for reading, output for
// writing, created or emptied. False when it cannot be opened. Text and
// binary input are one on this platform: every byte is read as it is.
bool open_input_file(const char* name, Source& source);
bool open_output_file(const char* name, Sink& sink);

// Where a run's streams come from: the process's own standard streams and
// files opened by name, unless a test or a fuzzer supplies its own.
struct Streams {
    Source standard_input{0};
    Sink standard_output{1};
    bool (*open_input)(const char* name, Source& source) = open_input_file;
    bool (*open_output)(const char* name, Sink& sink) = open_output_file;
    // An exception other than a failed allocation is a fault of the
    // package, never of the input: it ends the run with "Internal error",
    // or, where this is set (the fuzzers), aborts so that it is a finding.
    bool abort_on_internal_error = false;
};

// A program's whole run over a command line, with the streams a test or a
// fuzzer may supply; returns the exit status. Every program has one, its
// `<program>_main`, which its main() calls.
using Entry = int (*)(int argc, char** argv, const Streams& streams);

// A command line as an entry receives it: the words' texts, then a null
// pointer. The words must stay as they are while it is in use.
inline std::vector<char*> argument_vector(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Applies one option letter and its value (null for a letter without one).
using OptionSetter = std::function<void(int letter, const char* value)>;
// The conversion over the open streams; returns how the run ends.
using Conversion = std::function<Status(Run&)>;

// The whole run of a program: parses the command line, opens the streams,
// runs the conversion and returns the exit status. Streams that the
// conversion left open (it ended on a failure) are flushed and closed, so
// what was written stays written. An exception never leaves a run: a failed
// allocation ends it with "Out of memory", any other exception with
// "Internal error".
int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                const OptionSetter& set_option, const Conversion& convert);

// The same for a program whose options fill one settings object: the
// settings start at their defaults, `set_option` applies each letter to
// them, and `convert` runs with them.
template <typename Settings>
int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                void (*set_option)(Settings&, int letter, const char* value),
                Status (*convert)(Run&, const Settings&))
{
    Settings settings;
    return run_program(
        program, argc, argv, streams,
        [&](int letter, const char* value) { set_option(settings, letter, value); },
        [&](Run& run) { return convert(run, settings); });
}

// The same for a program without options.
inline int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                       Status (*convert)(Run&))
{
    return run_program(program, argc, argv, streams, nullptr, convert);
}

// The end-of-run sequence: the input's error and end-of-file tests and its
// close; then `after_input`, what the program writes once its input is done
// (a status other than success ends the run with it); then the output's
// error test and its close. Returns how the run ends.
Status end_run(Run& run, const std::function<Status()>& after_input = {});

}  // namespace zwm
