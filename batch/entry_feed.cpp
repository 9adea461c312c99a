// Reading an input into entries and windows. Entry operations: feedEntries, feedEntriesAhead,
// feedEntriesInParallel.
//
// One loop reads (produce); a target takes what it reads. On the calling thread the target hands
// each window straight to the consumer. With a reading thread the target writes the windows and
// the entries' starts and ends into batches of about BATCH_BYTES (or FEED_BATCH_ENTRIES entries, or
// BATCH_BYTES of names, whichever comes first: entries without residues fill no window bytes), which
// the calling thread replays to the consumer in order; a few batches circulate between the two
// threads (an OrderedPipeline), so memory stays fixed. Searched in parallel, each batch goes to a
// worker first, which searches its windows and keeps their hits in it; the calling thread replays
// the batches in reading order with their hits, and searches one itself whenever the next in order
// is not ready but another waits for a worker.
//
// The calling thread never waits for the reading thread to end while that one may wait for input:
// when the consumer stops (its output failed) it tells the source to stop any wait
// (ByteSource::stopAnyWait), and the input's read-ahead thread, or the reading thread itself, is
// woken out of its wait and ends; the join that follows waits only for that.
#include "batch/entry_feed.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <exception>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

#include "search/entry_search.h"
#include "batch/ordered_pipeline.h"
#include "io/fasta_reader.h"
#include "io/input_format.h"
#include "io/output_stream.h"

namespace kesto {

namespace {

constexpr std::size_t BATCH_BYTES = 1024 * 1024;
constexpr std::size_t BATCHES = 4;
// Searched on workers: smaller batches, which spread a long entry's windows over the workers,
// and a few more of them than searching threads, so that the reading runs ahead of the search.
constexpr std::size_t SEARCHED_BATCH_BYTES = 256 * 1024;
constexpr std::size_t SEARCHED_BATCHES_SPARE = 2;

template <typename Target>
FeedResult produce(FastaEntryReader& reader, const FeedShape& shape, Target& target) {
    std::vector<char> id(shape.idCapacity);
    std::vector<char> carry(shape.overlap);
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
        target.beginEntry(std::string_view(id.data(), idLength), idCut);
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

// On the calling thread: one window buffer, each window handed on at once.
class DirectTarget {
public:
    DirectTarget(const FeedShape& shape, EntryConsumer& consumer)
        : consumer_(consumer), window_(shape.capacity + BUFFER_SLACK) {}
    bool stopped() const { return consumer_.stopped(); }
    char* space() { return window_.data(); }
    void beginEntry(std::string_view id, bool idCut) { consumer_.beginEntry(id, idCut); }
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) {
        consumer_.window(text, length, base, last);
    }
    void endEntry(const EntryEnd& end) { consumer_.endEntry(end); }
    void dropEntry() { consumer_.dropEntry(); }

private:
    EntryConsumer& consumer_;
    std::vector<char> window_;
};

struct Event {
    enum class Kind : std::uint8_t { Begin, Window, End, Drop };
    Kind kind;
    bool flag;           // Begin: the id was cut; Window: the entry's last window; End: the record was cut
    std::size_t at;      // Begin: the id in `ids`; Window: the text in `bytes`; End: the record in `records`
    std::size_t length;  // the id's bytes; the window's residues; the record's bytes
    std::uint64_t base;  // Window: the window's first residue; End: the entry's length
    std::uint64_t read;  // End: input bytes read by then
    std::size_t hitsAt = 0;     // Window, searched on a worker: its hits in Batch::hits
    std::size_t hitsCount = 0;
};

struct Batch {
    std::vector<char> bytes;
    std::size_t used = 0;
    std::vector<Event> events;
    std::string ids;
    std::string records;      // --records: the records of the entries ended in it
    std::size_t entries = 0;  // entries ended in it
    bool final = false;
    FeedResult result;
    // Searched on a worker: the hits of its windows in order, their matched letters in `matched`.
    std::vector<Hit> hits;
    std::string matched;
    // A search that failed (out of memory) at event `failedAt`: the events before it are whole.
    std::exception_ptr failure;
    std::size_t failedAt = 0;
    void reset() {
        used = 0;
        entries = 0;
        events.clear();
        ids.clear();
        records.clear();
        hits.clear();
        matched.clear();
        failure = nullptr;
        failedAt = 0;
        final = false;
    }
};

using BatchQueue = OrderedPipeline<Batch>;

// On the reading thread: what is read goes into the current batch; a batch that has no room for
// another window is handed over (to the workers when `searched`, else straight to the consumer).
class BatchTarget {
public:
    BatchTarget(const FeedShape& shape, BatchQueue& queue, std::size_t batchBytes, bool searched)
        : shape_(shape), queue_(queue), batchBytes_(batchBytes), searched_(searched) {}
    bool stopped() { return current() == nullptr; }
    char* space() {
        if (current() == nullptr) return scratch();
        if (batch_->used + shape_.capacity + BUFFER_SLACK > batch_->bytes.size()) handOver();
        if (current() == nullptr) return scratch();
        return batch_->bytes.data() + batch_->used;
    }
    // The input's first entry is handed over as it begins: the consumer learns at once that the
    // input reads as FASTA, whatever the reading waits for next.
    void beginEntry(std::string_view id, bool idCut) {
        if (current() == nullptr) return;
        batch_->events.push_back({Event::Kind::Begin, idCut, batch_->ids.size(), id.size(), 0, 0});
        batch_->ids.append(id);
        if (!begun_) {
            begun_ = true;
            handOver();
        }
    }
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) {
        if (batch_ == nullptr) return;
        const std::size_t at = static_cast<std::size_t>(text - batch_->bytes.data());
        batch_->events.push_back({Event::Kind::Window, last, at, length, base, 0});
        batch_->used = at + length + BUFFER_SLACK;
    }
    void endEntry(const EntryEnd& end) {
        if (batch_ == nullptr) return;
        batch_->events.push_back(
            {Event::Kind::End, end.recordCut, batch_->records.size(), end.record.size(), end.length, end.bytesRead});
        batch_->records.append(end.record);
        if (++batch_->entries >= FEED_BATCH_ENTRIES || batch_->used + batch_->records.size() >= batchBytes_ ||
            batch_->ids.size() >= batchBytes_) {
            handOver();
        }
    }
    void dropEntry() {
        if (batch_ != nullptr) batch_->events.push_back({Event::Kind::Drop, false, 0, 0, 0, 0});
    }
    void finish(const FeedResult& result) {
        if (current() == nullptr) return;
        batch_->final = true;
        batch_->result = result;
        handOver();
    }

private:
    Batch* current() {
        if (batch_ == nullptr && !cancelled_) {
            batch_ = queue_.takeFree();
            cancelled_ = batch_ == nullptr;
        }
        return batch_;
    }
    void handOver() {
        queue_.submit(batch_, searched_);
        batch_ = nullptr;
    }
    // Where a cancelled read goes on writing until it notices.
    char* scratch() {
        scratch_.resize(shape_.capacity + BUFFER_SLACK);
        return scratch_.data();
    }

    FeedShape shape_;
    BatchQueue& queue_;
    std::size_t batchBytes_;
    bool searched_;
    Batch* batch_ = nullptr;
    bool cancelled_ = false;
    bool begun_ = false;  // an entry has begun
    std::vector<char> scratch_;
};

// Takes a window's hits into its batch.
class BatchHits : public HitSink {
public:
    explicit BatchHits(Batch& batch) : batch_(batch) {}
    void take(const Hit& hit) override {
        Hit& kept = batch_.hits.emplace_back(hit);
        // Where the letters will be: the views are made once the batch is searched (see search).
        kept.textOffset = batch_.matched.size();
        batch_.matched.append(hit.matched);
    }

private:
    Batch& batch_;
};

// A worker's part: every window of `batch` searched, its hits kept in the batch. Windows are
// searched apart, so `search` holds nothing from one to the next (EntrySearchSettings::piecewise).
// A failure is kept in the batch, thrown again where it is replayed, after the rows made before it.
void search(Batch& batch, EntrySearch& search) {
    BatchHits hits(batch);
    try {
        for (Event& event : batch.events) {
            if (event.kind == Event::Kind::Window) {
                event.hitsAt = batch.hits.size();
                search.scanWindow(batch.bytes.data() + event.at, event.length, event.base, event.flag, hits);
                event.hitsCount = batch.hits.size() - event.hitsAt;
            } else if (event.kind == Event::Kind::Drop) {
                search.dropEntry();
            }
            ++batch.failedAt;
        }
    } catch (...) {
        batch.failure = std::current_exception();
        search.dropEntry();
    }
    for (Hit& hit : batch.hits) {
        hit.matched = std::string_view(batch.matched.data() + hit.textOffset, hit.matched.size());
        hit.text = hit.matched;
        hit.textOffset = hit.offset;
    }
}

// Hands the events of `batch` to the consumer; `searched`: its windows were searched on a worker.
void replayBatch(const Batch& batch, bool searched, EntryConsumer& consumer) {
    const std::size_t whole = batch.failure ? batch.failedAt : batch.events.size();
    for (std::size_t e = 0; e < whole; ++e) {
        const Event& event = batch.events[e];
        switch (event.kind) {
            case Event::Kind::Begin:
                consumer.beginEntry(std::string_view(batch.ids.data() + event.at, event.length), event.flag);
                break;
            case Event::Kind::Window:
                if (searched) {
                    consumer.searched(batch.bytes.data() + event.at, event.length, event.base, event.flag,
                                      batch.hits.data() + event.hitsAt, event.hitsCount);
                } else {
                    consumer.window(batch.bytes.data() + event.at, event.length, event.base, event.flag);
                }
                break;
            case Event::Kind::End:
                consumer.endEntry({event.base, event.read,
                                   std::string_view(batch.records.data() + event.at, event.length), event.flag});
                break;
            case Event::Kind::Drop:
                consumer.dropEntry();
                break;
        }
    }
    if (batch.failure) std::rethrow_exception(batch.failure);
}

// The calling thread's side: the batches in reading order, each event handed to the consumer. With
// `helper`, a batch that waits for a worker while the next one in order is not ready is searched
// here. A feed that ends early (the consumer stopped) cancels the reading, which then waits for
// nothing.
FeedResult replay(FastaEntryReader& reader, BatchQueue& queue, EntryConsumer& consumer, EntrySearch* helper) {
    FeedResult result;
    bool done = false;
    while (!done) {
        Batch* work = nullptr;
        Batch* batch = queue.next(helper != nullptr ? &work : nullptr, false);
        if (batch == nullptr && work == nullptr) {
            // Nothing found waits behind the reading: it is written out first. A consumer whose
            // output failed there waits for nothing more.
            consumer.beforeWait();
            if (consumer.stopped()) break;
            Stop::InputWait wait;
            batch = queue.next(helper != nullptr ? &work : nullptr, true);
            if (batch == nullptr && work == nullptr) break;  // a thread of the feed failed
        }
        if (work != nullptr) {
            search(*work, *helper);
            queue.finish(work);
            continue;
        }
        replayBatch(*batch, helper != nullptr, consumer);
        done = batch->final;
        if (done) result = batch->result;
        batch->reset();
        queue.release(batch);
        if (!done && consumer.stopped()) break;
    }
    if (!done) {
        queue.cancel();
        reader.source().stopAnyWait();
    }
    return result;
}

// The threads of a feed: the reading thread and the searching workers. Signals go to the calling
// thread, which acts on them; these threads never see one, but for a bus error. What one of them throws (the reading's
// out of memory, once it has ended the feed) is thrown again on the calling thread once all are
// joined.
class FeedThreads {
public:
    FeedThreads(BatchQueue& queue, FastaEntryReader& reader) : queue_(queue), reader_(reader) {}
    ~FeedThreads() { stop(); }

    // False when no thread could be started (the system's limit on threads).
    template <typename Body>
    bool start(Body body) {
        sigset_t all, previous;
        sigfillset(&all);
        // A bus error is the reading thread's own (a mapped input that shrank, see io/mapped_file.h):
        // blocked, it would end the process rather than reach the guard's handler.
        sigdelset(&all, SIGBUS);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        bool started = true;
        try {
            threads_.emplace_back([this, body] {
                try {
                    body();
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return started;
    }
    // Cancels the feed (nothing waits for input after it) and joins every thread.
    void stop() {
        if (threads_.empty()) return;
        queue_.cancel();
        reader_.source().stopAnyWait();
        join();
    }
    // Joins every thread and throws again what one of them threw.
    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    BatchQueue& queue_;
    FastaEntryReader& reader_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// The reading thread on its own (no `searches`) or with a worker for each search but the first,
// which is the calling thread's.
FeedResult feedInBatches(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer,
                         const std::vector<EntrySearch*>& searches) {
    const bool searched = !searches.empty();
    const std::size_t batchBytes = searched ? SEARCHED_BATCH_BYTES : BATCH_BYTES;
    const std::size_t count = searched ? searches.size() + SEARCHED_BATCHES_SPARE : BATCHES;
    BatchQueue queue;
    std::vector<std::unique_ptr<Batch>> batches;
    for (std::size_t i = 0; i < count; ++i) {
        batches.push_back(std::make_unique<Batch>());
        batches.back()->bytes.resize(batchBytes + shape.capacity + BUFFER_SLACK);
        queue.give(batches.back().get());
    }
    FeedResult result;
    {
        FeedThreads threads(queue, reader);
        // A failure of the reading ends the feed there; it is thrown again once the rest is replayed.
        if (!threads.start([&] {
            BatchTarget target(shape, queue, batchBytes, searched);
            FeedResult produced;
            std::exception_ptr failure;
            try {
                produced = produce(reader, shape, target);
            } catch (...) {
                failure = std::current_exception();
            }
            target.finish(produced);
            queue.close();
            if (failure) std::rethrow_exception(failure);
        })) {
            throw std::bad_alloc();  // no thread to read on: as out of memory
        }
        // Workers that cannot be started are left out: the calling thread searches what they would.
        for (std::size_t w = 1; w < searches.size(); ++w) {
            EntrySearch* own = searches[w];
            const bool started = threads.start([&queue, own] {
                while (Batch* batch = queue.takeWork()) {
                    search(*batch, *own);
                    queue.finish(batch);
                }
            });
            if (!started) break;
        }
        try {
            result = replay(reader, queue, consumer, searched ? searches[0] : nullptr);
        } catch (...) {
            threads.stop();
            throw;
        }
        threads.join();
    }
    return result;
}

}  // namespace

FeedResult feedEntries(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    DirectTarget target(shape, consumer);
    return produce(reader, shape, target);
}

FeedResult feedEntriesAhead(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    return feedInBatches(reader, shape, consumer, {});
}

FeedResult feedEntriesInParallel(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer,
                                 const std::vector<EntrySearch*>& searches) {
    return feedInBatches(reader, shape, consumer, searches);
}

}  // namespace kesto
