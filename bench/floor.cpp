// The floor of a filter's cost: what any program that reads its input and
// writes its output must spend at the least. It reads standard input to its
// end in 64 KiB blocks, then writes BYTES bytes to standard output in
// blocks of the same size, and does nothing else. A benchmark divides a
// program's CPU time by this program's on the same input and the same
// number of output bytes.
// Usage: floor BYTES < input > output
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t block = 64 * 1024;
char buffer[block];

}  // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const unsigned long long bytes = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0') {
        std::fputs("usage: floor BYTES < input > output\n", stderr);
        return 2;
    }
    for (;;) {
        const ssize_t n = read(0, buffer, block);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR) {
            std::perror("floor: read");
            return 1;
        }
    }
    for (unsigned long long left = bytes; left > 0;) {
        const size_t size = left < block ? static_cast<size_t>(left) : block;
        const ssize_t n = write(1, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::perror("floor: write");
            return 1;
        }
        left -= static_cast<unsigned long long>(n);
    }
    return 0;
}
