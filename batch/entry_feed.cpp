// Reading an input into entries and windows. Entry operations: feedEntries, feedEntriesAhead.
//
// One loop reads (produce); a target takes what it reads. On the calling thread the target hands
// each window straight to the consumer. With a reading thread the target writes the windows and
// the entries' starts and ends into batches of about BATCH_BYTES (or FEED_BATCH_ENTRIES entries, or
// BATCH_BYTES of names, whichever comes first: entries without residues fill no window bytes), which
// the calling thread replays to the consumer in order; a few batches circulate between the two
// threads, so memory stays fixed.
//
// The calling thread never waits for the reading thread to end while that one may wait for input:
// when the consumer stops (its output failed) it tells the source to stop any wait
// (ByteSource::stopAnyWait), and the input's read-ahead thread, or the reading thread itself, is
// woken out of its wait and ends; the join that follows waits only for that.
#include "batch/entry_feed.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <exception>
#include <pthread.h>
#include <thread>
#include <vector>

#include "driver/fasta_reader.h"
#include "driver/input_format.h"
#include "driver/output_stream.h"

namespace kesto {

namespace {

constexpr std::size_t BATCH_BYTES = 1024 * 1024;
constexpr int BATCHES = 4;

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
    void reset() {
        used = 0;
        entries = 0;
        events.clear();
        ids.clear();
        records.clear();
        final = false;
    }
};

// The batches between the two threads: `full` in reading order, `free` to be filled again.
class BatchQueue {
public:
    Batch* takeFree() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || cancelled_; });
        if (cancelled_) return nullptr;
        Batch* batch = free_.front();
        free_.pop_front();
        return batch;
    }
    void putFull(Batch* batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(batch);
        changed_.notify_all();
    }
    bool hasFull() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !full_.empty();
    }
    Batch* takeFull() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty(); });
        Batch* batch = full_.front();
        full_.pop_front();
        return batch;
    }
    void putFree(Batch* batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        batch->reset();
        free_.push_back(batch);
        changed_.notify_all();
    }
    void cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    bool cancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> full_;
    std::deque<Batch*> free_;
    bool cancelled_ = false;
};

// On the reading thread: what is read goes into the current batch; a batch that has no room for
// another window is handed over.
class BatchTarget {
public:
    BatchTarget(const FeedShape& shape, BatchQueue& queue) : shape_(shape), queue_(queue) {}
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
        if (++batch_->entries >= FEED_BATCH_ENTRIES || batch_->used + batch_->records.size() >= BATCH_BYTES ||
            batch_->ids.size() >= BATCH_BYTES) {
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
        queue_.putFull(batch_);
        batch_ = nullptr;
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
        queue_.putFull(batch_);
        batch_ = nullptr;
    }
    // Where a cancelled read goes on writing until it notices.
    char* scratch() {
        scratch_.resize(shape_.capacity + BUFFER_SLACK);
        return scratch_.data();
    }

    FeedShape shape_;
    BatchQueue& queue_;
    Batch* batch_ = nullptr;
    bool cancelled_ = false;
    bool begun_ = false;  // an entry has begun
    std::vector<char> scratch_;
};

// The calling thread's side: the batches in reading order, each event handed to the consumer. A
// feed that ends early (the consumer stopped) cancels the reading, which then waits for nothing.
FeedResult replay(FastaEntryReader& reader, BatchQueue& queue, EntryConsumer& consumer) {
    FeedResult result;
    bool done = false;
    while (!done) {
        Batch* batch = nullptr;
        if (queue.hasFull()) {
            batch = queue.takeFull();
        } else {
            // Nothing found waits behind the reading: it is written out first. A consumer whose
            // output failed there waits for nothing more.
            consumer.beforeWait();
            if (consumer.stopped()) break;
            Stop::InputWait wait;
            batch = queue.takeFull();
        }
        for (const Event& event : batch->events) {
            switch (event.kind) {
                case Event::Kind::Begin:
                    consumer.beginEntry(std::string_view(batch->ids.data() + event.at, event.length), event.flag);
                    break;
                case Event::Kind::Window:
                    consumer.window(batch->bytes.data() + event.at, event.length, event.base, event.flag);
                    break;
                case Event::Kind::End:
                    consumer.endEntry({event.base, event.read,
                                       std::string_view(batch->records.data() + event.at, event.length), event.flag});
                    break;
                case Event::Kind::Drop:
                    consumer.dropEntry();
                    break;
            }
        }
        done = batch->final;
        if (done) result = batch->result;
        queue.putFree(batch);
        if (!done && consumer.stopped()) break;
    }
    if (!done) {
        queue.cancel();
        reader.source().stopAnyWait();
    }
    return result;
}

}  // namespace

FeedResult feedEntries(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    DirectTarget target(shape, consumer);
    return produce(reader, shape, target);
}

FeedResult feedEntriesAhead(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    BatchQueue queue;
    std::vector<std::unique_ptr<Batch>> batches;
    for (int i = 0; i < BATCHES; ++i) {
        batches.push_back(std::make_unique<Batch>());
        batches.back()->bytes.resize(BATCH_BYTES + shape.capacity + BUFFER_SLACK);
        queue.putFree(batches.back().get());
    }
    // Signals go to the calling thread, which acts on them; the reading thread never sees one.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // A failure of the reading thread (out of memory) ends its feed and is thrown again here once it
    // is joined; one of the consumer's cancels the feed and joins it before it goes on.
    std::exception_ptr readingFailure;
    std::thread reading([&] {
        BatchTarget target(shape, queue);
        FeedResult produced;
        try {
            produced = produce(reader, shape, target);
        } catch (...) {
            readingFailure = std::current_exception();
        }
        target.finish(produced);
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    FeedResult result;
    try {
        result = replay(reader, queue, consumer);
    } catch (...) {
        queue.cancel();
        reader.source().stopAnyWait();
        reading.join();
        throw;
    }
    reading.join();
    if (readingFailure) std::rethrow_exception(readingFailure);
    return result;
}

}  // namespace kesto
