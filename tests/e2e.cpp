// End-to-end runner: every case under cases/ is data. A case runs one or
// more programs as a user would, in a directory of its own, and checks
// their standard output, standard error, exit status and output files byte
// for byte.
//
// Case files, line by line ('#' in the first column starts a comment):
//   case NAME               a new case
//   file PATH TEXT          a file in the case's directory, made before the first run
//   sample NAME             a copy of samples/NAME in the case's directory
//   dir PATH                a directory there
//   link PATH TARGET        a symbolic link there to TARGET
//   run PROGRAM WORD...     a run; a word may be a quoted TEXT, such as "" for an empty argument
//   stdin TEXT              standard input of that run (default: empty)
//   stdout TEXT             its expected standard output (default: empty)
//   stdout-begins TEXT      instead of the whole: how its standard output begins,
//   stdout-ends TEXT        and how it ends (for outputs too long to spell out)
//   stderr TEXT             its expected standard error (default: empty)
//   status N                its expected exit status (default: 0)
//   output PATH TEXT        the expected bytes of a file after that run
//   absent PATH             a file that must not exist after that run
// TEXT is a sequence of pieces "..." with the escapes \n \t \\ \" \xHH,
// each optionally preceded by a repetition count as in 3*"ab"; lines that
// begin with white space continue the TEXT of the line before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where the programs under test are, and the emulator that runs them when
// they were built for another machine (set from the command line).
std::string bin_dir = ZWM_BIN_DIR;
std::string emulator;

struct Step {
    std::string program;
    std::vector<std::string> args;
    std::string stdin_bytes, expect_stdout, expect_stderr;
    std::string stdout_begins, stdout_ends;
    bool whole_stdout = true;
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
        } else if (key == "run") {
            c.steps.push_back({});
            c.steps.back().program = scan.word();
            while (!scan.at_end())
                c.steps.back().args.push_back(scan.word());
        } else {
            if (c.steps.empty())
                throw std::runtime_error(file.string() + ": '" + key + "' before a run in " + c.name);
            Step& s = c.steps.back();
            if (key == "stdin")
                s.stdin_bytes = scan.text();
            else if (key == "stdout")
                s.expect_stdout = scan.text();
            else if (key == "stdout-begins") {
                s.stdout_begins = scan.text();
                s.whole_stdout = false;
            } else if (key == "stdout-ends") {
                s.stdout_ends = scan.text();
                s.whole_stdout = false;
            }
            else if (key == "stderr")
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

std::vector<Case> all_cases()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(ZWM_CASES_DIR))
        if (entry.path().extension() == ".cases")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Case> cases;
    for (const fs::path& f : files)
        for (Case& c : load_cases(f))
            cases.push_back(std::move(c));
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

// Runs a program of the package in `dir`, with the step's standard input,
// capturing standard output and error; returns the exit status.
int run_step(const fs::path& dir, const Step& step, std::string& out, std::string& err)
{
    fs::path in_file = dir / ".stdin", out_file = dir / ".stdout", err_file = dir / ".stderr";
    write_file(in_file, step.stdin_bytes);
    std::string binary = bin_dir + "/" + step.program;

    // The program sees its own name as argument 0, under an emulator too.
    std::vector<std::string> words{step.program};
    if (!emulator.empty())
        words = {emulator, "-0", step.program, binary};
    words.insert(words.end(), step.args.begin(), step.args.end());
    if (!emulator.empty())
        binary = emulator;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int fd0 = open(in_file.c_str(), O_RDONLY);
        int fd1 = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd2 = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd0 < 0 || fd1 < 0 || fd2 < 0)
            _exit(126);
        dup2(fd0, 0);
        dup2(fd1, 1);
        dup2(fd2, 2);
        execvp(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    out = slurp(out_file);
    err = slurp(err_file);
    fs::remove(in_file);
    fs::remove(out_file);
    fs::remove(err_file);
    if (WIFSIGNALED(wstatus))
        return 1000 + WTERMSIG(wstatus);
    return WEXITSTATUS(wstatus);
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Runs)
{
    const Case& c = GetParam();
    SCOPED_TRACE(c.origin + ": " + c.name);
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
        const Step& step = c.steps[i];
        SCOPED_TRACE("run " + std::to_string(i + 1) + ": " + step.program);
        std::string out, err;
        int status = run_step(dir, step, out, err);
        if (step.whole_stdout) {
            EXPECT_EQ(step.expect_stdout, out) << "standard output";
        } else {
            EXPECT_EQ(step.stdout_begins, out.substr(0, step.stdout_begins.size())) << "standard output begins";
            EXPECT_TRUE(out.size() >= step.stdout_ends.size() &&
                        out.compare(out.size() - step.stdout_ends.size(), std::string::npos, step.stdout_ends) == 0)
                << "standard output ends with " << step.stdout_ends;
        }
        EXPECT_EQ(step.expect_stderr, err) << "standard error";
        EXPECT_EQ(step.expect_status, status) << "exit status";
        for (const auto& [path, bytes] : step.outputs) {
            EXPECT_TRUE(fs::exists(dir / path)) << path << " was not written";
            EXPECT_EQ(bytes, slurp(dir / path)) << "contents of " << path;
        }
        for (const std::string& path : step.absent)
            EXPECT_FALSE(fs::exists(dir / path)) << path << " should not exist";
    }
    fs::remove_all(dir);
}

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

// e2e_tests [googletest flags] [--bin DIR] [--emulator PROGRAM]
// e2e_tests --write-corpus DIR
// --bin runs the programs in DIR, --emulator runs them through a user-mode
// emulator such as qemu-aarch64 (which takes -0 for argument 0);
// --write-corpus writes the fuzzers' seeds and runs no test.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--bin") {
            bin_dir = fs::absolute(argv[i + 1]).string();
        } else if (flag == "--emulator") {
            emulator = argv[i + 1];
        } else if (flag == "--write-corpus") {
            write_corpus(argv[i + 1]);
            return 0;
        } else {
            std::fprintf(stderr, "usage: e2e_tests [googletest flags] [--bin DIR] [--emulator PROGRAM]\n"
                                 "       e2e_tests --write-corpus DIR\n");
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
