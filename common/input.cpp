#include "input.h"

#include <unistd.h>

#include <cerrno>

namespace zwm {

// Large enough that a read(2) a block costs nothing beside the parsing.
constexpr size_t input_block = 64 * 1024;

Input::Input(Source from) : source(from), buffer(new char[input_block]) {}

bool Input::refill()
{
    // The end of the input is final, as with a standard stream; after a
    // failure every later read is tried again.
    if (at_end)
        return false;
    ssize_t n;
    do
        n = source.read != nullptr ? source.read(source.context, buffer.get(), input_block)
                                   : ::read(source.fd, buffer.get(), input_block);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        (n == 0 ? at_end : failed) = true;
        return false;
    }
    next = 0;
    end = static_cast<size_t>(n);
    return true;
}

int Input::refill_and_get() { return refill() ? static_cast<unsigned char>(buffer[next++]) : -1; }

}  // namespace zwm
