// Inputs that tell two builds of projview and penplot apart, for
// precision_steps.sh: the exact build and one whose arithmetic differs in a
// single step. Both builds run the same inputs and their outputs are
// compared line by line.
//
//   precision_search make SEED COUNT   COUNT plain and COUNT fine inputs, then
//                                      the inputs on either side of 10 x COUNT
//                                      edges, one a line
//   precision_search run               for each input line read, the run's
//                                      exit status and output, one a line
//   precision_search smaller           an input line read, and the same with
//                                      fewer records, one a line, smallest first
//   precision_search case              an input line read, as the lines of an
//                                      end-to-end case that runs it
//
// The kinds of input, in the order they are written:
//   plain   views of small models, and plot ranges, of short decimals;
//   fine    the same of numbers with every digit, of many magnitudes;
//   edge    a fine or plain input with one of its numbers moved to where a
//           number of the output changes: the two neighbouring doubles on
//           either side of a six-digit or window-size boundary, found by
//           halving, where a difference in a step's last bit shows.
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "channel.h"
#include "penplot.h"
#include "projview.h"

namespace {

using zwm_test::Channel;

// A sample input: the program, its words and its standard input, with the
// numbers that can be moved written as {k}, the k-th of `numbers`.
struct Sample {
    std::string program;
    std::vector<std::string> words;
    std::string input;
    std::vector<double> numbers;
};

// The shortest text that reads back as the same double.
std::string number_text(double v)
{
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string fill(const std::string& form, const std::vector<double>& numbers)
{
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '{') {
            out += form[i];
            continue;
        }
        size_t close = form.find('}', i);
        out += number_text(numbers[std::stoul(form.substr(i + 1, close - i - 1))]);
        i = close;
    }
    return out;
}

// A run as the program sees it: the words and the input, numbers filled in.
struct Filled {
    std::string program;
    std::vector<std::string> words;
    std::string input;
};

Filled filled(const Sample& s)
{
    Filled f{s.program, {}, fill(s.input, s.numbers)};
    for (const std::string& w : s.words)
        f.words.push_back(fill(w, s.numbers));
    return f;
}

// One run in the process: the exit status and the output.
std::string run(const Filled& f)
{
    std::vector<std::string> words = f.words;
    words.insert(words.begin(), f.program);
    std::vector<char*> argv = zwm::argument_vector(words);
    Channel in{f.input}, out;
    zwm::Streams streams;
    streams.standard_input = zwm_test::source_of(in);
    streams.standard_output = zwm_test::sink_of(out);
    const zwm::Entry entry = f.program == "projview" ? zwm::projview_main : zwm::penplot_main;
    const int status = entry(static_cast<int>(words.size()), argv.data(), streams);
    return std::to_string(status) + " " + out.bytes;
}

// Lines hold their fields separated by tabs; line ends in a field as \n.
std::string line_field(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string text_of_field(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += field[i];
        }
    }
    return out;
}

// program, words..., input
std::string input_line(const Filled& f)
{
    std::string line = f.program;
    for (const std::string& w : f.words)
        line += "\t" + w;
    return line + "\t" + line_field(f.input);
}

Filled parse_input_line(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    Filled f{fields.front(), {fields.begin() + 1, fields.end() - 1}, text_of_field(fields.back())};
    return f;
}

// splitmix64: the same numbers from the same seed on every build.
struct Random {
    uint64_t state;

    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    // 0 to n - 1
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // From lo to hi, both included.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // [0, 1)
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    bool chance(int percent) { return below(100) < percent; }
};

// A number of the sample that can be moved: its place, {k}, in the text.
std::string slot(Sample& s, double v)
{
    s.numbers.push_back(v);
    std::string place = "{";
    place += std::to_string(s.numbers.size() - 1);
    place += '}';
    return place;
}

// A short decimal: an integer, or one or two decimals.
double plain_number(Random& r, int most)
{
    const int scale = r.chance(40) ? 1 : r.chance(50) ? 10 : 100;
    return r.between(-most * scale, most * scale) / static_cast<double>(scale);
}

// A number with every digit, of a magnitude from 10^lo_exp to 10^hi_exp.
double fine_number(Random& r, int lo_exp, int hi_exp)
{
    return r.uniform(-1, 1) * std::pow(10.0, r.between(lo_exp, hi_exp));
}

// A model of a few points and the records that draw through all of them,
// viewed from a latitude, a longitude and a distance, each of them given
// or left at its default.
Sample view_sample(Random& r, bool fine)
{
    Sample s{"projview", {}, "", {}};
    auto number = [&s](double v) { return slot(s, v); };
    if (r.chance(80))
        s.words.push_back("/t" + number(fine ? r.uniform(-90, 90) : plain_number(r, 90)));
    if (r.chance(80))
        s.words.push_back("/n" + number(fine ? r.uniform(-360, 360) : plain_number(r, 360)));
    const int distance = r.below(4);  // default, relative, orthographic, in model units
    // Distances from within the model to far beyond it.
    const int far = r.chance(50) ? 5 : r.chance(50) ? 50 : 500;
    const double distance_value =
        fine ? std::pow(10.0, r.uniform(-2, 4)) : std::max(1.0, std::abs(plain_number(r, far)));
    if (distance == 1)
        s.words.push_back("/d" + number(-distance_value));
    else if (distance == 2)
        s.words.push_back("/d0");
    else if (distance == 3)
        s.words.push_back("/d" + number(distance_value));

    const int points = r.between(2, 6);
    // Fine models lie at a random place and scale; some are far from the
    // origin relative to their size, some span many magnitudes.
    const int lo_exp = r.between(-6, 2), hi_exp = lo_exp + (r.chance(30) ? r.between(0, 14) : 1);
    const double offset = fine && r.chance(30) ? fine_number(r, 0, 8) : 0;
    // Some plain models have their points on the axes, where a coordinate
    // of the drawing is one element of the view's matrix times a number.
    const bool on_axes = !fine && r.chance(25);
    s.input = std::to_string(points) + "\n";
    for (int p = 0; p < points; ++p) {
        const int only = r.below(3);
        for (int axis = 0; axis < 3; ++axis) {
            const double v = fine      ? offset + fine_number(r, lo_exp, hi_exp)
                             : on_axes ? (axis == only ? plain_number(r, 5) : 0)
                                       : plain_number(r, 5);
            s.input += number(v) + (axis < 2 ? " " : "\n");
        }
    }
    s.input += std::to_string(points) + "\n1 0\n";
    for (int p = 2; p <= points; ++p)
        s.input += std::to_string(p) + " 1\n";
    return s;
}

// A drawing's first line, its ranges fitted into a plotting window of a
// given or the default width and height.
Sample plot_sample(Random& r, bool fine)
{
    Sample s{"penplot", {}, "", {}};
    auto number = [&s](double v) { return slot(s, v); };
    const int e = r.between(-3, 3);
    double bounds[4];
    for (double& b : bounds)
        b = fine ? fine_number(r, e, e) : plain_number(r, 2);
    const double x_min = std::min(bounds[0], bounds[1]), x_max = std::max(bounds[0], bounds[1]);
    const double y_min = std::min(bounds[2], bounds[3]), y_max = std::max(bounds[2], bounds[3]);
    // Some plain windows have the drawing's proportions in decimal, so that
    // only the binary values of the range decide which side is kept.
    const long width = std::lround((x_max - x_min) * 100),
               height = std::lround((y_max - y_min) * 100);
    if (!fine && width > 0 && height > 0 && r.chance(30)) {
        const long times = r.between(1, static_cast<int>(16383 / std::max(width, height)));
        s.words.push_back("/w" + std::to_string(2 * width * times));
        s.words.push_back("/h" + std::to_string(2 * height * times));
    } else {
        if (r.chance(50))
            s.words.push_back("/w" + std::to_string(r.between(1, 32767)));
        if (r.chance(50))
            s.words.push_back("/h" + std::to_string(r.between(1, 32767)));
    }
    s.input = "# n=1 x_range=[" + number(x_min) + ":" + number(x_max) + "] y_range=[" +
              number(y_min) + ":" + number(y_max) + "]\n";
    return s;
}

Sample any_sample(Random& r, bool fine)
{
    return r.chance(50) ? view_sample(r, fine) : plot_sample(r, fine);
}

// The numbers of an output, and the words between them, one a piece.
std::vector<std::string> pieces(const std::string& output)
{
    std::vector<std::string> out;
    std::string piece;
    for (char c : output) {
        if (std::strchr(" \n=[]:,;", c) != nullptr) {
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

std::string piece(const std::vector<std::string>& all, size_t k)
{
    return k < all.size() ? all[k] : "";
}

// Doubles in their order as integers, so that halving the integers halves
// the doubles between two values down to neighbours.
int64_t order_of(double v)
{
    int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits < 0 ? -(bits & INT64_MAX) : bits;
}

double double_of(int64_t order)
{
    int64_t bits = order < 0 ? (-order) | INT64_MIN : order;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Moves one number of the sample to where one piece of the output changes:
// writes the two inputs on either side, neighbouring doubles apart.
bool write_edge(Random& r, Sample s)
{
    if (s.numbers.empty())
        return false;
    // The numbers of the options (the angles, the distance; they come
    // first) are moved as often as those of the model: each of them feeds
    // several steps.
    size_t options = 0;
    for (const std::string& w : s.words)
        options += static_cast<size_t>(std::count(w.begin(), w.end(), '{'));
    const size_t k = static_cast<size_t>(
        r.below(static_cast<int>(options > 0 && r.chance(50) ? options : s.numbers.size())));
    const double from = s.numbers[k];
    if (from == 0)
        return false;  // between 0 and its neighbours lie only the signs of zeros
    const std::string output = run(filled(s));
    const std::vector<std::string> at_from = pieces(output);
    double to = from;
    std::vector<std::string> at_to;
    std::vector<size_t> changed;
    for (int attempt = 0; attempt < 6 && changed.empty(); ++attempt) {
        const double step = std::pow(10.0, r.uniform(-7, -2)) * (r.chance(50) ? 1 : -1);
        to = from * (1 + step);
        s.numbers[k] = to;
        at_to = pieces(run(filled(s)));
        for (size_t p = 0; p < std::max(at_from.size(), at_to.size()); ++p)
            if (piece(at_from, p) != piece(at_to, p))
                changed.push_back(p);
    }
    if (changed.empty())
        return false;
    // The header's numbers are watched more often than the records': the
    // distance and the scale show the steps that no coordinate shows alone.
    const size_t header = pieces(output.substr(0, output.find('\n', output.find('\n') + 1))).size();
    std::vector<size_t> in_header;
    for (size_t p : changed)
        if (p < header)
            in_header.push_back(p);
    const auto distance =
        std::find(at_from.begin(), at_from.end(), "distance") - at_from.begin() + 1;
    const std::vector<size_t> the_distance{static_cast<size_t>(distance)};
    const bool distance_changed =
        std::find(changed.begin(), changed.end(), static_cast<size_t>(distance)) != changed.end();
    const std::vector<size_t>& choice = distance_changed && r.chance(30)     ? the_distance
                                        : !in_header.empty() && r.chance(50) ? in_header
                                                                             : changed;
    const size_t watched = choice[static_cast<size_t>(r.below(static_cast<int>(choice.size())))];
    const std::string first = piece(at_from, watched);
    int64_t a = order_of(from), b = order_of(to);  // the piece is `first` at a, not at b
    while (a - b > 1 || b - a > 1) {
        const int64_t middle = a + (b - a) / 2;
        s.numbers[k] = double_of(middle);
        (piece(pieces(run(filled(s))), watched) == first ? a : b) = middle;
    }
    for (int64_t side : {a, b}) {
        s.numbers[k] = double_of(side);
        std::cout << input_line(filled(s)) << '\n';
    }
    return true;
}

int make(uint64_t seed, long count)
{
    Random r{seed};
    for (bool fine : {false, true})
        for (long i = 0; i < count; ++i)
            std::cout << input_line(filled(any_sample(r, fine))) << '\n';
    for (long i = 0; i < 10 * count; ++i)
        write_edge(r, any_sample(r, r.chance(50)));
    return 0;
}

int run_lines()
{
    for (std::string line; std::getline(std::cin, line);)
        std::cout << line_field(run(parse_input_line(line))) << '\n';
    return 0;
}

// Text as the case files quote it: printable bytes as they are, the rest
// escaped.
std::string case_text(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// A keyword and its text, the text's lines gathered into pieces of no more
// than a line of the case file each.
void write_text(const char* keyword, const std::string& text)
{
    std::vector<std::string> pieces(1);
    for (size_t start = 0, end; start < text.size(); start = end) {
        end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (!pieces.back().empty() && case_text(pieces.back() + line).size() > 84)
            pieces.emplace_back();
        pieces.back() += line;
    }
    const std::string indent(std::strlen(keyword) + 1, ' ');
    for (size_t i = 0; i < pieces.size(); ++i)
        std::cout << (i == 0 ? std::string(keyword) + " " : indent) << case_text(pieces[i]) << '\n';
}

// The same input with fewer records, smallest first: a projview input
// with its header alone, then with one draw record to each point in turn;
// then the input itself.
int write_smaller()
{
    std::string line;
    std::getline(std::cin, line);
    Filled f = parse_input_line(line);
    if (f.program == "projview") {
        const long points = std::strtol(f.input.c_str(), nullptr, 10);
        size_t end = 0;
        for (long p = 0; p <= points; ++p)
            end = f.input.find('\n', end) + 1;
        const std::string model = f.input.substr(0, end);
        Filled smaller = f;
        smaller.input = model + "0\n";
        std::cout << input_line(smaller) << '\n';
        for (long p = 1; p <= points; ++p) {
            smaller.input = model + "1\n" + std::to_string(p) + " 1\n";
            std::cout << input_line(smaller) << '\n';
        }
    }
    std::cout << line << '\n';
    return 0;
}

int write_case()
{
    std::string line;
    std::getline(std::cin, line);
    const Filled f = parse_input_line(line);
    const std::string ran = run(f);
    const size_t space = ran.find(' ');
    std::cout << "run " << f.program;
    for (const std::string& w : f.words)
        std::cout << ' ' << w;
    std::cout << '\n';
    write_text("stdin", f.input);
    write_text("stdout", ran.substr(space + 1));
    if (ran.substr(0, space) != "0")
        std::cout << "status " << ran.substr(0, space) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool known = (mode == "make" && argc == 4) ||
                       ((mode == "run" || mode == "smaller" || mode == "case") && argc == 2);
    if (!known) {
        std::fprintf(stderr, "usage: precision_search make SEED COUNT | run | smaller | case\n");
        return 2;
    }
    // The programs' messages are not compared: the status tells a failure.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0)
        dup2(quiet, 2);
    if (mode == "make")
        return make(std::strtoull(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    if (mode == "run")
        return run_lines();
    if (mode == "smaller")
        return write_smaller();
    return write_case();
}
