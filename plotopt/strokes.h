// What plotopt's parts share: the points of a drawing, its distinct
// segments, and strokes, the runs of segments a pen draws without lifting.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "id_set.h"

namespace zwm::plotopt {

// Points, segments and strokes are numbered from 0 in 32 bits, whatever
// the width of size_t; `no_id` is no number.
using Id = ItemId;
constexpr Id no_id = no_item;

// A point of the drawing. Point 0 is the origin, where the pen starts.
struct Point {
    double x, y;
};

// Gives a table's memory back (assigning {} to a vector keeps it).
template <typename T>
void drop(std::vector<T>& table)
{
    std::vector<T>().swap(table);
}

inline double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }
inline bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A distinct segment, in the direction it was first drawn. `continues`
// when it was drawn from where the segment before it ended, in its colour,
// without a move between: the two belong to one piece of the drawing.
struct Segment {
    Id from, to;
    int16_t colour;
    bool continues;
    bool operator==(const Segment&) const = default;
};

// Strokes, each the points it passes in order, one stroke after another.
// A closed stroke ends where it begins.
struct Strokes {
    struct Stroke {
        Id begin;  // its points: points[begin..end(s))
        int16_t colour;
    };
    std::vector<Id> points;
    std::vector<Stroke> list;

    // Where stroke s's points end: where the next stroke's begin.
    Id end(Id s) const
    {
        return s + 1 < list.size() ? list[s + 1].begin : static_cast<Id>(points.size());
    }
    Id front(Id s) const { return points[list[s].begin]; }
    Id back(Id s) const { return points[end(s) - 1]; }
    bool closed(Id s) const { return front(s) == back(s); }

    // Starts a stroke at point p, and adds a point to the last one.
    void begin(Id p, int16_t colour)
    {
        const auto at = static_cast<Id>(points.size());
        points.push_back(p);
        list.push_back({at, colour});
    }
    void add(Id p) { points.push_back(p); }
};

}  // namespace zwm::plotopt
