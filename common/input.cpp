#include "input.h"

#include <unistd.h>

#include <cerrno>

namespace zwm {

// Eight bytes beyond the block, always there, let a scan look at eight
// bytes at a time; they are never taken as input.
Input::Input(Source from, size_t size) : source(from), block(size), buffer(new char[size + 8]()) {}

bool Input::refill()
{
    // The end of the input is final, as with a standard stream; after a
    // failure every later read is tried again.
    if (at_end)
        return false;
    if (capture != nullptr) {
        capture->append(buffer.get() + capture_from, end - capture_from);
        capture_from = end;
    }
    ssize_t n;
    do
        n = source.read != nullptr ? source.read(source.context, buffer.get(), block)
                                   : ::read(source.fd, buffer.get(), block);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        (n == 0 ? at_end : failed) = true;
        return false;
    }
    next = 0;
    end = static_cast<size_t>(n);
    capture_from = 0;
    return true;
}

int Input::refill_and_get() { return refill() ? static_cast<unsigned char>(buffer[next++]) : -1; }

}  // namespace zwm
