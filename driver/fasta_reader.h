// FastaEntryReader: dfile.txt, one SequenceEntry at a time, in one forward pass.
//
// The file is read in blocks of INPUT_BLOCK_SIZE bytes; line ends are found with memchr and runs of
// residues copied whole. Carriage returns are dropped wherever they stand. A line of any length is
// read whole: a header keeps the first MAX_NAME_LENGTH characters of its name, and an entry keeps its
// first MAX_SEQUENCE_LENGTH residues. Entries without a residue are skipped.
#pragma once

#include <cstddef>

#include "driver/simd.h"

namespace kesto {

class OutputStream;

inline constexpr int MAX_LINE_LENGTH = 512;
inline constexpr int MAX_NAME_LENGTH = MAX_LINE_LENGTH - 2;  // a header line of 511, less its ">"
inline constexpr int MAX_SEQUENCE_LENGTH = 1500;
inline constexpr std::size_t INPUT_BLOCK_SIZE = 128 * 1024;
// Room behind the residues and behind the read block, so that copies and scans may move 16 bytes
// at a time near the end. The bytes in it are never part of an entry.
inline constexpr int BUFFER_SLACK = 16;

struct SequenceEntry {
    char name[MAX_LINE_LENGTH] = {};  // header text after ">", terminated; may hold zero bytes
    int nameLength = 0;               // 0..MAX_NAME_LENGTH
    char residues[MAX_SEQUENCE_LENGTH + 1 + BUFFER_SLACK] = {};  // as read, terminated
    int length = 0;                   // 0..MAX_SEQUENCE_LENGTH
    bool isReverseStrand = false;     // set while the reverse complement is searched
};

class FastaEntryReader {
public:
    FastaEntryReader() = default;
    FastaEntryReader(const FastaEntryReader&) = delete;
    FastaEntryReader& operator=(const FastaEntryReader&) = delete;
    ~FastaEntryReader();

    // fd: the open input, or -1 when it could not be opened (the input is then empty).
    void attach(int fd, OutputStream& console);
    // Streams flushed before every read of the input (none until named); they must outlive the reader's use.
    void flushBeforeRead(OutputStream* const* streams, std::size_t count);
    void close();

    // Reads the first line of the input, which opens the first entry when it is a header.
    void readFirstLine();

    // Reads the next entry that holds at least one residue into `entry` and returns its residue
    // count, 1..MAX_SEQUENCE_LENGTH; 0 only at the end of the input. A full entry (the count at
    // MAX_SEQUENCE_LENGTH) writes "WARNING: sequence<name>too long!" on the console, no end of line.
    int readEntry(SequenceEntry& entry);

    // True when a read of the input failed (not its end): what followed was never read.
    bool hasFailed() const { return failed_; }

private:
    enum class LookAhead { End, Header, Other };

    bool fill();
    int peekLineStart();
    void readHeaderLine();
    void readResidueLine(SequenceEntry& entry, int& count);
    template <typename Take>
    void forEachPieceOfLine(Take take);
#if !defined(KESTO10_SSE2)
    void appendSegment(SequenceEntry& entry, int& count, std::size_t from, std::size_t to);
#endif

    int fd_ = -1;
    bool ended_ = true;
    bool failed_ = false;
    OutputStream* console_ = nullptr;
    OutputStream* const* flushStreams_ = nullptr;
    std::size_t flushCount_ = 0;
    LookAhead lookAhead_ = LookAhead::End;
    char headerName_[MAX_LINE_LENGTH] = {};  // name of the header in look-ahead
    int headerNameLength_ = 0;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
#if !defined(KESTO10_SSE2)
    std::size_t nextCr_ = 0;   // offset of the next CR at or after position_, or end_ if none
    bool nextCrKnown_ = false;
#endif
    char block_[INPUT_BLOCK_SIZE + BUFFER_SLACK] = {};
};

}  // namespace kesto
