// The work of a loop shared among threads: each thread takes the next
// item until none is left, so that a slow item holds up only its own
// thread. What an item writes is its own, so the result is the same for
// any number of threads. A build without threads (as for WebAssembly) does
// the same work on one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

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

}  // namespace zwm::solidview
