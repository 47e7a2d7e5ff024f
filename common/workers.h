// Work shared among threads: each thread takes the next item until none is
// left, so that a slow item holds up only its own thread. What an item
// writes is its own, so the result is the same for any number of threads.
// A build without threads (as for WebAssembly) does the same work on one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__EMSCRIPTEN__) && !defined(ZWM_NO_THREADS)
#define ZWM_NO_THREADS
#endif
#ifndef ZWM_NO_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace zwm {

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

#ifndef ZWM_NO_THREADS
// Threads that stay for the next work, so that work shared among them
// costs no thread's start: one set for the process, grown as more are
// asked for. Between works they watch for the next one a little while,
// then sleep. Work given from within work is done by its own thread.
class Workers {
public:
    static Workers& of_process()
    {
        static Workers workers;
        return workers;
    }

    // Runs job(thread) for every thread below `threads`, the caller's own
    // as thread 0; returns when all have returned.
    template <typename Job>
    void run(unsigned threads, const Job& job)
    {
        if (inside() || threads <= 1) {
            for (unsigned t = 0; t < threads; ++t)
                job(t);
            return;
        }
        std::lock_guard<std::mutex> one_at_a_time(using_);
        // A helper started now waits for this work's generation, whenever
        // it comes to look.
        while (helpers_.size() + 1 < threads)
            helpers_.emplace_back(&Workers::help, this, static_cast<unsigned>(helpers_.size() + 1),
                                  generation_.load(std::memory_order_relaxed));
        job_ = &job;
        call_ = [](const void* j, unsigned t) { (*static_cast<const Job*>(j))(t); };
        running_.store(threads - 1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.store(next_generation(threads), std::memory_order_release);
        }
        wake_.notify_all();
        inside() = true;
        job(0);
        inside() = false;
        while (running_.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }

    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.store(true, std::memory_order_relaxed);
            generation_.store(next_generation(0), std::memory_order_release);
        }
        wake_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
    }

private:
    static bool& inside()
    {
        static thread_local bool within = false;
        return within;
    }

    // A work's generation: a count of the works given, and in its low bits
    // the threads it wants, read together, so that a helper that looks
    // late never takes one work's thread count for another's.
    static constexpr int wanted_bits = 16;
    uint64_t next_generation(unsigned threads) const
    {
        return ((generation_.load(std::memory_order_relaxed) >> wanted_bits) + 1) << wanted_bits |
               threads;
    }

    // `seen`: the generation before the work the helper was started for.
    void help(unsigned index, uint64_t seen)
    {
        inside() = true;
        for (;;) {
            uint64_t now = generation_.load(std::memory_order_acquire);
            for (int spin = 0; now == seen && spin < (1 << 10); ++spin) {
                std::this_thread::yield();
                now = generation_.load(std::memory_order_acquire);
            }
            if (now == seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock,
                           [&] { return generation_.load(std::memory_order_acquire) != seen; });
                now = generation_.load(std::memory_order_acquire);
            }
            seen = now;
            if (stopping_.load(std::memory_order_relaxed))
                return;
            if (index >= (now & ((uint64_t{1} << wanted_bits) - 1)))
                continue;
            call_(job_, index);
            running_.fetch_sub(1, std::memory_order_release);
        }
    }

    std::mutex using_, mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> helpers_;
    const void* job_ = nullptr;
    void (*call_)(const void*, unsigned) = nullptr;
    std::atomic<unsigned> running_{0};
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> stopping_{false};
};
#endif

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
    Workers::of_process().run(threads, run);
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

}  // namespace zwm
