#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zwm {

// The block of a standard stream on the sink's device: the device's block
// size when it reports one below BUFSIZ, BUFSIZ otherwise, as the C
// library sizes a stream's buffer.
static size_t block_of(const Sink& sink)
{
    if (sink.block != 0)
        return sink.block;
    struct stat st;
    if (sink.fd >= 0 && fstat(sink.fd, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
        return static_cast<size_t>(st.st_blksize);
    return BUFSIZ;
}

// The buffer holds what is gathered, and room beyond it for one more piece.
Output::Output(Sink to)
    : sink_(to),
      block_(block_of(to)),
      gather_(to.gather != 0 ? to.gather : output_gather),
      buffer_(new char[gather_ + output_piece_most])
{
}

// After a failed write nothing more is written: the device took what it
// could, and the stream's outcome is decided from where it stopped.
void Output::write_bytes(const char* bytes, size_t size)
{
    while (size > 0 && !failed_) {
        const ssize_t n = sink_.write != nullptr ? sink_.write(sink_.context, bytes, size)
                                                 : ::write(sink_.fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            failed_at_ = produced_;
            failed_errno_ = n < 0 ? errno : EIO;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        produced_ += static_cast<size_t>(n);
    }
    produced_ += size;
}

// Writes what is gathered, whole gathers only; the bytes beyond the last
// (less than a piece) move to the front.
void Output::write_gathered()
{
    const size_t whole = used_ / gather_ * gather_;
    write_bytes(buffer_.get(), whole);
    std::memmove(buffer_.get(), buffer_.get() + whole, used_ - whole);
    used_ -= whole;
}

bool Output::flush()
{
    write_bytes(buffer_.get(), used_);
    used_ = 0;
    return !failed_;
}

bool Output::error()
{
    flush();
    // The stream has written the full blocks before the last byte's block
    // by now; the last block waits for the close.
    const size_t before_close = produced_ == 0 ? 0 : (produced_ - 1) / block_ * block_;
    if (!failed_ || failed_at_ >= before_close)
        return false;
    errno = failed_errno_;
    return true;
}

bool Output::any_error()
{
    flush();
    if (failed_)
        errno = failed_errno_;
    return failed_;
}

void put_long_text(Output& out, std::string_view text)
{
    while (!text.empty()) {
        const size_t n = std::min(text.size(), output_piece_most);
        std::memcpy(out.room(n), text.data(), n);
        out.advance(n);
        text.remove_prefix(n);
    }
}

}  // namespace zwm
