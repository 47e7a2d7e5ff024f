// plotopt's nearest-end search: of a set of stroke ends, the one nearest to
// the pen, with ends taken out as their strokes are plotted.
#pragma once

#include <cstddef>
#include <vector>

#include "strokes.h"

namespace zwm {

// A tree over the ends that halves them across their wider side, down to
// leaves of a few ends; each node counts the ends in it not yet taken, so a
// search passes over the parts where all are taken. Of ends equally near,
// the one lowest in x, then y, then number is found, so that the outcome
// depends on where the ends are, not on how they are numbered.
class NearestEnd {
public:
    // An end at (x, y), finite, numbered `id`: the ends are numbered 0, 1, ...
    struct End {
        double x, y;
        Id id;
    };

    explicit NearestEnd(std::vector<End> ends);

    // The nearest end to (x, y) not taken; no_id when all are.
    Id nearest(double x, double y) const;

    // Takes an end out.
    void take(Id id);

    // Up to `most` ends nearest to (x, y), taken or not, nearest first.
    void nearest_ends(double x, double y, size_t most, std::vector<Id>& found) const;

private:
    // Node k holds ends_[from..to); a node that is not a leaf has its
    // lower half in node k + 1 and its upper half in node `upper`, parted
    // at `split` on its axis.
    struct Node {
        double split;
        Id upper, from, to, free;
        bool on_y;
    };
    struct Best;

    Id build(Id from, Id to);
    void search(Id k, double x, double y, Best& best) const;
    void search_all(Id k, double x, double y, size_t most, std::vector<Best>& heap) const;

    std::vector<End> ends_;
    std::vector<Node> nodes_;
    std::vector<Id> slot_of_;
    std::vector<bool> taken_;
};

}  // namespace zwm
