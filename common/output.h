// Writing a run's output: a buffer written to the output's sink a block at
// a time, and the numbers formatted digit for digit as the C library's
// printf formats them ("%d", "%g", "%.4f"). As with a standard stream, a
// block that cannot be written sets `failed` (errno tells why), and what
// follows is dropped; output still buffered is written by flush(), whose
// failure the frame reports as a failed final close.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace zwm {

// Where the bytes go: a file descriptor, written with write(2), unless
// `write` is set (tests and fuzzers): it is called as write(2) would be.
// `block` is how many bytes are gathered before they are written; 0 takes
// the block size the device reports, as a standard stream does.
struct Sink {
    int fd = -1;
    ssize_t (*write)(void* context, const char* bytes, size_t size) = nullptr;
    void* context = nullptr;
    size_t block = 0;
};

// The most that one put can add at once.
constexpr size_t output_piece_most = 320;

struct Output {
    explicit Output(Sink sink);

    Sink sink;
    std::unique_ptr<char[]> buffer;
    size_t used = 0, capacity = 0;
    bool failed = false;

    // Room for `n` more bytes (at most output_piece_most), writing out the
    // buffered block first when they would not fit in it.
    char* room(size_t n)
    {
        if (used + n > capacity)
            write_out();
        return buffer.get() + used;
    }
    // Writes the buffered bytes to the sink. False when they could not be.
    bool write_out();
};

// Writes everything still buffered; false when it cannot be written.
inline bool flush(Output& out) { return out.write_out() && !out.failed; }

inline void put(Output& out, char c)
{
    *out.room(1) = c;
    ++out.used;
}

void put_long_text(Output& out, std::string_view text);

inline void put(Output& out, std::string_view text)
{
    if (text.size() > output_piece_most)
        return put_long_text(out, text);
    std::memcpy(out.room(text.size()), text.data(), text.size());
    out.used += text.size();
}

// As printf's "%d".
void put_int(Output& out, long value);
// As printf's "%g": six significant digits, trailing zeros removed.
void put_g(Output& out, double value);
// The same into `at`, which has room for longest_g bytes; returns the length.
constexpr size_t longest_g = 16;  // "-1.23457e-308"
size_t format_g(char* at, double value);
// As printf's "%.4f".
void put_fixed4(Output& out, double value);

}  // namespace zwm
