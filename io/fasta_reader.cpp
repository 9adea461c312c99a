// The FASTA entry reader. Entry operation: readEntry.
//
// The reader keeps one line of look-ahead in condensed form: whether it is a header (and then its
// name) or some other line. The look-ahead decides where the next request begins.
#include "io/fasta_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "base/simd.h"

#include "io/output_stream.h"

namespace kesto {

FastaEntryReader::~FastaEntryReader() { close(); }

void FastaEntryReader::attach(int fd, OutputStream& console, bool ownsFd) {
    close();
    source_.attach(fd, ownsFd);
    ended_ = fd < 0;
    failed_ = false;
    console_ = &console;
    lookAhead_ = LookAhead::End;
    position_ = end_ = 0;
    blockFrom_ = soughtFrom_ = 0;
    atLineStart_ = true;
    form_ = Form::Unknown;
    endMark_ = '>';
    entryOpen_ = false;
    keeping_ = false;
    record_.clear();
    recordCut_ = false;
#if !defined(KESTO10_SSE2)
    nextCrKnown_ = false;
#endif
}

void FastaEntryReader::readsAs(Form form) {
    form_ = form;
    endMark_ = form == Form::Fastq ? '+' : '>';
}

void FastaEntryReader::close() {
    source_.close();
    ended_ = true;
}

void FastaEntryReader::flushBeforeRead(OutputStream* const* streams, std::size_t count, bool endWhenOneFails) {
    flushStreams_ = streams;
    flushCount_ = count;
    endWhenFlushFails_ = endWhenOneFails;
}

// Writes out the named streams before a read that may wait; false when one has failed and the
// input is to end there.
bool FastaEntryReader::flushedBeforeWait() {
    bool anyFailed = false;
    for (std::size_t i = 0; i < flushCount_; ++i) {
        flushStreams_[i]->flush();
        anyFailed = anyFailed || flushStreams_[i]->hasFailed();
    }
    return !(endWhenFlushFails_ && anyFailed);
}

bool FastaEntryReader::fill() {
    if (ended_) return false;
    if (keeping_) {  // the block is about to go: the kept entry's bytes in it are copied first
        keepUpTo(end_);
        keptFrom_ = 0;
    }
    blockFrom_ += end_;
    end_ = position_ = 0;
    // The input may be slow to come (a pipe, a network disk): what was found so far is written out
    // before a read that may wait for it, and a stop signal interrupts that wait. A block the
    // read-ahead thread already holds is taken without either, so that the streams keep writing
    // whole buffers (behind, on their own threads) while the input comes faster than they fill.
    long n;
    if (readsAreStopPoints_ && source_.nextReadMayWait()) {
        Stop::honour();
        if (!flushedBeforeWait()) {
            ended_ = true;
            position_ = end_ = 0;
            return false;
        }
        Stop::InputWait wait;
        n = nextBlock();
    } else if (readsAreStopPoints_) {
        Stop::honour();
        n = nextBlock();
    } else {
        n = nextBlock();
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

// The next block of the input into block_, lent by the source. Returns its count, 0 at the end, -1
// on a failure. The vector loads near its end read the slack behind it, never residues.
long FastaEntryReader::nextBlock() { return source_.lend(block_); }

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
    char* const residues = entry.residues;
    int stored = count;
    for (;;) {
        if (position_ == end_ && !fill()) break;
        // The walk of one block runs on locals: stores into the residues could otherwise alias the
        // reader's fields.
        const char* const block = block_;
        const std::size_t end = end_;
        std::size_t at = position_;
        bool lineEnded = false;
        while (at < end) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
            unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriageReturn))));
            const std::size_t available = end - at;
            if (available < 16) stops |= 1u << available;  // the block ends there
            const int run = stops == 0 ? 16 : __builtin_ctz(stops);
            if (stored < MAX_SEQUENCE_LENGTH) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(residues + stored), bytes);
                stored = stored + run < MAX_SEQUENCE_LENGTH ? stored + run : MAX_SEQUENCE_LENGTH;
            }
            at += static_cast<std::size_t>(run);
            if (run == 16 || at == end) continue;
            if (block[at++] == '\n') {  // else a CR, dropped
                lineEnded = true;
                break;
            }
        }
        position_ = at;
        if (lineEnded) break;
    }
    count = stored;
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

// ---- Windowed reading ----------------------------------------------------------------------

#if defined(KESTO10_SSE2)
namespace {

struct ResidueWalk {
    std::size_t at = 0;     // where the walk stopped in the block
    std::size_t count = 0;  // residues in `out` now
    bool lineEnded = false; // it stopped past an LF
};

namespace sse2form {
#include "io/fasta_reader_forms.inc"
}  // namespace sse2form

// The same walk compiled for AVX2 (run only where the processor has it).
KESTO10_AVX2_BEGIN
namespace avx2form {
#include "io/fasta_reader_forms.inc"
}  // namespace avx2form
KESTO10_AVX2_END

}  // namespace
#endif

namespace {

#if !defined(KESTO10_SSE2)
bool isDropped(char c) { return c == '\r' || c == ' ' || c == '\t'; }
#endif

}  // namespace

std::size_t FastaEntryReader::bytesAtFault(char* out, std::size_t capacity, bool (*wantsMore)(std::string_view)) {
    std::size_t count = 0;
    while (count < capacity &&
           (position_ < end_ || (wantsMore(std::string_view(out, count)) && fill()))) {
        const std::size_t n = std::min(capacity - count, end_ - position_);
        std::memcpy(out + count, block_ + position_, n);
        count += n;
        position_ += n;
    }
    return count;
}

void FastaEntryReader::skipRestOfLine() {
    forEachPieceOfLine([](std::size_t, std::size_t) {});
    atLineStart_ = true;
}

// Moves to the next line that begins with the header mark of the input's form (either mark while
// the form is not known yet), leaving position_ at the mark.
FastaEntryReader::EntryStart FastaEntryReader::moveToHeader() {
    for (;;) {
        if (position_ == end_ && !fill()) return EntryStart::End;
        const char c = block_[position_];
        if (atLineStart_ && (form_ == Form::Fastq ? c == '@' : form_ == Form::Fasta ? c == '>' : c == '>' || c == '@')) {
            return EntryStart::Begun;
        }
        if (form_ == Form::Fasta) {
            if (!atLineStart_) {
                skipRestOfLine();  // residues the caller left
            } else if (c == '\n' || c == '\r') {
                ++position_;
            } else {
                atLineStart_ = false;
            }
            continue;
        }
        // Before the first header, and between FASTQ records, only empty lines (CRs, blanks and
        // tabs at most) may stand; a mark opens a header only at a line's start (a CR keeps the start).
        if (c == '\n') {
            atLineStart_ = true;
        } else if (c == ' ' || c == '\t') {
            atLineStart_ = false;
        } else if (c != '\r') {
            if (form_ == Form::Unknown) return EntryStart::NotFasta;
            problem_ = "a line that does not begin with \"@\" where a record should begin";
            return EntryStart::BadRecord;
        }
        ++position_;
    }
}

// The common header: its first word begins at position_ and ends in the block, at a blank, a tab
// or the LF, with no CR in it. Copies it as beginEntry does and leaves position_ behind it; false
// (nothing moved) for any other header.
bool FastaEntryReader::takeWordInBlock(char* id, std::size_t capacity, std::size_t& idLength, bool& idCut) {
#if defined(KESTO10_SSE2)
    if (position_ >= end_) return false;
    const char first = block_[position_];
    if (first == ' ' || first == '\t' || first == '\r' || first == '\n') return false;
    const std::size_t stop = hasVectorForm(VectorForm::Avx2) ? avx2form::firstStop<Avx2Lanes>(block_, end_, position_)
                                                             : sse2form::firstStop<Sse2Lanes>(block_, end_, position_);
    if (stop == end_ || block_[stop] == '\r') return false;
    const std::size_t length = stop - position_;
    idLength = std::min(length, capacity);
    idCut = length > capacity;
    std::memcpy(id, block_ + position_, idLength);
    position_ = stop;
    return true;
#else
    (void)id;
    (void)capacity;
    (void)idLength;
    (void)idCut;
    return false;
#endif
}

FastaEntryReader::EntryStart FastaEntryReader::beginEntry(char* id, std::size_t capacity, std::size_t& idLength,
                                                          bool& idCut) {
    idLength = 0;
    idCut = false;
    if (entryOpen_) {
        while (entryContinues()) skipRestOfLine();
        if (!endEntry()) return EntryStart::BadRecord;
    }
    soughtFrom_ = blockFrom_ + position_;
    const EntryStart found = moveToHeader();
    if (found != EntryStart::Begun) return found;
    if (form_ == Form::Unknown) {
        form_ = block_[position_] == '@' ? Form::Fastq : Form::Fasta;
        endMark_ = form_ == Form::Fastq ? '+' : '>';
    }
    if (recordLimit_ > 0) {
        keeping_ = true;
        keptFrom_ = position_;
        record_.clear();
        recordCut_ = false;
    }
    ++position_;  // the mark
    if (takeWordInBlock(id, capacity, idLength, idCut)) {
        forEachPieceOfLine([](std::size_t, std::size_t) {});
        atLineStart_ = true;
        entryOpen_ = true;
        entryResidues_ = 0;
        return EntryStart::Begun;
    }
    bool inWord = true;
    bool wordStarted = false;
    forEachPieceOfLine([&](std::size_t from, std::size_t length) {
        for (std::size_t i = from; i < from + length && inWord; ++i) {
            const char c = block_[i];
            if (c == '\r') continue;
            if (c == ' ' || c == '\t') {
                inWord = !wordStarted;  // blanks before the word are passed over
                continue;
            }
            wordStarted = true;
            if (idLength < capacity) {
                id[idLength++] = c;
            } else {
                idCut = true;
            }
        }
    });
    atLineStart_ = true;
    entryOpen_ = true;
    entryResidues_ = 0;
    return EntryStart::Begun;
}


std::size_t FastaEntryReader::readResidues(char* out, std::size_t room) {
    const std::size_t count = walkResidues(out, room);
    entryResidues_ += count;
    return count;
}

std::size_t FastaEntryReader::walkResidues(char* out, std::size_t room) {
    std::size_t count = 0;
    while (count < room) {
        if (position_ == end_ && !fill()) return count;
        if (atLineStart_) {
            const char first = block_[position_];
            if (first == endMark_) return count;
            if (first == '\r') {  // a CR keeps the line's start: "\r>" opens a header
                ++position_;
                continue;
            }
            atLineStart_ = false;
        }
#if defined(KESTO10_SSE2)
        const ResidueWalk walk = hasVectorForm(VectorForm::Avx2)
                                     ? avx2form::walkResidues<Avx2Lanes>(block_, end_, position_, out, count, room, endMark_)
                                     : sse2form::walkResidues<Sse2Lanes>(block_, end_, position_, out, count, room, endMark_);
        position_ = walk.at;
        count = walk.count;
        if (walk.lineEnded) atLineStart_ = true;
        continue;
#else
        const char c = block_[position_];
        if (c != '\n' && !isDropped(c)) {
            out[count++] = c;
            ++position_;
            continue;
        }
#endif
        if (block_[position_++] == '\n') atLineStart_ = true;  // else a CR, blank or tab: dropped
    }
    return count;
}

bool FastaEntryReader::entryContinues() {
    for (;;) {
        if (position_ == end_ && !fill()) return false;
        const char c = block_[position_];
        if (atLineStart_ && c == endMark_) return false;
        if (c == '\n') {
            atLineStart_ = true;
        } else if (c == ' ' || c == '\t') {
            atLineStart_ = false;  // the line holds residues, if any, not a header
        } else if (c != '\r') {
            return true;
        }
        ++position_;
    }
}

bool FastaEntryReader::endEntry() {
    if (!entryOpen_) return true;
    entryOpen_ = false;
    const bool whole = form_ != Form::Fastq || readQualities();
    if (keeping_) {
        keepUpTo(position_);
        keeping_ = false;
    }
    return whole;
}

// At the "+" line that ended a FASTQ record's sequence (or the input's end): reads it and the
// quality lines, until they hold the sequence's count of bytes.
bool FastaEntryReader::readQualities() {
    if (position_ == end_ && !fill()) {
        problem_ = "cut short: no \"+\" line";
        return failed_;
    }
    skipRestOfLine();
    std::uint64_t qualities = 0;
    while (qualities < entryResidues_) {
        if (position_ == end_ && !fill()) break;
        std::uint64_t bytes = 0;
        char lastByte = 0;
        forEachPieceOfLine([&](std::size_t from, std::size_t length) {
            bytes += length;
            if (length > 0) lastByte = block_[from + length - 1];
        });
        qualities += bytes - (lastByte == '\r' ? 1 : 0);
    }
    atLineStart_ = true;
    if (failed_ || qualities == entryResidues_) return true;
    problem_ = (qualities < entryResidues_ ? "cut short: " : "") + std::to_string(qualities) + " quality bytes for " +
               std::to_string(entryResidues_) + " residues";
    return false;
}

// Copies the kept entry's bytes of the block, from keptFrom_ to `to`, while they fit the limit.
void FastaEntryReader::keepUpTo(std::size_t to) {
    const std::size_t count = to - keptFrom_;
    if (recordCut_ || record_.size() + count > recordLimit_) {
        recordCut_ = true;
        record_.clear();
    } else {
        record_.append(block_ + keptFrom_, count);
    }
    keptFrom_ = to;
}

}  // namespace kesto
