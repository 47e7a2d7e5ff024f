#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace zwm {

namespace {

// A block of at most 64 KiB, so that a large output onto a full device
// fails while the program runs, not only when it ends.
constexpr size_t largest_block = 64 * 1024;
// The block of a device that reports none, as a standard stream takes it.
constexpr size_t default_block = 4096;
// Room for the longest number: "%.4f" of the largest double has 309 digits
// before the point.
constexpr size_t longest_number = 320;

size_t block_of(const Sink& sink)
{
    size_t block = sink.block;
    struct stat st;
    if (block == 0)
        block = sink.fd >= 0 && fstat(sink.fd, &st) == 0 && st.st_blksize > 0
                    ? static_cast<size_t>(st.st_blksize)
                    : default_block;
    return block < largest_block ? block : largest_block;
}

}  // namespace

// The buffer holds a block, and room beyond it for one more number.
Output::Output(Sink to)
    : sink(to), buffer(new char[block_of(to) + longest_number]), capacity(block_of(to))
{
}

bool Output::write_out()
{
    size_t done = 0;
    while (done < used && !failed) {
        ssize_t n = sink.write != nullptr
                        ? sink.write(sink.context, buffer.get() + done, used - done)
                        : ::write(sink.fd, buffer.get() + done, used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed = true;
        else
            done += static_cast<size_t>(n);
    }
    used = 0;  // what could not be written is dropped: the output stays a prefix
    return !failed;
}

void put_long_text(Output& out, std::string_view text)
{
    while (!text.empty()) {
        size_t n = text.size() < out.capacity ? text.size() : out.capacity;
        std::memcpy(out.room(n), text.data(), n);
        out.used += n;
        text.remove_prefix(n);
    }
}

void put_int(Output& out, long value)
{
    char* at = out.room(24);
    out.used = static_cast<size_t>(std::to_chars(at, at + 24, value).ptr - out.buffer.get());
}

void put_g(Output& out, double value)
{
    char* at = out.room(longest_number);
    char* end = std::to_chars(at, at + longest_number, value, std::chars_format::general, 6).ptr;
    out.used = static_cast<size_t>(end - out.buffer.get());
}

namespace {

__extension__ typedef unsigned __int128 u128;

// Writes `n` in decimal at `at`; returns the end.
char* put_decimal(char* at, uint64_t n)
{
    char digits[20];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (k > 0)
        *at++ = digits[--k];
    return at;
}

// x * 10^4 rounded to an integer, ties to even, as printf rounds the exact
// binary value; false when it does not fit 64 bits (or x is not finite).
bool scaled_by_10000(double x, uint64_t& rounded)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7ff)
        return false;
    int shift;  // x = mantissa * 2^-shift
    if (biased == 0) {
        shift = 1074;
    } else {
        mantissa |= uint64_t{1} << 52;
        shift = 1075 - biased;
    }
    const u128 n = u128{mantissa} * 10000;  // below 2^67
    if (shift <= 0) {
        if (shift < -60)
            return false;
        const u128 whole = n << -shift;
        if (whole >> 64 != 0)
            return false;
        rounded = static_cast<uint64_t>(whole);
        return true;
    }
    if (shift >= 68) {  // below one half
        rounded = 0;
        return true;
    }
    u128 floor = n >> shift;
    const u128 rest = n & ((u128{1} << shift) - 1), half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (floor & 1) != 0))
        ++floor;
    if (floor >> 64 != 0)
        return false;
    rounded = static_cast<uint64_t>(floor);
    return true;
}

}  // namespace

void put_fixed4(Output& out, double value)
{
    char* at = out.room(longest_number);
    char* end;
    uint64_t rounded;
    if (scaled_by_10000(value, rounded)) {
        end = at;
        if (std::signbit(value))
            *end++ = '-';
        end = put_decimal(end, rounded / 10000);
        uint64_t fraction = rounded % 10000;
        end[0] = '.';
        end[1] = static_cast<char>('0' + fraction / 1000);
        end[2] = static_cast<char>('0' + fraction / 100 % 10);
        end[3] = static_cast<char>('0' + fraction / 10 % 10);
        end[4] = static_cast<char>('0' + fraction % 10);
        end += 5;
    } else {
        end = std::to_chars(at, at + longest_number, value, std::chars_format::fixed, 4).ptr;
    }
    out.used = static_cast<size_t>(end - out.buffer.get());
}

}  // namespace zwm
