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
struct Source {
    int fd = -1;
    ssize_t (*read)(void* context, char* buffer, size_t size) = nullptr;
    void* context = nullptr;
};

// Large enough that a read(2) a block costs nothing beside the parsing.
constexpr size_t input_block = 64 * 1024;

struct Input {
    explicit Input(Source source, size_t block = input_block);

    Source source;
    size_t block;
    std::unique_ptr<char[]> buffer;
    size_t next = 0, end = 0;  // the unread bytes are buffer[next..end)
    bool at_end = false;
    bool failed = false;
    // While set, the bytes read are also kept here (see begin_capture).
    std::string* capture = nullptr;
    size_t capture_from = 0;

    // The next byte, or -1 when there is none (at the end, or on failure).
    int get() { return next < end ? static_cast<unsigned char>(buffer[next++]) : refill_and_get(); }
    // The next byte, left unread; -1 as for get().
    int peek() { return next < end || refill() ? static_cast<unsigned char>(buffer[next]) : -1; }
    // Pushes back the byte that the last get() returned (not -1).
    void unget() { --next; }

    // Reads the next block. False when none came: the input is then at its
    // end, or failed.
    bool refill();
    int refill_and_get();
};

// Keeps every byte read from now on in `text`, until end_capture; bytes
// pushed back are not kept.
inline void begin_capture(Input& in, std::string& text)
{
    text.clear();
    in.capture = &text;
    in.capture_from = in.next;
}

inline void end_capture(Input& in)
{
    in.capture->append(in.buffer.get() + in.capture_from, in.next - in.capture_from);
    in.capture = nullptr;
}

// True when the last read of a number failed on text that is not a
// number: the input is neither at its end nor failed.
inline bool bad_number(const Input& in) { return !in.at_end && !in.failed; }

}  // namespace zwm
