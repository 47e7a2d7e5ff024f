#include "harness.h"

#include <sys/types.h>

#include <cstdio>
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
    size_t n = std::min(size, b.size - b.at);
    std::memcpy(buf, b.data + b.at, n);
    b.at += n;
    return static_cast<ssize_t>(n);
}

ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

std::FILE* no_file(const char*, const char*) { return nullptr; }

}  // namespace

int fuzz_run(Entry entry, const char* name, const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t option_length = std::min<size_t>(data[0] % 64, size - 1);
    std::string options(reinterpret_cast<const char*>(data + 1), option_length);

    std::vector<std::string> words{name};
    for (size_t start = 0; start <= options.size();) {
        size_t end = options.find(' ', start);
        if (end == std::string::npos)
            end = options.size();
        if (end > start)
            words.push_back(options.substr(start, end - start).c_str());  // up to a NUL
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    Bytes input{data + 1 + option_length, size - 1 - option_length, 0};
    cookie_io_functions_t in_io{}, out_io{};
    in_io.read = read_bytes;
    out_io.write = discard;
    Streams streams;
    streams.standard_input = fopencookie(&input, "r", in_io);
    streams.standard_output = fopencookie(nullptr, "w", out_io);
    streams.open = no_file;

    entry(static_cast<int>(words.size()), argv.data(), streams);

    std::fclose(streams.standard_input);
    std::fclose(streams.standard_output);
    return 0;
}

}  // namespace zwm
