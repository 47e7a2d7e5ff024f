// What solidview's steps share: work shared among threads, each thread
// taking the next item until none is left, so that a slow item holds up
// only its own thread, and the radix sort that puts items in order by a
// key (the Morton codes of their boxes' centres). What an item writes is
// its own, so the result is the same for any number of threads. A build
// without threads (as for WebAssembly) does the same work on one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#if defined(__EMSCRIPTEN__) && !defined(ZWM_NO_THREADS)
#define ZWM_NO_THREADS
#endif
#ifndef ZWM_NO_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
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
