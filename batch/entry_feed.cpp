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

#include <memory>
#include <new>
#include <vector>

#include "base/masked_thread.h"
#include "batch/feed_batches.h"
#include "batch/ordered_pipeline.h"
#include "io/output_stream.h"
#include "search/entry_search.h"

namespace kesto {

using namespace feed;

namespace {

constexpr std::size_t BATCH_BYTES = 1024 * 1024;
constexpr std::size_t BATCHES = 4;
// Searched on workers: smaller batches, which spread a long entry's windows over the workers,
// and a few more of them than searching threads, so that the reading runs ahead of the search.
constexpr std::size_t SEARCHED_BATCH_BYTES = 256 * 1024;
constexpr std::size_t SEARCHED_BATCHES_SPARE = 2;
// Small batches asked for (FeedShape::batchBytes, a search that costs much per residue): three more
// a thread, so that the threads go on past a batch that takes long (an entry of many hits, a long
// one) while the batches before it in order wait to be handed on.
constexpr std::size_t SMALL_BATCHES_SPARE_PER_THREAD = 3;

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

using BatchQueue = OrderedPipeline<Batch>;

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
            searchBatch(*work, *helper, consumer.rowMaker());
            queue.finish(work);
            continue;
        }
        if (!replayBatch(*batch, helper != nullptr, consumer)) {
            batch->clearRound();
            queue.workAgain(batch);  // its rows did not fit one round
            if (consumer.stopped()) break;
            continue;
        }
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

// The reading thread on its own (no `searches`) or with a worker for each search but the first,
// which is the calling thread's.
FeedResult feedInBatches(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer,
                         const std::vector<EntrySearch*>& searches, std::uint64_t bytesBefore) {
    const bool searched = !searches.empty();
    const std::size_t batchBytes = !searched ? BATCH_BYTES
                                   : shape.batchBytes > 0 ? std::min(shape.batchBytes, SEARCHED_BATCH_BYTES)
                                                          : SEARCHED_BATCH_BYTES;
    const std::size_t spare = shape.batchBytes > 0 ? SMALL_BATCHES_SPARE_PER_THREAD * searches.size() : SEARCHED_BATCHES_SPARE;
    const std::size_t count = searched ? searches.size() + spare : BATCHES;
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
            BatchTarget<BatchQueue> target(shape, queue, batchBytes, searched, bytesBefore);
            FeedResult produced;
            std::exception_ptr failure;
            try {
                ReadingRoom room;
                produced = produce(reader, shape, target, room);
            } catch (...) {
                failure = std::current_exception();
            }
            try {
                target.finish(produced);
                queue.close();
            } catch (...) {
                // The feed cannot end in order: it ends here.
                queue.cancel();
                throw;
            }
            if (failure) std::rethrow_exception(failure);
        }, true)) {
            throw ThreadNotStarted();  // no thread to read on
        }
        // Workers that cannot be started are left out: the calling thread searches what they would.
        for (std::size_t w = 1; w < searches.size(); ++w) {
            EntrySearch* own = searches[w];
            own->boundHeldHits(WORKER_HELD_HITS);
            const RowMaker* rows = consumer.rowMaker();
            const bool started = threads.start([&queue, own, rows] {
                while (Batch* batch = queue.takeWork()) {
                    searchBatch(*batch, *own, rows);
                    queue.finish(batch);
                }
            });
            if (!started) break;
        }
        // The reading ends on its own, or is cancelled by the replay when the consumer stops.
        result = threads.run(false, [&] { return replay(reader, queue, consumer, searched ? searches[0] : nullptr); });
    }
    return result;
}


}  // namespace

FeedResult feedEntries(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    DirectTarget target(shape, consumer);
    ReadingRoom room;
    return produce(reader, shape, target, room);
}

FeedResult feedEntriesAhead(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer) {
    return feedInBatches(reader, shape, consumer, {}, 0);
}

FeedResult feedEntriesInParallel(FastaEntryReader& reader, const FeedShape& shape, EntryConsumer& consumer,
                                 const std::vector<EntrySearch*>& searches, std::uint64_t bytesBefore) {
    return feedInBatches(reader, shape, consumer, searches, bytesBefore);
}

}  // namespace kesto
