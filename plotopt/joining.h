// plotopt's joining: each distinct point and segment once, and the
// segments joined into the fewest strokes the drawing allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "strokes.h"

namespace zwm::plotopt {

// A set of items that live in the caller's tables, held by their numbers
// (four bytes a slot): the caller adds an item to its table, asks for it
// here, and drops it again when one alike was there, so that the items in
// the set are those numbered 0 to size() - 1.
class IdSet {
public:
    // The number of the item alike `candidate`, whose hash is `hash`, or
    // `candidate`, added. `hash_of(id)` is an item's hash and `alike(a, b)`
    // whether two items are alike.
    template <typename HashOf, typename Alike>
    Id find_or_add(Id candidate, uint64_t hash, const HashOf& hash_of, const Alike& alike)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow(hash_of);
        const size_t mask = slots_.size() - 1;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == no_id) {
                slots_[i] = candidate;
                ++count_;
                return candidate;
            }
            if (alike(slots_[i], candidate))
                return slots_[i];
        }
    }
    size_t size() const { return count_; }

    // Asks for the slot where an item of this hash is looked for first;
    // the item held there, or no_id.
    void prefetch(uint64_t hash) const
    {
        if (!slots_.empty())
            plotopt::prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }
    Id first_at(uint64_t hash) const
    {
        return slots_.empty() ? no_id : slots_[static_cast<size_t>(hash) & (slots_.size() - 1)];
    }

private:
    template <typename HashOf>
    void grow(const HashOf& hash_of)
    {
        // The items again in the order of their numbers, so that their
        // hashes are read from the caller's table in order.
        slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), no_id);
        const size_t mask = slots_.size() - 1;
        constexpr Id ahead = 16;
        for (Id id = 0; id < count_; ++id) {
            if (id + ahead < count_)
                plotopt::prefetch(&slots_[static_cast<size_t>(hash_of(id + ahead)) & mask]);
            size_t i = static_cast<size_t>(hash_of(id)) & mask;
            while (slots_[i] != no_id)
                i = (i + 1) & mask;
            slots_[i] = id;
        }
    }

    std::vector<Id> slots_;
    size_t count_ = 0;
};

// A hash of 64 bits, its bits well mixed.
inline uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// The least number of strokes that draw every segment once: for each
// connected part of one colour, half its points where an odd number of
// segments meet, and at least one.
size_t least_strokes(size_t point_count, const std::vector<Segment>& segments);

// Joins the segments into the fewest strokes: the points where an odd
// number of segments of a colour meet are paired, near each other (within
// a part when it has only two such points, else among all of its colour),
// and each part with the pairs joining it to others is walked once round
// (an Euler tour, so closed tours are spliced in where they meet the
// walk); cut where a pair is joined, the tour is the strokes, each
// stroke's `next` the one after it. Where the drawing's own pieces are
// already that few, they are the strokes, so that joining the strokes
// again changes nothing.
Strokes join_segments(const std::vector<Point>& points, const std::vector<Segment>& segments);

}  // namespace zwm::plotopt
