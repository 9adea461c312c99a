// Buffered byte sinks over POSIX descriptors: no locale, no iostream, failures kept as sticky state.
#include "driver/output_stream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kesto {

OutputStream::~OutputStream() { close(); }

void OutputStream::attach(int fd, LineEnd lineEnd, bool ownsFd, bool flushEachWrite) {
    close();
    fd_ = fd;
    ownsFd_ = ownsFd;
    lineEnd_ = lineEnd;
    flushEachWrite_ = flushEachWrite;
    failed_ = false;
    used_ = 0;
}

void OutputStream::flushBuffer() {
    std::size_t done = 0;
    while (done < used_ && !failed_) {
        ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            failed_ = true;
        }
    }
    used_ = 0;
}

void OutputStream::write(const char* bytes, std::size_t count) {
    if (fd_ < 0 || failed_) return;
    while (count > 0) {
        if (used_ == OUTPUT_BUFFER_SIZE) flushBuffer();
        if (failed_) return;
        std::size_t room = OUTPUT_BUFFER_SIZE - used_;
        std::size_t take = count < room ? count : room;
        std::memcpy(buffer_ + used_, bytes, take);
        used_ += take;
        bytes += take;
        count -= take;
    }
    if (flushEachWrite_) flushBuffer();
}

void OutputStream::put(char byte) {
    if (fd_ < 0 || failed_) return;
    if (used_ == OUTPUT_BUFFER_SIZE) flushBuffer();
    buffer_[used_++] = byte;
    if (flushEachWrite_) flushBuffer();
}

void OutputStream::writeNumber(std::int64_t value) {
    char digits[24];
    std::size_t at = sizeof digits;
    bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--at] = '-';
    write(digits + at, sizeof digits - at);
}

void OutputStream::endLine() {
    if (lineEnd_ == LineEnd::CrLf) {
        write("\r\n", 2);
    } else {
        put('\n');
    }
}

void OutputStream::flush() {
    if (fd_ < 0 || failed_) return;
    flushBuffer();
}

void OutputStream::close() {
    if (fd_ < 0) return;
    flush();
    if (ownsFd_ && ::close(fd_) != 0 && errno != EINTR) failed_ = true;
    fd_ = -1;
}

}  // namespace kesto
