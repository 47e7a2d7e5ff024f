#include "frame.h"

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
    return 1;
}

int fail_system(const char* message)
{
    std::perror(message);
    return 1;
}

static int usage(const Program& program)
{
    std::fputs(program.usage, stderr);
    return 1;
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

// Shape O: options first; the frame applies each letter as the parser
// returns it and takes the file names from the first operand on.
static int open_after_options(const Program& program, int argc, char** argv,
                              const OptionSetter& set_option, Run& run)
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
        run.in = std::fopen(argv[optind], program.input_mode);
        if (run.in == nullptr)
            return fail("Can't open input file");
        run.in_named = true;
        if (++optind < argc) {
            run.out = std::fopen(argv[optind], "wt");
            if (run.out == nullptr)
                return fail("Can't open output file");
            run.out_named = true;
        }
    }
    return 0;
}

// Shape P: every argument is a file name, whatever it begins with.
static int open_by_position(const Program& program, int argc, char** argv, Run& run)
{
    if (argc > 3)
        return usage(program);
    if (argc > 1) {
        run.in = std::fopen(argv[1], program.input_mode);
        if (run.in == nullptr) {
            std::fputs("Can't open input file\n", stderr);
            return usage(program);
        }
        run.in_named = true;
    }
    // Standard input needs no switch to binary mode here: this platform
    // does not translate line ends, so its text and binary modes are one.
    if (argc > 2) {
        run.out = std::fopen(argv[2], "wt");
        if (run.out == nullptr)
            return fail("Can't open output file");
        run.out_named = true;
    }
    return 0;
}

int run_program(const Program& program, int argc, char** argv,
                const OptionSetter& set_option, const Conversion& convert)
{
    Run run{&program, stdin, stdout, false, false};
    int status = program.shape == Shape::options_then_files
                     ? open_after_options(program, argc, argv, set_option, run)
                     : open_by_position(program, argc, argv, run);
    if (status == 0) {
        // A system message names the last system error: the conversion
        // starts with none on record, whatever opening the files left there.
        errno = 0;
        status = convert(run);
    }
    if (run.in != nullptr)
        close_input(run);
    if (run.out != nullptr)
        close_output(run);
    return status;
}

int end_input(Run& run)
{
    const Program& program = *run.program;
    if (std::ferror(run.in))
        return fail_system(program.input_error);
    if (program.input_at_end != nullptr && std::feof(run.in))
        return fail("%s", program.input_at_end);
    close_input(run);
    return 0;
}

int end_output(Run& run)
{
    if (std::ferror(run.out))
        return fail_system(run.program->output_error);
    return close_output(run) == 0 ? 0 : 255;
}

}  // namespace zwm
