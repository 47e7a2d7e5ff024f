// plotopt's nearest-end search: of a set of stroke ends, the one nearest to
// the pen, with ends taken out as their strokes are plotted, and the ends
// nearest to each end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// The ends in a uniform grid of cells, about two ends a cell, stored cell
// by cell, so that ends near each other in the drawing are near in memory.
// Over the cells stands a pyramid of counts of the ends not yet taken, each
// level a cell for every two by two of the level below, so that a search
// passes over the parts where all are taken. Of ends equally near, the one
// lowest in x, then y, then number is found, so that the outcome depends on
// where the ends are, not on how they are stored.
class NearestEnd {
public:
    // An end at (x, y), finite, numbered `id`: the ends are numbered 0, 1, ...
    struct End {
        double x, y;
        Id id;
    };

    // Within a cell the ends are stored by x, then y, then number, so that
    // the order they are stored in (number_as_stored) depends on where
    // they are, not on how they were numbered, but for ends at one point.
    explicit NearestEnd(std::vector<End> ends);

    // The nearest end to (x, y) not taken; no_id when all are.
    Id nearest(double x, double y) const;

    // Takes an end out.
    void take(Id id);
    bool taken(Id id) const { return taken_[slot(id)] != 0; }

    // Up to `most` ends nearest to (x, y), taken or not, nearest first.
    void nearest_ends(double x, double y, size_t most, std::vector<Id>& found) const;

    // For every end, the `most` ends nearest to it (itself among them),
    // taken or not, nearest first: those of end e at [e * most, (e + 1) *
    // most), no_id where there are fewer ends.
    std::vector<Id> nearest_to_each(size_t most) const;

    // Numbers the ends 0, 1, ... in the order they are stored, so that the
    // caller's tables of the ends, renumbered so, are in that order too;
    // returns the new number of each end by its number before.
    std::vector<Id> number_as_stored();
    // The point of end `id`; then all of them, by number, once they are
    // numbered as stored, when the search is over.
    const Point& point(Id id) const { return where_[slot(id)]; }
    std::vector<Point> release_points() { return std::move(where_); }
    // All of them by number, once they are numbered as stored.
    const std::vector<Point>& points() const { return where_; }

private:
    struct Best;
    struct Span {
        double low, high;
    };

    Id cell_x(double x) const;
    Id cell_y(double y) const;
    // The least squared distance from (x, y) to the ends of columns
    // [x0, x1] and rows [y0, y1], of which at least one holds an end.
    double box_distance(double x, double y, Id x0, Id x1, Id y0, Id y1) const;
    // The `most` nearest of each end in rows [from_row, to_row) of cells.
    template <size_t most>
    void nearest_in_rows(Id* all, Id from_row, Id to_row) const;
    void nearest_in(size_t level, Id i, Id j, double x, double y, Best& best) const;
    template <typename Holds, typename Visit>
    void rings(size_t level, double x, double y, const Holds& holds, const Visit& visit,
               const double& within) const;

    // The ends cell by cell: cell c holds slots cell_begin_[c] to
    // cell_begin_[c + 1], each an end's point and number.
    std::vector<Point> where_;
    std::vector<Id> id_of_;  // empty when the ends are numbered as stored
    std::vector<Id> cell_begin_;
    std::vector<Id> slot_of_;  // the slot of end id; empty the same way
    Id slot(Id id) const { return slot_of_.empty() ? id : slot_of_[id]; }
    Id id_at(Id slot) const { return id_of_.empty() ? slot : id_of_[slot]; }
    std::vector<uint8_t> taken_;  // by slot
    Id width_ = 1, height_ = 1;   // cells across and up
    double x0_ = 0, y0_ = 0, x_scale_ = 0, y_scale_ = 0;
    // The ends of the columns up to and including c lie at x <= x_upto_[c],
    // those of columns c and on at x >= x_from_[c]; the same for rows.
    std::vector<double> x_upto_, x_from_, y_upto_, y_from_;
    // The ends not taken in each cell, and over the cells a pyramid of
    // marks, a bit a cell, of the cells that hold an end not taken: level l
    // has widths_[l] by heights_[l] cells, each of 2^l by 2^l cells of
    // level 0. The marks take a bit where a count would take 32, so that
    // the searches, which pass over many cells, find them in the cache.
    // A search begins at level_, as the ends not taken (left_) fall below
    // rise_below_.
    std::vector<Id> free_in_cell_;
    std::vector<uint64_t> holds_;  // the marks of level l from marks_at_[l]
    std::vector<size_t> marks_at_;
    std::vector<Id> widths_, heights_;
    bool holds(size_t level, size_t c) const
    {
        return (holds_[marks_at_[level] + (c >> 6)] >> (c & 63) & 1) != 0;
    }
    void mark(size_t level, size_t c, bool holds)
    {
        uint64_t& marks = holds_[marks_at_[level] + (c >> 6)];
        const uint64_t bit = uint64_t{1} << (c & 63);
        marks = holds ? marks | bit : marks & ~bit;
    }
    Id left_ = 0;
    size_t level_ = 0;
    double rise_below_ = 0;
    void rise();
};

}  // namespace zwm::plotopt
