/*
 * Splits a fuzz input into option words and standard input, then calls the entry point once on
 * streams made of callbacks. Reads advance a cursor in a Bytes local to fuzz_run, writes are
 * dropped, and opening a file by name fails.
 */
#include "harness.h"

#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

namespace zwm {

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size, at;
};

ssize_t read_bytes(void* cookie, char* buf, size_t size)
{
    auto& b = *static_cast<Bytes*>(cookie);
    // Once `at` reaches `size` this is 0, which the reader sees as end of file.
    size_t n = std::min(size, b.size - b.at);
    std::memcpy(buf, b.data + b.at, n);
    b.at += n;
    return static_cast<ssize_t>(n);
}

// Claims the full size, so output never looks like a short write.
ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

bool no_input_file(const char*, Source&) { return false; }
bool no_output_file(const char*, Sink&) { return false; }

}  // namespace

int fuzz_run(Entry entry, const char* name, const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A first byte of 70 asks for 6 option bytes; the cap at size - 1 keeps the subtraction for
    // `input` from wrapping.
    size_t option_length = std::min<size_t>(data[0] % 64, size - 1);
    std::string options(reinterpret_cast<const char*>(data + 1), option_length);

    std::vector<std::string> words{name};
    for (size_t start = 0; start <= options.size();) {
        size_t end = options.find(' ', start);
        if (end == std::string::npos)
            end = options.size();
        // Runs of blanks give no empty words.
        if (end > start)
            words.push_back(options.substr(start, end - start).c_str());  // up to a NUL
        start = end + 1;
    }
    std::vector<char*> argv = argument_vector(words);

    Bytes input{data + 1 + option_length, size - 1 - option_length, 0};
    Streams streams;
    streams.standard_input = Source{-1, read_bytes, &input};
    streams.standard_output = Sink{-1, discard, nullptr, 4096};
    streams.open_input = no_input_file;
    streams.open_output = no_output_file;
    streams.abort_on_internal_error = true;
    entry(static_cast<int>(words.size()), argv.data(), streams);
    return 0;
}

}  // namespace zwm
