// The command-line frame that every program runs in: options, file names,
// opening the streams, and the end-of-run sequence that tests and closes
// them. What differs between the programs is the data in their `Program`.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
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
//
// Our programs (those with `Manners`) speak as Unix tools do: every
// message is "<program>: <file>: <what>" and ends with a line end, the
// file being the input the message is about (none on standard input).
Status fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
Status fail_system(const char* message);
// A message about a line of the input: our programs say "line N: " before
// it; the six originals write the text alone, as they always have.
Status fail_at_line(long line, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What a program's end-of-run sequence reports.
struct EndMessages {
    const char* input_error;   // system: the input's error indicator is set
    const char* input_at_end;  // plain: the input reached its end; null when that is no failure
    const char* output_error;  // system: the output's error indicator is set
};

// An option of our programs: a letter, a long name, or both.
struct OptionName {
    int key;            // the letter; above 255 for an option with a long name alone
    const char* name;   // the long name, without "--"; null for a letter alone
    const char* value;  // what its value is, as messages name it ("latitude"); null: none
};

// How our programs meet their users, beside the six originals, which keep
// the manners they were born with:
//   - `--help` writes the usage on standard output, `--version` the
//     version; both end the run with success;
//   - each option has its letter after "/" or "-", its long name after
//     "--" ("--name=value" or "--name value"), or both; options and file
//     names may come in any order, and "--" (or "//") ends the options;
//   - a value is read whole, and a bad one is named ("bad latitude 'foo'");
//   - "-" names the standard input or output;
//   - a word beginning with "/" that is no valid group of options, but
//     names an existing file or holds a further "/", is a file name, so
//     that absolute paths need no "--";
//   - standard input that is a terminal is refused at once, since no
//     mesh or drawing is typed in;
//   - the output file is opened only when the conversion is ready to
//     write it (`open_output`), so that a run that fails before leaves
//     none behind.
struct Manners {
    const OptionName* options;
    size_t option_count;
    const char* input_kind;  // "mesh" or "drawing", for the terminal's refusal
};

// A program as the frame sees it. One of the originals with option letters
// has the command line [options] [input file [output file]]; one without
// takes every argument as a file name: [input file [output file]]. Ours
// have their manners.
struct Program {
    const char* name;
    const char* option_letters = nullptr;  // for the option parser; null: no options
    const char* usage;                     // written whole on a bad command line (usage.txt)
    EndMessages end;
    const Manners* manners = nullptr;  // ours; null for the six originals
};

// The package's version, as CMake's project() gives it.
extern const char* const package_version;

struct Streams;

// The open streams of one run. A stream that was not named on the command
// line is the standard one; it is flushed, not closed, at the end.
struct Run {
    Run(const Program& program, Source in, Sink out);

    const Program* program;
    // Ours: the input as the command line names it; null for the standard
    // input, and for the originals.
    const char* input_name = nullptr;
    Input in;
    Output out;
    bool in_open = true, out_open = true;
    // Our programs open their output when they are ready to write it: until
    // then `out` has nowhere to go, and this holds what is to be opened.
    struct PendingOutput {
        const Streams* streams = nullptr;
        const char* name = nullptr;  // null: the standard output
    };
    PendingOutput pending;
    bool out_pending = false;
};

// Opens the run's output, where it is still to be opened (our programs
// call this once they have read what they must before writing); it checks
// first that the output is not the input itself. Nothing for the originals,
// whose output the frame opened before the conversion.
Status open_output(Run& run);

// Opening a file named on the command line: input for reading, output for
// writing, created or emptied. False when it cannot be opened. Text and
// binary input are one on this platform: every byte is read as it is.
bool open_input_file(const char* name, Source& source);
bool open_output_file(const char* name, Sink& sink);

// Where a run's streams come from: the process's own standard streams and
// files opened by name, unless a test or a fuzzer supplies its own.
bool names_a_file(const char* name);
bool is_terminal(const Source& source);

struct Streams {
    Source standard_input{0};
    Sink standard_output{1};
    bool (*open_input)(const char* name, Source& source) = open_input_file;
    bool (*open_output)(const char* name, Sink& sink) = open_output_file;
    // Whether a word names something that exists, and whether the standard
    // input is a terminal, for our programs' command lines.
    bool (*exists)(const char* name) = names_a_file;
    bool (*terminal)(const Source& source) = is_terminal;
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

// Applies one option letter and its value (null for a letter without one);
// false when the value is bad (our programs say so; the originals take
// every value).
using OptionSetter = std::function<bool(int letter, const char* value)>;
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
// The same for one of our programs: `check_option` tells whether a letter
// and value would be taken, without taking it, so that a word beginning
// with "/" can be told apart from a file name before anything is set.
int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                const OptionSetter& set_option, const OptionSetter& check_option,
                const Conversion& convert);

// The same for a program whose options fill one settings object: the
// settings start at their defaults, `set_option` applies each letter to
// them, and `convert` runs with them. The originals' setters take every
// value; ours return false for a bad one.
template <typename Settings, typename Taken>
int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                Taken (*set_option)(Settings&, int letter, const char* value),
                Status (*convert)(Run&, const Settings&))
{
    auto take = [&](Settings& settings, int letter, const char* value) {
        if constexpr (std::is_void_v<Taken>) {
            set_option(settings, letter, value);
            return true;
        } else {
            return set_option(settings, letter, value);
        }
    };
    Settings settings;
    return run_program(
        program, argc, argv, streams,
        [&](int letter, const char* value) { return take(settings, letter, value); },
        [&](int letter, const char* value) {
            Settings trial;
            return take(trial, letter, value);
        },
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
