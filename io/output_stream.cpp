// Buffered byte sinks over POSIX descriptors: no locale, no iostream, failures kept as sticky state.
// Also the stop by signal, which is the streams' last write-out, and the writing of BGZF blocks.
#include "io/output_stream.h"

#include "base/masked_thread.h"

#include "io/bgzf_block.h"
#include "io/member_compressor.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <system_error>
#include <thread>
#include <fcntl.h>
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
    if (waitingForInput != 0 && pendingSignal == 0) {
        // Every named stream is written out; a BGZF file still wants its end-of-file marker.
        for (std::size_t i = 0; i < namedCount; ++i) namedStreams[i]->writeEndMarkerInWait();
    }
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
    for (int signal : STOP_SIGNALS) {
        // A signal ignored when the program started stays ignored: SIGHUP under nohup, SIGINT in a
        // shell's background job.
        struct sigaction inherited = {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void writeOutOnStop(OutputStream* const* streams, std::size_t count) {
    namedStreams = streams;
    namedCount = count;
}

void actOnPendingStop() {
    const int signal = pendingSignal;
    for (std::size_t i = 0; i < namedCount; ++i) namedStreams[i]->writeOutLast();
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

// The writing thread of a write-behind stream and its two buffers. `bytes` is the hand-off it holds
// (nullptr while it is idle); the calling thread hands the next one only once it is idle, so that one
// buffer is written while the other fills. `failed` is set by the thread, read by the calling thread,
// both under the mutex. A buffer's pages are touched only as far as it is filled.
struct OutputStream::WriteBehind {
    std::mutex mutex;
    std::condition_variable changed;
    const char* bytes = nullptr;
    std::size_t count = 0;
    std::size_t wholeCount = 0;  // of them, whole records (0: no record ends in them)
    std::vector<std::size_t> ends;  // noted record ends in them (see noteRecordEnds)
    bool failed = false;
    bool quit = false;
    std::unique_ptr<char[]> buffers[2];  // the second one made at the first hand-off
    std::thread thread;
};

OutputStream::OutputStream() = default;
OutputStream::~OutputStream() { close(); }

void OutputStream::attach(int fd, LineEnd lineEnd, bool ownsFd, bool flushEachWrite, bool writeBehind) {
    close();
    fd_ = fd;
    ownsFd_ = ownsFd;
    lineEnd_ = lineEnd;
    flushEachWrite_ = flushEachWrite;
    linesAreRecords_ = false;
    lineEndsAreRecordEnds_ = false;
    notesRecordEnds_ = false;
    recordEnds_.clear();
    watcher_ = nullptr;
    failed_ = false;
    fill_ = buffer_;
    capacity_ = OUTPUT_BUFFER_SIZE;
    used_ = 0;
    recordEnd_ = 0;
    written_ = wholeWritten_ = 0;
    bgzf_.reset();
    members_.reset();
    struct stat info {};
    const bool known = fd >= 0 && ::fstat(fd, &info) == 0;
    markCutBackPoint(known && S_ISREG(info.st_mode) ? info.st_size : -1);
    if (writeBehind && !flushEachWrite && known && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
        behind_ = std::make_unique<WriteBehind>();
        behind_->buffers[0].reset(new char[WRITE_BEHIND_BUFFER_SIZE]);
        fill_ = behind_->buffers[0].get();
        capacity_ = WRITE_BEHIND_BUFFER_SIZE;
    }
}

// The end-of-file marker is made here, ready for a stop that cannot make it (see noteStop).
void OutputStream::writeBgzf() {
    if (fd_ < 0 || bgzf_) return;
    auto block = std::make_unique<BgzfBlock>();
    if (!block->compress(nullptr, 0) || block->size() > sizeof endMarker_) {
        dropAll();
        return;
    }
    std::memcpy(endMarker_, block->data(), block->size());
    endMarkerSize_ = block->size();
    bgzf_ = std::move(block);
}

void OutputStream::writeMembers(std::unique_ptr<MemberCompressor> compressor) {
    if (fd_ < 0 || bgzf_ || members_) return;
    if (!compressor) {
        dropAll();
        return;
    }
    members_ = std::move(compressor);
}

// Writes `count` bytes to the descriptor, as they are, as BGZF blocks or as members.
bool OutputStream::writeToDescriptor(const char* bytes, std::size_t count, std::size_t wholeCount,
                                     const std::vector<std::size_t>* ends) {
    if (members_) return writeMembersOf(bytes, count, wholeCount);
    return bgzf_ ? writeBlocks(bytes, count, wholeCount) : writeBytes(bytes, count, wholeCount, ends);
}

// The whole records in members, the last of them ending at their end; what follows in members of
// its own, which end at no record end.
bool OutputStream::writeMembersOf(const char* bytes, std::size_t count, std::size_t wholeCount) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t part = done < wholeCount ? wholeCount - done : count - done;
        const std::size_t length = part < MEMBER_TEXT_LIMIT ? part : MEMBER_TEXT_LIMIT;
        const bool endsWhole = done + length == wholeCount;
        if (!members_->compress(bytes + done, length)) return false;
        if (!writeBytes(members_->data(), members_->size(), endsWhole ? members_->size() : 0)) return false;
        done += length;
    }
    return true;
}

// Each block is written as it is made; one within the whole records that ends at a line end, or at
// their end, ends at a record end, and so do its compressed bytes.
bool OutputStream::writeBlocks(const char* bytes, std::size_t count, std::size_t wholeCount) {
    while (count > 0) {
        const std::size_t length = bgzfBlockLength(bytes, count, wholeCount);
        const bool endsWhole = length <= wholeCount && (length == wholeCount || bytes[length - 1] == '\n');
        if (!bgzf_->compress(bytes, length)) return false;
        if (!writeBytes(bgzf_->data(), bgzf_->size(), endsWhole ? bgzf_->size() : 0)) return false;
        bytes += length;
        count -= length;
        wholeCount = wholeCount > length ? wholeCount - length : 0;
    }
    return true;
}

// The empty block that ends a BGZF file, written from the calling thread once the buffer is out.
void OutputStream::writeEndMarker() {
    if (members_) {
        // A file of no member at all is none its decoder reads: it gets an empty one.
        awaitWriter();
        if (!failed_ && written_ == 0 &&
            !writeBytes(members_->emptyMember(), members_->emptyMemberSize(), members_->emptyMemberSize())) {
            dropAll();
        }
        members_.reset();
        return;
    }
    if (!bgzf_) return;
    awaitWriter();
    if (!failed_ && !writeBytes(endMarker_, endMarkerSize_, endMarkerSize_)) dropAll();
    bgzf_.reset();
}

// Only async-signal-safe calls; the stream is written out and its writing thread idle (see the
// header). A marker cut short is cut off again.
void OutputStream::writeEndMarkerInWait() {
    if (members_ && !failed_ && fd_ >= 0 && written_ == 0) {
        const std::size_t size = members_->emptyMemberSize();
        if (::write(fd_, members_->emptyMember(), size) != static_cast<ssize_t>(size)) cutBackToWholeRecords();
        return;
    }
    if (!bgzf_ || failed_ || fd_ < 0) return;
    if (::write(fd_, endMarker_, endMarkerSize_) != static_cast<ssize_t>(endMarkerSize_)) cutBackToWholeRecords();
}

// A regular file (`length` its size now; -1 for anything else) is cut back to its last whole record
// when a write fails part way (a full disk, a file size limit): to where the stream's first byte
// goes, plus what was written of whole records, and never below the length it had here. The first
// byte goes to the descriptor's offset, or to the file's end when it appends (O_APPEND, as `>>`
// opens it), whatever its offset says.
void OutputStream::markCutBackPoint(std::int64_t length) {
    startLength_ = length;
    startOffset_ = -1;
    if (length < 0) return;
    const int flags = ::fcntl(fd_, F_GETFL);
    startOffset_ = flags >= 0 && (flags & O_APPEND) != 0 ? length : ::lseek(fd_, 0, SEEK_CUR);
}

void OutputStream::cutBackToWholeRecords() {
    if (startOffset_ < 0) return;
    const off_t whole = static_cast<off_t>(startOffset_) + static_cast<off_t>(wholeWritten_);
    const off_t target = whole > startLength_ ? whole : static_cast<off_t>(startLength_);
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size <= target) return;  // nothing of a record beyond it
    [[maybe_unused]] int ignored = ::ftruncate(fd_, target);
}

// A write failed after `done` bytes of `bytes` went out (a file size limit is met part way): where
// every line end ends a record, each whole line of them is a whole record kept. (BGZF blocks
// and compressed members are kept or cut whole: their bytes are no lines.)
void OutputStream::keepWholeLinesOf(const char* bytes, std::size_t done) {
    if (!lineEndsAreRecordEnds_ || bgzf_ || members_ || done == 0) return;
    const void* lastEnd = ::memrchr(bytes, '\n', done);
    if (lastEnd == nullptr) return;
    const std::uint64_t whole = written_ + static_cast<std::uint64_t>(static_cast<const char*>(lastEnd) - bytes) + 1;
    if (whole > wholeWritten_) wholeWritten_ = whole;
}

// Likewise where the record ends are noted: `ends`, offsets into `bytes` in order (more may follow
// past `done`).
void OutputStream::keepWholeRecordsOf(const std::vector<std::size_t>* ends, std::size_t done) {
    if (ends == nullptr || done == 0) return;
    const auto past = std::upper_bound(ends->begin(), ends->end(), done);
    if (past == ends->begin()) return;
    const std::uint64_t whole = written_ + *(past - 1);
    if (whole > wholeWritten_) wholeWritten_ = whole;
}

void OutputStream::noteRecordEnd() {
    if (recordEnds_.empty() || recordEnds_.back() != used_) recordEnds_.push_back(used_);
}

// The noted record ends within the first `count` bytes of the buffer leave with them (into `into`,
// when not nullptr); the others are moved to the buffer's new front.
void OutputStream::takeRecordEnds(std::size_t count, std::vector<std::size_t>* into) {
    if (recordEnds_.empty()) {
        if (into != nullptr) into->clear();
        return;
    }
    const auto past = std::upper_bound(recordEnds_.begin(), recordEnds_.end(), count);
    if (into != nullptr) into->assign(recordEnds_.begin(), past);
    recordEnds_.erase(recordEnds_.begin(), past);
    for (std::size_t& end : recordEnds_) end -= count;
}

// Writes `count` bytes to the descriptor. An interrupted write goes on: what it writes is whole
// records or a flush before a wait, and a stop is acted on at the next safe point. On a failure a
// regular file is cut back to its last whole record, so that no file ends inside a record because a
// write failed. Runs on the writing thread for a hand-off, on the calling thread otherwise.
bool OutputStream::writeBytes(const char* bytes, std::size_t count, std::size_t wholeCount,
                              const std::vector<std::size_t>* ends) {
    struct Watched {
        WriteWatcher* watcher;
        explicit Watched(WriteWatcher* w) : watcher(w) { if (watcher) watcher->beforeWrite(); }
        ~Watched() { if (watcher) watcher->afterWrite(); }
    } watched(watcher_);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            keepWholeLinesOf(bytes, done);
            keepWholeRecordsOf(ends, done);
            cutBackToWholeRecords();
            return false;
        }
    }
    if (wholeCount > 0) wholeWritten_ = written_ + wholeCount;
    written_ += count;
    return true;
}

// A failure empties the buffer for good.
void OutputStream::dropAll() {
    failed_ = true;
    used_ = recordEnd_ = 0;
    recordEnds_.clear();
}

void OutputStream::awaitWriter() {
    if (!behind_ || !behind_->thread.joinable()) return;
    WriteBehind& w = *behind_;
    std::unique_lock<std::mutex> lock(w.mutex);
    w.changed.wait(lock, [&] { return w.bytes == nullptr; });
    if (w.failed && !failed_) dropAll();
}

// Writes the first `count` bytes of the buffer from the calling thread, once the writing thread has
// done, and moves what follows them to the front.
void OutputStream::writeOut(std::size_t count) {
    awaitWriter();
    if (failed_) return;
    if (!writeToDescriptor(fill_, count, wholeIn(count), notesRecordEnds_ ? &recordEnds_ : nullptr)) {
        dropAll();
        return;
    }
    std::memmove(fill_, fill_ + count, used_ - count);
    used_ -= count;
    recordEnd_ = recordEnd_ > count ? recordEnd_ - count : 0;
    takeRecordEnds(count, nullptr);
}

// Hands the first `count` bytes of the buffer to the writing thread and goes on in the other buffer,
// what follows them at its front. Written from here while no thread can be had.
void OutputStream::handOff(std::size_t count) {
    awaitWriter();
    if (failed_) return;
    WriteBehind& w = *behind_;
    if (!w.thread.joinable() && !startWriter()) {
        writeOut(count);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.bytes = fill_;
        w.count = count;
        w.wholeCount = wholeIn(count);
        takeRecordEnds(count, &w.ends);
        w.changed.notify_all();
    }
    char* next = fill_ == w.buffers[0].get() ? w.buffers[1].get() : w.buffers[0].get();
    std::memcpy(next, fill_ + count, used_ - count);
    fill_ = next;
    used_ -= count;
    recordEnd_ = recordEnd_ > count ? recordEnd_ - count : 0;
}

// The thread blocks every signal but SIGPIPE, which its own writes raise for it (see the header).
bool OutputStream::startWriter() {
    WriteBehind& w = *behind_;
    if (!w.buffers[1]) w.buffers[1].reset(new char[WRITE_BEHIND_BUFFER_SIZE]);
    // No thread to be had: the stream writes from the calling thread instead.
    return startMaskedThread(w.thread, [this] { runWriter(); }, {SIGPIPE});
}

void OutputStream::runWriter() {
    WriteBehind& w = *behind_;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return w.bytes != nullptr || w.quit; });
        if (w.bytes == nullptr) return;
        const char* bytes = w.bytes;
        const std::size_t count = w.count;
        const std::size_t wholeCount = w.wholeCount;
        const std::vector<std::size_t>* ends = notesRecordEnds_ ? &w.ends : nullptr;
        lock.unlock();
        const bool written = writeToDescriptor(bytes, count, wholeCount, ends);
        lock.lock();
        if (!written) w.failed = true;
        w.bytes = nullptr;
        w.changed.notify_all();
    }
}

// Ends the writing thread once it is idle. The buffer holds nothing by then (flushed or failed).
void OutputStream::stopWriter() {
    if (!behind_) return;
    WriteBehind& w = *behind_;
    if (w.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.quit = true;
            w.changed.notify_all();
        }
        w.thread.join();
    }
    behind_.reset();
    fill_ = buffer_;
    capacity_ = OUTPUT_BUFFER_SIZE;
}

// The buffer is full: out go its whole records, or all of it when one record fills it entirely.
void OutputStream::makeRoom() {
    const std::size_t count = recordEnd_ > 0 ? recordEnd_ : used_;
    if (behind_) {
        handOff(count);
    } else {
        writeOut(count);
    }
}

void OutputStream::writeSpilling(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (used_ == capacity_) makeRoom();
        if (failed_) return;
        std::size_t room = capacity_ - used_;
        std::size_t take = count < room ? count : room;
        std::memcpy(fill_ + used_, bytes, take);
        used_ += take;
        bytes += take;
        count -= take;
    }
}

void OutputStream::writeSlow(const char* bytes, std::size_t count) {
    if (fd_ < 0 || failed_) return;
    if (count <= capacity_ - used_) {
        std::memcpy(fill_ + used_, bytes, count);
        used_ += count;
    } else {
        writeSpilling(bytes, count);
    }
    if (flushEachWrite_) flush();
}

void OutputStream::putSlow(char byte) {
    if (fd_ < 0 || failed_) return;
    if (used_ == capacity_) makeRoom();
    if (failed_) return;
    fill_[used_++] = byte;
    if (flushEachWrite_) flush();
}

// Two digits a step, from a table of the pairs 00 to 99.
std::string_view decimalText(std::int64_t value, char (&room)[24]) {
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::size_t at = sizeof room;
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    while (magnitude >= 100) {
        const std::size_t pair = static_cast<std::size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        room[--at] = PAIRS[pair + 1];
        room[--at] = PAIRS[pair];
    }
    if (magnitude >= 10) {
        room[--at] = PAIRS[magnitude * 2 + 1];
        room[--at] = PAIRS[magnitude * 2];
    } else {
        room[--at] = static_cast<char>('0' + magnitude);
    }
    if (negative) room[--at] = '-';
    return std::string_view(room + at, sizeof room - at);
}

void OutputStream::writeNumber(std::int64_t value) {
    char room[24];
    write(decimalText(value, room));
}

// Line by line, so that a full buffer leaves at a line's end, as when each line is written apart.
void OutputStream::writeLinesSlow(std::string_view lines) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
        write(lines.data(), length);
        recordEnd_ = used_;
        if (notesRecordEnds_) noteRecordEnd();
        lines.remove_prefix(length);
    }
    endRecord();
}

void OutputStream::writeOutRecords() {
    if (fd_ < 0 || failed_) return;
    writeOut(recordEnd_);
}

void OutputStream::writeOutLast() {
    writeOutRecords();
    writeEndMarker();
}

void OutputStream::flush() {
    if (fd_ < 0 || failed_) return;
    writeOut(used_);
}

void OutputStream::close() {
    if (fd_ < 0) return;
    flush();
    writeEndMarker();
    stopWriter();
    if (ownsFd_ && ::close(fd_) != 0 && errno != EINTR) failed_ = true;
    fd_ = -1;
}

}  // namespace kesto
