// What solidview's trees and tests share: the order of items by a key of
// 32 bits (the Morton codes of their boxes' centres), and work shared
// among threads in blocks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// A build without threads (as for WebAssembly) does the same work on one.
#if defined(__EMSCRIPTEN__) && !defined(ZWM_NO_THREADS)
#define ZWM_NO_THREADS
#endif
#ifndef ZWM_NO_THREADS
#include <thread>
#endif

namespace zwm::solidview {

// Sorts the keys, each an item's key in its upper 32 bits and its number in
// the lower, by their keys, keeping the order of equal keys: a radix sort,
// a byte a pass.
inline void sort_by_key(std::vector<uint64_t>& keys)
{
    std::vector<uint64_t> other(keys.size());
    for (int shift = 32; shift < 64; shift += 8) {
        size_t count[257] = {};
        for (uint64_t key : keys)
            ++count[((key >> shift) & 0xFF) + 1];
        for (int d = 1; d < 257; ++d)
            count[d] += count[d - 1];
        for (uint64_t key : keys)
            other[count[(key >> shift) & 0xFF]++] = key;
        keys.swap(other);
    }
}

// Runs block(state, k) for every k below `blocks`, shared among `threads`
// threads (0: one a core), each thread with its own state, which
// `start()` makes; the blocks are taken in turn, so that what each finds
// is the same for any number of threads.
template <typename Start, typename Block>
void share_blocks(size_t blocks, unsigned threads, const Start& start, const Block& block)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        auto state = start();
        for (size_t k; (k = next.fetch_add(1)) < blocks;)
            block(state, k);
    };
#ifdef ZWM_NO_THREADS
    (void)threads;
    work();
#else
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(blocks, 1)));
    std::vector<std::thread> helpers;
    for (unsigned k = 1; k < threads; ++k)
        helpers.emplace_back(work);
    work();
    for (std::thread& h : helpers)
        h.join();
#endif
}

}  // namespace zwm::solidview
