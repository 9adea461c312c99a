// The two readers of standard input.
//
// Both draw whole lines from one StdinSource and never see each other's lines. The LineReader serves
// the text answers and the pauses; the NumberReader serves the numeric answers. A line that ends in
// CR LF is taken as if it ended in LF. Lines are held in fixed buffers of INPUT_LINE_CAPACITY bytes:
// a longer line keeps its first INPUT_LINE_CAPACITY bytes, which is more than any answer can use.
// The number reader stores its lines squeezed (one blank for a run of blanks, one zero for a run of
// leading zeros, no digits past those that already put a number beyond an int), so that a number
// is read whole however long it was written.
#pragma once

#include <cstddef>

namespace kesto {

class OutputStream;

inline constexpr std::size_t INPUT_LINE_CAPACITY = 4096;
inline constexpr std::size_t STDIN_BLOCK_SIZE = 4096;

class StdinSource {
public:
    explicit StdinSource(int fd) : fd_(fd) {}

    // Streams flushed before every blocking read, so that what was written stands visible. A read
    // that a stop signal interrupts acts on the stop (see Stop in output_stream.h).
    void flushBeforeRead(OutputStream* const* streams, std::size_t count);

    // The next byte of standard input, or -1 at its end (which is final).
    int nextByte();

private:
    int fd_;
    bool ended_ = false;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    OutputStream* const* flushStreams_ = nullptr;
    std::size_t flushCount_ = 0;
    char block_[STDIN_BLOCK_SIZE];
};

// One line as a reader holds it: its bytes, with the LF when the line had one.
struct InputLine {
    char bytes[INPUT_LINE_CAPACITY];
    std::size_t length = 0;      // bytes stored, the LF included
    std::size_t position = 0;    // next byte to give
    std::size_t fullLength = 0;  // characters the line had before its LF, stored or not
};

class LineReader {
public:
    explicit LineReader(StdinSource& source) : source_(source) {}

    // Rest of the current line (a new line when nothing is left), without its end of line, into out
    // (capacity bytes at most, no terminator). Returns the count stored; `fullLength` receives the
    // length of the whole answer so that a cut can be told. End of input gives an empty answer.
    std::size_t readText(char* out, std::size_t capacity, std::size_t& fullLength);

    // Takes one character, the end of line included, and discards it. Passes at the end of input.
    void pause();

private:
    bool ensureLine();

    StdinSource& source_;
    InputLine line_;
};

class NumberReader {
public:
    explicit NumberReader(StdinSource& source) : source_(source) {}

    // Skips blanks and ends of line, then reads an optional sign and digits. False when no number
    // stands there, when it does not fit an int, or when an earlier read failed; value is then kept.
    bool readInt(int& value);

    // Like readInt, but only 0 (no) and 1 (yes) are accepted; any other number fails.
    bool readYesNo(bool& value);

    bool hasFailed() const { return failed_; }

private:
    bool fetchLine();

    StdinSource& source_;
    bool failed_ = false;
    InputLine line_;
};

}  // namespace kesto
