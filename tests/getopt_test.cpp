// The option parser, call by call: what each call returns, its argument,
// where optind stands after it, and what was written to standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "getopt.h"

namespace {

struct ParserCase {
    const char* letters;
    std::vector<std::string> words;  // after the program name
    const char* trace;               // one item per call, until the end value
    const char* messages;
};

// Calls the parser until it reports the end, as a trace such as
// "t=30@2 end@2": the letter (or ? and the offending character), its
// argument, and optind after the call.
std::string trace(const ParserCase& c, std::string& messages)
{
    std::vector<std::string> words{"prog"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv = zwm::argument_vector(words);
    int argc = static_cast<int>(words.size());

    zwm::getopt_reset();
    std::string out;
    testing::internal::CaptureStderr();
    for (int calls = 0; calls < 20; ++calls) {
        int r = zwm::getopt(argc, argv.data(), c.letters);
        if (!out.empty())
            out += ' ';
        if (r == -1) {
            out += "end@";
            out += std::to_string(zwm::optind);
            break;
        }
        if (r == '?') {
            out += '?';
            out += static_cast<char>(zwm::optopt);
        } else {
            out += static_cast<char>(r);
        }
        if (r != '?' && zwm::optarg != nullptr) {
            out += '=';
            out += zwm::optarg;
        }
        out += '@';
        out += std::to_string(zwm::optind);
    }
    messages = testing::internal::GetCapturedStderr();
    return out;
}

// clang-format off
const ParserCase parser_cases[] = {
    {"t:n:d:", {"/t30"}, "t=30@2 end@2", ""},
    {"t:n:d:", {"-t30"}, "t=30@2 end@2", ""},
    {"t:n:d:", {"/t", "30"}, "t=30@3 end@3", ""},
    {"t:n:d:", {"-d", "-3"}, "d=-3@3 end@3", ""},
    {"t:n:d:", {"/t", "--"}, "t=--@3 end@3", ""},
    {"x:y:w:h:sp:", {"/sx100"}, "s@1 x=100@2 end@2", ""},
    {"x:y:w:h:sp:", {"/x100s"}, "x=100s@2 end@2", ""},
    {"x:y:w:h:sp:", {"-s", "/s", "/p21", "in"}, "s@2 s@3 p=21@4 end@4", ""},
    {"t:n:d:", {"--", "/t1"}, "end@2", ""},
    {"t:n:d:", {"//", "/t1"}, "end@2", ""},
    {"t:n:d:", {"--x"}, "?-@1 ?x@2 end@2",
     "prog: illegal option -- -\nprog: illegal option -- x\n"},
    {"t:n:d:", {"-/"}, "?/@2 end@2", "prog: illegal option -- /\n"},
    {"t:n:d:", {"/-"}, "?-@2 end@2", "prog: illegal option -- -\n"},
    {"t:n:d:", {"-"}, "end@1", ""},
    {"t:n:d:", {"/", "/t1"}, "end@1", ""},
    {"t:n:d:", {""}, "end@1", ""},
    {"t:n:d:", {"in", "/t30"}, "end@1", ""},
    {"t:n:d:", {"/t30", "in", "-n4"}, "t=30@2 end@2", ""},
    {"t:n:d:", {"/n1", "/t"}, "n=1@2 ?t@3 end@3", "prog: option requires an argument -- t\n"},
    {"t:n:d:", {"/T3"}, "?T@1 ?3@2 end@2",
     "prog: illegal option -- T\nprog: illegal option -- 3\n"},
    {"t:n:d:", {"/:"}, "?:@2 end@2", "prog: illegal option -- :\n"},
    {"x:y:w:h:sp:", {"/qs"}, "?q@1 s@2 end@2", "prog: illegal option -- q\n"},
    {"c:", {}, "end@1", ""},
};
// clang-format on

class Parser : public testing::TestWithParam<ParserCase> {};

TEST_P(Parser, ReturnsLettersArgumentsAndMessages)
{
    std::string messages;
    EXPECT_EQ(GetParam().trace, trace(GetParam(), messages));
    EXPECT_EQ(GetParam().messages, messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, Parser, testing::ValuesIn(parser_cases));

TEST(Parser, QuietWhenOptErrIsZero)
{
    std::string words[] = {"prog", "/x", "/t"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    zwm::getopt_reset();
    zwm::opterr = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ('?', zwm::getopt(3, argv, "t:"));
    EXPECT_EQ('?', zwm::getopt(3, argv, "t:"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(3, zwm::optind);
}

}  // namespace
