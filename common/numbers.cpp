#include "numbers.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "exact.h"

#if defined(ZWM_HAVE_FAST_FLOAT) && !defined(ZWM_NO_FAST_FLOAT)
#include <fast_float/fast_float.h>
#endif

namespace zwm {

int16_t clamp_int16(long value)
{
    if (value < INT16_MIN)
        return INT16_MIN;
    if (value > INT16_MAX)
        return INT16_MAX;
    return static_cast<int16_t>(value);
}

namespace {

// The bytes a scan tells apart by one look-up: the white space of "%d"
// and "%lf" in the C locale (blank, \t \n \v \f \r), and the bytes that
// would continue a plain decimal number beyond its digits (a point, an
// exponent, the x of a hexadecimal number).
constexpr unsigned char space_byte = 1, continues_number = 2;
constexpr auto byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'})
        classes[static_cast<size_t>(c)] = space_byte;
    for (int c : {'.', 'e', 'E', 'x', 'X'})
        classes[static_cast<size_t>(c)] = continues_number;
    return classes;
}();

bool is_space(int c) { return c >= 0 && (byte_classes[static_cast<size_t>(c)] & space_byte) != 0; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int hex_digit(int c)
{
    if (is_digit(c))
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The first byte that is not white space, read.
int skip_space(Input& in)
{
    int c;
    do
        c = in.get();
    while (c >= 0 && is_space(c));
    return c;
}

// Adds one decimal digit to a magnitude, holding it at LONG_MAX.
long add_digit(long magnitude, int digit)
{
    if (magnitude > (LONG_MAX - digit) / 10)
        return LONG_MAX;
    return magnitude * 10 + digit;
}

// An exponent far beyond any double's, where it stops growing.
constexpr int64_t exponent_cap = 1'000'000'000;

// The significant digits of a number in base 10 or 16, as many as a
// correctly rounded conversion needs, and whether a nonzero digit followed
// them. A decimal number keeps 800 digits (no halfway point between two
// doubles has more than 767 significant digits), a hexadecimal one 16
// (64 bits). The value is digits * base^exponent, the base 10 for decimal
// digits and 2 (4 bits a digit) for hexadecimal ones.
template <int kept_most, int exponent_step>
struct Significand {
    unsigned char digits[kept_most + 1];
    int count = 0;
    bool dropped_nonzero = false;
    int64_t exponent = 0;

    void whole_digit(int d)
    {
        if (count == 0 && d == 0)
            return;
        if (count < kept_most) {
            digits[count++] = static_cast<unsigned char>(d);
        } else {
            exponent += exponent_step;
            dropped_nonzero = dropped_nonzero || d != 0;
        }
    }
    void fraction_digit(int d)
    {
        if (count == 0 && d == 0) {
            exponent -= exponent_step;
        } else if (count < kept_most) {
            digits[count++] = static_cast<unsigned char>(d);
            exponent -= exponent_step;
        } else {
            dropped_nonzero = dropped_nonzero || d != 0;
        }
    }
};

using Decimal = Significand<800, 1>;
using Hexadecimal = Significand<16, 4>;

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double decimal_value(const Decimal& d, int64_t exponent)
{
    if (d.count == 0)
        return 0;
    int64_t e = d.exponent + exponent;
    if (d.count <= 15 && e >= -22 && e <= 22) {
        // Both factors are exact, so the one rounding of the product or the
        // quotient is the correct one.
        uint64_t m = 0;
        for (int k = 0; k < d.count; ++k)
            m = m * 10 + d.digits[k];
        const double x = static_cast<double>(m);
        return e >= 0 ? x * powers_of_ten[e] : x / powers_of_ten[-e];
    }
    char text[800 + 32];
    int n = 0;
    for (; n < d.count; ++n)
        text[n] = static_cast<char>('0' + d.digits[n]);
    if (d.dropped_nonzero) {
        text[n++] = '1';
        --e;
    }
    char* end = text + n;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, e).ptr;
    double value = 0;
    if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range)
        return e + n - 1 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
}

double binary_value(const Hexadecimal& h, int64_t exponent)
{
    uint64_t mantissa = 0;
    for (int k = 0; k < h.count; ++k)
        mantissa = mantissa << 4 | h.digits[k];
    if (mantissa == 0)
        return 0;
    const int64_t e = h.exponent + exponent;
    const int64_t top = 63 - std::countl_zero(mantissa) + e;  // 2^top <= value < 2^(top+1)
    if (top > 1023)
        return std::numeric_limits<double>::infinity();
    const int64_t last = std::max<int64_t>(top - 52, -1074);  // the weight of the result's last bit
    const int64_t shift = last - e;
    if (shift <= 0)  // the mantissa fits the result's bits: exact
        return std::ldexp(static_cast<double>(mantissa), static_cast<int>(e));
    if (shift > 64)  // below half the weight of the last bit: rounds to 0
        return 0;
    uint64_t kept = 0;
    round_shifted(0, mantissa, static_cast<int>(shift), h.dropped_nonzero, kept);
    return std::ldexp(static_cast<double>(kept), static_cast<int>(last));
}

// Reads the letters of `word` that follow; false at the first that differs
// (it stays read, as with "%lf") or at the end of the input.
bool expect(Input& in, const char* word)
{
    for (; *word != '\0'; ++word) {
        int c = in.get();
        if (c < 0 || lower(c) != *word)
            return false;
    }
    return true;
}

// The length of the run of decimal digits at p (at most 8), and their
// value, from the 8 bytes there, a few instructions for all eight.
[[gnu::always_inline]] inline int digit_run(const char* p, uint64_t& value)
{
    uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        bytes = __builtin_bswap64(bytes);
    const uint64_t d = bytes ^ 0x3030303030303030;  // a digit's byte becomes 0..9
    // The high bit of each byte that is not a digit (a carry from a byte
    // that is not a digit may spoil the bytes after it, never before).
    const uint64_t not_digit = ((d + 0x7676767676767676) | d) & 0x8080808080808080;
    const int n = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
    if (n == 0)
        return 0;
    // The n digits, with zeros in front to make eight, combined in pairs,
    // fours and eights.
    uint64_t v = d << (8 * (8 - n));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FF) * 0x000F424000000064) +
         (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
        32;
    value = v;
    return n;
}

// An integer's [sign] and its digits at p, up to eight, in `digits`; p is
// left at the first digit. Returns how many digits there were (8: eight
// or more).
[[gnu::always_inline]] inline int signed_digit_run(const char*& p, bool& negative, uint64_t& digits)
{
    negative = *p == '-';
    p += *p == '-' || *p == '+' ? 1 : 0;
    digits = 0;
    if (is_digit(static_cast<unsigned char>(p[0])) && !is_digit(static_cast<unsigned char>(p[1]))) {
        digits = static_cast<uint64_t>(p[0] - '0');  // a colour most often
        return 1;
    }
    return digit_run(p, digits);
}

// Reads the run of digits at p into `mantissa`, eight at a time; returns
// how many there were, stopping once there are more than 19 (the caller
// then gives up on them). A run that reaches `end` leaves p there.
[[gnu::always_inline]] inline int read_digits(const char*& p, const char* end, uint64_t& mantissa)
{
    int total = 0;
    for (;;) {
        uint64_t value = 0;
        const int n = digit_run(p, value);
        if (n > end - p) {  // the bytes beyond the buffer's end are no input
            total += static_cast<int>(end - p);
            p = end;
            return total;
        }
        mantissa = mantissa * powers_of_ten_64[n] + value;
        total += n;
        p += n;
        if (n < 8 || total > 19)
            return total;
    }
}

// mantissa * 10^exponent, correctly rounded, for an exact mantissa below
// 10^19 and -22 <= exponent <= 0. False when neither way below decides it.
inline bool decimal_to_double(uint64_t mantissa, int exponent, double& x)
{
    // Both factors exact, so the one rounding of the quotient is the right
    // one; on the drawings' numbers this is the fastest way.
    if (mantissa <= uint64_t{1} << 53) {
        x = static_cast<double>(mantissa) / powers_of_ten[-exponent];
        return true;
    }
#if defined(ZWM_HAVE_FAST_FLOAT) && !defined(ZWM_NO_FAST_FLOAT)
    // A longer mantissa times a 128-bit power of five (Eisel and Lemire's
    // method); it declines the few cases it cannot round for certain.
    const fast_float::adjusted_mantissa am =
        fast_float::compute_float<fast_float::binary_format<double>>(exponent, mantissa);
    if (am.power2 >= 0) {
        fast_float::to_float(false, am, x);
        return true;
    }
#endif
    return false;
}

// The first of the window's bytes from p on that is not white space, or
// its end.
const char* past_space(const char* p, const char* end)
{
    while (p < end && is_space(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The drawings' kind of number at p, up to seven digits, a point and up
// to eight more (either part may be empty; "%g" writes eight after "0.00"),
// at two looks of eight bytes each: its digits as one integer, how many
// stand before and after the point, and p past them. The 17 bytes at p
// must be input. False for a longer run of digits.
[[gnu::always_inline]] inline bool short_decimal(const char*& p, uint64_t& mantissa, int& whole,
                                                 int& after_point)
{
    int n;
    if (is_digit(static_cast<unsigned char>(p[0])) && p[1] == '.') {  // most often "0."
        mantissa = static_cast<uint64_t>(p[0] - '0');
        n = 1;
    } else {
        n = digit_run(p, mantissa);
    }
    if (n == 8)
        return false;
    if (p[n] != '.') {
        whole = n;
        after_point = 0;
        p += n;
        return true;
    }
    uint64_t fraction = 0;
    const int k = digit_run(p + n + 1, fraction);
    if (k == 8 && is_digit(static_cast<unsigned char>(p[n + 9])))
        return false;
    whole = n;
    after_point = k;
    mantissa = mantissa * powers_of_ten_64[k] + fraction;
    p += n + 1 + k;
    return true;
}

// A sign bit set where the text was negative, without a branch: in a
// drawing a sign is as likely as not.
[[gnu::always_inline]] inline double with_sign(double magnitude, bool negative)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | uint64_t{negative} << 63);
}

// The common number, [sign] digits [. digits] with at most 19 digits in
// all and at most 22 after the point, read straight from the buffer when
// the byte that ends it is there too. False, with nothing read, for any
// other text: read_real then takes it step by step.
bool read_plain_decimal(Input& in, double& value)
{
    const char* const start = in.data();
    const char* const end = start + in.available();
    const char* p = past_space(start, end);
    const bool negative = p < end && *p == '-';
    p += p < end && (*p == '-' || *p == '+') ? 1 : 0;
    uint64_t mantissa = 0;
    int whole = -1, after_point = 0;
    if (end - p >= 17 && !short_decimal(p, mantissa, whole, after_point)) {
        whole = -1;
        mantissa = 0;
    }
    if (whole < 0) {
        whole = read_digits(p, end, mantissa);
        if (p < end && *p == '.' && whole <= 19) {
            ++p;
            after_point = read_digits(p, end, mantissa);
        }
    }
    // The number must end here, within the buffer, on a byte that cannot
    // continue it.
    if (whole + after_point == 0 || whole + after_point > 19 || p == end ||
        (byte_classes[static_cast<unsigned char>(*p)] & continues_number) != 0)
        return false;
    double x;
    if (after_point > 22 || !decimal_to_double(mantissa, -after_point, x))
        return false;
    value = with_sign(x, negative);
    in.advance(static_cast<size_t>(p - start));
    return true;
}

// The common integer, [sign] and up to seven digits, read straight from
// the window when the byte that ends it is there too. False, with nothing
// read, for any other text: read_long then takes it step by step.
bool read_plain_integer(Input& in, long& value)
{
    const char* const start = in.data();
    const char* const end = start + in.available();
    const char* p = past_space(start, end);
    if (end - p < 9)  // a sign, seven digits and the byte after them
        return false;
    bool negative;
    uint64_t digits;
    const int n = signed_digit_run(p, negative, digits);
    if (n == 0 || n == 8)
        return false;
    value = negative ? -static_cast<long>(digits) : static_cast<long>(digits);
    in.advance(static_cast<size_t>(p + n - start));
    return true;
}

// Reads a decimal integer step by step, as "%d" does.
[[gnu::noinline]] bool scan_long(Input& in, long& value)
{
    int c = skip_space(in);
    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = in.get();
    if (!is_digit(c)) {
        if (c >= 0)
            in.unget();
        return false;
    }
    // Held at LONG_MAX, or at LONG_MIN for a negative number, as strtol holds it.
    const unsigned long most = negative ? 0ul - static_cast<unsigned long>(LONG_MIN) : LONG_MAX;
    unsigned long magnitude = 0;
    for (; is_digit(c); c = in.get()) {
        const unsigned d = static_cast<unsigned>(c - '0');
        magnitude = magnitude > (most - d) / 10 ? most : magnitude * 10 + d;
    }
    if (c >= 0)
        in.unget();
    value = negative ? static_cast<long>(0ul - magnitude) : static_cast<long>(magnitude);
    return true;
}

}  // namespace

bool read_long(Input& in, long& value)
{
    return read_plain_integer(in, value) || scan_long(in, value);
}

bool read_int16(Input& in, int16_t& value)
{
    long wide = 0;
    if (!read_long(in, wide) || wide < INT16_MIN || wide > INT16_MAX)
        return false;
    value = static_cast<int16_t>(wide);
    return true;
}

// The scan follows the C library's "%lf" step by step: it collects the
// longest text that can begin a number (the same characters, including
// those of an exponent that has no digits, which the conversion then
// ignores) and converts it as strtod converts that text.
[[gnu::noinline]] static bool scan_real(Input& in, double& value)
{
    int c = skip_space(in);
    if (c < 0)
        return false;
    bool negative = false, signed_ = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        signed_ = true;
        c = in.get();
        if (c < 0)
            return false;
    }
    if (lower(c) == 'n') {
        if (!expect(in, "an"))
            return false;
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    if (lower(c) == 'i') {
        if (!expect(in, "nf"))
            return false;
        c = in.get();
        if (c >= 0 && lower(c) == 'i') {
            if (!expect(in, "nity"))
                return false;
        } else if (c >= 0) {
            in.unget();
        }
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        return true;
    }

    size_t length = signed_ ? 1 : 0;  // characters collected
    int last = 0;                     // the last of them
    bool hex = false, got_digit = false, got_dot = false, got_e = false;
    int mantissa_digits = 0, exponent_digits = 0;
    bool exponent_negative = false;
    int64_t exponent = 0;
    Decimal decimal;
    Hexadecimal hexadecimal;
    if (c == '0') {
        ++length;
        last = '0';
        c = in.get();
        if (lower(c) == 'x') {
            ++length;
            last = 'x';
            hex = true;
            c = in.get();
        } else {
            got_digit = true;
            ++mantissa_digits;
        }
    }
    const int exponent_letter = hex ? 'p' : 'e';
    for (;; c = in.get()) {
        if (got_e && is_digit(c)) {
            exponent = std::min(exponent * 10 + (c - '0'), exponent_cap);
            ++exponent_digits;
        } else if (is_digit(c) || (hex && hex_digit(c) >= 0 && !got_e)) {
            const int d = hex ? hex_digit(c) : c - '0';
            if (hex)
                got_dot ? hexadecimal.fraction_digit(d) : hexadecimal.whole_digit(d);
            else
                got_dot ? decimal.fraction_digit(d) : decimal.whole_digit(d);
            ++mantissa_digits;
            got_digit = true;
        } else if (got_e && last == exponent_letter && (c == '-' || c == '+')) {
            exponent_negative = c == '-';
        } else if (got_digit && !got_e && lower(c) == exponent_letter) {
            got_e = got_dot = true;
            c = exponent_letter;
        } else if (!got_dot && c == '.') {
            got_dot = true;
        } else {
            if (c >= 0)
                in.unget();
            break;
        }
        ++length;
        last = c;
    }

    // Nothing but a sign, or a bare "0x", is no number. Otherwise the text
    // converts as far as strtod takes it: without digits after "0x" it is
    // the "0" in front; a decimal text needs a digit.
    if (length == (signed_ ? 1u : 0u) || (hex && length == (signed_ ? 3u : 2u)))
        return false;
    if (!hex && mantissa_digits == 0)
        return false;
    const int64_t power = exponent_digits == 0 ? 0 : exponent_negative ? -exponent : exponent;
    const double magnitude = hex ? binary_value(hexadecimal, power) : decimal_value(decimal, power);
    value = negative ? -magnitude : magnitude;
    return true;
}

bool read_real(Input& in, double& value)
{
    return read_plain_decimal(in, value) || scan_real(in, value);
}

namespace {

// The white space before a number in a record: at most four bytes of it
// (a line end and the empty line before a move), skipped.
[[gnu::always_inline]] inline const char* past_short_space(const char* p)
{
    for (int i = 0; i < 4 && is_space(static_cast<unsigned char>(*p)); ++i)
        ++p;
    return p;
}

// The bytes a record in the short form below can take or examine, at
// most: two reals of 21 bytes each with the white space before them, and
// the 13 bytes the colour examines (55).
constexpr size_t short_record_most = 64;

// A real of a record in its short form: at most four bytes of white
// space, [sign], up to seven digits, [a point and up to eight digits], and
// a byte that cannot continue it, which stays unread. At most 22 bytes
// from p are examined. False for any other text.
[[gnu::always_inline]] inline bool short_real(const char*& p, double& value)
{
    const char* q = past_short_space(p);
    const bool negative = *q == '-';
    q += *q == '-' || *q == '+' ? 1 : 0;
    uint64_t mantissa = 0;
    int whole, after_point;
    if (!short_decimal(q, mantissa, whole, after_point) || whole + after_point == 0 ||
        (byte_classes[static_cast<unsigned char>(*q)] & continues_number) != 0)
        return false;
    // At most 15 digits, so that both the mantissa and the power of ten
    // are exact and the one rounding of the quotient is the right one.
    value = with_sign(static_cast<double>(mantissa) / powers_of_ten[after_point], negative);
    p = q;
    return true;
}

// The colour of a record in its short form: at most four bytes of white
// space, [sign] and one to four digits (within 16 bits), followed by a
// byte that is not a digit, which stays unread. At most 13 bytes from p
// are examined. False for any other text.
[[gnu::always_inline]] inline bool short_int16(const char*& p, int16_t& value)
{
    const char* q = past_short_space(p);
    bool negative;
    uint64_t digits;
    const int n = signed_digit_run(q, negative, digits);
    if (n == 0 || n > 4)
        return false;
    const auto magnitude = static_cast<int16_t>(digits);
    value = negative ? static_cast<int16_t>(-magnitude) : magnitude;
    p = q + n;
    return true;
}

}  // namespace

bool read_record_numbers(Input& in, double& x, double& y, int16_t& z)
{
    // A record of the drawings' form is read in one pass from the window,
    // with nothing stored before all three numbers are known; any other
    // text, and a record that may reach the window's end, is read number
    // by number.
    if (in.available() >= short_record_most) {
        const char* const start = in.data();
        const char* p = start;
        double a, b;
        int16_t c;
        if (short_real(p, a) && short_real(p, b) && short_int16(p, c)) {
            x = a;
            y = b;
            z = c;
            in.advance(static_cast<size_t>(p - start));
            return true;
        }
    }
    return read_real(in, x) && read_real(in, y) && read_int16(in, z);
}

namespace {

// A C string as an input: its bytes up to the first NUL.
struct Text {
    std::string_view bytes;
};

ssize_t read_text(void* context, char* buffer, size_t size)
{
    auto& text = *static_cast<Text*>(context);
    size_t n = std::min(size, text.bytes.size());
    std::copy(text.bytes.begin(), text.bytes.begin() + static_cast<ptrdiff_t>(n), buffer);
    text.bytes.remove_prefix(n);
    return static_cast<ssize_t>(n);
}

}  // namespace

bool scan_range(std::string_view text, std::string_view key, double& low, double& high)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos)
        return false;
    std::string_view after = text.substr(at + key.size());
    Text rest{after.substr(0, after.find('\0'))};
    Input in(Source{-1, read_text, &rest}, 256);
    return in.get() == '=' && in.get() == '[' && read_real(in, low) && in.get() == ':' &&
           read_real(in, high);
}

int16_t parse_int(const char* text)
{
    while (is_space(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long magnitude = 0;
    for (; is_digit(static_cast<unsigned char>(*text)); ++text)
        magnitude = add_digit(magnitude, *text - '0');
    return clamp_int16(negative ? -magnitude : magnitude);
}

double parse_real(const char* text) { return std::strtod(text, nullptr); }

bool parse_whole_real(const char* text, double& value)
{
    if (*text == '\0' || is_space(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool parse_whole_integer(const char* text, long low, long high, long& value)
{
    if (*text == '\0' || is_space(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < low || v > high)
        return false;
    value = v;
    return true;
}

}  // namespace zwm
