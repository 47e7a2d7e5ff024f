// What solidview's steps share besides their threads (workers.h): tables
// that the threads fill first touch themselves, and the radix sort that puts
// items in order by a key (the Morton codes of their boxes' centres).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "workers.h"

namespace zwm::solidview {

// An allocator that leaves a table's new entries as they are, for entries
// that have no constructor to run: a table that threads fill is first
// touched by them, not set to 0 by one thread before.
template <typename T>
struct Untouched : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Untouched<U>;
    };
    Untouched() = default;
    template <typename U>
    Untouched(const Untouched<U>&) noexcept
    {
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using Table = std::vector<T, Untouched<T>>;

// Sorts keys[from, to) by their bits [from_bit, to_bit) on one thread, a
// byte at a time, the keys going back and forth between `keys` and
// `other`, and ending in `keys`.
template <typename Keys>
void sort_stretch(Keys& keys, Keys& other, size_t from, size_t to, int from_bit, int to_bit)
{
    size_t count[256];
    bool in_other = false;
    for (int shift = from_bit; shift < to_bit; shift += 8) {
        Keys &source = in_other ? other : keys, &target = in_other ? keys : other;
        std::fill(count, count + 256, 0);
        for (size_t i = from; i < to; ++i)
            ++count[(source[i] >> shift) & 0xFF];
        size_t at = from;
        for (size_t& c : count)
            at += std::exchange(c, at);
        for (size_t i = from; i < to; ++i)
            target[count[(source[i] >> shift) & 0xFF]++] = source[i];
        in_other = !in_other;
    }
    if (in_other)
        std::copy(other.begin() + static_cast<std::ptrdiff_t>(from),
                  other.begin() + static_cast<std::ptrdiff_t>(to),
                  keys.begin() + static_cast<std::ptrdiff_t>(from));
}

// Sorts the keys by their bits [from_bit, to_bit), keys of equal bits there
// in their own order: a radix sort by bytes, each thread counting and
// placing the keys of its own stretch. The keys are put in order of their
// top byte first; where that spreads them so that no byte has more than a
// thread's share, each byte's keys are then sorted by the bits below by
// one thread, within its cache. Otherwise each pass is shared.
template <typename Keys>
void sort_keys(Keys& keys, int from_bit, int to_bit, unsigned threads)
{
    const size_t n = keys.size();
    // A few keys, as of a node's outline, cost a radix sort's counts more
    // than themselves.
    if (n < 512) {
        const int bits = to_bit - from_bit;
        const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        std::stable_sort(keys.begin(), keys.end(), [&](uint64_t a, uint64_t b) {
            return (a >> from_bit & mask) < (b >> from_bit & mask);
        });
        return;
    }
    threads = std::max(threads, 1u);
    const size_t stretches = n < (size_t{1} << 16) ? 1 : threads;
    const size_t stretch = (n + stretches - 1) / stretches;
    Keys other(n);
    if (stretches == 1) {
        sort_stretch(keys, other, 0, n, from_bit, to_bit);
        return;
    }
    std::vector<size_t> counts(256 * stretches);
    auto count_bytes = [&](int shift) {
        share(stretches, threads, [&](size_t k, unsigned) {
            size_t* count = &counts[256 * k];
            std::fill(count, count + 256, 0);
            for (size_t i = k * stretch; i < std::min(n, (k + 1) * stretch); ++i)
                ++count[(keys[i] >> shift) & 0xFF];
        });
    };
    // Each stretch's keys of each byte after those of lesser bytes, and
    // after those of the same byte in the stretches before it.
    auto place_bytes = [&](int shift) {
        size_t at = 0;
        for (size_t d = 0; d < 256; ++d)
            for (size_t k = 0; k < stretches; ++k)
                at += std::exchange(counts[256 * k + d], at);
        share(stretches, threads, [&](size_t k, unsigned) {
            size_t* place = &counts[256 * k];
            for (size_t i = k * stretch; i < std::min(n, (k + 1) * stretch); ++i)
                other[place[(keys[i] >> shift) & 0xFF]++] = keys[i];
        });
        keys.swap(other);
    };
    const int top = to_bit - 8;
    if (top > from_bit) {
        count_bytes(top);
        size_t first[257] = {0}, most = 0;
        for (size_t d = 0; d < 256; ++d) {
            size_t c = 0;
            for (size_t k = 0; k < stretches; ++k)
                c += counts[256 * k + d];
            first[d + 1] = first[d] + c;
            most = std::max(most, c);
        }
        if (most <= n / threads) {
            place_bytes(top);
            share(256, threads, [&](size_t d, unsigned) {
                sort_stretch(keys, other, first[d], first[d + 1], from_bit, top);
            });
            return;
        }
    }
    for (int shift = from_bit; shift < to_bit; shift += 8) {
        count_bytes(shift);
        place_bytes(shift);
    }
}

}  // namespace zwm::solidview
