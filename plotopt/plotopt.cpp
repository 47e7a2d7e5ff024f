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
#include <string>
#include <string_view>
#include <vector>

#include "drawing.h"
#include "joining.h"
#include "lines.h"
#include "order.h"
#include "plot.h"
#include "plotopt_usage.h"  // the bytes of usage.txt

namespace zwm {

namespace {

// plotopt's parts have a namespace of their own, so that their names meet
// no other program's in one link.
using plotopt::Id;
using plotopt::join_segments;
using plotopt::no_id;
using plotopt::order_strokes;
using plotopt::Plotted;
using plotopt::Point;
using plotopt::Segment;
using plotopt::start_of;
using plotopt::Strokes;

const Program plotopt_program = {
    .name = "plotopt",
    .option_letters = "v",
    .usage = plotopt_usage,
    .end = plot_end_messages,
};

struct Options {
    bool report = false;  // /v: what was done, on standard error
};

// /v is the only letter.
void set_option(Options& options, int, const char*) { options.report = true; }

// Where the text of a point's coordinates, "x y" and a newline, stands
// in Drawing::text (a number's text holds no newline). The origin has none
// until a record is read there; it is written "0 0".
constexpr uint64_t no_text = UINT64_MAX;

// What plotopt holds of a drawing.
struct Drawing {
    std::string header;  // the first line and the comment lines after it
    size_t first_line_length = 0;
    std::vector<Point> points;  // each distinct point once; point 0 is the origin
    std::vector<uint64_t> texts;
    std::string text;
    std::vector<Segment> segments;  // each distinct segment once, as first drawn
    std::vector<int16_t> colours;   // in their order of first appearance
    long segments_read = 0;
    double travel_before = 0;
};

// Points are alike when their coordinates are; -0 is 0.
uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }

// Reads the drawing: the first line, searched for its ranges as penplot
// searches it, the comment lines, and the records, each distinct point and
// segment once.
Status read_drawing(Input& in, Drawing& d)
{
    DrawingRange range;
    if (Status status = read_drawing_range(in, range, d.header, SIZE_MAX))
        return status;
    d.first_line_length = d.header.size();
    std::string comment;
    auto keep_comment = [&] {
        read_line(in, comment, SIZE_MAX);
        d.header.append("#").append(comment);
    };
    if (!read_comment_lines(in, keep_comment))
        return fail_system("Bad input");

    auto hash_of_point = [](double x, double y) {
        return mix(bits_of(x) * 0x9e3779b97f4a7c15ULL ^ bits_of(y));
    };
    auto point_hash = [&](Id p) { return hash_of_point(d.points[p].x, d.points[p].y); };
    auto same_point = [&](Id a, Id b) {
        return bits_of(d.points[a].x) == bits_of(d.points[b].x) &&
               bits_of(d.points[a].y) == bits_of(d.points[b].y);
    };
    auto hash_of_segment = [](Id from, Id to, int16_t colour) {
        const uint64_t low = std::min(from, to), high = std::max(from, to);
        return mix(low << 32 ^ high ^ uint64_t{static_cast<uint16_t>(colour)} << 48);
    };
    auto segment_hash = [&](Id s) {
        const Segment& g = d.segments[s];
        return hash_of_segment(g.from, g.to, g.colour);
    };
    auto same_segment = [&](Id a, Id b) {
        const Segment &g = d.segments[a], &h = d.segments[b];
        return g.colour == h.colour &&
               ((g.from == h.from && g.to == h.to) || (g.from == h.to && g.to == h.from));
    };
    IdSet point_ids, segment_ids;
    d.points.push_back({0, 0});  // where the pen starts
    d.texts.push_back(no_text);
    static_cast<void>(point_ids.find_or_add(0, point_hash(0), point_hash, same_point));

    // The records are read a few ahead of their points, and their points a
    // few ahead of their segments, so that the slots where the sets look
    // for them are asked for before they are needed.
    constexpr size_t ahead = 8;
    struct Record {
        CoordinateRecord r;
        RecordText text;
        uint64_t hash;
    };
    struct Step {
        Id from, to;
        int16_t colour;  // 0: a move
        uint64_t hash;
    };
    std::vector<Record> records(ahead);
    std::vector<Step> steps(ahead);
    size_t first_record = 0, record_count = 0, first_step = 0, step_count = 0;
    bool more = true;
    std::vector<bool> seen_colour(65536, false);
    Id at = 0;
    bool piece_open = false;  // the last step drew a new segment, ending at its `to`
    auto take_step = [&] {
        const Step& g = steps[first_step];
        first_step = (first_step + 1) % ahead;
        --step_count;
        if (g.colour == 0) {
            piece_open = false;
            return;
        }
        ++d.segments_read;
        const bool continues = piece_open && d.segments.back().colour == g.colour;
        const auto s = static_cast<Id>(d.segments.size());
        d.segments.push_back({g.from, g.to, g.colour, continues});
        if (segment_ids.find_or_add(s, g.hash, segment_hash, same_segment) == s) {
            if (!seen_colour[static_cast<uint16_t>(g.colour)]) {
                seen_colour[static_cast<uint16_t>(g.colour)] = true;
                d.colours.push_back(g.colour);
            }
            piece_open = true;
        } else {
            d.segments.pop_back();
            piece_open = false;  // drawn before: the piece ends here
        }
    };
    for (;;) {
        while (more && record_count < ahead) {
            Record& next = records[(first_record + record_count) % ahead];
            more = read_coordinate_record(in, next.r, next.text);
            if (more) {
                next.hash = hash_of_point(next.r.x, next.r.y);
                point_ids.prefetch(next.hash);
                ++record_count;
            }
        }
        if (record_count == 0)
            break;
        // Half way, the items first in the slots are asked for too.
        if (record_count > ahead / 2) {
            const Id p = point_ids.first_at(records[(first_record + ahead / 2) % ahead].hash);
            if (p != no_id)
                prefetch(&d.points[p]);
        }
        if (step_count > ahead / 2) {
            const Step& g = steps[(first_step + ahead / 2) % ahead];
            const Id s = g.colour == 0 ? no_id : segment_ids.first_at(g.hash);
            if (s != no_id)
                prefetch(&d.segments[s]);
        }
        const Record& record = records[first_record];
        first_record = (first_record + 1) % ahead;
        --record_count;
        const CoordinateRecord& r = record.r;

        const auto candidate = static_cast<Id>(d.points.size());
        d.points.push_back({r.x, r.y});
        const Id to = point_ids.find_or_add(candidate, record.hash, point_hash, same_point);
        if (to != candidate)
            d.points.pop_back();
        if (to == candidate || (to == 0 && d.texts[0] == no_text)) {
            const uint64_t t = d.text.size();
            d.text.append(record.text.x).append(" ").append(record.text.y).append("\n");
            if (to == candidate)
                d.texts.push_back(t);
            else
                d.texts[0] = t;
        }
        if (r.colour == 0)
            d.travel_before += distance(d.points[at], d.points[to]);
        if (step_count == ahead)
            take_step();
        Step& g = steps[(first_step + step_count) % ahead];
        g = {at, to, r.colour, r.colour == 0 ? 0 : hash_of_segment(at, to, r.colour)};
        if (r.colour != 0)
            segment_ids.prefetch(g.hash);
        ++step_count;
        at = to;
    }
    while (step_count > 0)
        take_step();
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

void put_record(Output& out, const Drawing& d, Id point, int colour)
{
    const uint64_t t = d.texts[point];
    if (t == no_text) {
        put(out, "0 0");  // the origin, where no record stood
    } else {
        const std::string_view text = std::string_view(d.text).substr(static_cast<size_t>(t));
        put(out, text.substr(0, text.find('\n')));
    }
    put(out, ' ');
    put_int(out, colour);
    put(out, '\n');
}

// A stroke: a move to its start, then a draw to each next point.
void put_stroke(Output& out, const Drawing& d, const Strokes& strokes, const Plotted& p)
{
    const auto& s = strokes.list[p.stroke];
    const Id length = strokes.end(p.stroke) - s.begin;
    put(out, '\n');
    put_record(out, d, start_of(strokes, p), 0);
    for (Id k = 1; k < length; ++k) {
        Id i = p.reversed ? length - 1 - k : k;
        if (strokes.closed(p.stroke))
            i = (p.turn + k) % (length - 1);
        put_record(out, d, strokes.points[s.begin + i], s.colour);
    }
}

// Reads a drawing from the run's input and writes it optimized.
Status optimize(Run& run, const Options& options)
{
    Drawing d;
    if (Status status = read_drawing(run.in, d))
        return status;
    // What the tables hold beyond their size goes back before the joining.
    d.points.shrink_to_fit();
    d.texts.shrink_to_fit();
    d.text.shrink_to_fit();
    d.segments.shrink_to_fit();
    const Strokes strokes = join_segments(d.points, d.segments);
    const size_t distinct = d.segments.size();
    plotopt::drop(d.segments);
    double travel_after = 0;
    const std::vector<Plotted> order = order_strokes(d.points, strokes, d.colours, travel_after);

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
            for (Id i : {s->begin, s->begin + 1})
                prefetch(&d.texts[strokes.points[i]]);
        if (const auto* s = ahead(2))
            for (Id i : {s->begin, s->begin + 1})
                if (const uint64_t t = d.texts[strokes.points[i]]; t != no_text)
                    prefetch(d.text.data() + t);
        put_stroke(out, d, strokes, order[n]);
    }
    if (options.report)
        std::fprintf(
            stderr,
            "%ld segments read, %zu distinct, %zu strokes; pen-up travel %g before, %g after\n",
            d.segments_read, distinct, strokes.list.size(), d.travel_before, travel_after);
    return end_run(run);
}

}  // namespace

int plotopt_main(int argc, char** argv, const Streams& streams)
{
    return run_program(plotopt_program, argc, argv, streams, set_option, optimize);
}

}  // namespace zwm
