// The exact integer arithmetic that the number reader and the number writer
// share: a double split into its binary parts, a product of two 64-bit
// values in two halves, rounding to nearest with ties to even after a
// shift, and the powers of ten that fit 64 bits.
#pragma once

#include <bit>
#include <cstdint>

namespace zwm {

// 10^0 to 10^19.
constexpr uint64_t powers_of_ten_64[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000,
                                         1000000000000000000,
                                         10000000000000000000u};

// A finite x as |x| = mantissa * 2^-shift, the mantissa below 2^53.
struct BinaryParts {
    uint64_t mantissa;
    int shift;
};

inline BinaryParts binary_parts(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0)
        return {fraction, 1074};
    return {fraction | uint64_t{1} << 52, 1075 - biased};
}

// a * b as a 128-bit value in two halves. The compiler's 128-bit integer
// where there is one; four 32-bit products elsewhere (32-bit targets, or
// ZWM_NO_INT128, which the tests build to check this path).
inline void multiply_wide(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low)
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

// The value high:low (below 2^127) divided by 2^shift (shift >= 0) and
// rounded to an integer, to nearest with ties to even, as the C library
// rounds an exact binary value; `sticky` says that nonzero bits below `low`
// belong to the value, so that a seeming tie lies above it. False when the
// result does not fit 64 bits.
inline bool round_shifted(uint64_t high, uint64_t low, int shift, bool sticky, uint64_t& rounded)
{
    if (shift == 0) {
        rounded = low;
        return high == 0;
    }
    if (shift >= 128) {
        rounded = 0;
        return true;
    }
    // The quotient, and the bits shifted out against one half.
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
    // Up or not without a branch: for a drawing's numbers it is as likely
    // as not.
    const bool tie = (rest_high == half_high) & (rest_low == half_low);
    const bool above = (rest_high > half_high) |
                       ((rest_high == half_high) & (rest_low > half_low)) | (tie & sticky);
    const uint64_t up = static_cast<uint64_t>(above) | (static_cast<uint64_t>(tie) & floor & 1);
    if (up != 0 && floor == UINT64_MAX)
        return false;
    floor += up;
    rounded = floor;
    return true;
}

}  // namespace zwm
