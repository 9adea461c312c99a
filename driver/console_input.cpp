// Standard-input readers: a byte source over the descriptor and the line and number readers on it.
#include "driver/console_input.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <unistd.h>

#include "io/output_stream.h"

namespace kesto {

void StdinSource::flushBeforeRead(OutputStream* const* streams, std::size_t count) {
    flushStreams_ = streams;
    flushCount_ = count;
}

int StdinSource::nextByte() {
    if (position_ == end_) {
        if (ended_) return -1;
        // A stop asked for before this point writes out whole records only; one during the read
        // ends the program with everything written.
        Stop::honour();
        for (std::size_t i = 0; i < flushCount_; ++i) flushStreams_[i]->flush();
        ssize_t n = 0;
        if (fd_ >= 0) {
            Stop::InputWait wait;
            while ((n = ::read(fd_, block_, sizeof block_)) < 0 && errno == EINTR) Stop::honour();
        }
        if (n <= 0) {
            ended_ = true;
            return -1;
        }
        position_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    return static_cast<unsigned char>(block_[position_++]);
}

namespace {

// Reads one line into `line`: the bytes up to and with the LF (a CR right before the LF dropped).
// `keep` decides, byte by byte, whether a byte is stored (the number reader squeezes its lines).
// False when the input had ended before the line's first byte.
template <typename Keep>
bool readLine(StdinSource& source, InputLine& line, Keep keep) {
    line.length = 0;
    line.position = 0;
    line.fullLength = 0;
    int c = source.nextByte();
    if (c < 0) return false;
    bool lastWasCr = false;
    bool lastCrStored = false;
    for (; c >= 0; c = source.nextByte()) {
        if (c == '\n') {
            if (lastWasCr) {
                --line.fullLength;
                if (lastCrStored) --line.length;
            }
            if (line.length < INPUT_LINE_CAPACITY) line.bytes[line.length++] = '\n';
            return true;
        }
        ++line.fullLength;
        char byte = static_cast<char>(c);
        bool stored = line.length < INPUT_LINE_CAPACITY && keep(line, byte);
        if (stored) line.bytes[line.length++] = byte;
        lastWasCr = c == '\r';
        lastCrStored = lastWasCr && stored;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One more digit than INT_MAX and INT_MIN have: a number with as many significant digits is
// beyond an int whatever follows.
constexpr std::size_t MAX_KEPT_DIGITS = 11;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the number reader stores byte c after what `line` holds. A run of blanks is kept as one
// blank: it separates numbers the same way. A run of leading zeros is kept as one zero, and the
// digits after the first MAX_KEPT_DIGITS significant ones are left out: the value is the same, or
// beyond an int either way. So a number of any length takes a few bytes, and a line's numbers fit
// the buffer however wide they were spaced or written.
bool keepForNumbers(const InputLine& line, char c) {
    if (isBlank(c)) return !(line.length > 0 && isBlank(line.bytes[line.length - 1]));
    if (!isDigit(c)) return true;
    std::size_t run = 0;  // digits at the end of what is stored, counted up to the cap
    while (run < line.length && run <= MAX_KEPT_DIGITS && isDigit(line.bytes[line.length - 1 - run])) ++run;
    const bool leadingZero = run > 0 && line.bytes[line.length - run] == '0';
    if (leadingZero && run == 1 && c == '0') return false;
    return run - (leadingZero ? 1 : 0) < MAX_KEPT_DIGITS;
}

}  // namespace

bool LineReader::ensureLine() {
    if (line_.position < line_.length) return true;
    return readLine(source_, line_, [](const InputLine&, char) { return true; });
}

std::size_t LineReader::readText(char* out, std::size_t capacity, std::size_t& fullLength) {
    fullLength = 0;
    if (!ensureLine()) return 0;
    // The part of the line beyond the buffer is known only by its length.
    std::size_t stored = 0;
    std::size_t start = line_.position;
    while (line_.position < line_.length && line_.bytes[line_.position] != '\n') {
        if (stored < capacity) out[stored++] = line_.bytes[line_.position];
        ++line_.position;
    }
    fullLength = line_.position - start;
    if (start == 0 && line_.fullLength > fullLength) fullLength = line_.fullLength;
    line_.position = line_.length;  // the end of line goes with the answer
    return stored;
}

void LineReader::pause() {
    if (ensureLine()) ++line_.position;
}

bool NumberReader::fetchLine() { return readLine(source_, line_, keepForNumbers); }

bool NumberReader::readInt(int& value) {
    if (failed_) return false;
    for (;;) {
        while (line_.position < line_.length &&
               (isBlank(line_.bytes[line_.position]) || line_.bytes[line_.position] == '\n')) {
            ++line_.position;
        }
        if (line_.position < line_.length) break;
        if (!fetchLine()) {
            failed_ = true;
            return false;
        }
    }
    bool negative = false;
    char first = line_.bytes[line_.position];
    if (first == '+' || first == '-') {
        negative = first == '-';
        ++line_.position;
    }
    std::int64_t magnitude = 0;
    std::size_t digits = 0;
    while (line_.position < line_.length) {
        char c = line_.bytes[line_.position];
        if (c < '0' || c > '9') break;
        if (magnitude <= static_cast<std::int64_t>(INT_MAX) + 1) magnitude = magnitude * 10 + (c - '0');
        ++digits;
        ++line_.position;
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (digits == 0 || signedValue > INT_MAX || signedValue < INT_MIN) {
        failed_ = true;
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

bool NumberReader::readYesNo(bool& value) {
    int number = 0;
    if (!readInt(number)) return false;
    if (number != 0 && number != 1) {
        failed_ = true;
        return false;
    }
    value = number == 1;
    return true;
}

}  // namespace kesto
