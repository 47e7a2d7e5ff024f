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

// A set of items that live in the caller's tables, held by their numbers:
// the caller adds an item to its table, asks for it here, and drops it
// again when one alike was there, so that the items in the set are those
// numbered 0 to size() - 1.
//
// A slot holds an item's number and the low 32 bits of its hash, where the
// slot is found, in eight bytes: the tables are large and read at random,
// so a look along the slots stays within a cache line or two, and the
// caller's item is read only where its hash agrees. The table grows from
// its own slots, in their order, without reading the caller's tables.
class IdSet {
public:
    // The number of the item alike `candidate`, whose hash is `hash`, or
    // `candidate`, added. `hash_of(id)` is an item's hash and `alike(a, b)`
    // whether two items are alike.
    template <typename HashOf, typename Alike>
    ItemId find_or_add(ItemId candidate, uint64_t hash, const HashOf& hash_of, const Alike& alike)
    {
        if (4 * (count_ + 1) > taken_of_4 * slots_.size())
            grow(hash_of);
        const size_t mask = slots_.size() - 1;
        const uint64_t tag = hash & low_half;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == empty) {
                slots_[i] = tag << 32 | candidate;
                ++count_;
                return candidate;
            }
            if (slot >> 32 == tag && alike(static_cast<ItemId>(slot), candidate))
                return static_cast<ItemId>(slot);
        }
    }
    size_t size() const { return count_; }

    // Asks for the slot where an item of this hash is looked for first;
    // the item held there when its hash may be this one, or no_item.
    void prefetch(uint64_t hash) const
    {
        if (!slots_.empty())
            zwm::prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }
    ItemId first_at(uint64_t hash) const
    {
        if (slots_.empty())
            return no_item;
        const uint64_t slot = slots_[static_cast<size_t>(hash) & (slots_.size() - 1)];
        return slot != empty && slot >> 32 == (hash & low_half) ? static_cast<ItemId>(slot)
                                                                : no_item;
    }

private:
    static constexpr uint64_t empty = UINT64_MAX;  // no item has the number no_item
    static constexpr uint64_t low_half = 0xffffffffULL;
    // At most three of every four slots are taken, so that a look along
    // the slots for an item not there is short.
    static constexpr size_t taken_of_4 = 3;

    template <typename HashOf>
    void grow(const HashOf& hash_of)
    {
        std::vector<uint64_t> old(slots_.empty() ? 16 : 2 * slots_.size(), empty);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        // A slot's hash bits place it while the table has at most 2^32
        // slots; a larger one asks the caller for the whole hash.
        const bool hash_bits_place = mask <= low_half;
        for (const uint64_t slot : old) {
            if (slot == empty)
                continue;
            const auto id = static_cast<ItemId>(slot);
            size_t i = static_cast<size_t>(hash_bits_place ? slot >> 32 : hash_of(id)) & mask;
            while (slots_[i] != empty)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<uint64_t> slots_;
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
