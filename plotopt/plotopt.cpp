// plotopt: rewrites a drawing so that a plotter draws every segment once,
// in long strokes, with short moves between them. It reads the drawing as
// penplot does (header ranges, comment lines, records up to the first that
// cannot be read whole), keeps each distinct segment (a draw record with the
// point before it, in its colour) once, joins segments that meet end to end
// into strokes, and writes the strokes colour by colour, in their order of
// first appearance, each time taking the stroke end nearest to the pen.
// Coordinates are written back with the text they were read with.
//
// Running plotopt on its own output changes nothing: no point of its output
// has the ends of two strokes, and the order depends only on the strokes
// and their order.
#include "plotopt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawing.h"
#include "lines.h"
#include "numbers.h"
#include "plot.h"
#include "plotopt_usage.h"  // the bytes of usage.txt

namespace zwm {

namespace {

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

using Id = uint32_t;
constexpr Id none = UINT32_MAX;

// A point of the drawing, and the text its coordinates were read with.
struct Point {
    double x, y;
    uint32_t text;  // where "x y" stands in Drawing::text
    uint32_t x_length, y_length;
};

// A run of segments of one colour, end to end: vertices[first..last].
struct Piece {
    uint32_t first, last;
    int16_t colour;
};

// What plotopt holds of a drawing.
struct Drawing {
    std::string header;  // the first line and the comment lines after it
    size_t first_line_length = 0;
    std::vector<Point> points;  // each distinct point once; point 0 is the origin
    std::string text;
    std::vector<Id> vertices;  // the points of the pieces, one piece after another
    std::vector<Piece> pieces;
    std::vector<int16_t> colours;  // in their order of first appearance
    long segments_read = 0, distinct = 0;
    double travel_before = 0;
};

// Strokes, the points each passes in order, one stroke after another.
struct Strokes {
    struct Stroke {
        uint32_t begin, end;  // its points: points[begin..end)
        int16_t colour;
        uint32_t first_piece;  // the first of its pieces in the drawing
    };
    std::vector<Id> points;
    std::vector<Stroke> list;

    Id front(uint32_t s) const { return points[list[s].begin]; }
    Id back(uint32_t s) const { return points[list[s].end - 1]; }
    bool closed(uint32_t s) const { return front(s) == back(s); }

    // Starts a stroke at point p.
    void begin(Id p, int16_t colour, uint32_t first_piece)
    {
        const auto at = static_cast<uint32_t>(points.size());
        points.push_back(p);
        list.push_back({at, at + 1, colour, first_piece});
    }
    void add(Id p)
    {
        points.push_back(p);
        list.back().end = static_cast<uint32_t>(points.size());
    }
};

// A stroke in plotting order, and whether it is drawn from its end.
struct Plotted {
    uint32_t stroke;
    bool reversed;
};

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Points are the same when their coordinates are; -0 is 0.
uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }

uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// A set of keys with open addressing; `Key` has `hash()`, `==` and an
// empty value that no key takes.
template <typename Key>
class KeySet {
public:
    // The key that stands for `key`, added when it is new; `added` tells.
    Key& find_or_add(const Key& key, bool& added)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        size_t i = key.hash() & (slots_.size() - 1);
        for (; !(slots_[i] == Key{}); i = (i + 1) & (slots_.size() - 1))
            if (slots_[i] == key) {
                added = false;
                return slots_[i];
            }
        slots_[i] = key;
        ++count_;
        added = true;
        return slots_[i];
    }
    size_t size() const { return count_; }

private:
    void grow()
    {
        std::vector<Key> old(std::max<size_t>(16, 2 * slots_.size()));
        old.swap(slots_);
        for (const Key& key : old)
            if (!(key == Key{})) {
                size_t i = key.hash() & (slots_.size() - 1);
                while (!(slots_[i] == Key{}))
                    i = (i + 1) & (slots_.size() - 1);
                slots_[i] = key;
            }
    }

    std::vector<Key> slots_;
    size_t count_ = 0;
};

// A point by its coordinates' bits (never both all ones), and its id.
struct PointKey {
    uint64_t x = ~uint64_t{0}, y = ~uint64_t{0};
    Id id = none;
    bool operator==(const PointKey& k) const { return x == k.x && y == k.y; }
    uint64_t hash() const { return mix(x * 0x9e3779b97f4a7c15ULL ^ y); }
};

// A segment by its two points, either way round, and its colour.
struct SegmentKey {
    Id low = none, high = none;
    int16_t colour = 0;
    bool operator==(const SegmentKey&) const = default;
    uint64_t hash() const
    {
        return mix(uint64_t{low} << 32 ^ high ^ uint64_t{static_cast<uint16_t>(colour)} << 48);
    }
};

// The text a number was read with, without the white space before it.
std::string_view token(const std::string& read)
{
    size_t i = 0;
    while (i < read.size() && (read[i] == ' ' || (read[i] >= '\t' && read[i] <= '\r')))
        ++i;
    return std::string_view(read).substr(i);
}

// Reads a real, and the text it was read from.
bool read_real_text(Input& in, double& value, std::string& text)
{
    begin_capture(in, text);
    const bool read = read_real(in, value);
    end_capture(in);
    return read;
}

// A new segment from `at` to `to`: it continues the open piece when that
// has its colour, or begins a new one.
void add_segment(Drawing& d, Id at, Id to, int16_t colour, bool& piece_open)
{
    if (std::find(d.colours.begin(), d.colours.end(), colour) == d.colours.end())
        d.colours.push_back(colour);
    if (!piece_open || d.pieces.back().colour != colour) {
        d.vertices.push_back(at);
        d.pieces.push_back({static_cast<uint32_t>(d.vertices.size() - 1), 0, colour});
        piece_open = true;
    }
    d.vertices.push_back(to);
    d.pieces.back().last = static_cast<uint32_t>(d.vertices.size() - 1);
}

// Reads the drawing: the first line, searched for its ranges as penplot
// searches it, the comment lines, and the records, each distinct segment
// once, in pieces.
Status read_drawing(Input& in, Drawing& d)
{
    read_line(in, d.header, SIZE_MAX);
    d.first_line_length = d.header.size();
    DrawingRange range;
    if (Status status = parse_drawing_range(d.header, range))
        return status;
    std::string comment;
    auto keep_comment = [&] {
        read_line(in, comment, SIZE_MAX);
        d.header.append("#").append(comment);
    };
    if (!read_comment_lines(in, keep_comment))
        return fail_system("Bad input");

    KeySet<PointKey> point_ids;
    KeySet<SegmentKey> segments;
    d.points.push_back({0, 0, 0, 1, 1});  // where the pen starts: written "0 0"
    d.text = "0 0";
    bool added = false;
    point_ids.find_or_add({bits_of(0), bits_of(0), 0}, added);

    Id at = 0;
    bool piece_open = false;
    std::string x_text, y_text;
    CoordinateRecord r;
    while (read_real_text(in, r.x, x_text) && read_real_text(in, r.y, y_text) &&
           read_int16(in, r.colour)) {
        const Id to =
            point_ids
                .find_or_add({bits_of(r.x), bits_of(r.y), static_cast<Id>(d.points.size())}, added)
                .id;
        if (added) {
            const std::string_view x = token(x_text), y = token(y_text);
            d.points.push_back({r.x, r.y, static_cast<uint32_t>(d.text.size()),
                                static_cast<uint32_t>(x.size()), static_cast<uint32_t>(y.size())});
            d.text.append(x).append(" ").append(y);
        }

        if (r.colour == 0) {
            d.travel_before += distance(d.points[at], d.points[to]);
            piece_open = false;
        } else {
            ++d.segments_read;
            segments.find_or_add({std::min(at, to), std::max(at, to), r.colour}, added);
            if (added)
                add_segment(d, at, to, r.colour, piece_open);
            else
                piece_open = false;  // drawn before: the piece ends here
        }
        at = to;
    }
    d.distinct = static_cast<long>(segments.size());
    return status_success;
}

// Joins the pieces that meet end to end into strokes. At every point the
// piece ends there are joined in pairs, ends of two different strokes
// first, so that no point keeps the ends of two strokes.
Strokes join_pieces(const Drawing& d)
{
    const uint32_t n = static_cast<uint32_t>(d.pieces.size());
    auto end_point = [&](uint32_t end) {
        const Piece& p = d.pieces[end / 2];
        return d.vertices[end % 2 == 0 ? p.first : p.last];
    };
    auto place = [&](uint32_t end) {
        return uint64_t{static_cast<uint16_t>(d.pieces[end / 2].colour)} << 32 | end_point(end);
    };
    // The ends (2 * piece, 2 * piece + 1), grouped by place, in the order they came.
    std::vector<uint32_t> ends(2 * size_t{n});
    std::iota(ends.begin(), ends.end(), 0);
    std::stable_sort(ends.begin(), ends.end(),
                     [&](uint32_t a, uint32_t b) { return place(a) < place(b); });

    std::vector<uint32_t> stroke_of(n);  // union-find over the pieces
    std::iota(stroke_of.begin(), stroke_of.end(), 0);
    auto find = [&](uint32_t p) {
        while (stroke_of[p] != p)
            p = stroke_of[p] = stroke_of[stroke_of[p]];
        return p;
    };
    std::vector<uint32_t> partner(ends.size(), none);
    std::vector<uint32_t> pending;
    for (size_t g = 0, h; g < ends.size(); g = h) {
        for (h = g; h < ends.size() && place(ends[h]) == place(ends[g]);)
            ++h;
        pending.assign(ends.begin() + static_cast<ptrdiff_t>(g),
                       ends.begin() + static_cast<ptrdiff_t>(h));
        // pending[i..] are still free. A stroke has two free ends at most,
        // so another stroke's end, when there is one, stands among the next
        // two; the end passed over moves into the place of the one joined.
        for (size_t i = 0; pending.size() - i >= 2; i += 2) {
            size_t k = i + 1;
            while (k < pending.size() && find(pending[k] / 2) == find(pending[i] / 2))
                ++k;
            if (k == pending.size())
                k = i + 1;  // the two ends of one stroke: it closes here
            partner[pending[i]] = pending[k];
            partner[pending[k]] = pending[i];
            stroke_of[find(pending[i] / 2)] = find(pending[k] / 2);
            pending[k] = pending[i + 1];
        }
    }

    // Walk the open strokes from their first free end, then the closed ones
    // from the start of their first piece.
    Strokes strokes;
    std::vector<bool> walked(n, false);
    auto walk = [&](uint32_t from) {
        strokes.begin(end_point(from), d.pieces[from / 2].colour, from / 2);
        for (uint32_t e = from; e != none && !walked[e / 2]; e = partner[e ^ 1]) {
            walked[e / 2] = true;
            auto& first = strokes.list.back().first_piece;
            first = std::min(first, e / 2);
            const Piece& p = d.pieces[e / 2];
            if (e % 2 == 0)
                for (uint32_t i = p.first + 1; i <= p.last; ++i)
                    strokes.add(d.vertices[i]);
            else
                for (uint32_t i = p.last; i-- > p.first;)
                    strokes.add(d.vertices[i]);
        }
    };
    for (uint32_t e = 0; e < 2 * n; ++e)
        if (partner[e] == none && !walked[e / 2])
            walk(e);
    for (uint32_t p = 0; p < n; ++p)
        if (!walked[p])
            walk(2 * p);
    return strokes;
}

// A closed stroke that passes a point where an open stroke ends is spliced
// into that stroke there; closed strokes left that begin at one point
// become one. Then no point has the ends of two strokes, and nothing of
// this changes when the strokes are joined again.
Strokes splice_closed(Strokes strokes)
{
    const auto count = static_cast<uint32_t>(strokes.list.size());
    bool any_closed = false;
    for (uint32_t s = 0; s < count && !any_closed; ++s)
        any_closed = strokes.closed(s);
    if (!any_closed)
        return strokes;
    auto place = [&](uint32_t s, Id point) {
        return uint64_t{static_cast<uint16_t>(strokes.list[s].colour)} << 32 | point;
    };
    std::unordered_map<uint64_t, uint32_t> free_end;  // place: 2 * stroke + (0 front, 1 back)
    for (uint32_t s = 0; s < count; ++s)
        if (!strokes.closed(s)) {
            free_end.emplace(place(s, strokes.front(s)), 2 * s);
            free_end.emplace(place(s, strokes.back(s)), 2 * s + 1);
        }

    // Closed strokes spliced in at an open stroke's front or back, each with
    // the place in it where it is turned to begin; closed strokes merged
    // into the first that begins where they begin.
    struct Splice {
        uint32_t stroke, turn;
    };
    std::vector<std::vector<Splice>> at_front(count), at_back(count), merged(count);
    std::unordered_map<uint64_t, uint32_t> closed_at;
    std::vector<bool> kept(count, true);
    for (uint32_t c = 0; c < count; ++c) {
        if (!strokes.closed(c))
            continue;
        const auto& sc = strokes.list[c];
        auto to = free_end.end();
        uint32_t i = sc.begin;
        for (; i + 1 < sc.end; ++i)
            if ((to = free_end.find(place(c, strokes.points[i]))) != free_end.end())
                break;
        if (to != free_end.end()) {
            (to->second % 2 == 0 ? at_front : at_back)[to->second / 2].push_back({c, i - sc.begin});
            kept[c] = false;
            continue;
        }
        const auto [first, added] = closed_at.try_emplace(place(c, strokes.front(c)), c);
        if (!added) {
            merged[first->second].push_back({c, 0});
            kept[c] = false;
        }
    }

    // A closed stroke turned to begin at its point `turn`, without that
    // first point: it follows where it is spliced in.
    Strokes spliced;
    auto append_closed = [&](const Splice& sp) {
        const auto& sc = strokes.list[sp.stroke];
        const uint32_t length = sc.end - sc.begin - 1;  // its points, the last being the first
        for (uint32_t k = 1; k <= length; ++k)
            spliced.add(strokes.points[sc.begin + (sp.turn + k) % length]);
        auto& first = spliced.list.back().first_piece;
        first = std::min(first, sc.first_piece);
    };
    for (uint32_t s = 0; s < count; ++s) {
        if (!kept[s])
            continue;
        const auto& ss = strokes.list[s];
        spliced.begin(strokes.front(s), ss.colour, ss.first_piece);
        for (auto sp = at_front[s].rbegin(); sp != at_front[s].rend(); ++sp)
            append_closed(*sp);
        for (uint32_t i = ss.begin + 1; i < ss.end; ++i)
            spliced.add(strokes.points[i]);
        for (const Splice& sp : at_back[s])
            append_closed(sp);
        for (const Splice& sp : merged[s])
            append_closed(sp);
    }
    return spliced;
}

// The ends of some strokes, for the free end nearest to the pen: a tree
// that halves them by x and y in turn down to leaves of a few ends side by
// side. An end taken is only marked; once half of them are taken the tree
// is built again of the free ones, so that a search never wades through
// many taken ends. End 2i is the start of stroke i, 2i + 1 its end; of ends
// equally near, the one with the lower number is taken.
class NearestEnd {
public:
    // Where the pen stands.
    struct Pen {
        double x, y;
    };

    explicit NearestEnd(const std::vector<const Point*>& ends) : slot_of_(ends.size())
    {
        for (uint32_t e = 0; e < ends.size(); ++e)
            ends_.push_back({ends[e]->x, ends[e]->y, ends[e ^ 1]->x, ends[e ^ 1]->y, e, true});
        rebuild();
    }

    // The nearest free end, and where the other end of its stroke lies.
    uint32_t nearest(Pen& pen)
    {
        best_ = none;
        best_distance_ = INFINITY;
        if (!nodes_.empty())
            search(0, pen);
        pen = other_end_;
        return best_;
    }

    // Takes both ends of stroke i.
    void take(uint32_t i)
    {
        ends_[slot_of_[2 * i]].free = false;
        ends_[slot_of_[2 * i + 1]].free = false;
        taken_ += 2;
        if (2 * taken_ > ends_.size())
            rebuild();
    }

private:
    struct End {
        double x, y;
        double other_x, other_y;  // the other end of the stroke
        uint32_t end;
        bool free;
    };
    // A leaf holds ends[from..to) (right is none); any other node parts its
    // ends at `split` on its axis, those below in the next node, those
    // above in node `right`.
    struct Node {
        double split;
        uint32_t right, from, to;
        int axis;
    };
    static constexpr uint32_t leaf_most = 8;

    void rebuild()
    {
        std::erase_if(ends_, [](const End& e) { return !e.free; });
        taken_ = 0;
        nodes_.clear();
        if (!ends_.empty())
            build(0, static_cast<uint32_t>(ends_.size()), 0);
        for (uint32_t i = 0; i < ends_.size(); ++i)
            slot_of_[ends_[i].end] = i;
    }

    uint32_t build(uint32_t from, uint32_t to, int axis)
    {
        const auto k = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back({0, none, from, to, axis});
        if (to - from <= leaf_most)
            return k;
        const uint32_t mid = from + (to - from) / 2;
        auto at = [&](uint32_t i) { return ends_.begin() + i; };
        std::nth_element(at(from), at(mid), at(to), [axis](const End& a, const End& b) {
            return (axis == 0 ? a.x : a.y) < (axis == 0 ? b.x : b.y);
        });
        nodes_[k].split = axis == 0 ? ends_[mid].x : ends_[mid].y;
        build(from, mid, 1 - axis);
        const uint32_t right = build(mid, to, 1 - axis);
        nodes_[k].right = right;
        return k;
    }

    void search(uint32_t k, const Pen& pen)
    {
        const Node& n = nodes_[k];
        if (n.right == none) {
            for (uint32_t i = n.from; i < n.to; ++i) {
                const End& e = ends_[i];
                if (!e.free)
                    continue;
                const double dx = e.x - pen.x, dy = e.y - pen.y, dd = dx * dx + dy * dy;
                if (dd < best_distance_ || (dd == best_distance_ && e.end < best_)) {
                    best_distance_ = dd;
                    best_ = e.end;
                    other_end_ = {e.other_x, e.other_y};
                }
            }
            return;
        }
        const double delta = (n.axis == 0 ? pen.x : pen.y) - n.split;
        const uint32_t below = k + 1, above = n.right;
        search(delta <= 0 ? below : above, pen);
        // The other side may hold an end as near (equally near included).
        if (delta * delta <= best_distance_)
            search(delta <= 0 ? above : below, pen);
    }

    std::vector<End> ends_;
    std::vector<Node> nodes_;
    std::vector<uint32_t> slot_of_;
    size_t taken_ = 0;
    uint32_t best_ = none;
    double best_distance_ = INFINITY;
    Pen other_end_{0, 0};
};

// The points a plotted stroke begins and ends at.
Id start_of(const Strokes& strokes, const Plotted& p)
{
    return p.reversed ? strokes.back(p.stroke) : strokes.front(p.stroke);
}
Id finish_of(const Strokes& strokes, const Plotted& p)
{
    return p.reversed ? strokes.front(p.stroke) : strokes.back(p.stroke);
}

// The pen-up travel of plotting the strokes in this order, from the origin.
double travel_of(const Drawing& d, const Strokes& strokes, const std::vector<Plotted>& order)
{
    double travel = 0;
    Id pen = 0;
    for (const Plotted& p : order) {
        travel += distance(d.points[pen], d.points[start_of(strokes, p)]);
        pen = finish_of(strokes, p);
    }
    return travel;
}

// The strokes colour by colour, each time the stroke with the free end
// nearest to the pen, turned to begin there.
std::vector<Plotted> nearest_first(const Drawing& d, const Strokes& strokes)
{
    std::vector<std::vector<uint32_t>> by_colour(d.colours.size());
    for (uint32_t s = 0; s < strokes.list.size(); ++s)
        by_colour[static_cast<size_t>(
                      std::find(d.colours.begin(), d.colours.end(), strokes.list[s].colour) -
                      d.colours.begin())]
            .push_back(s);
    std::vector<Plotted> order;
    NearestEnd::Pen pen{d.points[0].x, d.points[0].y};
    for (const std::vector<uint32_t>& ids : by_colour) {
        std::vector<const Point*> ends;
        for (uint32_t s : ids) {
            ends.push_back(&d.points[strokes.front(s)]);
            ends.push_back(&d.points[strokes.back(s)]);
        }
        NearestEnd nearest(ends);
        for (size_t k = 0; k < ids.size(); ++k) {
            const uint32_t end = nearest.nearest(pen);
            nearest.take(end / 2);
            order.push_back({ids[end / 2], end % 2 == 1});
        }
    }
    return order;
}

// The strokes in plotting order. Nearest first is the rule; but where the
// strokes in the order they came (colour by colour) move the pen less, as
// they may in a drawing already in good order, that order is kept.
std::vector<Plotted> order_strokes(const Drawing& d, const Strokes& strokes, double& travel)
{
    // By colour, then by first piece.
    std::vector<std::pair<uint64_t, uint32_t>> came;
    for (uint32_t s = 0; s < strokes.list.size(); ++s) {
        const auto rank = static_cast<uint64_t>(
            std::find(d.colours.begin(), d.colours.end(), strokes.list[s].colour) -
            d.colours.begin());
        came.push_back({rank << 32 | strokes.list[s].first_piece, s});
    }
    std::sort(came.begin(), came.end());
    std::vector<Plotted> as_they_came;
    for (const auto& [key, s] : came)
        as_they_came.push_back({s, false});
    std::vector<Plotted> nearest = nearest_first(d, strokes);
    const double kept = travel_of(d, strokes, as_they_came);
    const double shortened = travel_of(d, strokes, nearest);
    travel = std::min(kept, shortened);
    return shortened < kept ? nearest : as_they_came;
}

// "n=" where it starts a word of the first line gets the new record count.
void put_first_line(Output& out, std::string_view line, long records)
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
        put_int(out, records);
        put(out, line.substr(end));
        return;
    }
    put(out, line);
}

void put_record(Output& out, const Drawing& d, Id point, int colour)
{
    const Point& p = d.points[point];
    put(out, std::string_view(d.text).substr(p.text, p.x_length + 1 + p.y_length));
    put(out, ' ');
    put_int(out, colour);
    put(out, '\n');
}

// Reads a drawing from the run's input and writes it optimized.
Status optimize(Run& run, const Options& options)
{
    Drawing d;
    if (Status status = read_drawing(run.in, d))
        return status;
    const Strokes strokes = splice_closed(join_pieces(d));
    double travel_after = 0;
    const std::vector<Plotted> order = order_strokes(d, strokes, travel_after);

    Output& out = run.out;
    const std::string_view header = d.header;
    put_first_line(out, header.substr(0, d.first_line_length),
                   static_cast<long>(strokes.points.size()));
    put(out, header.substr(d.first_line_length));
    for (const Plotted& p : order) {
        const auto& s = strokes.list[p.stroke];
        put(out, '\n');
        put_record(out, d, start_of(strokes, p), 0);
        for (uint32_t k = 1; k < s.end - s.begin; ++k)
            put_record(out, d, strokes.points[p.reversed ? s.end - 1 - k : s.begin + k], s.colour);
    }
    if (options.report)
        std::fprintf(
            stderr,
            "%ld segments read, %ld distinct, %zu strokes; pen-up travel %g before, %g after\n",
            d.segments_read, d.distinct, strokes.list.size(), d.travel_before, travel_after);
    return end_run(run);
}

}  // namespace

int plotopt_main(int argc, char** argv, const Streams& streams)
{
    return run_program(plotopt_program, argc, argv, streams, set_option, optimize);
}

}  // namespace zwm
