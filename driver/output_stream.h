// OutputStream: the console and the two report files as append-only byte sinks.
//
// Every write goes through a fixed buffer; the stream is flushed when the buffer fills, when the
// driver asks (before each read of standard input, at each progress line) and when it is closed.
// A stream marked `flushEachWrite` (the console when it is a terminal) flushes after every write, so a
// prompt stands visible while the program waits. A stream that never opened drops everything; one whose
// write failed stays failed and drops everything after, and `hasFailed` tells it at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kesto {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

enum class LineEnd { Lf, CrLf };

class OutputStream {
public:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream();

    // Takes ownership of fd (-1: not open). ownsFd false leaves the descriptor open at close.
    void attach(int fd, LineEnd lineEnd, bool ownsFd, bool flushEachWrite);

    void write(const char* bytes, std::size_t count);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void put(char byte);
    void writeNumber(std::int64_t value);  // decimal, nothing in front
    void endLine();                        // LF or CR LF by the stream's kind
    void flush();
    void close();                          // flush, then close the descriptor if owned

    bool hasFailed() const { return failed_; }  // a write, flush or close went wrong

private:
    void flushBuffer();

    int fd_ = -1;
    bool ownsFd_ = false;
    bool flushEachWrite_ = false;
    bool failed_ = false;
    LineEnd lineEnd_ = LineEnd::Lf;
    std::size_t used_ = 0;
    char buffer_[OUTPUT_BUFFER_SIZE];
};

}  // namespace kesto
