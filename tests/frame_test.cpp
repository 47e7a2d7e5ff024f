// The frame's file-names-only shape, run in-process for programs of its
// own with a stand-in conversion: which streams the conversion gets, the
// usage and open failures, and the end-of-run sequence with its statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel.h"
#include "frame.h"

namespace fs = std::filesystem;

namespace {

// Runs small programs through zwm::run_program and checks the exit status, the text on standard
// error, whether the conversion was reached and what is left in the output file. Most cases go
// through the fixture's run, which builds the argument list, supplies a conversion and records
// what it saw in the fixture's members; cases that need their own conversion or streams call
// run_program directly. Each fixture test works in a scratch directory made before it and removed
// after it. The last case replaces the standard streams with channels, so that a write error comes
// on demand.
const zwm::Program text_copier = {
    .name = "copier",
    .usage = "usage: copier [infile [outfile]]\n",
    .end = {"Error on input", nullptr, "Error on output"},
};
// The usage line differs from text_copier's, so a check against it shows that the frame prints the
// text of the program it was given.
const zwm::Program binary_copier = {
    .name = "bcopier",
    .usage = "usage: bcopier [infile [outfile]]\n",
    .end = {"Input error", nullptr, "Error on output"},
};

class FilesOnly : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("zwm-frame-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // The temporary stream is destroyed at the end of the statement, so the five bytes are
        // flushed and the file closed before a test opens it.
        std::ofstream(dir_ / "in") << "data\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Runs the frame for `program` with the given words; the conversion
    // writes `text`, then runs the end-of-run sequence when `finish` is set.
    int run(const zwm::Program& program, std::vector<std::string> words,
            const std::string& text = "", bool finish = true)
    {
        // The program name takes argv[0], so two file names give an argument count of 3.
        words.insert(words.begin(), program.name);
        std::vector<char*> argv = zwm::argument_vector(words);
        // A test may call run more than once, so this flag is cleared each time. got_stdin_ and
        // got_stdout_ are not: they keep an earlier run's values when the conversion is not
        // reached, and count only when converted_ is true.
        converted_ = false;
        testing::internal::CaptureStderr();
        int status = zwm::run_program(program, static_cast<int>(words.size()), argv.data(), {},
                                      nullptr, [&](zwm::Run& r) {
                                          converted_ = true;
                                          // Descriptors 0 and 1 are the process's own standard
                                          // streams; a file opened by name gets another number
                                          // while those two stay open.
                                          got_stdin_ = r.in.source().fd == 0;
                                          got_stdout_ = r.out.sink().fd == 1;
                                          zwm::put(r.out, text);
                                          if (!finish)
                                              return zwm::status_failure;
                                          return zwm::end_run(r);
                                      });
        messages_ = testing::internal::GetCapturedStderr();
        return status;
    }

    static std::string slurp(const std::string& p)
    {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    bool converted_ = false, got_stdin_ = false, got_stdout_ = false;
    std::string messages_;
};

TEST_F(FilesOnly, WithoutNamesUsesTheStandardStreams)
{
    EXPECT_EQ(0, run(text_copier, {}));
    EXPECT_TRUE(converted_);
    EXPECT_TRUE(got_stdin_);
    EXPECT_TRUE(got_stdout_);
}

TEST_F(FilesOnly, OpensInputThenOutputByPosition)
{
    EXPECT_EQ(0, run(binary_copier, {path("in"), path("out")}, "written\n"));
    EXPECT_FALSE(got_stdin_);
    EXPECT_FALSE(got_stdout_);
    EXPECT_EQ("written\n", slurp(path("out")));
    EXPECT_EQ("", messages_);

    // No text is passed, so this run puts nothing on the test's real standard output.
    EXPECT_EQ(0, run(binary_copier, {path("in")}));
    EXPECT_FALSE(got_stdin_);
    EXPECT_TRUE(got_stdout_);
}

TEST_F(FilesOnly, NamesBeginningWithOptionPrefixesAreFiles)
{
    std::ofstream(dir_ / "-s") << "x";
    fs::path before = fs::current_path();
    // path() gives absolute names, which cannot begin with a dash, so the run has to start inside
    // the directory to use the bare name.
    fs::current_path(dir_);
    EXPECT_EQ(0, run(text_copier, {"-s", "/dev/null"}));
    EXPECT_TRUE(converted_);
    // The working directory belongs to the whole process and TearDown removes the one entered
    // above, so it is put back first.
    fs::current_path(before);
    EXPECT_EQ(0, run(text_copier, {path("in")}));  // an absolute name begins with /
    EXPECT_TRUE(converted_);
}

TEST_F(FilesOnly, ThirdNameGivesUsageAndOpensNothing)
{
    EXPECT_EQ(1, run(text_copier, {path("in"), path("out"), path("more")}));
    EXPECT_FALSE(converted_);
    EXPECT_EQ(text_copier.usage, messages_);
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(FilesOnly, UnopenableInputGivesItsLineThenUsage)
{
    EXPECT_EQ(1, run(binary_copier, {path("missing"), path("out")}));
    EXPECT_FALSE(converted_);
    EXPECT_EQ(std::string("Can't open input file\n") + binary_copier.usage, messages_);
    // The output name is valid, so its absence shows that the input is opened first and its
    // failure stops the run.
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(FilesOnly, UnopenableOutput)
{
    // The parent no/such does not exist, so the output file cannot be created.
    EXPECT_EQ(1, run(text_copier, {path("in"), path("no/such/dir")}));
    EXPECT_FALSE(converted_);
    // Unlike the input failure, this message has no line end and no usage after it.
    EXPECT_EQ("Can't open output file", messages_);
}

TEST_F(FilesOnly, FailureKeepsWhatWasWritten)
{
    EXPECT_EQ(1, run(text_copier, {path("in"), path("out")}, "partial", false));
    // The seven bytes must reach the file although the conversion returned failure without calling
    // end_run.
    EXPECT_EQ("partial", slurp(path("out")));
}

TEST_F(FilesOnly, InputErrorAtTheEnd)
{
    // Reading a directory sets the error indicator.
    auto read_and_finish = [](zwm::Run& r) {
        // A directory can be opened for reading, so the run gets as far as the conversion; this
        // first read then fails with EISDIR, the source of the system text checked below.
        r.in.get();
        return zwm::end_run(r);
    };
    // argv points into these strings, so they must outlive the call.
    std::string words[] = {"copier", dir_.string(), path("out")};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, zwm::run_program(text_copier, 3, argv, {}, nullptr, read_and_finish));
    EXPECT_EQ("Error on input: Is a directory\n", testing::internal::GetCapturedStderr());
}

TEST_F(FilesOnly, OutputThatCannotBeWritten)
{
    // A small output stays buffered until the close fails: 255, no message.
    EXPECT_EQ(255, run(text_copier, {path("in"), "/dev/full"}, "small\n"));
    EXPECT_EQ("", messages_);
    // A large one fails while written and sets the error indicator.
    EXPECT_EQ(1, run(binary_copier, {path("in"), "/dev/full"}, std::string(100000, 'x')));
    EXPECT_EQ("Error on output: No space left on device\n", messages_);
}

TEST_F(FilesOnly, AnExceptionEndsTheRunWithAMessage)
{
    // A failed allocation is "Out of memory"; any other exception is a
    // fault of the package, told apart by its own message.
    struct Thrown {
        std::function<void()> raise;
        const char* message;
    };
    const Thrown cases[] = {{[] { throw std::bad_alloc(); }, "Out of memory"},
                            {[] { throw std::logic_error("unexpected"); }, "Internal error"}};
    for (const Thrown& c : cases) {
        std::string words[] = {"copier", path("in"), path("out")};
        char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
        testing::internal::CaptureStderr();
        int status =
            zwm::run_program(text_copier, 3, argv, {}, nullptr, [&](zwm::Run& r) -> zwm::Status {
                // Written before the throw, so that the file shows whether output survives the
                // exception.
                zwm::put(r.out, "written first\n");
                c.raise();
                return zwm::status_success;
            });
        EXPECT_EQ(1, status);
        EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
        // The second case reuses the same output file, so an exact match also needs the first
        // case's line to be discarded on opening; appending would give it twice.
        EXPECT_EQ("written first\n", slurp(path("out")));
    }
}

TEST_F(FilesOnly, StandardOutputThatIsTheInputFile)
{
    // As `copier in >> in` would run: the output is the input, appended to.
    int out = open(path("in").c_str(), O_WRONLY | O_APPEND);
    zwm::Streams streams;
    // Only an input name is given, so the output comes from streams, whose descriptor refers to
    // the very file that the name opens.
    streams.standard_output = zwm::Sink{out};
    std::string words[] = {"copier", path("in")};
    char* argv[] = {words[0].data(), words[1].data(), nullptr};
    testing::internal::CaptureStderr();
    bool converted = false;
    EXPECT_EQ(1, zwm::run_program(text_copier, 2, argv, streams, nullptr, [&](zwm::Run&) {
                  converted = true;
                  return zwm::status_success;
              }));
    EXPECT_EQ("Input and output are the same file", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(converted);
    close(out);
    EXPECT_EQ("data\n", slurp(path("in")));
}

// Our programs' own manners, where the end-to-end cases cannot reach: the
// usage that cannot be written, and the run's own failures in their voice.
TEST(OurManners, FailuresOfTheRunItselfNameTheProgram)
{
    const zwm::OptionName options[] = {{'v', "verbose", nullptr}};
    const zwm::Manners manners{options, 1, "drawing"};
    const zwm::Program ours = {
        .name = "ours",
        .usage = "Usage: ours [OPTION]... [INPUT [OUTPUT]]\n",
        .end = {"Error on input", nullptr, "Error on output"},
        .manners = &manners,
    };
    // The second channel takes 0 bytes before failing with ENOSPC, so the first byte written to it
    // is an error.
    zwm_test::Channel in{"data\n"}, full{"", 0, ENOSPC};
    zwm::Streams streams;
    streams.standard_input = zwm_test::source_of(in);
    streams.standard_output = zwm_test::sink_of(full);
    auto run = [&](std::vector<std::string> words, const zwm::Conversion& convert) {
        words.insert(words.begin(), "ours");
        std::vector<char*> argv = zwm::argument_vector(words);
        testing::internal::CaptureStderr();
        const int status = zwm::run_program(
            ours, static_cast<int>(words.size()), argv.data(), streams,
            [](int, const char*) { return true; }, [](int, const char*) { return true; }, convert);
        return std::pair{status, testing::internal::GetCapturedStderr()};
    };
    // If the help run wrongly reached the conversion, this exception would replace the expected
    // write error and the comparison would fail.
    auto never = [](zwm::Run&) -> zwm::Status { throw std::logic_error("converted"); };
    EXPECT_EQ(std::pair(1, std::string("ours: write error: No space left on device\n")),
              run({"--help"}, never));
    // The same exception gives a bare "Out of memory" for text_copier; with manners set, the
    // program name goes in front and a line end follows.
    EXPECT_EQ(std::pair(1, std::string("ours: Out of memory\n")),
              run({"-v"}, [](zwm::Run&) -> zwm::Status { throw std::bad_alloc(); }));
}

}  // namespace
