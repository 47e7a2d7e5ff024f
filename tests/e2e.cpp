// End-to-end runner: every case in the *.cases files is data. A case runs
// one or more programs as a user would, in a directory of its own, and
// checks their standard output, standard error, exit status and output
// files byte for byte. tests/README.md describes the case files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame.h"  // the argument vector a program receives

namespace fs = std::filesystem;

namespace {

// Where the programs under test are, and the emulator that runs them when
// they were built for another machine (set from the command line).
std::string bin_dir = ZWM_BIN_DIR;
std::string emulator;

// Whether long double in the programs under test has at least the 64-bit
// significand of the x87 extended format, which the drawings' last digits
// and the plot window's fit depend on. The programs of this build share
// the runner's compiler; programs of another build are said to lack it on
// the command line.
bool extended_precision = std::numeric_limits<long double>::digits >= 64;

// Whether long double in the programs under test is the x87 format itself.
// Where a formula is one operation on doubles, its result rounded to the
// 64-bit significand and then to double can lie one unit in the last
// place from the same operation in double; a wider long double (the 128
// bits of aarch64) rounds it as double does. Programs run under an
// emulator are another machine's, and are not taken to have it.
bool x87_format = std::numeric_limits<long double>::digits == 64;

struct Step {
    std::string program;
    std::vector<std::string> args;
    std::string stdin_bytes, expect_stdout, expect_stderr;
    std::string stdout_begins, stdout_ends;
    bool whole_stdout = true;
    bool terminal = false;  // standard input is a terminal
    int expect_status = 0;
    std::vector<std::pair<std::string, std::string>> outputs;
    std::vector<std::string> absent;
};

struct Case {
    std::string name, origin;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> samples, dirs;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<Step> steps;
    bool needs_extended_precision = false;
    bool needs_x87_format = false;
};

// Parses the TEXT or WORD list that starts at `pos` in `line`.
class Scanner {
public:
    explicit Scanner(std::string text) : s_(std::move(text)) {}

    bool at_end()
    {
        skip_blanks();
        return pos_ >= s_.size();
    }

    std::string word()
    {
        skip_blanks();
        if (pos_ < s_.size() && s_[pos_] == '"')
            return quoted();
        size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '\t')
            ++pos_;
        return s_.substr(start, pos_ - start);
    }

    std::string text()
    {
        std::string out;
        while (!at_end()) {
            size_t times = 1;
            if (std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
                size_t used = 0;
                times = std::stoul(s_.substr(pos_), &used);
                pos_ += used;
                if (pos_ >= s_.size() || s_[pos_] != '*')
                    throw std::runtime_error("expected * after a repetition count");
                ++pos_;
            }
            if (pos_ >= s_.size() || s_[pos_] != '"')
                throw std::runtime_error("expected a quoted piece in: " + s_);
            std::string piece = quoted();
            for (size_t i = 0; i < times; ++i)
                out += piece;
        }
        return out;
    }

private:
    void skip_blanks()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
    }

    std::string quoted()
    {
        std::string out;
        ++pos_;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                break;
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'x':
                out += static_cast<char>(std::stoi(s_.substr(pos_, 2), nullptr, 16));
                pos_ += 2;
                break;
            default: out += e; break;
            }
        }
        if (pos_ >= s_.size())
            throw std::runtime_error("unterminated string in: " + s_);
        ++pos_;
        return out;
    }

    std::string s_;
    size_t pos_ = 0;
};

std::vector<Case> load_cases(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if ((line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += line;
        else
            lines.push_back(line);
    }

    std::vector<Case> cases;
    for (const std::string& line : lines) {
        Scanner scan(line);
        std::string key = scan.word();
        if (key == "case") {
            cases.push_back({});
            cases.back().name = line.substr(5);
            cases.back().origin = file.filename().string();
            continue;
        }
        if (cases.empty())
            throw std::runtime_error(file.string() + ": a line before the first case");
        Case& c = cases.back();
        if (key == "file") {
            std::string path = scan.word();
            c.files.emplace_back(path, scan.text());
        } else if (key == "sample") {
            c.samples.push_back(scan.word());
        } else if (key == "dir") {
            c.dirs.push_back(scan.word());
        } else if (key == "link") {
            std::string path = scan.word();
            c.links.emplace_back(path, scan.word());
        } else if (key == "needs" && c.steps.empty()) {
            std::string what = scan.word();
            if (what == "extended-precision")
                c.needs_extended_precision = true;
            else if (what == "x87-format")
                c.needs_x87_format = true;
            else
                throw std::runtime_error(file.string() + ": unknown need '" + what + "' in " +
                                         c.name);
        } else if (key == "run") {
            c.steps.push_back({});
            c.steps.back().program = scan.word();
            while (!scan.at_end())
                c.steps.back().args.push_back(scan.word());
        } else {
            if (c.steps.empty())
                throw std::runtime_error(file.string() + ": '" + key + "' before a run in " +
                                         c.name);
            Step& s = c.steps.back();
            if (key == "stdin")
                s.stdin_bytes = scan.text();
            else if (key == "stdin-terminal")
                s.terminal = true;
            else if (key == "stdout")
                s.expect_stdout = scan.text();
            else if (key == "stdout-begins") {
                s.stdout_begins = scan.text();
                s.whole_stdout = false;
            } else if (key == "stdout-ends") {
                s.stdout_ends = scan.text();
                s.whole_stdout = false;
            } else if (key == "stderr")
                s.expect_stderr = scan.text();
            else if (key == "status")
                s.expect_status = std::stoi(scan.word());
            else if (key == "output") {
                std::string path = scan.word();
                s.outputs.emplace_back(path, scan.text());
            } else if (key == "absent")
                s.absent.push_back(scan.word());
            else
                throw std::runtime_error(file.string() + ": unknown key '" + key + "'");
        }
    }
    return cases;
}

// The case files of every folder in ZWM_CASE_DIRS (separated by ':'), in
// the order of their names within each folder.
std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    std::string dirs = ZWM_CASE_DIRS;
    for (size_t start = 0; start < dirs.size();) {
        size_t end = std::min(dirs.find(':', start), dirs.size());
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dirs.substr(start, end - start)))
            if (entry.path().extension() == ".cases")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files)
            for (Case& c : load_cases(f))
                cases.push_back(std::move(c));
        start = end + 1;
    }
    return cases;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// "$DIR" in a run's words and in what is expected of it stands for the
// case's directory, for absolute paths, and "$VERSION" for the package's
// version.
std::string with_dir(std::string text, const fs::path& dir)
{
    for (auto [name, value] :
         {std::pair<std::string, std::string>{"$DIR", dir.string()}, {"$VERSION", ZWM_VERSION}})
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    return text;
}

Step in_dir(Step step, const fs::path& dir)
{
    for (std::string& arg : step.args)
        arg = with_dir(arg, dir);
    for (std::string* text :
         {&step.expect_stdout, &step.expect_stderr, &step.stdout_begins, &step.stdout_ends})
        *text = with_dir(*text, dir);
    for (auto& [path, bytes] : step.outputs)
        bytes = with_dir(bytes, dir);
    return step;
}

// Every run ends within this many seconds, or it fails as timed out.
constexpr unsigned run_timeout = 30;
constexpr int timed_out = -1;

// The words a run executes: the program and its arguments, or the emulator
// that runs it. The program sees its own name as argument 0 either way.
std::vector<std::string> command_words(const Step& step)
{
    std::string binary = bin_dir + "/" + step.program;
    std::vector<std::string> words{binary};
    if (!emulator.empty())
        words = {emulator, "-0", step.program, binary};
    words.insert(words.end(), step.args.begin(), step.args.end());
    return words;
}

// The run as a shell command line, to repeat it by hand in its directory.
std::string command_line(const Step& step)
{
    std::string line;
    for (const std::string& w : command_words(step)) {
        std::string quoted = "'";
        for (char ch : w)
            quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line + " < stdin";
}

// Runs a program of the package in `dir`, with the step's standard input,
// capturing standard output and error; returns the exit status, or
// timed_out.
int run_step(const fs::path& dir, const Step& step, std::string& out, std::string& err)
{
    fs::path in_file = dir / "stdin", out_file = dir / ".stdout", err_file = dir / ".stderr";
    write_file(in_file, step.stdin_bytes);
    std::vector<std::string> words = command_words(step);
    std::string binary = words[0];
    if (emulator.empty())
        words[0] = step.program;
    std::vector<char*> argv = zwm::argument_vector(words);
    // A terminal for standard input: the far side of a pseudo-terminal,
    // held open here while the run lasts.
    int terminal = -1;
    if (step.terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
            throw std::runtime_error("no pseudo-terminal for the run");
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int fd0 = terminal >= 0 ? open(ptsname(terminal), O_RDWR | O_NOCTTY)
                                : open(in_file.c_str(), O_RDONLY);
        int fd1 = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd2 = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd0 < 0 || fd1 < 0 || fd2 < 0)
            _exit(126);
        dup2(fd0, 0);
        dup2(fd1, 1);
        dup2(fd2, 2);
        alarm(run_timeout);  // kept across exec: SIGALRM ends a run that hangs
        execvp(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (terminal >= 0)
        close(terminal);
    out = slurp(out_file);
    err = slurp(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    if (WIFSIGNALED(wstatus))
        return WTERMSIG(wstatus) == SIGALRM ? timed_out : 1000 + WTERMSIG(wstatus);
    return WEXITSTATUS(wstatus);
}

// Bytes as a case file writes them: printable text as is, the rest escaped.
std::string escaped(const std::string& bytes)
{
    std::string s;
    for (char byte : bytes) {
        const auto ch = static_cast<unsigned char>(byte);
        if (ch == '\t')
            s += "\\t";
        else if (ch == '\r')
            s += "\\r";
        else if (ch == '\\')
            s += "\\\\";
        else if (ch < 0x20 || ch >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            s += hex;
        } else
            s += static_cast<char>(ch);
    }
    return s;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(escaped(text.substr(start)) + "   (no line end)");
            break;
        }
        lines.push_back(escaped(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// A unified diff of the expected and the actual bytes, line by line, with
// three lines of context around each change.
std::string unified_diff(const std::string& expected, const std::string& actual)
{
    const std::vector<std::string> a = split_lines(expected), b = split_lines(actual);
    // The longest common subsequence, from the ends: lcs[i][j] for a[i..], b[j..].
    std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            lcs[i][j] =
                a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    struct Edit {
        char kind;  // ' ', '-' or '+'
        const std::string* line;
    };
    std::vector<Edit> edits;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j])
            edits.push_back({' ', &a[i++]}), ++j;
        else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1]))
            edits.push_back({'-', &a[i++]});
        else
            edits.push_back({'+', &b[j++]});
    }
    // Unchanged lines further than three from any change are left out; an
    // "@@" line stands where they were.
    std::string diff = "--- expected\n+++ actual\n";
    const size_t context = 3;
    bool skipping = false;
    for (size_t k = 0; k < edits.size(); ++k) {
        bool near_change = false;
        for (size_t m = k >= context ? k - context : 0; m < std::min(edits.size(), k + context + 1);
             ++m)
            near_change = near_change || edits[m].kind != ' ';
        if (near_change) {
            diff += edits[k].kind + *edits[k].line + "\n";
            skipping = false;
        } else if (!skipping) {
            diff += "@@\n";
            skipping = true;
        }
    }
    return diff;
}

// An XML document that a run wrote must be well-formed, as xmllint reads
// it. Without xmllint this is not checked, except in CI (ZWM_CI set).
void expect_well_formed(const fs::path& dir, const std::string& what, const std::string& bytes)
{
    if (bytes.rfind("<?xml", 0) != 0)
        return;
    static const bool have_xmllint = std::system("command -v xmllint >/dev/null 2>&1") == 0;
    if (!have_xmllint) {
        EXPECT_EQ(nullptr, std::getenv("ZWM_CI"))
            << "xmllint is not installed, and CI must have it";
        return;
    }
    const fs::path file = dir / ".document.xml", messages = dir / ".xmllint";
    write_file(file, bytes);
    const std::string command =
        "xmllint --noout '" + file.string() + "' 2>'" + messages.string() + "'";
    EXPECT_EQ(0, std::system(command.c_str())) << what << " is not well-formed XML:\n"
                                               << slurp(messages);
    fs::remove(file);
    fs::remove(messages);
}

// Expects `actual` to be `expected`, showing a diff when it is not.
bool same_bytes(const std::string& what, const std::string& expected, const std::string& actual)
{
    EXPECT_TRUE(expected == actual) << what << " differs:\n" << unified_diff(expected, actual);
    return expected == actual;
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Runs)
{
    const Case& c = GetParam();
    SCOPED_TRACE(c.origin + ": " + c.name);
    if (c.needs_extended_precision && !extended_precision)
        GTEST_SKIP() << "needs extended precision, and long double in the programs under test "
                        "has fewer than 64 significand bits";
    if (c.needs_x87_format && !x87_format)
        GTEST_SKIP() << "needs the rounding of the x87 format, and long double in the programs "
                        "under test is not taken to be that format";
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    fs::path dir = fs::temp_directory_path() /
                   ("zwm-e2e-" + std::to_string(getpid()) + "-" + test.substr(0, 120));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [path, bytes] : c.files)
        write_file(dir / path, bytes);
    for (const std::string& name : c.samples)
        fs::copy_file(fs::path(ZWM_SAMPLES_DIR) / name, dir / name);
    for (const std::string& d : c.dirs)
        fs::create_directories(dir / d);
    for (const auto& [path, target] : c.links)
        fs::create_symlink(target, dir / path);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step step = in_dir(c.steps[i], dir);
        SCOPED_TRACE("run " + std::to_string(i + 1) + ": " + step.program);
        std::string out, err;
        int status = run_step(dir, step, out, err);
        bool ok = true;
        if (step.whole_stdout) {
            ok &= same_bytes("standard output", step.expect_stdout, out);
        } else {
            ok &= same_bytes("the beginning of standard output", step.stdout_begins,
                             out.substr(0, step.stdout_begins.size()));
            ok &=
                same_bytes("the end of standard output", step.stdout_ends,
                           out.substr(out.size() - std::min(out.size(), step.stdout_ends.size())));
        }
        ok &= same_bytes("standard error", step.expect_stderr, err);
        expect_well_formed(dir, "standard output", out);
        if (status == timed_out)
            ADD_FAILURE() << "timed out after " << run_timeout << " seconds";
        else
            EXPECT_EQ(step.expect_status, status) << "exit status";
        ok &= status == step.expect_status;
        for (const auto& [path, bytes] : step.outputs) {
            EXPECT_TRUE(fs::exists(dir / path)) << path << " was not written";
            ok &= same_bytes("the contents of " + path, bytes, slurp(dir / path));
            expect_well_formed(dir, path, slurp(dir / path));
        }
        for (const std::string& path : step.absent) {
            EXPECT_FALSE(fs::exists(dir / path)) << path << " should not exist";
            ok &= !fs::exists(dir / path);
        }
        if (!ok) {
            // Keep the directory as the failing run left it.
            ADD_FAILURE() << "to repeat the run: cd " << dir.string() << " && "
                          << command_line(step);
            return;
        }
    }
    fs::remove_all(dir);
}

// Names a case in googletest's output by where it stands.
void PrintTo(const Case& c, std::ostream* os) { *os << c.origin << ": " << c.name; }

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.origin.substr(0, info.param.origin.find('.')) + "_" +
                       std::to_string(info.index) + "_";
    for (char ch : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace

// The fuzzers' seeds: for every run of every case, its option words and
// its input (the file it names, or its standard input), laid out as the
// fuzz harness reads them, in DIR/<program>/.
void write_corpus(const fs::path& dir)
{
    size_t n = 0;
    for (const Case& c : all_cases()) {
        for (const Step& step : c.steps) {
            std::string options, input = step.stdin_bytes;
            bool named = false;
            for (const std::string& arg : step.args) {
                auto file = std::find_if(c.files.begin(), c.files.end(),
                                         [&](const auto& f) { return f.first == arg; });
                bool sample = std::find(c.samples.begin(), c.samples.end(), arg) != c.samples.end();
                if (!named && (file != c.files.end() || sample)) {
                    input = sample ? slurp(fs::path(ZWM_SAMPLES_DIR) / arg) : file->second;
                    named = true;
                } else if (!named && options.size() + arg.size() < 63) {
                    options += (options.empty() ? "" : " ") + arg;
                }
            }
            std::string seed(1, static_cast<char>(options.size()));
            seed += options;
            seed += input;
            write_file(dir / step.program / ("seed-" + std::to_string(++n)), seed);
        }
    }
    for (const auto& entry : fs::directory_iterator(ZWM_SAMPLES_DIR))
        for (const auto& entry2 : fs::directory_iterator(dir))
            write_file(entry2.path() / ("sample-" + entry.path().filename().string()),
                       std::string(1, '\0') + slurp(entry.path()));
}

// e2e_tests [googletest flags] [--bin DIR] [--emulator PROGRAM] [--no-extended-precision]
// e2e_tests --write-corpus DIR
// --bin runs the programs in DIR, --emulator runs them through a user-mode
// emulator such as qemu-aarch64 (which takes -0 for argument 0),
// --no-extended-precision skips the cases that need extended precision
// (for programs whose long double is narrower than the x87 format), and
// those that need the x87 format, as --emulator does;
// --write-corpus writes the fuzzers' seeds and runs no test.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        bool has_value = i + 1 < argc;
        if (flag == "--no-extended-precision") {
            extended_precision = x87_format = false;
        } else if (flag == "--bin" && has_value) {
            bin_dir = fs::absolute(argv[++i]).string();
        } else if (flag == "--emulator" && has_value) {
            emulator = argv[++i];
            x87_format = false;
        } else if (flag == "--write-corpus" && has_value) {
            write_corpus(argv[i + 1]);
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: e2e_tests [googletest flags] [--bin DIR] [--emulator PROGRAM]\n"
                         "                 [--no-extended-precision]\n"
                         "       e2e_tests --write-corpus DIR\n");
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
