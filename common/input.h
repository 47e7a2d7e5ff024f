// Reading a run's input: a large buffer filled from the input's source,
// with the two indicators a standard stream keeps and that the end-of-run
// tests examine, set at the same points:
//   at_end   a read found no more bytes (the end-of-file indicator);
//   failed   a read failed (the error indicator; errno tells why).
// One byte can be pushed back, as with ungetc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace zwm {

// Where the bytes come from: a file descriptor, read with read(2), unless
// `read` is set (tests and fuzzers): it is called as read(2) would be, with
// `context`, and returns the bytes it gave, 0 at the end, or -1 with errno.
// `frame_closes`: the frame opened the descriptor and closes it at the end.
struct Source {
    int fd = -1;
    ssize_t (*read)(void* context, char* buffer, size_t size) = nullptr;
    void* context = nullptr;
    bool frame_closes = false;
};

// Large enough that a read(2) a block costs nothing beside the parsing.
constexpr size_t input_block = 64 * 1024;

// Past the end of the readable bytes, this many more can always be read,
// so that a scan can look at eight bytes at a time; they are never input.
constexpr size_t input_overread = 8;

class Input {
public:
    explicit Input(Source source, size_t block = input_block);

    const Source& source() const { return source_; }

    bool at_end = false;
    bool failed = false;

    // The next byte, or -1 when there is none (at the end, or on failure).
    int get()
    {
        return next_ < end_ ? static_cast<unsigned char>(buffer_[next_++]) : refill_and_get();
    }
    // Pushes back the byte that the last get() returned (not -1).
    void unget() { --next_; }

    // The window of bytes read and not yet taken, data() to data() +
    // available(), followed by input_overread bytes that may be looked at;
    // advance(n) takes the first n of them.
    const char* data() const { return buffer_.get() + next_; }
    size_t available() const { return end_ - next_; }
    void advance(size_t n) { next_ += n; }

    // Reads the next block into the window, once it is empty. False when
    // none came: the input is then at its end, or failed.
    bool refill();

    // Keeps every byte taken from now on in `text`, until end_capture;
    // bytes pushed back are not kept.
    void begin_capture(std::string& text);
    void end_capture();

private:
    int refill_and_get();

    Source source_;
    size_t block_;
    std::unique_ptr<char[]> buffer_;
    size_t next_ = 0, end_ = 0;  // the window is buffer_[next_..end_)
    std::string* capture_ = nullptr;
    size_t capture_from_ = 0;
};

// True when the last read of a number failed on text that is not a
// number: the input is neither at its end nor failed.
inline bool bad_number(const Input& in) { return !in.at_end && !in.failed; }

}  // namespace zwm
