// OutputStream: the console and the two report files as append-only byte sinks.
//
// Every write goes through a fixed buffer. The writers of the run mark where each whole record ends
// (a console line, a hit block, a sequence-file record, a head or summary line); a record is the unit
// in which output leaves the buffer on its own:
// - when the buffer fills, the stream writes out the bytes up to its last record end and keeps the
//   unfinished record; only a record longer than the buffer is written out in pieces;
// - `flush` writes out everything, an unfinished record included: the driver calls it before every
//   read that may wait (standard input, each block of dfile.txt), at each progress line and at close,
//   so that nothing found waits behind input that is not there yet;
// - on a stop by signal (Stop, below) each stream writes out its whole records and nothing more.
// A stream marked `flushEachWrite` (the console when it is a terminal) flushes after every write, so a
// prompt stands visible while the program waits. A stream that never opened drops everything; one whose
// write failed stays failed and drops everything after, and `hasFailed` tells it at the end.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kesto {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

enum class LineEnd { Lf, CrLf };

class OutputStream;

// Stops asked for by SIGINT, SIGTERM and SIGHUP. The handler only notes the signal; the run acts on
// it at a safe point, where every stream holds whole records only: at each `endRecord` and before
// each read that may wait. Acting on it writes out every named stream up to its last record end,
// restores the signal's default action and raises the signal, so that the program ends by it. Two
// cases end the program at once, from the handler: a signal during a read that may wait (every
// stream was written out before it, so nothing is held back), and a second signal while the first is
// not yet acted on (its write-out may be stuck on a console that nobody reads).
namespace Stop {
// The number of the signal that asked for the stop, 0 while none did. Written only by the handler.
extern volatile std::sig_atomic_t pendingSignal;
// 1 while an InputWait is open.
extern volatile std::sig_atomic_t waitingForInput;

// Installs the handlers, without SA_RESTART: a read blocked on a pipe or a terminal returns EINTR.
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

class OutputStream {
public:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream();

    // Takes ownership of fd (-1: not open). ownsFd false leaves the descriptor open at close.
    void attach(int fd, LineEnd lineEnd, bool ownsFd, bool flushEachWrite);
    // Until the next attach, every end of line also ends a record (the console, whose records are its lines).
    // These record ends are not safe points for a stop: a console line may stand inside a hit.
    void markLinesAsRecords() { linesAreRecords_ = true; }

    void write(const char* bytes, std::size_t count);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void put(char byte);
    void writeNumber(std::int64_t value);  // decimal, nothing in front
    void endLine();                        // LF or CR LF by the stream's kind
    // Marks the end of a whole record. Also a safe point: call it only where every stream of the run
    // holds whole records (a pending stop is acted on here).
    void endRecord() {
        recordEnd_ = used_;
        Stop::honour();
    }
    void writeOutRecords();                // writes out the bytes up to the last record end
    void flush();                          // writes out everything, an unfinished record included
    void close();                          // flush, then close the descriptor if owned

    bool hasFailed() const { return failed_; }  // a write, flush or close went wrong

private:
    void writeOut(std::size_t count);
    void makeRoom();
    void writeSpilling(const char* bytes, std::size_t count);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool flushEachWrite_ = false;
    bool linesAreRecords_ = false;
    bool failed_ = false;
    LineEnd lineEnd_ = LineEnd::Lf;
    std::size_t used_ = 0;       // bytes in the buffer
    std::size_t recordEnd_ = 0;  // bytes of the buffer that are whole records, 0..used_
    std::uint64_t written_ = 0;       // bytes written to the descriptor since attach
    std::uint64_t wholeWritten_ = 0;  // of them, up to the end of the last whole record
    std::int64_t startOffset_ = -1;   // a regular file's offset at attach; -1 for anything else
    char buffer_[OUTPUT_BUFFER_SIZE];
};

}  // namespace kesto
