// The batches of the entry feeds: what a reading loop writes into them, how a worker searches
// them and how the calling thread hands them on to the consumer, and the threads of a feed. Shared
// by the feed through one reading thread (batch/entry_feed.cpp) and the feed of a file walked in
// stretches (batch/stretch_feed.cpp); nothing else includes it.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/masked_thread.h"
#include "batch/entry_feed.h"
#include "io/fasta_reader.h"
#include "io/input_format.h"
#include "search/hit_sink.h"

namespace kesto {

class EntrySearch;

namespace feed {

// The buffers of a reading loop, kept by a thread that reads many times (in stretches).
struct ReadingRoom {
    std::vector<char> id;
    std::vector<char> carry;
};

template <typename Target>
FeedResult produce(FastaEntryReader& reader, const FeedShape& shape, Target& target, ReadingRoom& room) {
    std::vector<char>& id = room.id;
    std::vector<char>& carry = room.carry;
    id.resize(shape.idCapacity);
    carry.resize(shape.overlap);
    const std::size_t capacity = shape.capacity;
    const std::size_t overlap = shape.overlap;
    for (;;) {
        if (target.stopped()) return {};
        std::size_t idLength = 0;
        bool idCut = false;
        const auto begun = reader.beginEntry(id.data(), id.size(), idLength, idCut);
        if (begun == FastaEntryReader::EntryStart::NotFasta) {
            char start[FORMAT_SIGNATURE_BYTES];
            const std::size_t length = reader.bytesAtFault(start, sizeof start, notFastaNeedsMore);
            return {FeedEnd::NotFasta, notFastaReason(std::string_view(start, length)), false};
        }
        if (begun == FastaEntryReader::EntryStart::BadRecord) return {FeedEnd::BadRecord, reader.problem(), false};
        if (begun == FastaEntryReader::EntryStart::End) {
            if (reader.hasFailed()) return {FeedEnd::ReadFailed, reader.source().errorText(), false};
            return {};
        }
        // A header line that runs into a failed read (a file that shrank under the reading reads as
        // zeros to its end) is cut by the failure, not by the name's room: no name cut is said.
        target.beginEntry(std::string_view(id.data(), idLength), idCut && !reader.hasFailed());
        std::uint64_t base = 0;
        std::size_t kept = 0;
        for (;;) {
            char* window = target.space();
            if (kept > 0) std::memcpy(window, carry.data(), kept);
            const std::size_t added = reader.readResidues(window + kept, capacity - kept);
            const std::size_t length = kept + added;
            const bool last = length < capacity || !reader.entryContinues();
            // A FASTQ record is whole once its qualities are read: its last window waits for them,
            // and a faulty record gives no row from it.
            if (last && !reader.hasFailed() && !reader.endEntry()) {
                target.dropEntry();
                return {FeedEnd::BadRecord, reader.problem(), false, true};
            }
            // A failed read ends the entry where its bytes end: what was found in them is kept.
            const bool failed = reader.hasFailed();
            if (length > 0) target.window(window, length, base, last || failed);
            if (last || failed) {
                target.endEntry({base + length, reader.source().rawBytesRead(), reader.record(), reader.recordCut()});
                // Past the stream's last byte (trailing garbage) the entry was read whole.
                if (failed) return {FeedEnd::ReadFailed, reader.source().errorText(), !reader.source().failedPastEnd()};
                break;
            }
            if (overlap > 0) std::memcpy(carry.data(), window + capacity - overlap, overlap);
            base += capacity - overlap;
            kept = overlap;
        }
    }
}

// What a batch holds, in reading order. Offsets and lengths within a batch fit 32 bits (a batch
// holds about BATCH_BYTES of residues and names, and one record of at most a few tens of MiB).
// Most entries are read in one window and keep no record: such an entry is one event, Whole (its
// Begin, Window and End in one), so that a batch of short entries holds few bytes for each.
struct Event {
    enum class Kind : std::uint8_t { Begin, Window, End, Drop, Whole };
    Kind kind;
    bool flag;             // Begin: the id was cut; Window: the entry's last window; End: the record was cut
    std::uint32_t at;      // Begin, Whole: the id in `ids`; Window: the text in `bytes`; End: the record in `records`
    std::uint32_t length;  // the id's bytes; the window's residues; the record's bytes
    std::uint32_t hitsAt;  // Window, Whole, searched on a worker: its hits in Batch::hits, or its rows in Batch::rows
    std::uint32_t hitsCount;  // (the rows: one a hit)
    std::uint32_t rowBytes;   // its rows' bytes
    std::uint32_t textAt;     // Whole: the text in `bytes`
    std::uint64_t base;    // Window: the window's first residue; End, Whole: the entry's length
    std::uint64_t read;    // End, Whole: input bytes read by then

    bool begins() const { return kind == Kind::Begin || kind == Kind::Whole; }
    bool searches() const { return kind == Kind::Window || kind == Kind::Whole; }
    // A Window's or a Whole entry's text, as a window of the entry.
    std::uint32_t textOffset() const { return kind == Kind::Whole ? textAt : at; }
    std::size_t textLength() const { return kind == Kind::Whole ? static_cast<std::size_t>(base) : length; }
    std::uint64_t textBase() const { return kind == Kind::Whole ? 0 : base; }
    bool lastWindow() const { return kind == Kind::Whole || flag; }
};

// A hit as a batch keeps it: what a row takes, its letters in Batch::matched.
struct KeptHit {
    std::uint64_t offset;
    std::uint64_t forwardStart;
    std::array<std::uint64_t, 2> stretch;
    std::uint32_t span;
    std::uint32_t matchedAt;
    std::uint32_t matchedLength;
    std::uint32_t cigarLength;  // an edit search's CIGAR, in Batch::matched after the letters
    std::int32_t motif;
    std::int32_t mismatches;
    std::int16_t frame;
    bool reverse;
    std::uint32_t scoreAt;  // a profile's hit: 1 + the index of its scores in Batch::scores; 0: none
};

// Each on cache lines of its own: its filling thread writes its fields at every event, beside
// batches that other threads fill.
struct alignas(64) Batch {
    std::vector<char> bytes;
    std::size_t used = 0;
    std::vector<Event> events;
    std::string ids;
    std::string records;      // --records: the records of the entries ended in it
    std::size_t entries = 0;  // entries ended in it
    bool final = false;
    FeedResult result;
    // Searched on a worker: the hits of its windows in order, their matched letters in `matched`.
    std::vector<KeptHit> hits;
    std::string matched;
    std::vector<HitScore> scores;  // the profile hits' scores (KeptHit::scoreAt)
    // Or, searched with a RowMaker: the rows of its windows' hits, made there.
    bool rowsMade = false;
    std::string rows;
    std::string openId;  // the id of the entry its first window belongs to, begun in a batch before
    // A search that failed (out of memory) at event `failedAt`: the events before it are whole.
    std::exception_ptr failure;
    std::size_t failedAt = 0;
    // Searched on a worker in rounds, each holding at most BATCH_ROW_BYTES of rows (or hits): the
    // round's first event, and the end of the events whose hits it holds (see searchBatch).
    std::size_t from = 0;
    std::size_t searchedTo = 0;
    // Walked in stretches: the walker whose batch it is, and whether its windows were searched.
    std::size_t owner = 0;
    bool searched = false;
    // Final, of a walk that could not go on in place (see BatchTarget::finishResuming): the
    // input's bytes before those to be read on in one pass, after its events; else NO_RESUME.
    static constexpr std::uint64_t NO_RESUME = ~std::uint64_t{0};
    std::uint64_t resumeAt = NO_RESUME;
    // The round's hits (or rows) let go of, for the next round from `from` on.
    void clearRound() {
        hits.clear();
        matched.clear();
        rows.clear();
        searched = false;
    }
    void reset() {
        used = 0;
        entries = 0;
        events.clear();
        ids.clear();
        records.clear();
        hits.clear();
        matched.clear();
        scores.clear();
        rowsMade = false;
        rows.clear();
        openId.clear();
        failure = nullptr;
        failedAt = 0;
        from = 0;
        searchedTo = 0;
        final = false;
        searched = false;
        resumeAt = NO_RESUME;
    }
};

// Adds an event to `batch`, made in place.
inline void addEvent(Batch& batch, Event::Kind kind, bool flag, std::size_t at, std::size_t length, std::uint64_t base = 0,
              std::uint64_t read = 0) {
    Event& event = batch.events.emplace_back();
    event.kind = kind;
    event.flag = flag;
    event.at = static_cast<std::uint32_t>(at);
    event.length = static_cast<std::uint32_t>(length);
    event.hitsAt = 0;
    event.hitsCount = 0;
    event.rowBytes = 0;
    event.textAt = 0;
    event.base = base;
    event.read = read;
}

// On a reading thread: what is read goes into the current batch; a batch that has no room for
// another window is handed over (to the workers when `searched`, else straight to the consumer).
// The queue lends free batches (takeFree) and takes full ones (submit); `bytesBefore`: the input's
// bytes before those the reader reads.
//
// `entriesInOneWindow`: the walk of a stretch whose cut may be wrong (FASTQ, see
// batch/stretch_feed.cpp): an entry's events all go into one batch, and an entry of more than one
// window ends the walk (cutShort), so that the walk can end before any entry it cannot vouch for
// (finishResuming).
template <typename Queue>
class BatchTarget {
public:
    BatchTarget(const FeedShape& shape, Queue& queue, std::size_t batchBytes, bool searched,
                std::uint64_t bytesBefore = 0, bool entriesInOneWindow = false)
        : shape_(shape), queue_(queue), batchBytes_(batchBytes), searched_(searched), bytesBefore_(bytesBefore),
          begun_(bytesBefore > 0 || entriesInOneWindow), oneWindow_(entriesInOneWindow) {}
    bool stopped() { return cutShort_ || current() == nullptr; }
    char* space() {
        if (cutShort_ || current() == nullptr) return scratch();
        if (!hasRoomForWindow()) handOver();
        if (current() == nullptr) return scratch();
        return batch_->bytes.data() + batch_->used;
    }
    // The input's first entry is handed over as it begins (but with entriesInOneWindow, whose
    // input is a file at hand): the consumer learns at once that the input reads as FASTA,
    // whatever the reading waits for next.
    void beginEntry(std::string_view id, bool idCut) {
        if (current() == nullptr) return;
        if (oneWindow_ && !hasRoomForWindow()) {
            handOver();
            if (current() == nullptr) return;
        }
        idAt_ = batch_->ids.size();
        idLength_ = id.size();
        open_ = true;
        idInBatch_ = true;
        beginEvent_ = batch_->events.size();
        addEvent(*batch_, Event::Kind::Begin, idCut, idAt_, idLength_);
        batch_->ids.append(id);
        if (!begun_) {
            begun_ = true;
            handOver();
        }
    }
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) {
        if (batch_ == nullptr || cutShort_) return;
        if (oneWindow_ && !last) {
            cutShort_ = true;
            return;
        }
        const std::size_t at = static_cast<std::size_t>(text - batch_->bytes.data());
        addEvent(*batch_, Event::Kind::Window, last, at, length, base);
        batch_->used = at + length + BUFFER_SLACK;
    }
    void endEntry(const EntryEnd& end) {
        if (batch_ == nullptr || cutShort_) return;
        open_ = false;
        beginEvent_ = NO_EVENT;
        if (!endsWhole(end)) {
            addEvent(*batch_, Event::Kind::End, end.recordCut, batch_->records.size(), end.record.size(), end.length,
                     bytesBefore_ + end.bytesRead);
            batch_->records.append(end.record);
        }
        if (++batch_->entries >= FEED_BATCH_ENTRIES || batch_->used + batch_->records.size() >= batchBytes_ ||
            batch_->ids.size() >= batchBytes_) {
            handOver();
        }
    }
    void dropEntry() {
        if (batch_ == nullptr || cutShort_) return;
        open_ = false;
        addEvent(*batch_, Event::Kind::Drop, false, 0, 0);
    }
    // The input ends with the current batch; `failure`, when given, is thrown where the batch is
    // replayed, after its events.
    void finish(const FeedResult& result, std::exception_ptr failure = nullptr) {
        if (current() == nullptr) return;
        batch_->final = true;
        batch_->result = result;
        batch_->failure = failure;
        handOver();
    }

    // An entry of more than one window was met (entriesInOneWindow).
    bool cutShort() const { return cutShort_; }
    // Ends the walk before the entry it is in (begun and not ended, or dropped; else before the
    // one it looks for), which was looked for from `soughtFrom`, the reader's bytes before it
    // (FastaEntryReader::entrySoughtFrom): the current batch ends with the entries before, whole
    // (entriesInOneWindow), and the input is to be read on in one pass from there (Batch::resumeAt).
    void finishResuming(std::uint64_t soughtFrom) {
        if (current() == nullptr) return;
        if (beginEvent_ != NO_EVENT) batch_->events.resize(beginEvent_);
        open_ = false;
        batch_->final = true;
        batch_->result = {};
        batch_->resumeAt = bytesBefore_ + soughtFrom;
        handOver();
    }

private:
    // An entry whose Begin (its name whole) and one window are the batch's last two events, and
    // which keeps no record, ends as one Whole event in their place.
    bool endsWhole(const EntryEnd& end) {
        std::vector<Event>& events = batch_->events;
        const std::size_t n = events.size();
        if (n < 2 || !end.record.empty() || end.recordCut) return false;
        Event& begin = events[n - 2];
        const Event& window = events[n - 1];
        if (begin.kind != Event::Kind::Begin || begin.flag || window.kind != Event::Kind::Window || window.base != 0) {
            return false;
        }
        begin.kind = Event::Kind::Whole;
        begin.textAt = window.at;
        begin.base = end.length;
        begin.read = bytesBefore_ + end.bytesRead;
        events.pop_back();
        return true;
    }
    Batch* current() {
        if (batch_ == nullptr && !cancelled_) {
            batch_ = queue_.takeFree();
            cancelled_ = batch_ == nullptr;
            if (batch_ != nullptr && open_) batch_->openId.assign(openId_);
        }
        return batch_;
    }
    void handOver() {
        // The batch may be gone once handed over: the name of an entry it leaves open is kept.
        if (open_ && idInBatch_) openId_.assign(batch_->ids, idAt_, idLength_);
        idInBatch_ = false;
        queue_.submit(batch_, searched_);
        batch_ = nullptr;
    }
    bool hasRoomForWindow() const { return batch_->used + shape_.capacity + BUFFER_SLACK <= batch_->bytes.size(); }
    // Where a cancelled read goes on writing until it notices.
    char* scratch() {
        scratch_.resize(shape_.capacity + BUFFER_SLACK);
        return scratch_.data();
    }

    FeedShape shape_;
    Queue& queue_;
    std::size_t batchBytes_;
    bool searched_;
    std::uint64_t bytesBefore_;
    Batch* batch_ = nullptr;
    bool cancelled_ = false;
    bool begun_;  // an entry of the input has begun
    // The entry begun last: whether it is still open, and where its name is in the current batch
    // (idInBatch_), or its name (openId_) once an earlier batch that held it was handed over.
    bool open_ = false;
    bool idInBatch_ = false;
    std::size_t idAt_ = 0;
    std::size_t idLength_ = 0;
    std::string openId_;
    std::vector<char> scratch_;
    static constexpr std::size_t NO_EVENT = ~std::size_t{0};
    bool oneWindow_;
    bool cutShort_ = false;
    std::size_t beginEvent_ = NO_EVENT;  // the Begin of the entry begun last, while it is open or dropped
};

// The rows (or kept hits and their letters) a batch holds at most in one round: what is in flight
// between the searching threads and the writer stays within the batches' count times this,
// however many hits the input holds.
inline constexpr std::size_t BATCH_ROW_BYTES = 1024 * 1024;
// The hits a worker's search holds at once, at most, in one window (EntrySearch::boundHeldHits):
// a window of more is searched where its rows are written (see replayBatch).
inline constexpr std::size_t WORKER_HELD_HITS = 32 * 1024;

// A worker's part: the windows of `batch` from its round's first event (Batch::from) on searched,
// their hits kept in the batch, or their rows when `rows` makes them, until a window's hits would
// pass BATCH_ROW_BYTES: the round ends before it (Batch::searchedTo), and its hits are dropped.
// Windows are searched apart, so `search` holds nothing from one to the next
// (EntrySearchSettings::piecewise). A failure is kept in the batch, thrown again where it is
// replayed, after the rows made before it.
void searchBatch(Batch& batch, EntrySearch& search, const RowMaker* rows);

// Hands the events of `batch`'s round to the consumer; `searched`: its windows were searched on a
// worker. A round that ended before a window (its hits past the budget) hands that window on to be
// searched by the consumer (EntryConsumer::window, as on one thread) and moves Batch::from past
// it: false then, and the rest of the batch is to be searched again (after Batch::clearRound),
// else true. On the calling thread only: a pending stop is acted on first.
bool replayBatch(Batch& batch, bool searched, EntryConsumer& consumer);

// The threads of a feed: the reading thread and the searching workers. Signals go to the calling
// thread, which acts on them; these threads never see one, but for a bus error. What one of them
// throws (out of memory) ends the feed, and is thrown again on the calling thread once all are
// joined, after the rows of what was replayed before.
class FeedThreads {
public:
    // `cancel` ends the feed: no thread of it waits for anything after it. It may be called on
    // any thread of the feed.
    explicit FeedThreads(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    // Left by an exception of the calling thread: what a thread threw is dropped for it.
    ~FeedThreads() {
        try {
            stop();
        } catch (...) {
        }
    }

    // False when the thread could not be started (the system's limit on threads, or no memory).
    // What `body` throws ends the feed (`cancel`), unless `mayFinish`: the body has handed over
    // what ends the feed before it throws (the reading thread's last batch), and the replay of
    // what was made before goes on.
    template <typename Body>
    bool start(Body body, bool mayFinish = false) {
        threads_.reserve(threads_.size() + 1);
        std::thread& thread = threads_.emplace_back();
        // A bus error is the reading thread's own (a mapped input that shrank, see io/mapped_file.h):
        // blocked, it would end the process rather than reach the guard's handler.
        const bool started = startMaskedThread(thread, [this, body, mayFinish] {
            try {
                body();
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
                if (!mayFinish) cancel_();
            }
        }, {SIGBUS});
        if (!started) threads_.pop_back();
        return started;
    }
    // The calling thread's part of the feed, once the threads are started: `body()`, then every
    // thread joined, the feed cancelled first when `cancelAtEnd`. When body throws, the feed is
    // cancelled and every thread joined before it goes on.
    template <typename Body>
    FeedResult run(bool cancelAtEnd, Body body) {
        FeedResult result;
        try {
            result = body();
        } catch (...) {
            stop();
            throw;
        }
        if (cancelAtEnd) {
            stop();
        } else {
            join();
        }
        return result;
    }
    // Cancels the feed (nothing waits for input after it) and joins every thread.
    void stop() {
        if (threads_.empty()) return;
        cancel_();
        join();
    }
    // Joins every thread and throws again what one of them threw.
    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::function<void()> cancel_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

}  // namespace feed
}  // namespace kesto
