// A set of items held by their numbers, the items themselves in the
// caller's tables: the distinct points and segments of a drawing, the
// distinct positions of a mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zwm {

// Items are numbered from 0 in 32 bits, whatever the width of size_t;
// `no_item` is no number.
using ItemId = uint32_t;
constexpr ItemId no_item = UINT32_MAX;

// Asks for the memory at p to be at hand soon: the tables are large and
// read out of order, and a read that waits for memory waits long.
inline void prefetch(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    static_cast<void>(p);
#endif
}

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
    ItemId find_or_add(ItemId candidate, uint64_t hash, const HashOf& hash_of, const Alike& alike)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow(hash_of);
        const size_t mask = slots_.size() - 1;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == no_item) {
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
    // the item held there, or no_item.
    void prefetch(uint64_t hash) const
    {
        if (!slots_.empty())
            zwm::prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }
    ItemId first_at(uint64_t hash) const
    {
        return slots_.empty() ? no_item : slots_[static_cast<size_t>(hash) & (slots_.size() - 1)];
    }

private:
    template <typename HashOf>
    void grow(const HashOf& hash_of)
    {
        // The items again in the order of their numbers, so that their
        // hashes are read from the caller's table in order.
        slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), no_item);
        const size_t mask = slots_.size() - 1;
        constexpr ItemId ahead = 16;
        for (ItemId id = 0; id < count_; ++id) {
            if (id + ahead < count_)
                zwm::prefetch(&slots_[static_cast<size_t>(hash_of(id + ahead)) & mask]);
            size_t i = static_cast<size_t>(hash_of(id)) & mask;
            while (slots_[i] != no_item)
                i = (i + 1) & mask;
            slots_[i] = id;
        }
    }

    std::vector<ItemId> slots_;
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

}  // namespace zwm
