#include "format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "exact.h"

namespace zwm {

namespace {

// "00" to "99".
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of n.
int digit_count(uint64_t n)
{
    int length = 1;
    while (length < 20 && n >= powers_of_ten_64[length])
        ++length;
    return length;
}

// Writes `n` in decimal at `at`; returns the end.
char* put_decimal(char* at, uint64_t n)
{
    char* end = at + digit_count(n);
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

// |x| * 10^k rounded to an integer, ties to even, as printf rounds the
// exact binary value, for a finite x and 0 <= k <= 19; false when it does
// not fit 64 bits.
[[gnu::always_inline]] inline bool scaled_by_power_of_ten(double x, int k, uint64_t& rounded)
{
    const auto [mantissa, shift] = binary_parts(x);
    // 10^k = 5^k * 2^k: up to k = 4, |x| * 10^k = mantissa * 5^k / 2^s with
    // mantissa * 5^k below 2^63, and one 64-bit product does.
    if (k <= 4 && shift > k) {
        const uint64_t v = mantissa * (powers_of_ten_64[k] >> k);
        const int s = shift - k;
        if (s >= 64) {  // below one half
            rounded = 0;
            return true;
        }
        // Half less one added, and one more when the quotient is odd, carry
        // into the quotient exactly when it rounds up (ties to even); v
        // below 2^63 leaves room for the sum.
        rounded = (v + ((uint64_t{1} << (s - 1)) - 1) + ((v >> s) & 1)) >> s;
        return true;
    }
    uint64_t high, low;
    multiply_wide(mantissa, powers_of_ten_64[k], high, low);  // below 2^117
    if (shift >= 0)
        return round_shifted(high, low, shift, false, rounded);
    if (high != 0 || -shift >= 64 || low > (UINT64_MAX >> -shift))
        return false;
    rounded = low << -shift;
    return true;
}

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// |x| * 10^k rounded as scaled_by_power_of_ten rounds it, 0 <= k <= 10,
// by one product of doubles where that decides it. Below 2^52 every
// half-integer is a double, and rounding to the nearest double keeps the
// order, so the rounded product lies on the same side of each half as the
// exact one, or on it: only a product that is itself a half leaves the
// rounding undecided. False for such a product, from 2^52 on, and without
// a value.
[[gnu::always_inline]] inline bool scaled_by_product(double x, int k, uint64_t& rounded)
{
    const double product = std::fabs(x) * powers_of_ten[k];
    if (!(product < 0x1p52))
        return false;
    // Added to 2^52, the product is rounded to an integer (to nearest, ties
    // to even), which the low bits of the sum then hold; taken away again,
    // the integer lies exactly half a unit from the product only when the
    // product is a half.
    const double sum = product + 0x1p52;
    if (std::fabs((sum - 0x1p52) - product) == 0.5)
        return false;
    rounded = std::bit_cast<uint64_t>(sum) - std::bit_cast<uint64_t>(0x1p52);
    return true;
}

// "%g" of a finite, nonzero x whose decimal exponent X, once rounded to six
// significant digits, lies in -4..5, where %g writes it without an
// exponent: the six digits with 5 - X of them after the point, trailing
// zeros and a bare point removed. Null for any other x.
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
        if (k < 0 || k > 10)
            return nullptr;
        if (!scaled_by_product(magnitude, k, rounded) &&
            !scaled_by_power_of_ten(magnitude, k, rounded))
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
    // The six digits, d.ddddd * 10^(5 - k), in the bytes of one word in
    // the order they are written, and the last digit that is not a
    // trailing zero (the first is never zero).
    const auto six = static_cast<uint32_t>(rounded);
    const uint32_t top = six / 10000, rest = six % 10000;
    uint16_t pairs[3];
    std::memcpy(&pairs[0], two_digits + 2 * top, 2);
    std::memcpy(&pairs[1], two_digits + 2 * (rest / 100), 2);
    std::memcpy(&pairs[2], two_digits + 2 * (rest % 100), 2);
    uint64_t word;
    int trailing_zeros;
    if constexpr (std::endian::native == std::endian::little) {
        word = pairs[0] | uint64_t{pairs[1]} << 16 | uint64_t{pairs[2]} << 32;
        trailing_zeros = std::countl_zero((word ^ 0x303030303030) & 0xffffffffffff) / 8 - 2;
    } else {
        word = uint64_t{pairs[0]} << 48 | uint64_t{pairs[1]} << 32 | uint64_t{pairs[2]} << 16;
        trailing_zeros = std::countr_zero((word ^ 0x3030303030300000) & 0xffffffffffff0000) / 8 - 2;
    }
    const int whole = 6 - k;  // digits before the point; 0 or less: "0.", then zeros
    const int last = std::max(5 - trailing_zeros, whole - 1);
    // Eight bytes are stored where fewer are kept; the text never reaches
    // beyond longest_g.
    *at = '-';
    at += std::signbit(x) ? 1 : 0;
    if (whole <= 0) {  // -3 <= whole
        std::memcpy(at, "0.000", 5);
        at += 2 - whole;
        std::memcpy(at, &word, 8);
        return at + last + 1;
    }
    std::memcpy(at, &word, 8);
    at += whole;
    if (last >= whole) {
        // The digits after the point, moved to the front of the word.
        const uint64_t after =
            std::endian::native == std::endian::little ? word >> (8 * whole) : word << (8 * whole);
        *at++ = '.';
        std::memcpy(at, &after, 8);
        at += last + 1 - whole;
    }
    return at;
}

}  // namespace

size_t format_int(char* at, long value)
{
    if (value >= 0 && value < 100) {  // a colour most often
        const bool one_digit = value < 10;
        std::memcpy(at, two_digits + 2 * value + (one_digit ? 1 : 0), 2);
        return one_digit ? 1 : 2;
    }
    return static_cast<size_t>(std::to_chars(at, at + longest_int, value).ptr - at);
}

size_t format_g(char* at, double value)
{
    char* end = put_g_plain(at, value);
    if (end == nullptr)
        end = std::to_chars(at, at + longest_g, value, std::chars_format::general, 6).ptr;
    return static_cast<size_t>(end - at);
}

size_t format_fixed4(char* at, double value)
{
    uint64_t rounded;
    if (!scaled_by_product(value, 4, rounded) &&
        (!std::isfinite(value) || !scaled_by_power_of_ten(value, 4, rounded)))
        return static_cast<size_t>(
            std::to_chars(at, at + longest_fixed4, value, std::chars_format::fixed, 4).ptr - at);
    // The sign and a whole part below 100 without a branch: in a drawing
    // either is as likely as not.
    char* end = at;
    *end = '-';
    end += std::signbit(value) ? 1 : 0;
    const uint64_t whole = rounded / 10000, fraction = rounded % 10000;
    if (whole < 100) {
        const bool one_digit = whole < 10;
        std::memcpy(end, two_digits + 2 * whole + (one_digit ? 1 : 0), 2);
        end += one_digit ? 1 : 2;
    } else {
        end = put_decimal(end, whole);
    }
    *end = '.';
    std::memcpy(end + 1, two_digits + 2 * (fraction / 100), 2);
    std::memcpy(end + 3, two_digits + 2 * (fraction % 100), 2);
    return static_cast<size_t>(end + 5 - at);
}

}  // namespace zwm
