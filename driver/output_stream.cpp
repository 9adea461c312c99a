// Buffered byte sinks over POSIX descriptors: no locale, no iostream, failures kept as sticky state.
// Also the stop by signal, which is the streams' last write-out.
#include "driver/output_stream.h"

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto {

// ---- stops by signal --------------------------------------------------------------------------

namespace Stop {

volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t waitingForInput = 0;

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

OutputStream* const* namedStreams = nullptr;
std::size_t namedCount = 0;

void restoreDefault(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls. A signal is noted for the run to act on, unless it comes during an
// InputWait or after another one: then it ends the program now.
extern "C" void noteStop(int signal) {
    if (waitingForInput != 0 || pendingSignal != 0) {
        restoreDefault(signal);
        raise(signal);  // delivered as the handler returns, since it is blocked in here
        return;
    }
    pendingSignal = signal;
}

}  // namespace

void installHandlers() {
    struct sigaction action = {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    for (int signal : STOP_SIGNALS) sigaddset(&action.sa_mask, signal);  // no handler runs inside another
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR and the reader acts on the stop
    for (int signal : STOP_SIGNALS) sigaction(signal, &action, nullptr);
}

void writeOutOnStop(OutputStream* const* streams, std::size_t count) {
    namedStreams = streams;
    namedCount = count;
}

void actOnPendingStop() {
    const int signal = pendingSignal;
    for (std::size_t i = 0; i < namedCount; ++i) namedStreams[i]->writeOutRecords();
    restoreDefault(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of each stop signal ends the process
}

}  // namespace Stop

// ---- streams ----------------------------------------------------------------------------------

OutputStream::~OutputStream() { close(); }

void OutputStream::attach(int fd, LineEnd lineEnd, bool ownsFd, bool flushEachWrite) {
    close();
    fd_ = fd;
    ownsFd_ = ownsFd;
    lineEnd_ = lineEnd;
    flushEachWrite_ = flushEachWrite;
    linesAreRecords_ = false;
    failed_ = false;
    used_ = 0;
    recordEnd_ = 0;
    written_ = wholeWritten_ = 0;
    // A regular file is cut back to its last whole record when a write fails part way (a full disk,
    // a file size limit): where it stood when attached, plus what was written of whole records.
    struct stat info {};
    const off_t at = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
    startOffset_ = at;
}

// Writes the first `count` bytes of the buffer to the descriptor and moves what follows them to the
// front. An interrupted write goes on: what it writes is whole records or a flush before a wait, and
// a stop is acted on at the next safe point. A failure empties the buffer for good.
void OutputStream::writeOut(std::size_t count) {
    std::size_t done = 0;
    while (done < count && !failed_) {
        ssize_t n = ::write(fd_, buffer_ + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            failed_ = true;
        }
    }
    if (failed_) {
        // No file ends inside a record because a write failed: a partly written one is taken back.
        if (startOffset_ >= 0 && done > 0) {
            [[maybe_unused]] int ignored = ::ftruncate(fd_, startOffset_ + static_cast<off_t>(wholeWritten_));
        }
        used_ = recordEnd_ = 0;
        return;
    }
    if (recordEnd_ > 0 && recordEnd_ <= count) wholeWritten_ = written_ + recordEnd_;
    written_ += count;
    std::memmove(buffer_, buffer_ + count, used_ - count);
    used_ -= count;
    recordEnd_ = recordEnd_ > count ? recordEnd_ - count : 0;
}

// The buffer is full: out go its whole records, or all of it when one record fills it entirely.
void OutputStream::makeRoom() { writeOut(recordEnd_ > 0 ? recordEnd_ : used_); }

void OutputStream::writeSpilling(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (used_ == OUTPUT_BUFFER_SIZE) makeRoom();
        if (failed_) return;
        std::size_t room = OUTPUT_BUFFER_SIZE - used_;
        std::size_t take = count < room ? count : room;
        std::memcpy(buffer_ + used_, bytes, take);
        used_ += take;
        bytes += take;
        count -= take;
    }
}

void OutputStream::write(const char* bytes, std::size_t count) {
    if (fd_ < 0 || failed_) return;
    if (count <= OUTPUT_BUFFER_SIZE - used_) {
        std::memcpy(buffer_ + used_, bytes, count);
        used_ += count;
    } else {
        writeSpilling(bytes, count);
    }
    if (flushEachWrite_) flush();
}

void OutputStream::put(char byte) {
    if (fd_ < 0 || failed_) return;
    if (used_ == OUTPUT_BUFFER_SIZE) makeRoom();
    if (failed_) return;
    buffer_[used_++] = byte;
    if (flushEachWrite_) flush();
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
    if (linesAreRecords_) recordEnd_ = used_;
}

void OutputStream::writeOutRecords() {
    if (fd_ < 0 || failed_) return;
    writeOut(recordEnd_);
}

void OutputStream::flush() {
    if (fd_ < 0 || failed_) return;
    writeOut(used_);
}

void OutputStream::close() {
    if (fd_ < 0) return;
    flush();
    if (ownsFd_ && ::close(fd_) != 0 && errno != EINTR) failed_ = true;
    fd_ = -1;
}

}  // namespace kesto
