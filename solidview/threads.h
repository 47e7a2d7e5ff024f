// The work of a loop shared among threads: each thread takes the next
// item until none is left, so that a slow item holds up only its own
// thread. What an item writes is its own, so the result is the same for
// any number of threads. A build without threads (as for WebAssembly) does
// the same work on one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__EMSCRIPTEN__) && !defined(ZWM_NO_THREADS)
#define ZWM_NO_THREADS
#endif
#ifndef ZWM_NO_THREADS
#include <thread>
#include <vector>
#endif

namespace zwm::solidview {

// The threads to share work among: `asked`, or one a core for 0.
inline unsigned thread_count(unsigned asked)
{
#ifdef ZWM_NO_THREADS
    (void)asked;
    return 1;
#else
    return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
#endif
}

// Runs work(item, thread) for every item below `count` on up to `threads`
// threads (numbered from 0, the caller's own among them).
template <typename Work>
void share(size_t count, unsigned threads, const Work& work)
{
    std::atomic<size_t> next{0};
    auto run = [&](unsigned thread) {
        for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(item, thread);
    };
#ifdef ZWM_NO_THREADS
    (void)threads;
    run(0);
#else
    threads = static_cast<unsigned>(std::clamp<size_t>(count, 1, std::max(threads, 1u)));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(run, t);
    run(0);
    for (std::thread& h : helpers)
        h.join();
#endif
}

// Runs work(from, to) over [0, count) in pieces of about `piece` items.
template <typename Work>
void share_range(size_t count, size_t piece, unsigned threads, const Work& work)
{
    const size_t pieces = (count + piece - 1) / piece;
    share(pieces, threads,
          [&](size_t k, unsigned) { work(k * piece, std::min(count, (k + 1) * piece)); });
}

// Sorts the keys by their bits [from_bit, to_bit), keys of equal bits there
// in their own order: a radix sort by bytes, each pass shared among
// threads, each thread counting and placing the keys of its own stretch.
inline void sort_keys(std::vector<uint64_t>& keys, int from_bit, int to_bit, unsigned threads)
{
    const size_t n = keys.size();
    const size_t stretches = n < (size_t{1} << 16) ? 1 : std::max(threads, 1u);
    const size_t stretch = (n + stretches - 1) / stretches;
    std::vector<uint64_t> other(n);
    std::vector<size_t> counts(256 * stretches);
    for (int shift = from_bit; shift < to_bit; shift += 8) {
        share(stretches, threads, [&](size_t k, unsigned) {
            size_t* count = &counts[256 * k];
            std::fill(count, count + 256, 0);
            for (size_t i = k * stretch; i < std::min(n, (k + 1) * stretch); ++i)
                ++count[(keys[i] >> shift) & 0xFF];
        });
        // Each stretch's keys of each byte after those of lesser bytes, and
        // after those of the same byte in the stretches before it.
        size_t at = 0;
        for (size_t d = 0; d < 256; ++d)
            for (size_t k = 0; k < stretches; ++k) {
                const size_t c = counts[256 * k + d];
                counts[256 * k + d] = at;
                at += c;
            }
        share(stretches, threads, [&](size_t k, unsigned) {
            size_t* place = &counts[256 * k];
            for (size_t i = k * stretch; i < std::min(n, (k + 1) * stretch); ++i)
                other[place[(keys[i] >> shift) & 0xFF]++] = keys[i];
        });
        keys.swap(other);
    }
}

}  // namespace zwm::solidview
