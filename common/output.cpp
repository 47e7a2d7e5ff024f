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
static_assert(longest_number <= output_piece_most);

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

namespace {

// a * b as a 128-bit value in two halves. The compiler's 128-bit integer
// where there is one; four 32-bit products elsewhere (32-bit targets, or
// ZWM_NO_INT128, which the tests build to check this path).
void multiply_wide(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low)
{
#if defined(__SIZEOF_INT128__) && !defined(ZWM_NO_INT128)
    __extension__ typedef unsigned __int128 u128;
    const u128 product = static_cast<u128>(a) * b;
    high = static_cast<uint64_t>(product >> 64);
    low = static_cast<uint64_t>(product);
#else
    const uint64_t a_low = a & 0xffffffff, a_high = a >> 32;
    const uint64_t b_low = b & 0xffffffff, b_high = b >> 32;
    const uint64_t low_low = a_low * b_low, high_low = a_high * b_low;
    const uint64_t low_high = a_low * b_high, high_high = a_high * b_high;
    const uint64_t middle = (low_low >> 32) + (high_low & 0xffffffff) + low_high;
    low = (middle << 32) | (low_low & 0xffffffff);
    high = high_high + (high_low >> 32) + (middle >> 32);
#endif
}

// "00" to "99".
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `n` in decimal at `at`; returns the end.
char* put_decimal(char* at, uint64_t n)
{
    int length = 1;
    for (uint64_t rest = n; rest >= 10; rest /= 10)
        ++length;
    char* end = at + length;
    char* p = end;
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, two_digits + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10)
        std::memcpy(p - 2, two_digits + 2 * n, 2);
    else
        p[-1] = static_cast<char>('0' + n);
    return end;
}

// A finite x as |x| = mantissa * 2^-shift, the mantissa below 2^53.
struct BinaryParts {
    uint64_t mantissa;
    int shift;
};

BinaryParts binary_parts(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0)
        return {fraction, 1074};
    return {fraction | uint64_t{1} << 52, 1075 - biased};
}

// |x| * 10^4 rounded to an integer, ties to even, as printf rounds the
// exact binary value; false when it does not fit 64 bits (or x is not
// finite).
bool scaled_by_10000(double x, uint64_t& rounded)
{
    if (!std::isfinite(x))
        return false;
    // 10^4 = 625 * 2^4, and mantissa * 625 stays below 2^63: the product
    // and the rounding need 64 bits only.
    const BinaryParts parts = binary_parts(x);
    const uint64_t n = parts.mantissa * 625;
    const int shift = parts.shift - 4;
    if (shift <= 0) {
        if (shift < -63 || n > (UINT64_MAX >> -shift))
            return false;
        rounded = n << -shift;
        return true;
    }
    if (shift >= 64) {  // below one half
        rounded = 0;
        return true;
    }
    uint64_t floor = n >> shift;
    const uint64_t rest = n & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (floor & 1) != 0))
        ++floor;
    rounded = floor;
    return true;
}

// |x| * 10^k rounded to an integer, ties to even, for a finite x with
// 0 <= k <= 10 and |x| below 2^53; false when it does not fit 64 bits.
bool scaled_by_power_of_ten(double x, int k, uint64_t& rounded)
{
    constexpr uint64_t powers[] = {1,       10,       100,       1000,       10000,      100000,
                                   1000000, 10000000, 100000000, 1000000000, 10000000000};
    const auto [mantissa, shift] = binary_parts(x);
    if (shift <= 0 || shift >= 120)
        return false;
    uint64_t high, low;
    multiply_wide(mantissa, powers[k], high, low);  // below 2^87
    // high:low shifted right by `shift`, and the bits shifted out.
    uint64_t floor, floor_high, rest_high, rest_low, half_high, half_low;
    if (shift < 64) {
        floor = (low >> shift) | (high << 1 << (63 - shift));
        floor_high = high >> shift;
        rest_high = 0;
        rest_low = low & ((uint64_t{1} << shift) - 1);
        half_high = 0;
        half_low = uint64_t{1} << (shift - 1);
    } else {
        floor = high >> (shift - 64);
        floor_high = 0;
        rest_high = shift == 64 ? 0 : high & ((uint64_t{1} << (shift - 64)) - 1);
        rest_low = low;
        half_high = shift == 64 ? 0 : uint64_t{1} << (shift - 65);
        half_low = shift == 64 ? uint64_t{1} << 63 : 0;
    }
    if (floor_high != 0)
        return false;
    const bool above = rest_high > half_high || (rest_high == half_high && rest_low > half_low);
    const bool tie = rest_high == half_high && rest_low == half_low;
    if (above || (tie && (floor & 1) != 0)) {
        if (floor == UINT64_MAX)
            return false;
        ++floor;
    }
    rounded = floor;
    return true;
}

// "%g" of a finite, nonzero x whose decimal exponent X, once rounded to six
// significant digits, lies in -4..5, where %g writes it without an
// exponent: the six digits with 5 - X of them after the point, trailing
// zeros and a bare point removed. False for any other x.
char* put_g_plain(char* at, double x)
{
    const double magnitude = std::fabs(x);
    if (!(magnitude >= 0.00009 && magnitude < 999999.5))
        return nullptr;
    // Find k = 5 - X: |x| * 10^k, rounded, has exactly six digits. From the
    // binary exponent e, X is floor(e * log10(2)) or one more.
    // (78913 / 2^18 is log10(2) closely enough for every double's e.)
    const int e = static_cast<int>(std::bit_cast<uint64_t>(x) >> 52 & 0x7ff) - 1023;
    int k = 5 - ((e * 78913) >> 18);
    uint64_t rounded = 0;
    for (int tries = 0; tries < 3; ++tries) {
        if (k < 0 || k > 10 || !scaled_by_power_of_ten(magnitude, k, rounded))
            return nullptr;
        if (rounded >= 1000000)
            --k;
        else if (rounded < 100000)
            ++k;
        else
            break;
    }
    if (rounded < 100000 || rounded >= 1000000 || k > 9)
        return nullptr;
    if (std::signbit(x))
        *at++ = '-';
    char digits[6];
    for (int i = 5; i >= 0; --i, rounded /= 10)
        digits[i] = static_cast<char>('0' + rounded % 10);
    // The digits stand for d.ddddd * 10^(5 - k).
    const int whole = 6 - k;  // digits before the point; 0 or less: "0.", then zeros
    int last = 5;
    while (last > 0 && last >= whole && digits[last] == '0')
        --last;
    if (whole <= 0) {
        *at++ = '0';
        *at++ = '.';
        for (int i = whole; i < 0; ++i)
            *at++ = '0';
        for (int i = 0; i <= last; ++i)
            *at++ = digits[i];
        return at;
    }
    for (int i = 0; i < whole; ++i)
        *at++ = digits[i];
    if (last >= whole) {
        *at++ = '.';
        for (int i = whole; i <= last; ++i)
            *at++ = digits[i];
    }
    return at;
}

}  // namespace

size_t format_g(char* at, double value)
{
    char* end = put_g_plain(at, value);
    if (end == nullptr)
        end = std::to_chars(at, at + longest_g, value, std::chars_format::general, 6).ptr;
    return static_cast<size_t>(end - at);
}

void put_g(Output& out, double value) { out.used += format_g(out.room(longest_g), value); }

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
        const uint64_t fraction = rounded % 10000;
        *end = '.';
        std::memcpy(end + 1, two_digits + 2 * (fraction / 100), 2);
        std::memcpy(end + 3, two_digits + 2 * (fraction % 100), 2);
        end += 5;
    } else {
        end = std::to_chars(at, at + longest_number, value, std::chars_format::fixed, 4).ptr;
    }
    out.used = static_cast<size_t>(end - out.buffer.get());
}

}  // namespace zwm
