// Writing a run's output: a buffer written to the output's sink in large
// blocks, with the outcome that a fully buffered standard stream of the C
// library would report for the same bytes. Such a stream holds one block
// of the device's block size and writes it when it is full and the next
// byte comes, the rest when it is closed; a block that cannot be written
// whole sets the stream's error indicator. Here the bytes go out in
// gathers of 64 KiB; where a write failed is kept (nothing is written
// after it), and at the end the error indicator is the stream's: set when
// the failure lies in a block before the last, which the stream would have
// written during the run; a failure in the last block fails only the close.
// (This holds for pieces shorter than a block, as the programs' printf
// calls were: the stream would write a longer piece's whole blocks at
// once.)
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "format.h"

namespace zwm {

// Where the bytes go: a file descriptor, written with write(2), unless
// `write` is set (tests and fuzzers): it is called as write(2) would be.
struct Sink {
    int fd = -1;
    ssize_t (*write)(void* context, const char* bytes, size_t size) = nullptr;
    void* context = nullptr;
    // The block of the standard stream the output stands for; 0 takes the
    // device's as that stream takes it.
    size_t block = 0;
    // Bytes gathered before a write; 0 for output_gather. Tests that watch
    // the output grow set 1: then each put is written at the next.
    size_t gather = 0;
    // The frame opened the descriptor and closes it at the end.
    bool frame_closes = false;
};

constexpr size_t output_gather = 64 * 1024;

// The most that one put can add at once.
constexpr size_t output_piece_most = 320;
static_assert(longest_fixed4 <= output_piece_most);

class Output {
public:
    explicit Output(Sink sink);

    const Sink& sink() const { return sink_; }

    // Room for `n` more bytes (at most output_piece_most) at the end of the
    // buffer; `advance` then takes the `n` or fewer bytes put there.
    char* room(size_t n)
    {
        (void)n;
        if (used_ >= gather_)
            write_gathered();
        return buffer_.get() + used_;
    }
    void advance(size_t n) { used_ += n; }

    // Writes everything still buffered. False when a write of the output
    // has failed, as the close of the standard stream then fails (when its
    // error indicator is not set; otherwise the run has failed already).
    bool flush();
    // Writes everything still buffered; true when the standard stream's
    // error indicator would now be set, errno then naming the write's error.
    bool error();

private:
    void write_gathered();
    void write_bytes(const char* bytes, size_t size);

    Sink sink_;
    size_t block_;   // the standard stream's block
    size_t gather_;  // bytes gathered before a write
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    size_t produced_ = 0;  // bytes handed to the sink, or lost after a failure
    bool failed_ = false;
    size_t failed_at_ = 0;  // where the failed write stopped
    int failed_errno_ = 0;
};

inline bool flush(Output& out) { return out.flush(); }

inline void put(Output& out, char c)
{
    *out.room(1) = c;
    out.advance(1);
}

void put_long_text(Output& out, std::string_view text);

inline void put(Output& out, std::string_view text)
{
    if (text.size() > output_piece_most)
        return put_long_text(out, text);
    std::memcpy(out.room(text.size()), text.data(), text.size());
    out.advance(text.size());
}

// As printf's "%d", "%g" and "%.4f" (format.h).
inline void put_int(Output& out, long value)
{
    out.advance(format_int(out.room(longest_int), value));
}
inline void put_g(Output& out, double value) { out.advance(format_g(out.room(longest_g), value)); }
inline void put_fixed4(Output& out, double value)
{
    out.advance(format_fixed4(out.room(longest_fixed4), value));
}

}  // namespace zwm
