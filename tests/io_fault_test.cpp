// Read and write failures at every byte of a run. Each program runs
// in-process on a few small inputs, once with its standard streams and once
// with named files, while its input fails with EIO after k bytes or its
// output fails with ENOSPC after k bytes, for every k. Every run must end
// without a crash, never with status 0 once a read or write has failed, with
// the message and status the program gives for a failure at that point, and
// with a prefix of the good output in its output. A write failure ends
// exactly as the same bytes written through the C library's buffered
// stream end, for the six originals; for our programs every failed write
// is a failure with its message.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channel.h"
#include "facetin.h"
#include "linecad.h"
#include "penplot.h"
#include "plotopt.h"
#include "polyin.h"
#include "projview.h"
#include "segin.h"
#include "solidview.h"
#include "svgplot.h"

namespace {

using zwm_test::Channel;

// The channels that the files "in" and "out" of a named run stand for, and
// the output's block and gather (channel.h).
Channel* named_input = nullptr;
Channel* named_output = nullptr;
size_t output_block = 0, output_gather = 0;

bool open_named_input(const char* name, zwm::Source& source)
{
    if (std::strcmp(name, "in") != 0)
        return false;
    source = zwm_test::source_of(*named_input);
    return true;
}

bool open_named_output(const char* name, zwm::Sink& sink)
{
    if (std::strcmp(name, "out") != 0)
        return false;
    sink = zwm_test::sink_of(*named_output, output_block, output_gather);
    return true;
}

using zwm_test::Entry;

struct Outcome {
    int status = 0;
    std::string messages, output;
    bool read_failed = false, write_failed = false;
    long produced_before_read_fault = -1;
};

// Runs `entry` on `input` with the given fault positions, its output in
// blocks of `block` bytes gathered in `gather` (channel.h). A run whose
// input fails writes every piece at the next, so that what it wrote before
// the fault can be told.
Outcome run(Entry entry, const char* name, std::vector<std::string> words, bool named,
            const std::string& input, size_t read_limit, size_t write_limit, size_t block = 0,
            size_t gather = 0)
{
    Channel in{input, read_limit, EIO}, out{"", write_limit, ENOSPC};
    in.output = &out;
    output_block = block;
    output_gather = read_limit == SIZE_MAX ? gather : 1;
    words.insert(words.begin(), name);
    if (named) {
        words.push_back("in");
        words.push_back("out");
    }
    std::vector<char*> argv = zwm::argument_vector(words);

    zwm::Streams streams;
    named_input = &in;
    named_output = &out;
    streams.open_input = open_named_input;
    streams.open_output = open_named_output;
    if (!named) {
        streams.standard_input = zwm_test::source_of(in);
        streams.standard_output = zwm_test::sink_of(out, output_block, output_gather);
    }

    Outcome o;
    testing::internal::CaptureStderr();
    o.status = entry(static_cast<int>(words.size()), argv.data(), streams);
    o.messages = testing::internal::GetCapturedStderr();
    o.output = out.bytes;
    o.read_failed = in.failed;
    o.write_failed = out.failed;
    o.produced_before_read_fault = in.produced;
    return o;
}

// From the read fault at byte `from` on, until the next entry, runs end so.
struct ReadFault {
    size_t from;
    int status;
    std::string messages;
};

// An importer's point lines: a read that fails within line k, from the byte
// where it starts, gives the message `format` with k.
std::vector<ReadFault> point_lines(const char* format, std::vector<size_t> starts)
{
    std::vector<ReadFault> faults;
    for (size_t k = 0; k < starts.size(); ++k) {
        char message[64];
        std::snprintf(message, sizeof message, format, static_cast<int>(k + 1));
        faults.push_back({starts[k], 1, message});
    }
    return faults;
}

std::vector<ReadFault> operator+(std::vector<ReadFault> a, const std::vector<ReadFault>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FaultCase {
    const char* name;
    Entry entry;
    std::vector<std::string> options;
    std::string input;
    std::vector<ReadFault> read_faults;  // ascending `from`, the first from 0
    const char* output_error;            // the system message of a write error
    bool ours = false;                   // its messages name the program and the file
};

// A message as the program writes it: ours say who they are and which file
// ("in" or "out" when named) the message is about, and end it with a line
// end.
std::string as_written(const FaultCase& c, bool named, const char* file, std::string message)
{
    if (!c.ours)
        return message;
    std::string program = c.name;
    program = program.substr(0, program.find(' '));
    if (message.empty() || message.back() != '\n')
        message += '\n';
    return program + ": " + (named ? std::string(file) + ": " : "") + message;
}

std::string sample(const char* name)
{
    std::ifstream in(std::string(ZWM_SAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string two_point_drawing =
    "# n=2 scale=1 x_range=[-1:1] y_range=[-0.5:0.5]\n"
    "# latitude=0 longitude=0 distance=0\n"
    "\n-1 -0.5 0\n1 0.5 5\n";

// How penplot and svgplot end when their input fails within the two-point
// drawing. In its first line the bytes read before the fault are the line:
// before "x_range=[-1:1" is whole, the x range is missing; before
// "y_range=[-0.5:0" is, the y range; after that the ranges are read (0 as
// the last number), and the read error shows before the first record, as
// it does in the comment line. Then among the records.
const std::vector<ReadFault> plot_read_faults = {{0, 1, "Bad or invalid x_range"},
                                                 {27, 1, "Bad or invalid y_range"},
                                                 {44, 1, "Bad input: Input/output error\n"},
                                                 {85, 1, "Error on input: Input/output error\n"}};
// Ours name a read error in the first line as such, and plotopt, which
// reads the whole drawing first, writes nothing before the read error.
const std::vector<ReadFault> our_plot_read_faults = {
    {0, 1, "Error on input: Input/output error\n"},
    {48, 1, "Bad input: Input/output error\n"},
    {85, 1, "Error on input: Input/output error\n"}};

// A tetrahedron as STL text and as OBJ: solidview reads the whole mesh
// before it writes, and a read that fails anywhere in it is a read error,
// never a format error about the bytes before it.
const std::string tetrahedron_stl =
    "solid tetrahedron\n"
    " facet normal 0 0 -1\n  outer loop\n   vertex 0 0 0\n   vertex 0 1 0\n"
    "   vertex 1 0 0\n  endloop\n endfacet\n"
    " facet normal 0 -1 0\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
    "   vertex 0 0 1\n  endloop\n endfacet\n"
    " facet normal -1 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 0 0 1\n"
    "   vertex 0 1 0\n  endloop\n endfacet\n"
    " facet normal 1 1 1\n  outer loop\n   vertex 1 0 0\n   vertex 0 1 0\n"
    "   vertex 0 0 1\n  endloop\n endfacet\n"
    "endsolid tetrahedron\n";
const std::string tetrahedron_obj =
    "# a tetrahedron\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0 1\n"
    "f 1 3 2\nf 1//1 2//1 4//1\nf 1 4 3\nf 2 3 4\n";

// clang-format off
std::vector<FaultCase> fault_cases()
{
    return {
        {"projview", zwm::projview_main, {"/t30", "/n45"}, sample("cube.zwm"),
         {{0, 1, "Bad input file: Input/output error\n"},
          {2, 1, "Error reading input: Input/output error\n"}},
         "Error during output"},
        {"penplot", zwm::penplot_main, {}, two_point_drawing, plot_read_faults, "Error on output"},
        {"penplot /s", zwm::penplot_main, {"/s"}, two_point_drawing,
         {{0, 1, "Bad input: Input/output error\n"},
          {85, 1, "Error on input: Input/output error\n"}},
         "Error on output"},
        // svgplot and plotopt read a drawing as penplot does.
        {"svgplot", zwm::svgplot_main, {}, two_point_drawing, our_plot_read_faults,
         "Error on output", true},
        // On paper it keeps the header's second line and holds the layers
        // until the records are read.
        {"svgplot --paper", zwm::svgplot_main, {"--paper", "a4"}, two_point_drawing,
         our_plot_read_faults, "Error on output", true},
        {"plotopt", zwm::plotopt_main, {}, two_point_drawing, our_plot_read_faults,
         "Error on output", true},
        {"linecad", zwm::linecad_main, {}, two_point_drawing,
         {{0, 1, "Bad file: Input/output error\n"},
          {85, 1, "Error on input: Input/output error\n"}},
         "Error on output"},
        {"facetin", zwm::facetin_main, {"/c5"}, sample("pyramid.fct"),
         std::vector<ReadFault>{{0, 1, "error reading first line"},
                                {19, 1, "error reading second line"}} +
             point_lines("error reading point #%d", {76, 82, 88, 94, 100}) +
             std::vector<ReadFault>{{106, 1, "error reading file: Input/output error\n"}},
         "eror writing output"},
        {"polyin", zwm::polyin_main, {}, sample("octahedron.off"),
         std::vector<ReadFault>{{0, 1, "Error reading first line"}} +
             point_lines("Error reading point #%d", {7, 13, 20, 26, 33, 39}) +
             // A read error among the polygons fails the next pair read.
             std::vector<ReadFault>{{46, 1, "Bad input: polygon not found"},
                                    {105, 1, "Error reading file: Input/output error\n"}},
         "Error writing output"},
        {"segin", zwm::segin_main, {}, sample("corner.seg"),
         {{0, 1, "Input error: Input/output error\n"}},
         "Error on output"},
        {"solidview STL", zwm::solidview_main, {"/t25", "/n35"}, tetrahedron_stl,
         {{0, 1, "Error reading input: Input/output error\n"}}, "Error during output", true},
        {"solidview OBJ", zwm::solidview_main, {"/t25", "/n35"}, tetrahedron_obj,
         {{0, 1, "Error reading input: Input/output error\n"}}, "Error during output", true},
    };
}
// clang-format on

// The read faults a sweep observed, as the table of ReadFault writes them.
std::string describe(const std::vector<ReadFault>& faults)
{
    std::ostringstream s;
    for (const ReadFault& f : faults) {
        s << "{" << f.from << ", " << f.status << ", \"";
        for (char m : f.messages)
            s << (m == '\n' ? "\\n" : std::string(1, m));
        s << "\"}\n";
    }
    return s.str();
}

class IoFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(IoFaults, ReadFailureAtEveryByte)
{
    const FaultCase& c = GetParam();
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named files" : "standard streams");
        const Outcome good = run(c.entry, c.name, c.options, named, c.input, SIZE_MAX, SIZE_MAX);
        ASSERT_EQ(0, good.status) << good.messages;

        std::vector<ReadFault> seen;
        for (size_t k = 0; k <= c.input.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "input fails after " << k << " bytes");
            const Outcome o = run(c.entry, c.name, c.options, named, c.input, k, SIZE_MAX);
            if (!o.read_failed) {
                // The run never read as far as the fault.
                EXPECT_EQ(good.status, o.status);
                EXPECT_EQ(good.output, o.output);
                continue;
            }
            EXPECT_NE(0, o.status);
            // What follows the fault may differ (projview still writes a
            // record for every record counted); what came before may not.
            ASSERT_GE(o.produced_before_read_fault, 0);
            const size_t before = static_cast<size_t>(o.produced_before_read_fault);
            EXPECT_EQ(good.output.substr(0, before), o.output.substr(0, before));
            if (seen.empty() || seen.back().status != o.status ||
                seen.back().messages != o.messages)
                seen.push_back({k, o.status, o.messages});
        }
        std::vector<ReadFault> expected = c.read_faults;
        for (ReadFault& f : expected)
            f.messages = as_written(c, named, "in", f.messages);
        EXPECT_EQ(describe(expected), describe(seen));
    }
}

// How a run whose output fails after `limit` bytes ends by the C library's
// stream: the good run's bytes put one by one into a fully buffered stream
// of `block` bytes over the same device. Its error indicator set at the end
// of the run gives the program's system message and status 1; a failed
// close alone, status 255 and no message.
Outcome through_stdio(const Outcome& good, size_t block, size_t limit,
                      const std::string& error_message)
{
    Channel device{"", limit, ENOSPC};
    cookie_io_functions_t io{};
    io.write = zwm_test::write_whole<zwm_test::write_channel>;
    std::FILE* f = fopencookie(&device, "w", io);
    std::vector<char> buffer(block);
    setvbuf(f, buffer.data(), _IOFBF, block);
    for (char c : good.output)
        std::putc(c, f);
    Outcome o = good;
    if (std::ferror(f) != 0) {
        o.status = 1;
        o.messages = error_message;
    }
    if (std::fclose(f) != 0 && o.status == 0)
        o.status = 255;
    o.output = device.bytes;
    return o;
}

TEST_P(IoFaults, WriteFailureAtEveryByte)
{
    const FaultCase& c = GetParam();
    const std::string error_message = std::string(c.output_error) + ": No space left on device\n";
    // Blocks that the outputs cross several times, written at the end or in
    // small gathers that fail while the program runs.
    struct Blocks {
        size_t block, gather;
    };
    for (Blocks b : {Blocks{128, 0}, Blocks{64, 0}, Blocks{64, 50}, Blocks{128, 1}}) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(testing::Message() << (named ? "named files" : "standard streams")
                                            << ", block " << b.block << ", gather " << b.gather);
            const Outcome good =
                run(c.entry, c.name, c.options, named, c.input, SIZE_MAX, SIZE_MAX, b.block);
            ASSERT_EQ(0, good.status) << good.messages;
            for (size_t k = 0; k <= good.output.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "output fails after " << k << " bytes");
                const Outcome o =
                    run(c.entry, c.name, c.options, named, c.input, SIZE_MAX, k, b.block, b.gather);
                Outcome expected = through_stdio(good, b.block, k, error_message);
                if (c.ours && k < good.output.size()) {
                    expected.status = 1;
                    expected.messages = as_written(c, named, "out", error_message);
                }
                EXPECT_EQ(expected.output, o.output);
                EXPECT_EQ(expected.status, o.status);
                EXPECT_EQ(expected.messages, o.messages);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, IoFaults, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
