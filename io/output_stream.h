// OutputStream: an append-only byte sink: the console and the dialogue's two report files, the
// batch mode's rows (plain, BGZF or compressed members).
//
// Every write goes through a fixed buffer. The writers of the run mark where each whole record ends
// (a console line, a hit block, a sequence-file record, a head or summary line); a record is the unit
// in which output leaves the buffer on its own:
// - when the buffer fills, the stream writes out the bytes up to its last record end and keeps the
//   unfinished record; only a record longer than the buffer is written out in pieces;
// - `flush` writes out everything, an unfinished record included: the driver calls it before every
//   read that may wait (standard input, a block of dfile.txt that the reading thread does not hold
//   yet), at each progress line and at close, so that nothing found waits behind input that is not
//   there yet;
// - on a stop by signal (Stop, below) each stream writes out its whole records and nothing more.
// A stream marked `flushEachWrite` (the console when it is a terminal) flushes after every write, so a
// prompt stands visible while the program waits. A stream that never opened drops everything; one whose
// write failed stays failed and drops everything after, and `hasFailed` tells it at the end.
//
// Write-behind (the report files and the batch rows, which carry the volume): a stream attached with
// `writeBehind` on a regular file or a pipe leaves the writing of a full buffer to a thread of its own.
// At the fill the whole records are handed to that thread and the stream goes on formatting into a
// second buffer, the unfinished record moved to its front, while the kernel copies the first one. Its
// two buffers are of WRITE_BEHIND_BUFFER_SIZE (in place of the OUTPUT_BUFFER_SIZE of the others), the
// second one and the thread made at the first fill. The bytes, their order and the record ends
// at which they leave are those of a stream without it. Whatever goes to the descriptor from the
// calling thread (`flush`, `writeOutRecords`, `close`) waits first for the hand-off in hand, so each
// still returns only when its bytes are in the descriptor. A failure of the thread's write is taken up
// at the next fill, flush or close; what was made meanwhile is dropped with everything after. The
// thread takes no signal but SIGPIPE, which a write raises for the thread that makes it: a write to a
// closed pipe ends the process as it would on the calling thread (the batch mode) or fails with EPIPE
// where SIGPIPE is ignored (the dialogue). The program ignores SIGXFSZ (main.cpp), so that a write
// past a file size limit fails with EFBIG on either thread, as on a full disk; the stop signals
// always reach the calling thread. On other descriptors (a terminal,
// /dev/null, /dev/full) the stream writes as without it: their writes cost nothing to overlap, and a
// terminal is flushed at every write anyway.
//
// BGZF (`writeBgzf`, the batch rows to a file named .gz or .bgz): what leaves the buffer is cut into
// blocks at line ends (io/bgzf_block.h), each compressed and written as it is made, by the
// writing thread when there is one; `close` and a stop end the file with the end-of-file marker (a
// stop during an input wait too, from the signal handler, the file being written out then). A
// record end, and so a regular file's cut-back on a failed write, falls at the end of the last block
// that holds only whole records: the file never ends inside a block.
//
// Members (`writeMembers`, the batch rows to a file named .zst, .xz or .bz2): what leaves the buffer
// is compressed as members of their own (io/member_compressor.h), by the writing thread when there is
// one, the whole records in one member and what follows them in another; so a record end, and a
// regular file's cut-back, falls at a member's end. A stream closed, or stopped, without a byte written
// writes one empty member.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kesto {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
// Each of the two buffers of a stream written behind. Every hand-off costs the two threads a wake-up
// each, and at 64 KiB those cost more than the overlap gains; at 256 KiB they are few.
inline constexpr std::size_t WRITE_BEHIND_BUFFER_SIZE = 256 * 1024;

enum class LineEnd { Lf, CrLf };

class OutputStream;
class BgzfBlock;
class MemberCompressor;

// The decimal digits of `value` (a '-' in front when it is negative), made at the end of `room`.
std::string_view decimalText(std::int64_t value, char (&room)[24]);

// Stops asked for by SIGINT, SIGTERM and SIGHUP. The handler only notes the signal; the run acts on
// it at a safe point, where every stream holds whole records only: at each `endRecord` and before
// each read that may wait. Acting on it writes out every named stream up to its last record end,
// restores the signal's default action and raises the signal, so that the program ends by it. Two
// cases end the program at once, from the handler: a signal during a read that may wait (every
// stream was written out before it, so nothing is held back; a BGZF stream gets its end-of-file
// marker there), and a second signal while the first is
// not yet acted on (its write-out may be stuck on a console that nobody reads).
namespace Stop {
// The number of the signal that asked for the stop, 0 while none did. Written only by the handler.
extern volatile std::sig_atomic_t pendingSignal;
// 1 while an InputWait is open.
extern volatile std::sig_atomic_t waitingForInput;

// Installs the handlers, without SA_RESTART: a read blocked on a pipe or a terminal returns EINTR.
// A stop signal that the program inherited as ignored keeps no handler: it stays ignored.
void installHandlers();

// The streams written out when a stop is acted on (nullptr, 0: none). They must outlive the naming.
void writeOutOnStop(OutputStream* const* streams, std::size_t count);

// Does not return when a stop is pending (see above); otherwise returns at once.
[[noreturn]] void actOnPendingStop();
inline void honour() {
    if (pendingSignal != 0) actOnPendingStop();
}

// Brackets a read that may wait (a pipe, a terminal, a slow disk). Open it only once every named
// stream is written out entirely: a stop signal during the read then ends the program at once, and
// one that came just before is acted on as the wait opens, so none is missed between check and read.
class InputWait {
public:
    InputWait() {
        waitingForInput = 1;
        honour();
    }
    ~InputWait() { waitingForInput = 0; }
    InputWait(const InputWait&) = delete;
    InputWait& operator=(const InputWait&) = delete;
};
}  // namespace Stop

// Told before and after a stream's bytes go to its descriptor: another writer of the same terminal
// (a progress line) takes its own bytes away meanwhile. Only for streams that are not written behind.
class WriteWatcher {
public:
    virtual ~WriteWatcher() = default;
    virtual void beforeWrite() = 0;
    virtual void afterWrite() = 0;
};

class OutputStream {
public:
    OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream();

    // Takes ownership of fd (-1: not open). ownsFd false leaves the descriptor open at close.
    // writeBehind: full buffers are written on a thread of the stream's own (see above).
    void attach(int fd, LineEnd lineEnd, bool ownsFd, bool flushEachWrite, bool writeBehind = false);
    // Until the next attach, every end of line also ends a record (the console, whose records are its lines).
    // These record ends are not safe points for a stop: a console line may stand inside a hit.
    void markLinesAsRecords() { linesAreRecords_ = true; }
    // Until the next attach, every line end in the bytes ends a whole record (the batch rows but
    // --records'), so that a write that fails part way keeps every whole line it wrote.
    void markLineEndsAsRecordEnds() { lineEndsAreRecordEnds_ = true; }
    // Until the next attach, every record end is noted (the records of --records, which span lines),
    // so that a write that fails part way keeps every whole record it wrote.
    void noteRecordEnds() { notesRecordEnds_ = true; }
    // Until the next attach, `watcher` (nullptr: none) is told around every write to the descriptor.
    void watchWrites(WriteWatcher* watcher) { watcher_ = watcher; }
    // Until the next attach, the bytes go to the descriptor as BGZF (see above). Call it right after
    // attach, on a stream whose records are lines.
    void writeBgzf();
    // Until the next attach, the bytes go to the descriptor as `compressor`'s members (see above).
    void writeMembers(std::unique_ptr<MemberCompressor> compressor);

    // The writes take the buffer's room directly when it has it (inline), else the general path.
    void write(const char* bytes, std::size_t count) {
        if (canTake(count)) {
            std::memcpy(fill_ + used_, bytes, count);
            used_ += count;
            return;
        }
        writeSlow(bytes, count);
    }
    void write(std::string_view text) { write(text.data(), text.size()); }
    void put(char byte) {
        if (canTake(1)) {
            fill_[used_++] = byte;
            return;
        }
        putSlow(byte);
    }
    void writeNumber(std::int64_t value);  // decimal, nothing in front
    // Bytes of whole lines, each ending with LF, each line a record; a safe point after the last
    // (see endRecord).
    void writeLines(std::string_view lines) {
        if (canTake(lines.size())) {
            std::memcpy(fill_ + used_, lines.data(), lines.size());
            used_ += lines.size();
            endRecord();
            return;
        }
        writeLinesSlow(lines);
    }
    void endLine() {                       // LF or CR LF by the stream's kind
        if (lineEnd_ == LineEnd::CrLf) {
            write("\r\n", 2);
        } else {
            put('\n');
        }
        if (linesAreRecords_) recordEnd_ = used_;
    }
    // Marks the end of a whole record. Also a safe point: call it only where every stream of the run
    // holds whole records (a pending stop is acted on here).
    void endRecord() {
        recordEnd_ = used_;
        if (notesRecordEnds_) noteRecordEnd();
        Stop::honour();
    }
    void writeOutRecords();                // writes out the bytes up to the last record end
    // A stop's write-out: the whole records, and a BGZF stream's end-of-file marker. Nothing may be
    // written after it.
    void writeOutLast();
    // A stop during an input wait, from the signal handler: a BGZF stream's end-of-file marker.
    void writeEndMarkerInWait();
    void flush();                          // writes out everything, an unfinished record included
    void close();                          // flush, then close the descriptor if owned
    // Drops the bytes after the last record end (a record cut short by a failure of the run's own),
    // so that a flush or close writes whole records only.
    void dropUnfinished() { used_ = recordEnd_; }
    // Waits until what was handed to the writing thread is in the descriptor; writes nothing itself.
    void awaitWriter();

    bool hasFailed() const { return failed_; }  // a write, flush or close went wrong

private:
    struct WriteBehind;  // the writing thread and its hand-off

    bool canTake(std::size_t count) const {
        return count <= capacity_ - used_ && fd_ >= 0 && !failed_ && !flushEachWrite_;
    }
    void writeSlow(const char* bytes, std::size_t count);
    void putSlow(char byte);
    void writeLinesSlow(std::string_view lines);
    void writeOut(std::size_t count);
    void handOff(std::size_t count);
    void makeRoom();
    void writeSpilling(const char* bytes, std::size_t count);
    std::size_t wholeIn(std::size_t count) const { return recordEnd_ > 0 && recordEnd_ <= count ? recordEnd_ : 0; }
    void dropAll();
    void markCutBackPoint(std::int64_t length);
    void cutBackToWholeRecords();
    void keepWholeLinesOf(const char* bytes, std::size_t done);
    void keepWholeRecordsOf(const std::vector<std::size_t>* ends, std::size_t done);
    void noteRecordEnd();
    void takeRecordEnds(std::size_t count, std::vector<std::size_t>* into);
    bool writeToDescriptor(const char* bytes, std::size_t count, std::size_t wholeCount,
                           const std::vector<std::size_t>* ends = nullptr);
    bool writeBlocks(const char* bytes, std::size_t count, std::size_t wholeCount);
    bool writeMembersOf(const char* bytes, std::size_t count, std::size_t wholeCount);
    bool writeBytes(const char* bytes, std::size_t count, std::size_t wholeCount,
                    const std::vector<std::size_t>* ends = nullptr);
    void writeEndMarker();
    bool startWriter();
    void runWriter();
    void stopWriter();

    int fd_ = -1;
    bool ownsFd_ = false;
    bool flushEachWrite_ = false;
    bool linesAreRecords_ = false;
    bool lineEndsAreRecordEnds_ = false;  // see markLineEndsAsRecordEnds
    bool notesRecordEnds_ = false;        // see noteRecordEnds
    std::vector<std::size_t> recordEnds_;  // noted: the record ends in the buffer being filled, in order
    WriteWatcher* watcher_ = nullptr;
    bool failed_ = false;
    LineEnd lineEnd_ = LineEnd::Lf;
    char* fill_ = buffer_;       // the buffer being filled: buffer_, or one of the write-behind buffers
    std::size_t capacity_ = OUTPUT_BUFFER_SIZE;  // its size
    std::size_t used_ = 0;       // bytes in it
    std::size_t recordEnd_ = 0;  // bytes of it that are whole records, 0..used_
    std::unique_ptr<WriteBehind> behind_;  // set while write-behind is on
    std::unique_ptr<BgzfBlock> bgzf_;      // set while BGZF is written, until the end-of-file marker
    char endMarker_[32];                   // that marker, made by writeBgzf
    std::size_t endMarkerSize_ = 0;
    std::unique_ptr<MemberCompressor> members_;  // set while members are written, until the stream ends
    // The descriptor's side, touched by one thread at a time: the writing thread while it holds a
    // hand-off, the calling thread otherwise.
    std::uint64_t written_ = 0;       // bytes written to the descriptor since attach
    std::uint64_t wholeWritten_ = 0;  // of them, up to the end of the last whole record
    std::int64_t startOffset_ = -1;   // a regular file's offset at attach; -1 for anything else
    std::int64_t startLength_ = -1;   // a regular file's length at attach; -1 for anything else
    char buffer_[OUTPUT_BUFFER_SIZE];
};

}  // namespace kesto
