// Streams in memory for in-process runs: a channel is one side of a run,
// the bytes that can be read from it or that were written to it, and the
// byte count after which every transfer fails (a read with EIO, a write
// as a full device fails).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "input.h"
#include "output.h"

namespace zwm_test {

struct Channel {
    std::string bytes;        // input: what can be read; output: what was written
    size_t limit = SIZE_MAX;  // bytes that pass before the fault
    int error = 0;            // errno of a transfer that meets the fault
    size_t read_at = 0;
    bool failed = false;              // a transfer met the fault
    const Channel* output = nullptr;  // input: the run's output, whose length
    long produced = -1;               // ... was this when a read first met the fault
};

inline ssize_t read_channel(void* context, char* buffer, size_t size)
{
    auto& c = *static_cast<Channel*>(context);
    if (c.read_at >= c.limit) {
        if (!c.failed && c.output != nullptr)
            c.produced = static_cast<long>(c.output->bytes.size());
        c.failed = true;
        errno = c.error;
        return -1;
    }
    size_t n = std::min({size, c.bytes.size() - c.read_at, c.limit - c.read_at});
    std::memcpy(buffer, c.bytes.data() + c.read_at, n);
    c.read_at += n;
    return static_cast<ssize_t>(n);
}

// Takes what fits before the fault, as write(2) to a device that fills.
inline ssize_t write_channel(void* context, const char* bytes, size_t size)
{
    auto& c = *static_cast<Channel*>(context);
    size_t room = c.limit - std::min(c.limit, c.bytes.size());
    if (room == 0) {
        c.failed = true;
        errno = c.error;
        return -1;
    }
    size_t n = std::min(size, room);
    c.bytes.append(bytes, n);
    return static_cast<ssize_t>(n);
}

// A write as the C library's stream writes a file, for a stream over
// `write` (fopencookie): repeated until all is written or one fails.
template <ssize_t (*write)(void*, const char*, size_t)>
ssize_t write_whole(void* context, const char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(context, bytes + done, size - done);
        if (n < 0)
            return done == 0 ? -1 : static_cast<ssize_t>(done);
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

inline zwm::Source source_of(Channel& c) { return zwm::Source{-1, read_channel, &c}; }

// The output of a standard stream of `block` bytes (4096 when 0), written
// in gathers of `gather` bytes (0: the layer's own; 1 writes each piece at
// the next, so the channel shows what the run had written at any moment).
inline zwm::Sink sink_of(Channel& c, size_t block = 0, size_t gather = 0)
{
    return zwm::Sink{-1, write_channel, &c, block == 0 ? 4096 : block, gather};
}

}  // namespace zwm_test

#include <gtest/gtest.h>

#include <vector>

#include "frame.h"

namespace zwm_test {

using zwm::Entry;

struct Ran {
    int status = 0;
    std::string output, messages;
};

// Runs a program in-process as `name words...`, with `input` as its
// standard input; its standard output and error are kept.
inline Ran run_in_memory(Entry entry, const char* name, std::vector<std::string> words,
                         const std::string& input)
{
    words.insert(words.begin(), name);
    std::vector<char*> argv = zwm::argument_vector(words);
    Channel in{input}, out;
    zwm::Streams streams;
    streams.standard_input = source_of(in);
    streams.standard_output = sink_of(out);
    Ran ran;
    testing::internal::CaptureStderr();
    ran.status = entry(static_cast<int>(words.size()), argv.data(), streams);
    ran.messages = testing::internal::GetCapturedStderr();
    ran.output = out.bytes;
    return ran;
}

}  // namespace zwm_test
