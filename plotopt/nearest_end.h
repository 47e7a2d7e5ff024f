// plotopt's nearest-end search: of a set of stroke ends, the one nearest to
// the pen, with ends taken out as their strokes are plotted.
#pragma once

#include <cstddef>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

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

    // The nearest end to (x, y) not taken; no_id when all are. The search
    // begins among the ends stored beside end `near`, when one is given:
    // an end at or near (x, y) makes it quick.
    Id nearest(double x, double y, Id near = no_id) const;

    // Takes an end out.
    void take(Id id);

    // Up to `most` ends nearest to (x, y), taken or not, nearest first;
    // `near` as for nearest().
    void nearest_ends(double x, double y, size_t most, std::vector<Id>& found,
                      Id near = no_id) const;

private:
    // Node k holds ends_[from..to), which lie within its box; a node that
    // is not a leaf has its lower half in node k + 1 and its upper half in
    // node `upper`.
    struct Node {
        double x0, y0, x1, y1;
        Id upper, from, to, free;
    };
    struct Best;
    struct Search;

    Id build(Id from, Id to);
    // The nodes from the root down to the leaf that holds end `id`.
    size_t path_to(Id id, Id* path) const;
    template <typename Visit>
    void search(Id k, const Search& q, const Visit& visit) const;
    template <typename Visit>
    void search_from(Id near, const Search& q, const Visit& visit) const;

    std::vector<End> ends_;
    std::vector<Node> nodes_;
    std::vector<Id> slot_of_;
    std::vector<bool> taken_;
};

}  // namespace zwm::plotopt
