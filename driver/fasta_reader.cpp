// The FASTA entry reader. Entry operation: readEntry.
//
// The reader keeps one line of look-ahead in condensed form: whether it is a header (and then its
// name) or some other line. The look-ahead decides where the next request begins.
#include "driver/fasta_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "driver/simd.h"

#include "driver/output_stream.h"

namespace kesto {

FastaEntryReader::~FastaEntryReader() { close(); }

void FastaEntryReader::attach(int fd, OutputStream& console) {
    close();
    fd_ = fd;
    ended_ = fd < 0;
    failed_ = false;
    console_ = &console;
    lookAhead_ = LookAhead::End;
    position_ = end_ = 0;
#if !defined(KESTO10_SSE2)
    nextCrKnown_ = false;
#endif
}

void FastaEntryReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ended_ = true;
}

void FastaEntryReader::flushBeforeRead(OutputStream* const* streams, std::size_t count) {
    flushStreams_ = streams;
    flushCount_ = count;
}

bool FastaEntryReader::fill() {
    if (ended_) return false;
    // The input may be slow to come (a pipe, a network disk): what was found so far is written out
    // before the read that may wait for it, and a stop signal interrupts that wait.
    Stop::honour();
    for (std::size_t i = 0; i < flushCount_; ++i) flushStreams_[i]->flush();
    ssize_t n;
    {
        Stop::InputWait wait;
        while ((n = ::read(fd_, block_, INPUT_BLOCK_SIZE)) < 0 && errno == EINTR) Stop::honour();
    }
    if (n <= 0) {
        // The end of the file and a failed read both end the input, for good.
        failed_ = n < 0;
        ended_ = true;
        position_ = end_ = 0;
        return false;
    }
    position_ = 0;
    end_ = static_cast<std::size_t>(n);
#if !defined(KESTO10_SSE2)
    nextCrKnown_ = false;
#endif
    return true;
}

// The first character of the line at position_, CRs skipped; -1 when the input has ended.
int FastaEntryReader::peekLineStart() {
    for (;;) {
        if (position_ == end_ && !fill()) return -1;
        char c = block_[position_];
        if (c != '\r') return static_cast<unsigned char>(c);
        ++position_;
    }
}

// Passes the rest of the line at position_ to take(offset, length), one piece per block it spans,
// and consumes the line's LF.
template <typename Take>
void FastaEntryReader::forEachPieceOfLine(Take take) {
    for (;;) {
        if (position_ == end_ && !fill()) return;
        std::size_t available = end_ - position_;
        const char* newline = static_cast<const char*>(std::memchr(block_ + position_, '\n', available));
        std::size_t piece = newline ? static_cast<std::size_t>(newline - (block_ + position_)) : available;
        take(position_, piece);
        position_ += piece;
        if (newline) {
            ++position_;
            return;
        }
    }
}

// Reads the header line at position_ (its ">" included) into the look-ahead.
void FastaEntryReader::readHeaderLine() {
    ++position_;  // the ">"
    headerNameLength_ = 0;
    forEachPieceOfLine([this](std::size_t from, std::size_t length) {
        const char* start = block_ + from;
        std::size_t room = static_cast<std::size_t>(MAX_NAME_LENGTH - headerNameLength_);
        if (length <= room && !std::memchr(start, '\r', length)) {
            std::memcpy(headerName_ + headerNameLength_, start, length);
            headerNameLength_ += static_cast<int>(length);
            return;
        }
        for (std::size_t i = 0; i < length && headerNameLength_ < MAX_NAME_LENGTH; ++i) {
            if (start[i] != '\r') headerName_[headerNameLength_++] = start[i];
        }
    });
    lookAhead_ = LookAhead::Header;
}

#if !defined(KESTO10_SSE2)
void FastaEntryReader::appendSegment(SequenceEntry& entry, int& count, std::size_t from, std::size_t to) {
    if (!nextCrKnown_ || nextCr_ < from) {
        const void* cr = std::memchr(block_ + from, '\r', end_ - from);
        nextCr_ = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - block_) : end_;
        nextCrKnown_ = true;
    }
    std::size_t room = static_cast<std::size_t>(MAX_SEQUENCE_LENGTH - count);
    if (nextCr_ >= to) {
        std::size_t take = to - from < room ? to - from : room;
        std::memcpy(entry.residues + count, block_ + from, take);
        count += static_cast<int>(take);
        return;
    }
    for (std::size_t i = from; i < to && count < MAX_SEQUENCE_LENGTH; ++i) {
        if (block_[i] != '\r') entry.residues[count++] = block_[i];
    }
}

#endif

// Reads the non-header line at position_, appending its characters while the entry has room.
void FastaEntryReader::readResidueLine(SequenceEntry& entry, int& count) {
#if defined(KESTO10_SSE2)
    // 16 bytes at a time: each block is stored whole behind the residues (the slack takes what
    // lies past the line or the cap) and the count grows by the residues before the first LF or CR.
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (;;) {
        if (position_ == end_ && !fill()) return;
        const std::size_t available = end_ - position_;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + position_));
        unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriageReturn))));
        if (available < 16) stops |= 1u << available;  // the block ends there
        const int run = stops == 0 ? 16 : __builtin_ctz(stops);
        if (count < MAX_SEQUENCE_LENGTH) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entry.residues + count), bytes);
            count = count + run < MAX_SEQUENCE_LENGTH ? count + run : MAX_SEQUENCE_LENGTH;
        }
        position_ += static_cast<std::size_t>(run);
        if (run == 16 || position_ == end_) continue;
        if (block_[position_++] == '\n') return;  // else a CR, dropped
    }
#else
    forEachPieceOfLine([&](std::size_t from, std::size_t length) {
        if (count < MAX_SEQUENCE_LENGTH) appendSegment(entry, count, from, from + length);
    });
#endif
}

void FastaEntryReader::readFirstLine() {
    int c = peekLineStart();
    if (c < 0) {
        lookAhead_ = LookAhead::End;
    } else if (c == '>') {
        readHeaderLine();
    } else {
        // The first line opens no entry and adds no residues; only its end is needed.
        forEachPieceOfLine([](std::size_t, std::size_t) {});
        lookAhead_ = LookAhead::Other;
    }
}

int FastaEntryReader::readEntry(SequenceEntry& entry) {
    entry.isReverseStrand = false;
    int count = 0;
    while (lookAhead_ != LookAhead::End) {
        if (lookAhead_ == LookAhead::Header) {
            std::memcpy(entry.name, headerName_, static_cast<std::size_t>(headerNameLength_));
            entry.nameLength = headerNameLength_;
            entry.name[entry.nameLength] = 0;
        }
        count = 0;
        for (;;) {
            int c = peekLineStart();
            if (c < 0) {
                lookAhead_ = LookAhead::End;
                break;
            }
            if (c == '>') {
                readHeaderLine();
                break;
            }
            readResidueLine(entry, count);
        }
        if (count > 0) break;  // an entry without residues is skipped
    }
    entry.residues[count] = 0;
    entry.length = count;
    if (count == MAX_SEQUENCE_LENGTH) {
        console_->write("WARNING: sequence");
        console_->write(entry.name, static_cast<std::size_t>(entry.nameLength));
        console_->write("too long!");
    }
    return count;
}

}  // namespace kesto
