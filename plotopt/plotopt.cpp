// plotopt: rewrites a drawing so that a plotter draws every segment once,
// in the fewest strokes, with short moves between them. It reads the
// drawing as the plotters read it (the first line's ranges, the comment
// lines, the records up to the first that cannot be read whole, each from
// the drawing module), keeps each distinct segment (a draw
// record with the point before it, in its colour) once, joins the segments
// into strokes (joining.h), and writes the strokes colour by colour, in
// their order of first appearance, each next stroke near the pen
// (order.h). Coordinates are written back with the text they were read
// with.
//
// Running plotopt on its own output changes nothing: its strokes are
// already the fewest, so they are kept as they stand, and their order
// depends only on where their ends are.
#include "plotopt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drawing.h"
#include "lines.h"
#include "numbers.h"
#include "plan.h"
#include "plot.h"
#include "plotopt_usage.h"  // the bytes of usage.txt
#include "tolerance.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zwm {

namespace {

// plotopt's parts have a namespace of their own, so that their names meet
// no other program's in one link.
using plotopt::Id;
using plotopt::no_id;
using plotopt::Plotted;
using plotopt::Point;
using plotopt::Segment;
using plotopt::start_of;
using plotopt::Strokes;

constexpr OptionName plotopt_options[] = {
    {'v', "verbose", nullptr},
    {'j', "join", "tolerance"},
};
constexpr Manners plotopt_manners = {plotopt_options, std::size(plotopt_options), "drawing"};

const Program plotopt_program = {
    .name = "plotopt",
    .usage = plotopt_usage,
    .end = plot_end_messages,
    .manners = &plotopt_manners,
};

struct Options {
    bool report = false;  // /v: what was done, on standard error
    double join = 0;      // /j: ends and overlaps within it are joined (0: only alike ones)
};

bool set_option(Options& options, int letter, const char* value)
{
    if (letter == 'v') {
        options.report = true;
        return true;
    }
    double tolerance = 0;
    if (!parse_whole_real(value, tolerance) || !(tolerance >= 0))
        return false;
    options.join = tolerance;
    return true;
}

// The text of a point's coordinates, "x y", where writing the point finds
// it in one place: in the slot itself when it is short, as the drawings'
// coordinates are (a "%g" number has at most 12 characters), else in
// Drawing::long_texts, the slot holding where. 24 bytes a point, read at
// random when the strokes are written.
struct PointText {
    static constexpr size_t most_here = 23;
    static constexpr uint8_t elsewhere = 255;  // a length: the text is in long_texts
    uint8_t length = 0;
    char bytes[most_here] = {};
};
static_assert(sizeof(PointText) == 24);

// What plotopt holds of a drawing.
struct Drawing {
    std::string header;  // the first line and the comment lines after it
    size_t first_line_length = 0;
    std::vector<Point> points;     // each distinct point once; point 0 is the origin
    std::vector<PointText> texts;  // each point's, as it was first read
    std::string long_texts;
    // The origin's text is "0 0" until a record is read there.
    bool origin_read = false;
    std::vector<Segment> segments;  // each distinct segment once, as first drawn
    std::vector<int16_t> colours;   // in their order of first appearance
    size_t segments_read = 0;
    DrawingRange range;  // of the first line
    double travel_before = 0;
};

// Points are alike when their coordinates are; -0 is 0.
uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }

// A record read ahead of its point, with the text of its coordinates.
struct Record {
    CoordinateRecord r;
    PointText text;
    std::string long_text;  // the text, when it is too long for the slot
    uint64_t hash = 0;
};

void set_text(Record& record, std::string_view x, std::string_view y)
{
    const size_t length = x.size() + 1 + y.size();
    if (length > PointText::most_here) {
        record.text.length = PointText::elsewhere;
        record.long_text.assign(x).append(" ").append(y);
        return;
    }
    record.text.length = static_cast<uint8_t>(length);
    std::memcpy(record.text.bytes, x.data(), x.size());
    record.text.bytes[x.size()] = ' ';
    std::memcpy(record.text.bytes + x.size() + 1, y.data(), y.size());
}

// Reads the next record and the text of its coordinates.
bool read_record(Input& in, Record& record, RecordText& text)
{
    if (!read_coordinate_record(in, record.r, text))
        return false;
    set_text(record, text.x, text.y);
    return true;
}

uint64_t hash_of_point(double x, double y)
{
    return mix(bits_of(x) * 0x9e3779b97f4a7c15ULL ^ bits_of(y));
}

uint64_t hash_of_segment(const Segment& g)
{
    const uint64_t low = std::min(g.from, g.to), high = std::max(g.from, g.to);
    return mix(low << 32 ^ high ^ uint64_t{static_cast<uint16_t>(g.colour)} << 48);
}

// Reads the records, each distinct point once with the text it was first
// read with, and every draw from the point before it, in d.segments, each
// `continues` there when a move came before it.
void read_points(Input& in, Drawing& d)
{
    auto point_hash = [&](Id p) { return hash_of_point(d.points[p].x, d.points[p].y); };
    auto same_point = [&](Id a, Id b) {
        return bits_of(d.points[a].x) == bits_of(d.points[b].x) &&
               bits_of(d.points[a].y) == bits_of(d.points[b].y);
    };
    IdSet point_ids;
    d.points.push_back({0, 0});  // where the pen starts
    d.texts.push_back({3, {'0', ' ', '0'}});
    static_cast<void>(point_ids.find_or_add(0, point_hash(0), point_hash, same_point));

    // A point's text where writing finds it.
    auto keep_text = [&](const Record& record, PointText& kept) {
        kept = record.text;
        if (record.text.length == PointText::elsewhere) {
            const uint64_t where = d.long_texts.size(), length = record.long_text.size();
            d.long_texts.append(record.long_text);
            std::memcpy(kept.bytes, &where, sizeof where);
            std::memcpy(kept.bytes + sizeof where, &length, sizeof length);
        }
    };
    // The records are read a few ahead of their points, so that the slots
    // where the set looks for them are asked for before they are needed.
    constexpr size_t ahead = 8;
    std::vector<Record> records(ahead);
    RecordText text;
    size_t first = 0, count = 0;
    bool more = true;
    Id at = 0;
    bool moved = false;  // a move since the last draw
    for (;;) {
        while (more && count < ahead) {
            Record& next = records[(first + count) % ahead];
            more = read_record(in, next, text);
            if (more) {
                next.hash = hash_of_point(next.r.x, next.r.y);
                point_ids.prefetch(next.hash);
                ++count;
            }
        }
        if (count == 0)
            break;
        // Half way, the points that may be those looked for are asked for too.
        if (count > ahead / 2) {
            const Id p = point_ids.first_at(records[(first + ahead / 2) % ahead].hash);
            if (p != no_id)
                prefetch(&d.points[p]);
        }
        const Record& record = records[first];
        first = (first + 1) % ahead;
        --count;
        const CoordinateRecord& r = record.r;

        const auto candidate = static_cast<Id>(d.points.size());
        d.points.push_back({r.x, r.y});
        const Id to = point_ids.find_or_add(candidate, record.hash, point_hash, same_point);
        if (to == candidate) {
            keep_text(record, d.texts.emplace_back());
        } else {
            d.points.pop_back();
            if (to == 0 && !d.origin_read) {
                keep_text(record, d.texts[0]);
                d.origin_read = true;
            }
        }
        if (r.colour == 0) {
            d.travel_before += distance(d.points[at], d.points[to]);
            moved = true;
        } else {
            d.segments.push_back({at, to, r.colour, moved});
            moved = false;
        }
        at = to;
    }
}

// Keeps each distinct segment of the records' draws once, as first drawn,
// in place, and the colours in their order of first appearance. The
// points' set is gone by now, so that the two sets never take memory at
// once.
void keep_distinct_segments(Drawing& d)
{
    auto segment_hash = [&](Id s) { return hash_of_segment(d.segments[s]); };
    auto same_segment = [&](Id a, Id b) {
        const Segment &g = d.segments[a], &h = d.segments[b];
        return g.colour == h.colour &&
               ((g.from == h.from && g.to == h.to) || (g.from == h.to && g.to == h.from));
    };
    IdSet segment_ids;
    std::vector<bool> seen_colour(65536, false);
    d.colours.clear();
    bool piece_open = false;  // the last step drew a new segment, ending at its `to`
    const size_t steps = d.segments.size();
    Id kept = 0;
    for (size_t k = 0; k < steps; ++k) {
        const Segment g = d.segments[k];
        if (g.continues)  // a move came before it
            piece_open = false;
        const bool continues = piece_open && d.segments[kept - 1].colour == g.colour;
        d.segments[kept] = {g.from, g.to, g.colour, continues};
        if (segment_ids.find_or_add(kept, hash_of_segment(g), segment_hash, same_segment) == kept) {
            if (!seen_colour[static_cast<uint16_t>(g.colour)]) {
                seen_colour[static_cast<uint16_t>(g.colour)] = true;
                d.colours.push_back(g.colour);
            }
            piece_open = true;
            ++kept;
        } else {
            piece_open = false;  // drawn before: the piece ends here
        }
    }
    d.segments.resize(kept);
}

// Reads the drawing: the first line, searched for its ranges as penplot
// searches it, the comment lines, and the records, each distinct point
// once, and their draws.
Status read_drawing(Input& in, Drawing& d)
{
    if (Status status =
            read_drawing_range(in, d.range, d.header, SIZE_MAX, plotopt_program.end.input_error))
        return status;
    d.first_line_length = d.header.size();
    std::string comment;
    auto keep_comment = [&] {
        read_line(in, comment, SIZE_MAX);
        d.header.append("#").append(comment);
    };
    if (!read_comment_lines(in, keep_comment))
        return fail_system("Bad input");
    read_points(in, d);
    d.segments_read = d.segments.size();
    return status_success;
}

// "n=" where it starts a word of the first line gets the new record count.
void put_first_line(Output& out, std::string_view line, size_t records)
{
    for (size_t at = line.find("n="); at != std::string_view::npos; at = line.find("n=", at + 1)) {
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && line[at - 1] != '#')
            continue;
        size_t end = at + 2;
        if (end < line.size() && (line[end] == '-' || line[end] == '+'))
            ++end;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        put(out, line.substr(0, at + 2));
        put_int(out, static_cast<long>(records));
        put(out, line.substr(end));
        return;
    }
    put(out, line);
}

// What ends each record of a stroke: " colour\n", at most 8 bytes.
struct LineEnd {
    char bytes[8];
    size_t length;
};

LineEnd line_end(int16_t colour)
{
    LineEnd end{};
    end.bytes[0] = ' ';
    end.length = 1 + format_int(end.bytes + 1, colour);
    end.bytes[end.length++] = '\n';
    return end;
}

void put_record(Output& out, const Drawing& d, Id point, const LineEnd& end)
{
    const PointText& t = d.texts[point];
    if (t.length == PointText::elsewhere) {
        uint64_t where, length;
        std::memcpy(&where, t.bytes, sizeof where);
        std::memcpy(&length, t.bytes + sizeof where, sizeof length);
        // Both were sizes of long_texts, so they fit a size_t.
        put(out, std::string_view(d.long_texts)
                     .substr(static_cast<size_t>(where), static_cast<size_t>(length)));
        put(out, std::string_view(end.bytes, end.length));
        return;
    }
    // The slot's bytes and the end's all at once, each then taken as far
    // as it goes.
    char* const start = out.room(PointText::most_here + sizeof end.bytes);
    std::memcpy(start, t.bytes, PointText::most_here);
    std::memcpy(start + t.length, end.bytes, sizeof end.bytes);
    out.advance(t.length + end.length);
}

// A stroke: a move to its start, then a draw to each next point.
void put_stroke(Output& out, const Drawing& d, const Strokes& strokes, const Plotted& p)
{
    static const LineEnd move = line_end(0);
    const LineEnd draw = line_end(strokes.list[p.stroke].colour);
    put(out, '\n');
    const LineEnd* end = &move;
    plotopt::for_each_point(strokes, p, [&](Id point) {
        put_record(out, d, point, *end);
        end = &draw;
    });
}

// What /v reports of the plot in paper terms: the pen's lengths down and
// up, in drawing units and in millimetres on penplot's default window
// (the first line's ranges fitted into it, 0.025 mm a plotter unit; an
// axis whose range has no extent takes the other's scale).
struct PaperLengths {
    double down = 0, up = 0, down_mm = 0, up_mm = 0;
};

PaperLengths paper_lengths(const Drawing& d, const plotopt::Plan& plan)
{
    const PlotWindow w = fit_window(PlotSettings{}, d.range);
    auto scale = [](double window, double extent) {
        return extent != 0 && std::isfinite(extent) ? 0.025 * std::abs(window / extent) : NAN;
    };
    double sx = scale(w.x2 - w.x1, d.range.x_max - d.range.x_min);
    double sy = scale(w.y2 - w.y1, d.range.y_max - d.range.y_min);
    sx = std::isnan(sx) ? (std::isnan(sy) ? 0 : sy) : sx;
    sy = std::isnan(sy) ? sx : sy;
    PaperLengths l;
    Id pen = 0;
    for (const Plotted& p : plan.order) {
        bool first = true;
        plotopt::for_each_point(plan.strokes, p, [&](Id point) {
            const Point &a = d.points[pen], &b = d.points[point];
            const double units = plotopt::distance(a, b);
            const double mm = std::hypot((b.x - a.x) * sx, (b.y - a.y) * sy);
            (first ? l.up : l.down) += units;
            (first ? l.up_mm : l.down_mm) += mm;
            first = false;
            pen = point;
        });
    }
    return l;
}

// Reads a drawing from the run's input and writes it optimized.
Status optimize(Run& run, const Options& options)
{
    Drawing d;
    if (Status status = read_drawing(run.in, d))
        return status;
    // The whole drawing is read: what could fail before writing has failed.
    if (Status status = open_output(run))
        return status;
    size_t ends_joined = 0, overlaps = 0;
    if (options.join > 0)
        ends_joined = plotopt::join_near_ends(d.points, d.segments, options.join);
    keep_distinct_segments(d);
    // Overlaps cut where they begin and end are each drawn once; cuts may
    // make more overlaps, up to a few rounds, each looking again only where
    // the last one cut.
    std::vector<bool> changed;
    for (int round = 0; options.join > 0 && round < 8; ++round) {
        plotopt::Draws draws =
            plotopt::cut_at_overlaps(d.points, d.segments, options.join, changed);
        if (draws.empty())
            break;
        d.segments.swap(draws);
        const size_t cut = d.segments.size();
        keep_distinct_segments(d);
        overlaps += cut - d.segments.size();
    }
    // The segments' table held every draw, alike ones too; the room the
    // other tables hold beyond their size was never written, so it takes
    // no memory.
    d.segments.shrink_to_fit();
#ifdef __GLIBC__
    // The tables the reading outgrew and the sets of points and segments
    // are given back to the system, not kept by the allocator: the plan's
    // tables would take them over, and their room not written, which
    // otherwise takes no memory, would hold every page they had written
    // (on solidview's drawing of 10^6 triangles seen low, 113 bytes a record
    // rather than 93).
    malloc_trim(0);
#endif
    const size_t distinct = d.segments.size();
    const plotopt::Plan plan = plotopt::plan_drawing(d.points, std::move(d.segments), d.colours);
    const Strokes& strokes = plan.strokes;
    const std::vector<Plotted>& order = plan.order;
    const double travel_after = plan.travel;

    Output& out = run.out;
    const std::string_view header = d.header;
    put_first_line(out, header.substr(0, d.first_line_length), strokes.points.size());
    put(out, header.substr(d.first_line_length));
    for (size_t n = 0; n < order.size(); ++n) {
        // What the strokes a few ahead are written from, asked for in turn.
        auto ahead = [&](size_t k) -> const Strokes::Stroke* {
            return n + k < order.size() ? &strokes.list[order[n + k].stroke] : nullptr;
        };
        if (const auto* s = ahead(12))
            prefetch(s);
        if (const auto* s = ahead(8))
            prefetch(&strokes.points[s->begin]);
        if (const auto* s = ahead(4))
            for (Id i : {s->begin, s->begin + 1}) {
                const PointText* t = &d.texts[strokes.points[i]];
                prefetch(t);
                prefetch(t->bytes + PointText::most_here - 1);  // a slot may cross a line
            }
        put_stroke(out, d, strokes, order[n]);
    }
    if (options.report) {
        const size_t count = strokes.list.size();
        std::fprintf(
            stderr,
            "%zu segments read, %zu distinct, %zu strokes; pen-up travel %g before, %g after\n",
            d.segments_read, distinct, count, d.travel_before, travel_after);
        const PaperLengths l = paper_lengths(d, plan);
        std::fprintf(stderr,
                     "%zu lifts; pen down %g, up %g; on penplot's default window %.1f mm down, "
                     "%.1f mm up\n",
                     count > 0 ? count - 1 : 0, l.down, l.up, l.down_mm, l.up_mm);
        if (options.join > 0)
            std::fprintf(stderr, "%zu ends joined, %zu overlaps drawn once\n", ends_joined,
                         overlaps);
    }
    return end_run(run);
}

}  // namespace

int plotopt_main(int argc, char** argv, const Streams& streams)
{
    return run_program(plotopt_program, argc, argv, streams, set_option, optimize);
}

}  // namespace zwm
