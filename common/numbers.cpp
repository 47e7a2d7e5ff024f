#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zwm {

int16_t clamp_int16(long value)
{
    if (value < INT16_MIN)
        return INT16_MIN;
    if (value > INT16_MAX)
        return INT16_MAX;
    return static_cast<int16_t>(value);
}

// Adds one decimal digit to a magnitude, holding it at LONG_MAX.
static long add_digit(long magnitude, int digit)
{
    if (magnitude > (LONG_MAX - digit) / 10)
        return LONG_MAX;
    return magnitude * 10 + digit;
}

bool read_long(std::FILE* in, long& value)
{
    int c;
    do
        c = std::getc(in);
    while (c != EOF && std::isspace(c));

    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = std::getc(in);
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF)
            std::ungetc(c, in);
        return false;
    }
    long magnitude = 0;
    for (; c != EOF && std::isdigit(c); c = std::getc(in))
        magnitude = add_digit(magnitude, c - '0');
    if (c != EOF)
        std::ungetc(c, in);
    // -LONG_MAX is representable; the one value beyond it is never needed.
    value = negative ? -magnitude : magnitude;
    return true;
}

bool read_int16(std::FILE* in, int16_t& value)
{
    long wide = 0;
    if (!read_long(in, wide) || wide < INT16_MIN || wide > INT16_MAX)
        return false;
    value = static_cast<int16_t>(wide);
    return true;
}

bool read_real(std::FILE* in, double& value)
{
    // The conversion may change errno without any system call failing (it
    // does at the end of the input); keep the last system error for the
    // messages that report it, unless this read is what failed.
    int last_error = errno;
    bool converted = std::fscanf(in, "%lf", &value) == 1;
    if (!std::ferror(in))
        errno = last_error;
    return converted;
}

bool bad_number(std::FILE* in) { return !std::feof(in) && !std::ferror(in); }

int16_t parse_int(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        magnitude = add_digit(magnitude, *text - '0');
    return clamp_int16(negative ? -magnitude : magnitude);
}

double parse_real(const char* text) { return std::strtod(text, nullptr); }

}  // namespace zwm
