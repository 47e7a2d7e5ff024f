#include "frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <cstring>
#include <string>

#include "command_line.h"
#include "getopt.h"

namespace zwm {

const char* const package_version = ZWM_VERSION;

namespace {

// Who speaks in the run's messages: for our programs, their name and the
// files named on the command line; for the originals, nobody, and their
// messages are written as they always were.
struct Voice {
    const char* program = nullptr;
    const char* input = nullptr;   // null: the standard input
    const char* output = nullptr;  // null: the standard output
};
Voice voice;

// Where a message of our programs is about: the input, the output, or the
// run as a whole.
enum class About { input, output, run };

// A message of our programs: "<program>: <file>: <text>", ended by a line
// end.
void say(About about, const std::string& text)
{
    std::string line = std::string(voice.program) + ": ";
    const char* file = about == About::input    ? voice.input
                       : about == About::output ? voice.output
                                                : nullptr;
    if (file != nullptr)
        line += std::string(file) + ": ";
    line += text;
    if (line.back() != '\n')
        line += '\n';
    std::fputs(line.c_str(), stderr);
}

std::string formatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void write_about(About about, const char* format, va_list args)
{
    if (voice.program == nullptr)
        std::vfprintf(stderr, format, args);
    else
        say(about, formatted(format, args));
}

Status fail_about(About about, const char* format, ...) __attribute__((format(printf, 2, 3)));
Status fail_about(About about, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_about(about, format, args);
    va_end(args);
    return status_failure;
}

Status fail_system_about(About about, const char* message)
{
    if (voice.program == nullptr)
        std::perror(message);
    else
        say(about, std::string(message) + ": " + std::strerror(errno));
    return status_failure;
}

}  // namespace

Status fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_about(About::input, format, args);
    va_end(args);
    return status_failure;
}

Status fail_at_line(long line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (voice.program == nullptr)
        std::vfprintf(stderr, format, args);
    else
        say(About::input, "line " + std::to_string(line) + ": " + formatted(format, args));
    va_end(args);
    return status_failure;
}

Status fail_system(const char* message) { return fail_system_about(About::input, message); }

bool names_a_file(const char* name)
{
    struct stat status;
    return ::stat(name, &status) == 0;
}

bool is_terminal(const Source& source)
{
    return source.read == nullptr && ::isatty(source.fd) == 1;
}

static Status usage(const Program& program)
{
    std::fputs(program.usage, stderr);
    return status_failure;
}

bool open_input_file(const char* name, Source& source)
{
    source = Source{::open(name, O_RDONLY), nullptr, nullptr, true};
    return source.fd >= 0;
}

bool open_output_file(const char* name, Sink& sink)
{
    sink = Sink{};
    sink.fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    sink.frame_closes = true;
    return sink.fd >= 0;
}

Run::Run(const Program& p, Source from, Sink to) : program(&p), in(from), out(to) {}

// Closes a file the frame opened, as its source or sink says: one named on
// the command line, not a standard stream, which stays open for the
// process, nor one a test or a fuzzer supplies. False when the close fails.
static bool close_file(bool frame_closes, int fd) { return !frame_closes || ::close(fd) == 0; }

static void close_input(Run& run)
{
    close_file(run.in.source().frame_closes, run.in.source().fd);
    run.in_open = false;
}

// Writes what is still buffered and closes a named file; false when either
// fails, as closing a standard stream fails.
static bool close_output(Run& run)
{
    const bool written = flush(run.out);
    const bool closed = close_file(run.out.sink().frame_closes, run.out.sink().fd);
    run.out_open = false;
    return written && closed;
}

// True when the output would be the input itself: one regular file, under
// any name or link. Writing it would empty the input before it is read;
// devices such as /dev/null are not regular files and may be both.
static bool same_file(const Source& in, const char* out_name, const Sink& standard_output)
{
    struct stat input, output;
    if (in.read != nullptr || fstat(in.fd, &input) != 0 || !S_ISREG(input.st_mode))
        return false;
    int found = out_name != nullptr                ? stat(out_name, &output)
                : standard_output.write != nullptr ? -1
                                                   : fstat(standard_output.fd, &output);
    return found == 0 && S_ISREG(output.st_mode) && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}

namespace {

// The streams the command line names, before the run reads or writes.
struct Opened {
    Source in;
    Sink out;
    const char* output_name = nullptr;  // ours: opened when the conversion is ready
    bool output_pending = false;
};

void close_opened(Opened& opened)
{
    close_file(opened.in.frame_closes, opened.in.fd);
    close_file(opened.out.frame_closes, opened.out.fd);
}

// Opens the input, when named; the standard input otherwise.
bool open_input(const char* name, const Streams& streams, Opened& opened)
{
    opened.in = streams.standard_input;
    return name == nullptr || streams.open_input(name, opened.in);
}

// Opens the output, named or standard, once the input is open.
Status open_output(const char* name, const Streams& streams, const Source& in, Sink& out)
{
    if (same_file(in, name, streams.standard_output))
        return fail_about(About::output, "Input and output are the same file");
    out = streams.standard_output;
    if (name != nullptr && !streams.open_output(name, out)) {
        if (voice.program != nullptr)
            return fail_about(About::output, "%s", std::strerror(errno));
        return fail("Can't open output file");
    }
    return status_success;
}

// Options first; the frame applies each letter as the parser returns it and
// takes the file names from the first operand on.
Status open_after_options(const Program& program, int argc, char** argv,
                          const OptionSetter& set_option, const Streams& streams, Opened& opened)
{
    getopt_reset();
    int letter;
    while ((letter = getopt(argc, argv, program.option_letters)) != -1) {
        if (letter == '?')
            return usage(program);
        set_option(letter, optarg);
    }
    if (argc - 2 > optind)
        return usage(program);
    const char* input = optind < argc ? argv[optind++] : nullptr;
    if (!open_input(input, streams, opened))
        return fail("Can't open input file");
    const char* output = input != nullptr && optind < argc ? argv[optind] : nullptr;
    return open_output(output, streams, opened.in, opened.out);
}

// No options: every argument is a file name, whatever it begins with.
Status open_by_position(const Program& program, int argc, char** argv, const Streams& streams,
                        Opened& opened)
{
    if (argc > 3)
        return usage(program);
    if (!open_input(argc > 1 ? argv[1] : nullptr, streams, opened)) {
        std::fputs("Can't open input file\n", stderr);
        return usage(program);
    }
    // Standard input needs no switch to binary mode here: this platform
    // does not translate line ends, so its text and binary modes are one.
    return open_output(argc > 2 ? argv[2] : nullptr, streams, opened.in, opened.out);
}

// Our programs: the command line as their manners have it, then the input;
// the output waits for the conversion. "-" is a standard stream.
Status open_ours(const Program& program, int argc, char** argv, const OptionSetter& set_option,
                 const OptionSetter& check_option, const Streams& streams, Opened& opened,
                 bool& finished)
{
    const OurCommandLine line =
        scan_our_command_line(program, argc, argv, streams, set_option, check_option);
    if (!line.run) {
        finished = true;
        return line.status;
    }
    auto named = [&](size_t k) {
        return k < line.files.size() && std::strcmp(line.files[k], "-") != 0 ? line.files[k]
                                                                             : nullptr;
    };
    voice.input = named(0);
    voice.output = named(1);
    if (voice.input == nullptr && streams.terminal(streams.standard_input))
        return fail("no %s on standard input (a terminal): name a file or pipe one in",
                    program.manners->input_kind);
    if (!open_input(voice.input, streams, opened))
        return fail("%s", std::strerror(errno));
    opened.output_name = voice.output;
    opened.output_pending = true;
    return status_success;
}

}  // namespace

// An exception that leaves a conversion or the opening of the streams: a
// failed allocation is the one the package expects; any other is a fault of
// its own, which the fuzzers must see.
static Status caught(const Streams& streams)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return fail_about(About::run, "Out of memory");
    } catch (...) {
        if (streams.abort_on_internal_error)
            std::abort();
        return fail_about(About::run, "Internal error");
    }
}

Status open_output(Run& run)
{
    if (!run.out_pending)
        return status_success;
    // A read that failed fails the run before there is any output.
    if (run.in.failed)
        return fail_system(run.program->end.input_error);
    Sink sink;
    if (Status status = open_output(run.pending.name, *run.pending.streams, run.in.source(), sink))
        return status;
    run.out = Output(sink);
    run.out_pending = false;
    return status_success;
}

int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                const OptionSetter& set_option, const Conversion& convert)
{
    return run_program(program, argc, argv, streams, set_option, set_option, convert);
}

int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                const OptionSetter& set_option, const OptionSetter& check_option,
                const Conversion& convert)
{
    voice = Voice{program.manners != nullptr ? program.name : nullptr};
    // The voice is the run's alone.
    struct Quiet {
        ~Quiet() { voice = Voice{}; }
    } quiet_at_end;

    Opened opened;
    try {
        bool finished = false;
        Status status = program.manners != nullptr
                            ? open_ours(program, argc, argv, set_option, check_option, streams,
                                        opened, finished)
                        : program.option_letters != nullptr
                            ? open_after_options(program, argc, argv, set_option, streams, opened)
                            : open_by_position(program, argc, argv, streams, opened);
        if (status || finished) {
            close_opened(opened);
            return status.code;
        }
    } catch (...) {
        close_opened(opened);
        return caught(streams).code;
    }

    std::unique_ptr<Run> run;
    Status status = status_success;
    try {
        run = std::make_unique<Run>(program, opened.in, opened.out);
        run->out_pending = opened.output_pending;
        run->pending = {&streams, opened.output_name};
        run->input_name = voice.input;
        // A system message names the last system error: the conversion
        // starts with none on record, whatever opening the files left there.
        errno = 0;
        status = convert(*run);
    } catch (...) {
        status = caught(streams);
    }
    if (run == nullptr) {
        close_opened(opened);
        return status.code;
    }
    if (run->in_open)
        close_input(*run);
    if (run->out_open && !run->out_pending)
        close_output(*run);
    return status.code;
}

Status end_run(Run& run, const std::function<Status()>& after_input)
{
    const EndMessages& end = run.program->end;
    if (run.in.failed)
        return fail_system(end.input_error);
    if (end.input_at_end != nullptr && run.in.at_end)
        return fail("%s", end.input_at_end);
    // Ours open their output here at the latest, while the input is open
    // for the test that it is not the output too.
    if (Status status = open_output(run))
        return status;
    close_input(run);
    if (after_input)
        if (Status status = after_input())
            return status;
    if (run.program->manners != nullptr) {
        // Ours: any failed write, the last block's or the close's too, is
        // a failure with its message.
        if (run.out.any_error() || !close_output(run))
            return fail_system_about(About::output, end.output_error);
        return status_success;
    }
    if (run.out.error())
        return fail_system_about(About::output, end.output_error);
    return close_output(run) ? status_success : status_close_failed;
}

}  // namespace zwm
