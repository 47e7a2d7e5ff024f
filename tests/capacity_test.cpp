// The table capacity rule, and the importers' tables sized by it from
// figures of free memory that this machine never reports.
#include <gtest/gtest.h>

#include <string>

#include "capacity.h"
#include "channel.h"
#include "facetin.h"
#include "segin.h"

namespace {

// Each case pairs a figure of free bytes with the capacity the rule must give and whether the
// table can be allocated. The parameterized test checks that rule directly. The later tests pass
// chosen figures to the importers, run them over in-memory channels and compare exit status,
// output and messages.
struct CapacityCase {
    uint32_t free_bytes;
    uint32_t entries;
    bool allocates;
};

// The figures sit on the edges of the rule: (66519 - 999) / 2 is exactly 32760, one byte less
// rounds down to 32759, and 1000 leaves one byte, too few for a two-byte entry.
const CapacityCase capacity_cases[] = {
    {zwm::no_free_memory_figure, 32760, true},
    {66519, 32760, true},
    {66518, 32759, true},
    {1001, 1, true},
    {1000, 0, true},
    {999, 0, true},
    {998, 32760, false},  // below the reserve the figure wraps round to the cap
    {0, 32760, false},
};

class Capacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, FollowsTheFreeFigure)
{
    const CapacityCase& c = GetParam();
    EXPECT_EQ(c.entries, zwm::table_capacity(c.free_bytes));
    std::vector<int16_t> table;
    EXPECT_EQ(c.allocates, zwm::allocate_table(c.free_bytes, table));
    // A capacity of 0 still counts as allocated, with an empty table; after a refusal the size is
    // not checked.
    if (c.allocates) {
        EXPECT_EQ(c.entries, table.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Figures, Capacity, testing::ValuesIn(capacity_cases));

// Runs an importer over `input` in-process; returns the exit status and
// leaves the output and the messages in `output` and `messages`.
template <typename Import>
int import(const zwm::Program& program, const std::string& input, Import run_import,
           std::string& output, std::string& messages)
{
    zwm_test::Channel in{input}, out;
    zwm::Run run(program, zwm_test::source_of(in), zwm_test::sink_of(out));
    testing::internal::CaptureStderr();
    int status = run_import(run).code;
    messages = testing::internal::GetCapturedStderr();
    // Must come before out.bytes is copied, or output still held in the run's buffer would be
    // missing.
    zwm::flush(run.out);  // as the frame does when a run ends early
    output = out.bytes;
    return status;
}

// The header announces three points and two facets, so each use appends two facet lines.
const std::string triangle_points = "3 2\n\n0 0 0\n1 0 0\n0 1 0\n";

TEST(FacetTable, HoldsFewerEntriesThanItsCapacity)
{
    std::string out, err;
    // 999 + 2 * 9 gives a capacity of nine entries.
    auto nine_entries = [](zwm::Run& r) { return zwm::import_facets(r, {}, 999 + 2 * 9); };
    EXPECT_EQ(0, import(zwm::facetin_program, triangle_points + "3 1 2 3\n3 1 2 3\n", nine_entries,
                        out, err));
    EXPECT_EQ("3\n0 0 0\n1 0 0\n0 1 0\n8\n1 0\n2 9\n3 9\n1 9\n1 0\n2 9\n3 9\n1 9\n", out);
    EXPECT_EQ("", err);
    // Each facet takes its corners plus a closing entry: two triangles use 4 + 4 = 8 and pass,
    // while 5 + 4 = 9 fills the table and fails.
    EXPECT_EQ(1, import(zwm::facetin_program, triangle_points + "4 1 2 3 1\n3 1 2 3\n",
                        nine_entries, out, err));
    EXPECT_EQ("out of memory", err);
}

TEST(FacetTable, CannotBeAllocatedBelowTheReserve)
{
    std::string out, err;
    auto starved = [](zwm::Run& r) { return zwm::import_facets(r, {}, 998); };
    EXPECT_EQ(
        1, import(zwm::facetin_program, triangle_points + "3 1 2 3\n3 1 2 3\n", starved, out, err));
    EXPECT_EQ("memory allocation failure", err);
    // The points are already written when the table is refused.
    EXPECT_EQ("3\n0 0 0\n1 0 0\n0 1 0\n", out);
}

TEST(SegmentTable, HoldsOneEntryMoreThanTheValues)
{
    std::string out, err;
    auto nine_entries = [](zwm::Run& r) { return zwm::import_segments(r, 999 + 2 * 9); };
    // The explicit length keeps the zero bytes, which would otherwise end the string; the 14 bytes
    // are seven low-byte-first values.
    const std::string segment("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07\x00", 14);
    EXPECT_EQ(0, import(zwm::segin_program, segment, nine_entries, out, err));
    EXPECT_EQ("2\n1 2 3\n4 5 6\n2\n1 0\n2 7\n", out);
    // Two more bytes make an eighth value, which nine entries no longer accommodate.
    EXPECT_EQ(1,
              import(zwm::segin_program, segment + std::string(2, '\0'), nine_entries, out, err));
    EXPECT_EQ("Out of memory", err);
    EXPECT_EQ("", out);
}

TEST(SegmentTable, CannotBeAllocatedBelowTheReserve)
{
    std::string out, err;
    auto starved = [](zwm::Run& r) { return zwm::import_segments(r, 0); };
    EXPECT_EQ(1, import(zwm::segin_program, "", starved, out, err));
    EXPECT_EQ("Out of memory", err);
    EXPECT_EQ("", out);
}

}  // namespace
