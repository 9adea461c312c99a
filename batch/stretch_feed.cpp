// Reading a plain FASTA or FASTQ file in stretches, on every searching thread. Entry operations:
// walksInStretches, feedStretchesInParallel.
//
// The file is cut into stretches of about StretchShape::bytes, each ending where an entry begins,
// so that every stretch is whole entries. In FASTA that is where a line begins with '>'. In FASTQ
// no line tells it for sure ('@' and '+' may begin a quality line, and a record may have several
// sequence and quality lines): a cut is made where a line begins with '@', the line after next
// with '+', the lines between them are as long as each other and the line after them begins with
// '@' too (or the file ends), which is where every record of four lines begins. A cut anywhere
// else is found by the walk of the stretch before it, which then meets a record cut short (a walk
// that starts where a record does reads the records one pass would). So each FASTQ walk vouches
// for the start of the next stretch only where it ends with its records whole; at its first
// faulty record (cut short, or faulty in itself), or an entry of more than one window, whose
// windows could span two batches, it ends before that record, and the file is read on in one pass
// from there (feedEntriesInParallel), the stretches after it dropped.
//
// Each worker walks a stretch of its own (in place in one mapping of the file, or read at its
// offsets) into batches of its own; a batch is searched by a thread that waits for work, or else
// by its walker at once, while its bytes are in the walker's cache. The calling thread replays the
// stretches in order, each stretch's batches in the order they were filled, and walks stretches
// too when fewer than two workers run. A worker that has no free batch searches what waits, so
// the stretch the calling thread replays is never kept from its batches by the others: its
// walker's batches come back as they are replayed.
#include "batch/stretch_feed.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unistd.h>
#include <vector>

#include "batch/feed_batches.h"
#include "io/mapped_file.h"
#include "io/output_stream.h"
#include "search/entry_search.h"

namespace kesto {

using namespace feed;

namespace {

constexpr std::size_t STRETCH_WALKER_BATCHES = 3;
constexpr std::size_t STRETCH_BATCH_BYTES = 192 * 1024;
// Bytes looked at to decide whether the file is walked in stretches, and how many headers they
// must hold: a file of a few long entries is walked by one thread, its windows searched on all.
constexpr std::size_t STRETCH_SAMPLE_BYTES = 4 * 1024 * 1024;
constexpr int STRETCH_SAMPLE_HEADERS = 8;
// Mapped, the bytes of the file replayed before its pages are let go (see StretchReplay::replay).
constexpr std::uint64_t LET_GO_BYTES = 2 * 1024 * 1024;
constexpr std::uint64_t STRETCH_LEAST_BYTES = 1024 * 1024;  // a smaller file is read at once by any path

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

// The bytes of a file looked at in place, `lookBytes` at a time, to find where a FASTQ record
// begins.
class FileLines {
public:
    FileLines(int fd, std::uint64_t size, std::size_t lookBytes)
        : fd_(fd), size_(size), look_(std::max<std::size_t>(lookBytes, 2)) {}

    // The byte at `at`, or -1 past the file's end (or where it cannot be read).
    int byteAt(std::uint64_t at) { return holds(at) ? static_cast<unsigned char>(look_[at - from_]) : -1; }

    // The end of the line at `at` (past its LF, or the file's end), its bytes before the LF in
    // `length`.
    std::uint64_t lineEnd(std::uint64_t at, std::uint64_t& length) {
        for (std::uint64_t p = at; holds(p);) {
            const char* begin = look_.data() + (p - from_);
            const std::size_t available = static_cast<std::size_t>(from_ + count_ - p);
            if (const void* lf = std::memchr(begin, '\n', available)) {
                const std::uint64_t end = p + static_cast<std::uint64_t>(static_cast<const char*>(lf) - begin);
                length = end - at;
                return end + 1;
            }
            p += available;
        }
        length = 0;
        return size_;
    }

private:
    bool holds(std::uint64_t at) {
        if (at >= size_) return false;
        if (at >= from_ && at < from_ + count_) return true;
        const ssize_t n = ::pread(fd_, look_.data(), look_.size(), static_cast<off_t>(at));
        from_ = at;
        count_ = n > 0 ? static_cast<std::uint64_t>(n) : 0;
        return count_ > 0;
    }

    int fd_;
    std::uint64_t size_;
    std::vector<char> look_;
    std::uint64_t from_ = 0;
    std::uint64_t count_ = 0;
};

// Whether the line at `at` begins a FASTQ record of four lines (see the file's head).
bool beginsFastqRecord(FileLines& lines, std::uint64_t at) {
    if (lines.byteAt(at) != '@') return false;
    std::uint64_t header = 0, sequence = 0, plus = 0, qualities = 0;
    const std::uint64_t sequenceAt = lines.lineEnd(at, header);
    const std::uint64_t plusAt = lines.lineEnd(sequenceAt, sequence);
    if (lines.byteAt(plusAt) != '+') return false;
    const std::uint64_t qualitiesAt = lines.lineEnd(plusAt, plus);
    const std::uint64_t next = lines.lineEnd(qualitiesAt, qualities);
    return lines.byteAt(qualitiesAt) >= 0 && qualities == sequence && (lines.byteAt(next) == '@' || lines.byteAt(next) < 0);
}

// The offset of the first line from `at` on (`at` included when a line begins there) that begins
// a FASTQ record of four lines, or `size` when there is none.
std::uint64_t nextFastqRecord(int fd, std::uint64_t at, std::uint64_t size, std::size_t lookBytes) {
    if (at == 0 || at >= size) return std::min(at, size);
    FileLines lines(fd, size, lookBytes);
    std::uint64_t length = 0;
    std::uint64_t line = lines.byteAt(at - 1) == '\n' ? at : lines.lineEnd(at, length);
    while (line < size && !beginsFastqRecord(lines, line)) line = lines.lineEnd(line, length);
    return std::min(line, size);
}

// The stretches handed out and the batches in circulation, shared by the workers (walkers 1 and
// on) and the calling thread (walker 0, which also replays). Each thread waits on its own and is
// woken only for what it waits for: its own batch freed, a batch to search (one idle thread for
// each), the next batch in order searched (the calling thread), the end. The calling thread's
// changes are counted, so that it waits only when nothing changed since it looked.
class StretchQueue {
public:
    // `rows`: what makes the rows of the hits in the batches, or nullptr (see searchBatch).
    StretchQueue(int fd, std::uint64_t size, bool fastq, const StretchShape& shape, std::size_t walkers,
                 const RowMaker* rows)
        : fd_(fd), size_(size), fastq_(fastq), shape_(shape), rows_(rows), free_(walkers), waiters_(walkers) {}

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
        const std::uint64_t least = handedOut_ + std::max<std::uint64_t>(shape_.bytes, 1);
        stretch->to = fastq_ ? nextFastqRecord(fd_, least, size_, shape_.lookBytes)
                             : nextHeaderLine(fd_, least, size_, shape_.lookBytes);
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
        searchNow(lock, *batch, search);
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
    // Whether the calling thread walks and searches too (else it only replays).
    void callerSearches(bool yes) {
        std::lock_guard<std::mutex> lock(mutex_);
        callerSearches_ = yes;
    }
    bool callerSearches() const { return callerSearches_; }  // the calling thread's own setting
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
        if (batch->final) walkedTo = stretch.to;
        return batch;
    }
    // `batch`, the last from nextInOrder, holds more than one round's rows: the rest of it is
    // searched again, by a thread that waits or else at once with `search`, and it stays the next
    // in order.
    void searchAgain(Batch* batch, EntrySearch& search) {
        std::unique_lock<std::mutex> lock(mutex_);
        stretches_.front()->batches.push_front(batch);
        if (wakeIdle()) {
            unsearched_.push_front(batch);
            return;
        }
        searchNow(lock, *batch, search);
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
    // `batch`, the last from nextInOrder, was replayed: it goes back to its walker (and the
    // stretch it ended is over).
    void release(Batch* batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (batch->final) stretches_.pop_front();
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
    bool fastq() const { return fastq_; }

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
    // One thread that waits, a worker rather than the calling thread (and never the calling
    // thread when it leaves the walking to the workers: its replay would wait), for a batch to
    // search; false when none waits.
    bool wakeIdle() {
        ++changes_;
        const std::size_t lowest = callerSearches_ ? 0 : 1;
        for (std::size_t walker = waiters_.size(); walker-- > lowest;) {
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
    // Searches one batch that waits for it; false when none waits.
    bool searchWaiting(std::unique_lock<std::mutex>& lock, EntrySearch& search) {
        if (unsearched_.empty()) return false;
        Batch* batch = unsearched_.front();
        unsearched_.pop_front();
        searchNow(lock, *batch, search);
        return true;
    }
    // Searches `batch`, the lock let go meanwhile.
    void searchNow(std::unique_lock<std::mutex>& lock, Batch& batch, EntrySearch& search) {
        lock.unlock();
        searchBatch(batch, search, rows_);
        lock.lock();
        batch.searched = true;
        wake(0);  // the calling thread may wait for it
    }

    int fd_;
    std::uint64_t size_;
    bool fastq_;
    StretchShape shape_;
    const RowMaker* rows_;
    std::mutex mutex_;
    std::uint64_t changes_ = 0;  // of what the calling thread waits for
    std::uint64_t handedOut_ = 0;      // the file's bytes in stretches handed out
    int walking_ = 0;                  // stretches handed out and not yet walked
    std::deque<std::unique_ptr<Stretch>> stretches_;  // handed out, not yet replayed whole
    std::deque<Batch*> unsearched_;
    std::vector<std::deque<Batch*>> free_;  // by walker
    std::vector<Waiter> waiters_;           // by walker
    bool callerSearches_ = true;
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
void walkStretch(Walk& walk, const Stretch& stretch, bool fastq, int fd, const MappedFile* mapped, const FeedShape& shape,
                 const std::function<void(FastaEntryReader&)>& setUp, StretchReader& own) {
    FastaEntryReader& reader = own.reader;
    reader.attach(fd, own.noConsole, false);
    reader.source().readStretch(stretch.from, stretch.to, stretch.last, mapped);
    reader.readsAreStopPoints(false);
    setUp(reader);
    BatchTarget<Walk> target(shape, walk, STRETCH_BATCH_BYTES, true, stretch.from, fastq);
    FeedResult produced;
    std::exception_ptr failure;
    try {
        produced = produce(reader, shape, target, own.room);
    } catch (...) {
        failure = std::current_exception();
    }
    reader.close();
    // Last: once its final batch is handed over, the stretch may be replayed and gone.
    if (fastq && !failure && (target.cutShort() || produced.end == FeedEnd::BadRecord)) {
        target.finishResuming(reader.entrySoughtFrom());
    } else {
        target.finish(produced, failure);
    }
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
        walkStretch(walk, *stretch, queue.fastq(), fd, mapped, shape, setUp, reader);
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
        queue_.callerSearches(walks);
        while (step(walks)) {
        }
        if (failure_) std::rethrow_exception(failure_);
        return result_;
    }
    // Where the file is to be read on in one pass (see Batch::resumeAt), once run has returned.
    std::uint64_t resumeAt() const { return resumeAt_; }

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
        if (queue_.callerSearches() && queue_.searchOne(search_)) return true;
        if (mayWalk) {
            if (Stretch* stretch = queue_.claim()) {
                walking_ = stretch;
                walkStretch(*this, *stretch, queue_.fastq(), fd_, mapped_, shape_, setUp_, reader_);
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
        // The file's pages wholly before the end of a stretch walked are read by no one now. They
        // are let go a few MiB at a time: each call interrupts every other thread of the process
        // to flush its address cache (TLB), whatever the bytes.
        if (mapped_ != nullptr && walkedTo >= letGoneTo_ + LET_GO_BYTES) {
            mapped_->letGo(static_cast<std::size_t>(walkedTo));
            letGoneTo_ = walkedTo;
        }
        try {
            if (!replayBatch(*batch, true, consumer_)) {
                batch->clearRound();
                queue_.searchAgain(batch, search_);
                if (consumer_.stopped()) queue_.end();
                return;
            }
        } catch (...) {
            // Not thrown into this thread's own walk, which would take it for its own failure.
            failure_ = std::current_exception();
            queue_.end();
            return;
        }
        const bool final = batch->final;
        const FeedResult ended = batch->result;
        const std::uint64_t resumeAt = batch->resumeAt;
        queue_.release(batch);
        if (final && resumeAt != Batch::NO_RESUME) {
            resumeAt_ = resumeAt;
            queue_.end();
            return;
        }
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
    std::uint64_t letGoneTo_ = 0;  // the mapping's bytes before this are let go
    std::uint64_t resumeAt_ = Batch::NO_RESUME;
    StretchReader reader_;
    FeedResult result_;
    std::exception_ptr failure_;
};

// The FASTQ file read on from `from`, the end of a record, in one pass, its entries searched on
// `searches`.
FeedResult feedOnFrom(std::uint64_t from, int fd, std::uint64_t size, const std::function<void(FastaEntryReader&)>& setUp,
                      const FeedShape& shape, EntryConsumer& consumer, const std::vector<EntrySearch*>& searches) {
    OutputStream noConsole;
    FastaEntryReader reader;
    reader.attach(fd, noConsole, false);
    reader.source().readStretch(from, size, true, nullptr);
    reader.readsAreStopPoints(false);
    reader.readsAs(FastaEntryReader::Form::Fastq);
    setUp(reader);
    const FeedResult result = feedEntriesInParallel(reader, shape, consumer, searches, from);
    reader.close();
    return result;
}

FeedResult feedStretches(int fd, std::uint64_t size, const std::function<void(FastaEntryReader&)>& setUp,
                         const FeedShape& shape, EntryConsumer& consumer, const std::vector<EntrySearch*>& searches,
                         const StretchShape& stretches) {
    char first = 0;
    const bool fastq = ::pread(fd, &first, 1, 0) == 1 && first == '@';
    std::uint64_t resumeAt = Batch::NO_RESUME;
    FeedResult result;
    {
        // The file mapped once, for all (a plain file is lent in place, with no copy), or, when it
        // cannot be, each stretch read at its offsets.
        MappedFile whole;
        MappedFile* mapped = stretches.mapped && searches.size() <= 2 && size > 0 &&
                                     whole.map(fd, 0, static_cast<std::size_t>(size))
                                 ? &whole
                                 : nullptr;
        StretchQueue queue(fd, size, fastq, stretches, searches.size(), consumer.rowMaker());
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
            own->boundHeldHits(WORKER_HELD_HITS);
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
        // With two workers or more, the walking is theirs: a walk of this thread's would hold up the
        // replay, and with it every worker whose batches wait for it.
        result = threads.run(true, [&] { return replay.run(workers <= 1); });
        resumeAt = replay.resumeAt();
    }
    if (resumeAt == Batch::NO_RESUME || consumer.stopped()) return result;
    return feedOnFrom(resumeAt, fd, size, setUp, shape, consumer, searches);
}

}  // namespace

std::uint64_t entryCutFrom(int fd, std::uint64_t at, std::uint64_t size, bool fastq) {
    const std::size_t lookBytes = StretchShape{}.lookBytes;
    return fastq ? nextFastqRecord(fd, at, size, lookBytes) : nextHeaderLine(fd, at, size, lookBytes);
}

bool walksInStretches(int fd, std::uint64_t size) {
    if (size < STRETCH_LEAST_BYTES) return false;
    // The lines of the sample that begin an entry, found as the cuts are, until there are enough.
    FileLines lines(fd, std::min<std::uint64_t>(size, STRETCH_SAMPLE_BYTES), 64 * 1024);
    const int first = lines.byteAt(0);
    if (first != '>' && first != '@') return false;
    int entries = 0;
    std::uint64_t length = 0;
    for (std::uint64_t line = 0; entries < STRETCH_SAMPLE_HEADERS && lines.byteAt(line) >= 0;
         line = lines.lineEnd(line, length)) {
        if (first == '@' ? beginsFastqRecord(lines, line) : lines.byteAt(line) == '>') ++entries;
    }
    return entries >= STRETCH_SAMPLE_HEADERS;
}

FeedResult feedStretchesInParallel(int fd, std::uint64_t size, const std::function<void(FastaEntryReader&)>& setUp,
                                   const FeedShape& shape, EntryConsumer& consumer,
                                   const std::vector<EntrySearch*>& searches, const StretchShape& stretches) {
    return feedStretches(fd, size, setUp, shape, consumer, searches, stretches);
}

}  // namespace kesto
