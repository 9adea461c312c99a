// FastaEntryReader: a FASTA or FASTQ input in one forward pass, in two ways of taking it: the
// dialogue's dfile.txt one SequenceEntry at a time (readFirstLine, readEntry: entries cut to
// MAX_SEQUENCE_LENGTH), or the batch mode's entries of any length, their residues taken in windows
// (beginEntry, readResidues, endEntry), FASTQ too. An input is read one way or the other.
//
// The file is read in blocks the source lends (ByteSource::lend): its own block of INPUT_BLOCK_SIZE
// bytes, the blocks of its read-ahead thread, or a mapped file's bytes in place. Line ends are found with
// memchr and runs of residues copied whole. Carriage returns are dropped wherever they stand. A
// line of any length is read whole: a header keeps the first MAX_NAME_LENGTH characters of its
// name, and an entry keeps its first MAX_SEQUENCE_LENGTH residues. Entries without a residue are
// skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "base/simd.h"

namespace kesto {

class OutputStream;

inline constexpr int MAX_LINE_LENGTH = 512;
inline constexpr int MAX_NAME_LENGTH = MAX_LINE_LENGTH - 2;  // a header line of 511, less its ">"
inline constexpr int MAX_SEQUENCE_LENGTH = 1500;
// Room behind the residues and behind the read block, so that copies and scans may move 32 bytes
// at a time near the end. The bytes in it are never part of an entry.
inline constexpr int BUFFER_SLACK = 32;
static_assert(LENT_BLOCK_SLACK >= BUFFER_SLACK);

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

    // fd: the open input, plain or gzip-compressed, or -1 when it could not be opened (the input
    // is then empty). ownsFd false leaves it open at close (standard input).
    void attach(int fd, OutputStream& console, bool ownsFd = true);
    // Streams flushed before every read of the input (none until named); they must outlive the reader's use.
    // `endWhenOneFails`: when one of them has failed by then, the input ends there (as if at its end)
    // rather than wait for more: nothing read after could be written.
    void flushBeforeRead(OutputStream* const* streams, std::size_t count, bool endWhenOneFails = false);
    // Whether a stop signal during a read ends the program at once (the default). A reader on a
    // thread that does not take the signals turns this off: its reads are no safe point.
    void readsAreStopPoints(bool yes) { readsAreStopPoints_ = yes; }
    void close();

    // Reads the first line of the input, which opens the first entry when it is a header.
    void readFirstLine();

    // Reads the next entry that holds at least one residue into `entry` and returns its residue
    // count, 1..MAX_SEQUENCE_LENGTH; 0 only at the end of the input. A full entry (the count at
    // MAX_SEQUENCE_LENGTH) writes "WARNING: sequence<name>too long!" on the console, no end of line.
    int readEntry(SequenceEntry& entry);

    // True when a read of the input failed (not its end): what followed was never read.
    bool hasFailed() const { return failed_; }
    // The bytes below the reader: why a read failed, how far the input has been read.
    const ByteSource& source() const { return source_; }
    ByteSource& source() { return source_; }

    // ---- Entries of any length, taken in windows (the batch mode) ---------------------------
    // These share the block buffer with the calls above but not their look-ahead: an input is
    // read either by readFirstLine/readEntry or by these, never both. They read FASTA or FASTQ,
    // told by the first byte of the first line that is not empty ('>' or '@'). A FASTQ record is
    // an "@" header, sequence lines up to a line beginning with "+", then quality lines until they
    // hold as many bytes as the sequence has residues (so "@" and "+" may begin a quality line);
    // a CR at a quality line's end is not counted.
    enum class EntryStart { Begun, End, NotFasta, BadRecord };
    enum class Form { Unknown, Fasta, Fastq };

    // Moves to the next header and reads it: the first word of its text (up to the first blank or
    // tab) into `id`, at most `capacity` bytes kept, their count in `idLength`, `idCut` set when
    // the word was longer. Empty lines (CRs, blanks and tabs at most) before a header are skipped;
    // the first other line of the input must be a header (NotFasta otherwise: neither form), and
    // in FASTQ every line between records (BadRecord, problem() says why). FASTA residues the caller did not
    // take are passed over. End: the input has ended, or a read failed (hasFailed).
    EntryStart beginEntry(char* id, std::size_t capacity, std::size_t& idLength, bool& idCut);

    // Appends up to `room` residues of the current entry to `out`, which has BUFFER_SLACK bytes of
    // room behind `room`; blanks, tabs and CRs are dropped. Returns the count: less than `room`
    // only when the entry's residues have ended.
    std::size_t readResidues(char* out, std::size_t room);

    // True when the current entry holds further residues. Passes over dropped bytes only.
    bool entryContinues();

    // Ends the current entry once its residues are read (entryContinues false): in FASTQ reads
    // the "+" line and the qualities. False when the record is faulty (problem() says why; a
    // failed read is not a fault, see hasFailed).
    bool endEntry();
    const std::string& problem() const { return problem_; }
    Form form() const { return form_; }
    // Reads on as `form`: the input begins within a file of that form, at the end of an entry.
    void readsAs(Form form);
    // The input's bytes before the place the last beginEntry looked for a header from: the end of
    // the entry before (or the input's start), where a reading from that byte on finds the same
    // entries from there on.
    std::uint64_t entrySoughtFrom() const { return soughtFrom_; }

    // Keeps each entry's bytes as read, from its header's first byte to where it ends (FASTA: the
    // next header or the input's end; FASTQ: its last quality line's LF), up to `limit` bytes:
    // record() after endEntry, recordCut() when it was longer (and record() empty: which of its
    // bytes were read by then depends on the reading's blocks).
    void keepRecords(std::size_t limit) { recordLimit_ = limit; }
    std::string_view record() const { return recordCut_ ? std::string_view() : std::string_view(record_); }
    bool recordCut() const { return recordCut_; }

    // After beginEntry has returned NotFasta: up to `capacity` bytes of the input from the byte it
    // stopped at on, their count. Those in hand, and more read only while `wantsMore` says so of
    // the bytes so far (fewer where the input ends); the input is left for good.
    std::size_t bytesAtFault(char* out, std::size_t capacity, bool (*wantsMore)(std::string_view));

private:
    enum class LookAhead { End, Header, Other };

    bool fill();
    long nextBlock();
    bool flushedBeforeWait();
    int peekLineStart();
    void readHeaderLine();
    void readResidueLine(SequenceEntry& entry, int& count);
    template <typename Take>
    void forEachPieceOfLine(Take take);
#if !defined(KESTO10_SSE2)
    void appendSegment(SequenceEntry& entry, int& count, std::size_t from, std::size_t to);
#endif

    void skipRestOfLine();
    EntryStart moveToHeader();
    bool takeWordInBlock(char* id, std::size_t capacity, std::size_t& idLength, bool& idCut);
    std::size_t walkResidues(char* out, std::size_t room);
    bool readQualities();
    void keepUpTo(std::size_t to);

    ByteSource source_;
    bool ended_ = true;
    bool failed_ = false;
    OutputStream* console_ = nullptr;
    OutputStream* const* flushStreams_ = nullptr;
    std::size_t flushCount_ = 0;
    bool endWhenFlushFails_ = false;
    bool readsAreStopPoints_ = true;
    LookAhead lookAhead_ = LookAhead::End;
    char headerName_[MAX_LINE_LENGTH] = {};  // name of the header in look-ahead
    int headerNameLength_ = 0;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint64_t blockFrom_ = 0;   // the input's bytes before the block
    std::uint64_t soughtFrom_ = 0;  // see entrySoughtFrom
    bool atLineStart_ = true;  // windowed reading: position_ is at the start of a line
    Form form_ = Form::Unknown;
    char endMark_ = '>';       // the first byte of the line that ends an entry's residues
    bool entryOpen_ = false;   // begun and not yet ended
    std::uint64_t entryResidues_ = 0;
    std::string problem_;
    std::size_t recordLimit_ = 0;  // 0: records are not kept
    bool keeping_ = false;     // the current entry's bytes are being kept, from keptFrom_ on
    std::size_t keptFrom_ = 0;
    std::string record_;
    bool recordCut_ = false;
#if !defined(KESTO10_SSE2)
    std::size_t nextCr_ = 0;   // offset of the next CR at or after position_, or end_ if none
    bool nextCrKnown_ = false;
#endif
    // The block lent by the source (valid until the next fill).
    const char* block_ = nullptr;
};

}  // namespace kesto
