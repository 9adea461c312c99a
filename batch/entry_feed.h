// EntryFeed: one input read into entries and windows for the search, on the calling thread, on
// a reading thread that runs some windows ahead of it, or on a reading thread with the windows
// searched on workers (a plain FASTA file of many entries is read on every worker instead: see
// batch/stretch_feed.h).
//
// Windows follow the EntrySearch's rule: each holds at most `capacity` residues of one entry, and
// each after the first begins with the last `overlap` residues of the one before. Either way the
// consumer's calls come on the calling thread, in the same order, with the same bytes, so what a
// run writes does not depend on the reading thread. Searched on workers, the consumer gets each
// window with its hits (searched) in place of the window alone, still in reading order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/hit_sink.h"

namespace kesto {

class EntrySearch;
class FastaEntryReader;

// How an entry ended.
struct EntryEnd {
    std::uint64_t length = 0;     // its residues
    std::uint64_t bytesRead = 0;  // bytes of the input read by then
    std::string_view record;      // its bytes as read, when the reader keeps them (keepRecords)
    bool recordCut = false;       // it was longer than the reader keeps
};

class EntryConsumer {
public:
    virtual ~EntryConsumer() = default;
    // A header was read: the entry's seq_id; `idCut` when it was longer than the room for it.
    virtual void beginEntry(std::string_view id, bool idCut) = 0;
    // `text[0..length)` are the entry's residues from `base` on, with BUFFER_SLACK bytes of room
    // behind; `last` when the entry ends with them.
    virtual void window(const char* text, std::size_t length, std::uint64_t base, bool last) = 0;
    // Searched on workers (feedEntriesInParallel), in place of window(): the window was searched,
    // and `hits[0..count)` are its hits as the search handed them on, in order.
    virtual void searched(const char* text, std::size_t length, std::uint64_t base, bool last, const Hit* hits,
                          std::size_t count) {
        (void)text;
        (void)length;
        (void)base;
        (void)last;
        (void)hits;
        (void)count;
    }
    // Searched on workers, where the consumer lends a RowMaker (rowMaker), in place of searched():
    // `rows` are the `count` rows of the window's hits, made there.
    virtual void searchedRows(const char* text, std::size_t length, std::uint64_t base, bool last, std::string_view rows,
                              std::size_t count) {
        (void)text;
        (void)length;
        (void)base;
        (void)last;
        (void)rows;
        (void)count;
    }
    // What makes the rows of a window's hits on the worker that searched it, when the consumer
    // writes each hit's row as it comes, whatever came before; nullptr: the hits come to searched().
    virtual const RowMaker* rowMaker() const { return nullptr; }
    // The entry ended, whole (or where a failed read cut it, see FeedResult).
    virtual void endEntry(const EntryEnd& end) = 0;
    // Searched on workers: `count` entries (2 or more) in a row were read and searched, none with
    // a hit or a name cut, their records not kept; the last ended with `bytesRead` read. True when
    // the consumer takes them so, at once; false, and they come one call at a time as always.
    virtual bool quietEntries(std::uint64_t count, std::uint64_t bytesRead) {
        (void)count;
        (void)bytesRead;
        return false;
    }
    // The entry begun is a faulty record (FeedEnd::BadRecord follows): it is not ended. Its last
    // window never comes; rows of windows before it may have been written (a record longer than a
    // window).
    virtual void dropEntry() = 0;
    // True when the consumer wants no more (its output failed): the feed stops at the next entry.
    virtual bool stopped() const { return false; }
    // Called before the consumer's thread waits for the reading thread.
    virtual void beforeWait() {}
};

// NotFasta: the first line that is not empty opens neither a FASTA entry nor a FASTQ record.
// BadRecord: a FASTQ record is faulty; the reading stops there.
enum class FeedEnd { Done, NotFasta, ReadFailed, BadRecord };

struct FeedResult {
    FeedEnd end = FeedEnd::Done;
    std::string errorText;       // ReadFailed, NotFasta, BadRecord: why
    bool entryCutShort = false;  // ReadFailed inside an entry: it was ended where its bytes ended
    bool recordBegun = false;    // BadRecord: the faulty record was begun (and dropped), not only found
};

struct FeedShape {
    std::size_t capacity = 0;  // residues per window
    std::size_t overlap = 0;   // residues a window repeats from the one before
    std::size_t idCapacity = 0;  // bytes of a seq_id kept
    // The most residues a batch searched on a worker holds; 0: the feed's own size. A search that
    // costs much per residue (profiles) asks for small batches, so that every thread gets some
    // (and the feed then holds more of them, see entry_feed.cpp).
    std::size_t batchBytes = 0;
};

// Reading ahead, the most entries the reading thread hands over at a time.
inline constexpr std::size_t FEED_BATCH_ENTRIES = 8192;

// Reads every entry of `reader` on this thread.
FeedResult feedEntries(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer);

// The same, with the reading (and, below it, the decompression) on a thread of its own. When the
// consumer stops, the source is told to stop any wait (ByteSource::stopAnyWait): the call returns
// without waiting for input, when the source reads ahead or reads a regular file.
FeedResult feedEntriesAhead(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer);

// Read ahead as feedEntriesAhead, each batch of windows searched by one of `searches` (at least
// one): the first on the calling thread, when the next batch in order waits for a worker, each
// other one on a worker thread of its own. The searches must hold nothing from one window to the
// next (EntrySearchSettings::piecewise); the consumer gets `searched` for each window, but for
// the windows whose hits do not fit a batch (BATCH_ROW_BYTES, or WORKER_HELD_HITS, which bounds
// the workers' searches), which come to window(), to be searched there as on one thread.
// `bytesBefore`: the input's bytes before those the reader reads (in EntryEnd::bytesRead).
FeedResult feedEntriesInParallel(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer,
                                 const std::vector<EntrySearch*>& searches, std::uint64_t bytesBefore = 0);

}  // namespace kesto
