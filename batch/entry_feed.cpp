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
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <deque>
#include <exception>
#include <functional>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "search/entry_search.h"
#include "batch/ordered_pipeline.h"
#include "io/fasta_reader.h"
#include "io/input_format.h"
#include "io/mapped_file.h"
#include "io/output_stream.h"

namespace kesto {

namespace {

constexpr std::size_t BATCH_BYTES = 1024 * 1024;
constexpr std::size_t BATCHES = 4;
// Searched on workers: smaller batches, which spread a long entry's windows over the workers,
// and a few more of them than searching threads, so that the reading runs ahead of the search.
constexpr std::size_t SEARCHED_BATCH_BYTES = 256 * 1024;
constexpr std::size_t SEARCHED_BATCHES_SPARE = 2;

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

// What a batch holds, in reading order. Offsets and lengths within a batch fit 32 bits (a batch
// holds about BATCH_BYTES of residues and names, and one record of at most a few tens of MiB).
struct Event {
    enum class Kind : std::uint8_t { Begin, Window, End, Drop };
    Kind kind;
    bool flag;             // Begin: the id was cut; Window: the entry's last window; End: the record was cut
    std::uint32_t at;      // Begin: the id in `ids`; Window: the text in `bytes`; End: the record in `records`
    std::uint32_t length;  // the id's bytes; the window's residues; the record's bytes
    std::uint32_t hitsAt;  // Window, searched on a worker: its hits in Batch::hits
    std::uint32_t hitsCount;
    std::uint64_t base;    // Window: the window's first residue; End: the entry's length
    std::uint64_t read;    // End: input bytes read by then
};

// A hit as a batch keeps it: what a row takes, its letters in Batch::matched.
struct KeptHit {
    std::uint64_t offset;
    std::uint64_t forwardStart;
    std::array<std::uint64_t, 2> stretch;
    std::uint32_t span;
    std::uint32_t matchedAt;
    std::uint32_t matchedLength;
    std::int32_t motif;
    std::int32_t mismatches;
    std::int16_t frame;
    bool reverse;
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
    std::vector<KeptHit> hits;
    std::string matched;
    // A search that failed (out of memory) at event `failedAt`: the events before it are whole.
    std::exception_ptr failure;
    std::size_t failedAt = 0;
    // Walked in stretches: the walker whose batch it is, and whether its windows were searched.
    std::size_t owner = 0;
    bool searched = false;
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
        searched = false;
    }
};

using BatchQueue = OrderedPipeline<Batch>;

// Adds an event to `batch`, made in place.
void addEvent(Batch& batch, Event::Kind kind, bool flag, std::size_t at, std::size_t length, std::uint64_t base = 0,
              std::uint64_t read = 0) {
    Event& event = batch.events.emplace_back();
    event.kind = kind;
    event.flag = flag;
    event.at = static_cast<std::uint32_t>(at);
    event.length = static_cast<std::uint32_t>(length);
    event.hitsAt = 0;
    event.hitsCount = 0;
    event.base = base;
    event.read = read;
}

// On a reading thread: what is read goes into the current batch; a batch that has no room for
// another window is handed over (to the workers when `searched`, else straight to the consumer).
// The queue lends free batches (takeFree) and takes full ones (submit); `bytesBefore`: the input's
// bytes before those the reader reads.
template <typename Queue>
class BatchTarget {
public:
    BatchTarget(const FeedShape& shape, Queue& queue, std::size_t batchBytes, bool searched,
                std::uint64_t bytesBefore = 0)
        : shape_(shape), queue_(queue), batchBytes_(batchBytes), searched_(searched), bytesBefore_(bytesBefore),
          begun_(bytesBefore > 0) {}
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
        addEvent(*batch_, Event::Kind::Begin, idCut, batch_->ids.size(), id.size());
        batch_->ids.append(id);
        if (!begun_) {
            begun_ = true;
            handOver();
        }
    }
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) {
        if (batch_ == nullptr) return;
        const std::size_t at = static_cast<std::size_t>(text - batch_->bytes.data());
        addEvent(*batch_, Event::Kind::Window, last, at, length, base);
        batch_->used = at + length + BUFFER_SLACK;
    }
    void endEntry(const EntryEnd& end) {
        if (batch_ == nullptr) return;
        addEvent(*batch_, Event::Kind::End, end.recordCut, batch_->records.size(), end.record.size(), end.length,
                 bytesBefore_ + end.bytesRead);
        batch_->records.append(end.record);
        if (++batch_->entries >= FEED_BATCH_ENTRIES || batch_->used + batch_->records.size() >= batchBytes_ ||
            batch_->ids.size() >= batchBytes_) {
            handOver();
        }
    }
    void dropEntry() {
        if (batch_ != nullptr) addEvent(*batch_, Event::Kind::Drop, false, 0, 0);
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
    Queue& queue_;
    std::size_t batchBytes_;
    bool searched_;
    std::uint64_t bytesBefore_;
    Batch* batch_ = nullptr;
    bool cancelled_ = false;
    bool begun_;  // an entry of the input has begun
    std::vector<char> scratch_;
};

// Takes a window's hits into its batch.
class BatchHits : public HitSink {
public:
    explicit BatchHits(Batch& batch) : batch_(batch) {}
    void take(const Hit& hit) override {
        KeptHit& kept = batch_.hits.emplace_back();
        kept.offset = hit.offset;
        kept.forwardStart = hit.forwardStart;
        kept.stretch = hit.stretch;
        kept.span = static_cast<std::uint32_t>(hit.span);
        kept.matchedAt = static_cast<std::uint32_t>(batch_.matched.size());
        kept.matchedLength = static_cast<std::uint32_t>(hit.matched.size());
        kept.motif = hit.motif;
        kept.mismatches = hit.mismatches;
        kept.frame = static_cast<std::int16_t>(hit.frame);
        kept.reverse = hit.reverse;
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
                event.hitsAt = static_cast<std::uint32_t>(batch.hits.size());
                search.scanWindow(batch.bytes.data() + event.at, event.length, event.base, event.flag, hits);
                event.hitsCount = static_cast<std::uint32_t>(batch.hits.size() - event.hitsAt);
            } else if (event.kind == Event::Kind::Drop) {
                search.dropEntry();
            }
            ++batch.failedAt;
        }
    } catch (...) {
        batch.failure = std::current_exception();
        search.dropEntry();
    }
}

// The hits of a window as the consumer takes them, made from those the batch keeps.
const Hit* hitsOf(const Batch& batch, const Event& window, std::vector<Hit>& made) {
    if (made.size() < window.hitsCount) made.resize(window.hitsCount);
    for (std::uint32_t i = 0; i < window.hitsCount; ++i) {
        const KeptHit& kept = batch.hits[window.hitsAt + i];
        Hit& hit = made[i];
        hit.motif = kept.motif;
        hit.reverse = kept.reverse;
        hit.frame = kept.frame;
        hit.offset = kept.offset;
        hit.forwardStart = kept.forwardStart;
        hit.span = kept.span;
        hit.mismatches = kept.mismatches;
        hit.ordinal = 0;
        hit.matched = std::string_view(batch.matched.data() + kept.matchedAt, kept.matchedLength);
        hit.text = hit.matched;
        hit.textOffset = kept.offset;
        hit.stretch = kept.stretch;
    }
    return made.data();
}

// Hands the events of `batch` to the consumer; `searched`: its windows were searched on a worker.
void replayBatch(const Batch& batch, bool searched, EntryConsumer& consumer) {
    thread_local std::vector<Hit> made;  // the hits of the window handed on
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
                                      hitsOf(batch, event, made), event.hitsCount);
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
    // `cancel` ends the feed: no thread of it waits for anything after it.
    explicit FeedThreads(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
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
        cancel_();
        join();
    }
    // Joins every thread and throws again what one of them threw.
    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::function<void()> cancel_;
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
        FeedThreads threads([&] {
            queue.cancel();
            reader.source().stopAnyWait();
        });
        // A failure of the reading ends the feed there; it is thrown again once the rest is replayed.
        if (!threads.start([&] {
            BatchTarget<BatchQueue> target(shape, queue, batchBytes, searched);
            FeedResult produced;
            std::exception_ptr failure;
            try {
                ReadingRoom room;
                produced = produce(reader, shape, target, room);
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


// ---- A plain FASTA file walked in stretches ---------------------------------------------------
//
// The file is cut into stretches of about StretchShape::bytes, each ending where a line begins with '>'
// (a header: the next stretch begins with it), so that every stretch is whole entries. Each
// worker walks a stretch of its own, in place in its own mapping, into batches of its own,
// which any searching thread (a worker, or the calling thread while it would wait) searches; the
// calling thread replays the stretches in order, each stretch's batches in the order they were
// filled. A worker that has no free batch searches what waits, so that the stretch the calling
// thread replays is never kept from its batches by the others: its worker's batches come back as
// they are replayed.

constexpr std::size_t STRETCH_WALKER_BATCHES = 3;
constexpr std::size_t STRETCH_BATCH_BYTES = 128 * 1024;
// Bytes looked at to decide whether the file is walked in stretches, and how many headers they
// must hold: a file of a few long entries is walked by one thread, its windows searched on all.
constexpr std::size_t STRETCH_SAMPLE_BYTES = 4 * 1024 * 1024;
constexpr int STRETCH_SAMPLE_HEADERS = 8;

struct Stretch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool last = false;           // it reaches the end of the file (and reads on past it, see readStretch)
    std::deque<Batch*> batches;  // handed over, in the order they were filled
};

// The offset of the first line from `at` on (`at` included when a line begins there) that begins
// with '>', or `size` when there is none (or the file cannot be read); read `lookBytes` at a time.
std::uint64_t nextHeaderLine(int fd, std::uint64_t at, std::uint64_t size, std::size_t lookBytes) {
    if (at == 0 || at >= size) return std::min(at, size);
    std::vector<char> look(std::max<std::size_t>(lookBytes, 2));
    for (std::uint64_t from = at - 1; from < size;) {  // the byte before `at` tells whether a line begins there
        const ssize_t n = ::pread(fd, look.data(), look.size(), static_cast<off_t>(from));
        if (n <= 1) return size;
        const char* begin = look.data();
        const char* end = begin + n;
        for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p - 1)))) != nullptr; ++p) {
            if (p[1] == '>') return from + static_cast<std::uint64_t>(p - begin) + 1;
            if (p + 2 >= end) break;
        }
        from += static_cast<std::uint64_t>(n) - 1;  // a "\n" ending this look begins the next
    }
    return size;
}

// The stretches handed out and the batches in circulation, shared by the workers (walkers 1 and
// on) and the calling thread (walker 0, which also replays). Each thread waits on its own and is
// woken only for what it waits for: its own batch freed, a batch to search (one idle thread for
// each), the next batch in order searched (the calling thread), the end. The calling thread's
// changes are counted, so that it waits only when nothing changed since it looked.
class StretchQueue {
public:
    StretchQueue(int fd, std::uint64_t size, const StretchShape& shape, std::size_t walkers)
        : fd_(fd), size_(size), shape_(shape), free_(walkers), waiters_(walkers) {}

    // Gives `batch` to walker `owner` (at the start).
    void give(Batch* batch, std::size_t owner) {
        batch->owner = owner;
        free_[owner].push_back(batch);
    }

    // The next stretch to walk, or nullptr once the file is handed out or the feed is over.
    Stretch* claim() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (over_ || handedOut_ >= size_) return nullptr;
        auto stretch = std::make_unique<Stretch>();
        stretch->from = handedOut_;
        stretch->to = nextHeaderLine(fd_, handedOut_ + std::max<std::uint64_t>(shape_.bytes, 1), size_, shape_.lookBytes);
        stretch->last = stretch->to >= size_;
        handedOut_ = stretch->to;
        ++walking_;
        stretches_.push_back(std::move(stretch));
        return stretches_.back().get();
    }

    // The walk of a stretch claimed has ended (its last batch submitted, unless the feed is over).
    void walked() {
        std::lock_guard<std::mutex> lock(mutex_);
        --walking_;
        if (walking_ == 0 && handedOut_ >= size_) wakeAll();  // those searching to the end
    }

    // `batch` of `stretch` is filled. A thread that waits searches it; when none does, the walker
    // searches it at once, with `search`, while its bytes are still in its cache.
    void submit(Stretch& stretch, Batch* batch, EntrySearch& search) {
        std::unique_lock<std::mutex> lock(mutex_);
        stretch.batches.push_back(batch);
        if (wakeIdle()) {
            unsearched_.push_back(batch);
            return;
        }
        lock.unlock();
        kesto::search(*batch, search);
        lock.lock();
        batch->searched = true;
        wake(0);
    }

    // A worker: a free batch of its own, searching (with `search`) what waits meanwhile; nullptr
    // once the feed is over.
    Batch* takeFree(std::size_t owner, EntrySearch& search) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (over_) return nullptr;
            if (Batch* batch = popFree(owner)) return batch;
            if (!searchWaiting(lock, search)) waitAs(owner, lock);
        }
    }

    // A worker with nothing left to walk: searches what waits until every stretch is walked and
    // searched, or the feed is over.
    void searchToTheEnd(std::size_t walker, EntrySearch& search) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!over_ && (walking_ > 0 || !unsearched_.empty())) {
            if (!searchWaiting(lock, search)) waitAs(walker, lock);
        }
    }

    // ---- The calling thread's calls, none of which waits but waitForChange ----
    std::uint64_t changes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    // Waits until something changed after `seen` (changes()).
    void waitForChange(std::uint64_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (changes_ == seen) waitAs(0, lock);
    }
    // The next batch in order when it is searched, else nullptr. `last`: it ends the file's last
    // stretch; `walkedTo`, when it ends a stretch: the end of that stretch, before which no walker
    // reads the file any more.
    Batch* nextInOrder(bool& last, std::uint64_t& walkedTo) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (over_ || stretches_.empty()) return nullptr;
        Stretch& stretch = *stretches_.front();
        if (stretch.batches.empty() || !stretch.batches.front()->searched) return nullptr;
        Batch* batch = stretch.batches.front();
        stretch.batches.pop_front();
        last = batch->final && stretch.last;
        if (batch->final) {
            walkedTo = stretch.to;
            stretches_.pop_front();
        }
        return batch;
    }
    // Searches one batch that waits; false when none does.
    bool searchOne(EntrySearch& search) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !over_ && searchWaiting(lock, search);
    }
    Batch* ownFree() {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_ ? nullptr : popFree(0);
    }
    // `batch` was replayed: it goes back to its walker.
    void release(Batch* batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        batch->reset();
        free_[batch->owner].push_back(batch);
        if (batch->owner != 0) wake(batch->owner);
    }

    // The feed is over: every call returns at once from now on.
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        over_ = true;
        wakeAll();
    }
    bool over() {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_;
    }

private:
    struct Waiter {
        std::condition_variable wake;
        bool waiting = false;
    };
    void waitAs(std::size_t walker, std::unique_lock<std::mutex>& lock) {
        waiters_[walker].waiting = true;
        waiters_[walker].wake.wait(lock);
        waiters_[walker].waiting = false;
    }
    void wake(std::size_t walker) {
        if (walker == 0) ++changes_;
        if (!waiters_[walker].waiting) return;
        waiters_[walker].waiting = false;
        waiters_[walker].wake.notify_one();
    }
    // One thread that waits, a worker rather than the calling thread, for a batch to search;
    // false when none waits.
    bool wakeIdle() {
        ++changes_;
        for (std::size_t walker = waiters_.size(); walker-- > 0;) {
            if (waiters_[walker].waiting) {
                wake(walker);
                return true;
            }
        }
        return false;
    }
    void wakeAll() {
        for (std::size_t walker = 0; walker < waiters_.size(); ++walker) {
            ++changes_;
            waiters_[walker].waiting = false;
            waiters_[walker].wake.notify_one();
        }
    }
    Batch* popFree(std::size_t owner) {
        if (free_[owner].empty()) return nullptr;
        Batch* batch = free_[owner].front();
        free_[owner].pop_front();
        return batch;
    }
    // Searches one batch that waits for it, the lock let go meanwhile; false when none waits.
    bool searchWaiting(std::unique_lock<std::mutex>& lock, EntrySearch& search) {
        if (unsearched_.empty()) return false;
        Batch* batch = unsearched_.front();
        unsearched_.pop_front();
        lock.unlock();
        kesto::search(*batch, search);
        lock.lock();
        batch->searched = true;
        wake(0);  // the calling thread may wait for it
        return true;
    }

    int fd_;
    std::uint64_t size_;
    StretchShape shape_;
    std::mutex mutex_;
    std::uint64_t changes_ = 0;  // of what the calling thread waits for
    std::uint64_t handedOut_ = 0;      // the file's bytes in stretches handed out
    int walking_ = 0;                  // stretches handed out and not yet walked
    std::deque<std::unique_ptr<Stretch>> stretches_;  // handed out, not yet replayed whole
    std::deque<Batch*> unsearched_;
    std::vector<std::deque<Batch*>> free_;  // by walker
    std::vector<Waiter> waiters_;           // by walker
    bool over_ = false;
};

// Walks `stretch` of the file into batches that `Walk` lends and takes. What the walk throws is
// thrown again where its last batch is replayed, after the rows before it.
// A walker's reader, kept from one stretch to the next with its buffers.
struct StretchReader {
    OutputStream noConsole;
    FastaEntryReader reader;
    ReadingRoom room;
};

template <typename Walk>
void walkStretch(Walk& walk, const Stretch& stretch, int fd, const MappedFile* mapped, const FeedShape& shape,
                 const std::function<void(FastaEntryReader&)>& setUp, StretchReader& own) {
    FastaEntryReader& reader = own.reader;
    reader.attach(fd, own.noConsole, false);
    reader.source().readStretch(stretch.from, stretch.to, stretch.last, mapped);
    reader.readsAreStopPoints(false);
    setUp(reader);
    BatchTarget<Walk> target(shape, walk, STRETCH_BATCH_BYTES, true, stretch.from);
    FeedResult produced;
    std::exception_ptr failure;
    try {
        produced = produce(reader, shape, target, own.room);
    } catch (...) {
        failure = std::current_exception();
    }
    target.finish(produced, failure);
    reader.close();
    // Its pages are read by no one now (those it shares with its neighbours go with the replay).
    if (mapped != nullptr) mapped->letGoWithin(static_cast<std::size_t>(stretch.from), static_cast<std::size_t>(stretch.to));
}

// A worker's walk, as BatchTarget takes it: its own free batches, its stretch.
class WorkerWalk {
public:
    WorkerWalk(StretchQueue& queue, Stretch& stretch, std::size_t walker, EntrySearch& search)
        : queue_(queue), stretch_(stretch), walker_(walker), search_(search) {}
    Batch* takeFree() { return queue_.takeFree(walker_, search_); }
    void submit(Batch* batch, bool) { queue_.submit(stretch_, batch, search_); }

private:
    StretchQueue& queue_;
    Stretch& stretch_;
    std::size_t walker_;
    EntrySearch& search_;
};

// Worker `walker`: walks stretches until none is left, then searches what waits.
void workStretches(StretchQueue& queue, std::size_t walker, EntrySearch& search, int fd, const MappedFile* mapped,
                   const FeedShape& shape, const std::function<void(FastaEntryReader&)>& setUp) {
    StretchReader reader;
    while (Stretch* stretch = queue.claim()) {
        WorkerWalk walk(queue, *stretch, walker, search);
        walkStretch(walk, *stretch, fd, mapped, shape, setUp, reader);
        queue.walked();
    }
    queue.searchToTheEnd(walker, search);
}

// The calling thread: replays the batches in order, and searches and walks as the workers do
// while none is ready. Its own walk waits for a free batch by replaying and searching.
class StretchReplay {
public:
    StretchReplay(StretchQueue& queue, EntryConsumer& consumer, EntrySearch& search, int fd, MappedFile* mapped,
                  const FeedShape& shape, const std::function<void(FastaEntryReader&)>& setUp)
        : queue_(queue), consumer_(consumer), search_(search), fd_(fd), mapped_(mapped), shape_(shape), setUp_(setUp) {}

    // `walks`: it walks stretches too (else it leaves them to the workers). What a replay threw
    // (the consumer's failure, or one kept in a batch) is thrown here, the feed ended.
    FeedResult run(bool walks) {
        while (step(walks)) {
        }
        if (failure_) std::rethrow_exception(failure_);
        return result_;
    }

    // BatchTarget's calls, for the stretch this thread walks.
    // Between two of its batches, it replays what is ready: the workers' batches come back.
    Batch* takeFree() {
        bool last = false;
        std::uint64_t walkedTo = 0;
        while (Batch* batch = queue_.nextInOrder(last, walkedTo)) {
            replay(batch, last, walkedTo);
            if (queue_.over()) return nullptr;
        }
        for (;;) {
            if (Batch* batch = queue_.ownFree()) return batch;
            if (!step(false)) return nullptr;
        }
    }
    void submit(Batch* batch, bool) { queue_.submit(*walking_, batch, search_); }

private:
    // One thing done, or a wait for a change: false once the feed is over.
    bool step(bool mayWalk) {
        if (queue_.over()) return false;
        const std::uint64_t seen = queue_.changes();
        bool last = false;
        std::uint64_t walkedTo = 0;
        if (Batch* batch = queue_.nextInOrder(last, walkedTo)) {
            replay(batch, last, walkedTo);
            return !queue_.over();
        }
        if (queue_.searchOne(search_)) return true;
        if (mayWalk) {
            if (Stretch* stretch = queue_.claim()) {
                walking_ = stretch;
                walkStretch(*this, *stretch, fd_, mapped_, shape_, setUp_, reader_);
                queue_.walked();
                return true;
            }
        }
        // Nothing found waits behind the others' work: it is written out first. A consumer whose
        // output failed there waits for nothing more.
        consumer_.beforeWait();
        if (consumer_.stopped()) {
            queue_.end();
            return false;
        }
        Stop::InputWait wait;
        queue_.waitForChange(seen);
        return true;
    }

    void replay(Batch* batch, bool last, std::uint64_t walkedTo) {
        // The file's pages wholly before the end of a stretch walked are read by no one now.
        if (mapped_ != nullptr && walkedTo > 0) mapped_->letGo(static_cast<std::size_t>(walkedTo));
        try {
            replayBatch(*batch, true, consumer_);
        } catch (...) {
            // Not thrown into this thread's own walk, which would take it for its own failure.
            failure_ = std::current_exception();
            queue_.end();
            return;
        }
        const bool final = batch->final;
        const FeedResult ended = batch->result;
        queue_.release(batch);
        if ((final && ended.end != FeedEnd::Done) || last || consumer_.stopped()) {
            if (final) result_ = ended;
            queue_.end();
        }
    }

    StretchQueue& queue_;
    EntryConsumer& consumer_;
    EntrySearch& search_;
    int fd_;
    MappedFile* mapped_;
    const FeedShape& shape_;
    const std::function<void(FastaEntryReader&)>& setUp_;
    Stretch* walking_ = nullptr;
    StretchReader reader_;
    FeedResult result_;
    std::exception_ptr failure_;
};

FeedResult feedStretches(int fd, std::uint64_t size, const std::function<void(FastaEntryReader&)>& setUp,
                         const FeedShape& shape, EntryConsumer& consumer, const std::vector<EntrySearch*>& searches,
                         const StretchShape& stretches) {
    // The file mapped once, for all (a plain file is lent in place, with no copy), or, when it
    // cannot be, each stretch read at its offsets.
    MappedFile whole;
    MappedFile* mapped =
        stretches.mapped && size > 0 && whole.map(fd, 0, static_cast<std::size_t>(size)) ? &whole : nullptr;
    StretchQueue queue(fd, size, stretches, searches.size());
    std::vector<std::unique_ptr<Batch>> batches;
    for (std::size_t walker = 0; walker < searches.size(); ++walker) {
        for (std::size_t i = 0; i < STRETCH_WALKER_BATCHES; ++i) {
            batches.push_back(std::make_unique<Batch>());
            batches.back()->bytes.resize(STRETCH_BATCH_BYTES + shape.capacity + BUFFER_SLACK);
            queue.give(batches.back().get(), walker);
        }
    }
    FeedThreads threads([&] { queue.end(); });
    // Workers that cannot be started are left out: the others walk and search what they would.
    std::size_t workers = 0;
    for (std::size_t walker = 1; walker < searches.size(); ++walker) {
        EntrySearch* own = searches[walker];
        const bool started = threads.start([&, walker, own] {
            try {
                workStretches(queue, walker, *own, fd, mapped, shape, setUp);
            } catch (...) {
                queue.end();  // a stretch may be lost: nothing is replayed after this
                throw;
            }
        });
        if (!started) break;
        ++workers;
    }
    StretchReplay replay(queue, consumer, *searches[0], fd, mapped, shape, setUp);
    FeedResult result;
    try {
        // With two workers or more, the walking is theirs: a walk of this thread's would hold up
        // the replay, and with it every worker whose batches wait for it.
        result = replay.run(workers <= 1);
    } catch (...) {
        threads.stop();
        throw;
    }
    threads.stop();
    return result;
}

}  // namespace

FeedResult feedEntries(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    DirectTarget target(shape, consumer);
    ReadingRoom room;
    return produce(reader, shape, target, room);
}

FeedResult feedEntriesAhead(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    return feedInBatches(reader, shape, consumer, {});
}

FeedResult feedEntriesInParallel(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer,
                                 const std::vector<EntrySearch*>& searches) {
    return feedInBatches(reader, shape, consumer, searches);
}

bool walksInStretches(int fd, std::uint64_t size) {
    if (size < 2 * StretchShape{}.bytes) return false;
    std::vector<char> sample(static_cast<std::size_t>(std::min<std::uint64_t>(size, STRETCH_SAMPLE_BYTES)));
    const ssize_t n = ::pread(fd, sample.data(), sample.size(), 0);
    if (n < 2 || sample[0] != '>') return false;
    int headers = 0;
    const char* end = sample.data() + n;
    for (const char* p = sample.data(); headers < STRETCH_SAMPLE_HEADERS && p + 1 < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p - 1)));
        if (p == nullptr) break;
        if (p[1] == '>') ++headers;
    }
    return headers >= STRETCH_SAMPLE_HEADERS;
}

FeedResult feedStretchesInParallel(int fd, std::uint64_t size, const std::function<void(FastaEntryReader&)>& setUp,
                                   const FeedShape& shape, EntryConsumer& consumer,
                                   const std::vector<EntrySearch*>& searches, const StretchShape& stretches) {
    return feedStretches(fd, size, setUp, shape, consumer, searches, stretches);
}

}  // namespace kesto
