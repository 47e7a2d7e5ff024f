#include "input.h"

#include <unistd.h>

#include <cerrno>

namespace zwm {

Input::Input(Source from, size_t size)
    : source_(from), block_(size), buffer_(new char[size + input_overread]())
{
}

bool Input::refill()
{
    // The end of the input is final, as with a standard stream; after a
    // failure every later read is tried again.
    if (at_end)
        return false;
    if (capture_ != nullptr) {
        capture_->append(buffer_.get() + capture_from_, end_ - capture_from_);
        capture_from_ = end_;
    }
    ssize_t n;
    do
        n = source_.read != nullptr ? source_.read(source_.context, buffer_.get(), block_)
                                    : ::read(source_.fd, buffer_.get(), block_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        (n == 0 ? at_end : failed) = true;
        return false;
    }
    next_ = 0;
    end_ = static_cast<size_t>(n);
    capture_from_ = 0;
    return true;
}

int Input::refill_and_get() { return refill() ? static_cast<unsigned char>(buffer_[next_++]) : -1; }

void Input::begin_capture(std::string& text)
{
    text.clear();
    capture_ = &text;
    capture_from_ = next_;
}

void Input::end_capture()
{
    capture_->append(buffer_.get() + capture_from_, next_ - capture_from_);
    capture_ = nullptr;
}

}  // namespace zwm
