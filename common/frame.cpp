#include "frame.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>

#include "getopt.h"

namespace zwm {

int fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return status_failure;
}

int fail_system(const char* message)
{
    std::perror(message);
    return status_failure;
}

static int usage(const Program& program)
{
    std::fputs(program.usage, stderr);
    return status_failure;
}

// A named file is closed; a standard stream stays open for the process,
// and standard output has its buffered text written, which is all that
// closing it would do.
static void close_input(Run& run)
{
    if (run.in_named)
        std::fclose(run.in);
    run.in = nullptr;
}

static int close_output(Run& run)
{
    int result = run.out_named ? std::fclose(run.out) : std::fflush(run.out);
    run.out = nullptr;
    return result;
}

// True when the output would be the input itself: one regular file, under
// any name or link. Writing it would truncate the input before it is read;
// devices such as /dev/null are not regular files and may be both.
static bool same_file(std::FILE* in, const char* out_name, std::FILE* standard_output)
{
    struct stat input, output;
    if (fileno(in) < 0 || fstat(fileno(in), &input) != 0 || !S_ISREG(input.st_mode))
        return false;
    int found = out_name != nullptr           ? stat(out_name, &output)
                : fileno(standard_output) < 0 ? -1
                                              : fstat(fileno(standard_output), &output);
    return found == 0 && S_ISREG(output.st_mode) && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}

// Opens the output, named or standard, once the input is open.
static int open_output(const char* name, const Streams& streams, Run& run)
{
    if (same_file(run.in, name, streams.standard_output))
        return fail("Input and output are the same file");
    if (name != nullptr) {
        run.out = streams.open(name, "wt");
        if (run.out == nullptr)
            return fail("Can't open output file");
        run.out_named = true;
    }
    return status_success;
}

// Options first; the frame applies each letter as the parser returns it and
// takes the file names from the first operand on.
static int open_after_options(const Program& program, int argc, char** argv,
                              const OptionSetter& set_option, const Streams& streams, Run& run)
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
    if (optind < argc) {
        run.in = streams.open(argv[optind], program.input_mode);
        if (run.in == nullptr)
            return fail("Can't open input file");
        run.in_named = true;
        ++optind;
    }
    return open_output(optind < argc ? argv[optind] : nullptr, streams, run);
}

// No options: every argument is a file name, whatever it begins with.
static int open_by_position(const Program& program, int argc, char** argv, const Streams& streams,
                            Run& run)
{
    if (argc > 3)
        return usage(program);
    if (argc > 1) {
        run.in = streams.open(argv[1], program.input_mode);
        if (run.in == nullptr) {
            std::fputs("Can't open input file\n", stderr);
            return usage(program);
        }
        run.in_named = true;
    }
    // Standard input needs no switch to binary mode here: this platform
    // does not translate line ends, so its text and binary modes are one.
    return open_output(argc > 2 ? argv[2] : nullptr, streams, run);
}

int run_program(const Program& program, int argc, char** argv, const OptionSetter& set_option,
                const Conversion& convert, const Streams& streams)
{
    Run run{&program, streams.standard_input, streams.standard_output, false, false};
    int status = status_failure;
    try {
        status = program.option_letters != nullptr
                     ? open_after_options(program, argc, argv, set_option, streams, run)
                     : open_by_position(program, argc, argv, streams, run);
        if (status == status_success) {
            // A system message names the last system error: the conversion
            // starts with none on record, whatever opening the files left there.
            errno = 0;
            status = convert(run);
        }
    } catch (...) {
        status = fail("Out of memory");
    }
    if (run.in != nullptr)
        close_input(run);
    if (run.out != nullptr)
        close_output(run);
    return status;
}

int end_run(Run& run, const std::function<int()>& after_input)
{
    const EndMessages& end = run.program->end;
    if (std::ferror(run.in))
        return fail_system(end.input_error);
    if (end.input_at_end != nullptr && std::feof(run.in))
        return fail("%s", end.input_at_end);
    close_input(run);
    if (after_input)
        if (int status = after_input())
            return status;
    if (std::ferror(run.out))
        return fail_system(end.output_error);
    return close_output(run) == 0 ? status_success : status_close_failed;
}

}  // namespace zwm
