// What the package takes from C++20's library and the libc++ of Debian's
// emscripten (version 13) does not have: std::bit_cast, and to_chars and
// from_chars for double. Included before every source of the page's
// build, and only there. The conversions are the C library's, whose
// results the standard defines them by: to_chars with a precision writes
// what printf writes with it, and from_chars reads what strtod reads,
// with a result too large or too small for a double out of range.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

template <typename To, typename From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision)
{
    char text[400];
    const int n = std::snprintf(text, sizeof text, format == chars_format::fixed ? "%.*f" : "%.*g",
                                precision, value);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text || n > last - first)
        return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(n));
    return {first + n, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, double& value)
{
    const std::string text(first, last);
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return {first, errc::invalid_argument};
    const char* ptr = first + (end - text.c_str());
    if (errno == ERANGE && (read == 0 || std::isinf(read)))
        return {ptr, errc::result_out_of_range};
    value = read;
    return {ptr, errc{}};
}

}  // namespace std

#endif
