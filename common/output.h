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

// The most that one put can add at once: a line of a few numbers.
constexpr size_t output_piece_most = 1024;
static_assert(3 * longest_fixed4 <= output_piece_most);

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
    // Writes everything still buffered; true when any write of the output
    // has failed, errno then naming its error. Our programs report every
    // failure, the last block's too.
    bool any_error();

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

// Copies text to `at`; returns its end.
inline char* copy_text(char* at, std::string_view text)
{
    // A short text (a point's numbers) in two words that may overlap,
    // which costs less than a call of memcpy.
    const size_t n = text.size();
    if (n >= 16 && n <= 32) {
        std::memcpy(at, text.data(), 16);
        std::memcpy(at + n - 16, text.data() + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(at, text.data(), 8);
        std::memcpy(at + n - 8, text.data() + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(at, text.data(), 4);
        std::memcpy(at + n - 4, text.data() + n - 4, 4);
    } else {
        std::memcpy(at, text.data(), n);
    }
    return at + n;
}

void put_long_text(Output& out, std::string_view text);

// Always inlined, so that a text of known length costs a few stores.
[[gnu::always_inline]] inline void put(Output& out, std::string_view text)
{
    if (text.size() > output_piece_most)
        return put_long_text(out, text);
    copy_text(out.room(text.size()), text);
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

// The pieces of a line put at once, put_line(out, "PU ", Fixed4{x}, ',',
// Fixed4{y}, ";\n"), as the puts of each in turn would put them; the
// whole line is built in the buffer's room after one look at it.
struct Int {
    long value;  // "%d"
};
struct G {
    double value;  // "%g"
};
struct Fixed4 {
    double value;  // "%.4f"
};

namespace line_pieces {

inline size_t most(char) { return 1; }
inline size_t most(std::string_view text) { return text.size(); }
inline size_t most(Int) { return longest_int; }
inline size_t most(G) { return longest_g; }
inline size_t most(Fixed4) { return longest_fixed4; }

inline char* put_at(char* at, char c)
{
    *at = c;
    return at + 1;
}
inline char* put_at(char* at, std::string_view text) { return copy_text(at, text); }
inline char* put_at(char* at, Int n) { return at + format_int(at, n.value); }
inline char* put_at(char* at, G g) { return at + format_g(at, g.value); }
inline char* put_at(char* at, Fixed4 f) { return at + format_fixed4(at, f.value); }

inline void put_one(Output& out, char c) { put(out, c); }
inline void put_one(Output& out, std::string_view text) { put(out, text); }
inline void put_one(Output& out, Int n) { put_int(out, n.value); }
inline void put_one(Output& out, G g) { put_g(out, g.value); }
inline void put_one(Output& out, Fixed4 f) { put_fixed4(out, f.value); }

}  // namespace line_pieces

template <typename... Pieces>
void put_line(Output& out, const Pieces&... pieces)
{
    using namespace line_pieces;
    const size_t n = (most(pieces) + ...);
    if (n > output_piece_most) {
        (put_one(out, pieces), ...);
        return;
    }
    char* const start = out.room(n);
    char* at = start;
    ((at = put_at(at, pieces)), ...);
    out.advance(static_cast<size_t>(at - start));
}

}  // namespace zwm
