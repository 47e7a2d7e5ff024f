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

#include "getopt.h"

namespace zwm {

Status fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return status_failure;
}

Status fail_system(const char* message)
{
    std::perror(message);
    return status_failure;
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
Status open_output(const char* name, const Streams& streams, Opened& opened)
{
    if (same_file(opened.in, name, streams.standard_output))
        return fail("Input and output are the same file");
    opened.out = streams.standard_output;
    if (name != nullptr && !streams.open_output(name, opened.out))
        return fail("Can't open output file");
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
    return open_output(input != nullptr && optind < argc ? argv[optind] : nullptr, streams, opened);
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
    return open_output(argc > 2 ? argv[2] : nullptr, streams, opened);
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
        return fail("Out of memory");
    } catch (...) {
        if (streams.abort_on_internal_error)
            std::abort();
        return fail("Internal error");
    }
}

int run_program(const Program& program, int argc, char** argv, const Streams& streams,
                const OptionSetter& set_option, const Conversion& convert)
{
    Opened opened;
    try {
        Status status = program.option_letters != nullptr
                            ? open_after_options(program, argc, argv, set_option, streams, opened)
                            : open_by_position(program, argc, argv, streams, opened);
        if (status) {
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
    if (run->out_open)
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
    close_input(run);
    if (after_input)
        if (Status status = after_input())
            return status;
    if (run.out.error())
        return fail_system(end.output_error);
    return close_output(run) ? status_success : status_close_failed;
}

}  // namespace zwm
