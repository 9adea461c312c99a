// The batches of the entry feeds: a worker's search of a batch, and its replay to the consumer.
#include "batch/feed_batches.h"

#include "io/output_stream.h"
#include "search/entry_search.h"

namespace kesto::feed {

namespace {

// Takes the hits of a batch's windows into it: kept as they are, or made into rows by `maker`
// (each a row of the entry named last), and counted.
class BatchHits : public HitSink {
public:
    BatchHits(Batch& batch, const RowMaker* maker) : batch_(batch), maker_(maker) {}
    void entry(std::string_view seqId) { seqId_ = seqId; }
    void take(const Hit& hit) override {
        if (full()) return;
        ++count_;
        if (maker_ != nullptr) {
            maker_->appendRow(batch_.rows, seqId_, hit);
            return;
        }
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
        kept.scoreAt = 0;
        if (hit.score != nullptr) {
            batch_.scores.push_back(*hit.score);
            kept.scoreAt = static_cast<std::uint32_t>(batch_.scores.size());
        }
        batch_.matched.append(hit.matched);
        kept.cigarLength = static_cast<std::uint32_t>(hit.cigar.size());
        batch_.matched.append(hit.cigar);
    }
    std::size_t count() const { return count_; }
    // The hits taken pass the round's budget: the window that took the last is not kept.
    bool full() const {
        const std::size_t bytes = maker_ != nullptr ? batch_.rows.size()
                                                    : batch_.hits.size() * sizeof(KeptHit) + batch_.matched.size();
        return bytes > BATCH_ROW_BYTES;
    }
    // Drops what the window begun at `rowsAt`, `hitsAt`, `matchedAt` took.
    void dropWindow(std::size_t rowsAt, std::size_t hitsAt, std::size_t matchedAt) {
        batch_.rows.resize(rowsAt);
        batch_.hits.resize(hitsAt);
        batch_.matched.resize(matchedAt);
    }
    // Where the next window's hits go: in Batch::rows, or in Batch::hits.
    std::size_t at() const { return maker_ != nullptr ? batch_.rows.size() : batch_.hits.size(); }

private:
    Batch& batch_;
    const RowMaker* maker_;
    std::string_view seqId_;
    std::size_t count_ = 0;
};

// From event `at` (a Begin or a Whole) on, the entries in a row that hold no hit, no cut name and
// no kept record: their count and the bytes read by the last one's end; returns the event after them.
std::size_t quietEntriesFrom(const Batch& batch, std::size_t at, std::size_t whole, std::uint64_t& count,
                             std::uint64_t& read) {
    while (at < whole) {
        const Event& first = batch.events[at];
        std::size_t e = at;
        if (first.kind == Event::Kind::Begin && !first.flag) {
            ++e;
            while (e < whole && batch.events[e].kind == Event::Kind::Window && batch.events[e].hitsCount == 0) ++e;
            if (e >= whole) break;
            const Event& end = batch.events[e];
            if (end.kind != Event::Kind::End || end.flag || end.length != 0) break;
        } else if (first.kind != Event::Kind::Whole || first.hitsCount != 0) {
            break;
        }
        ++count;
        read = batch.events[e].read;
        at = e + 1;
    }
    return at;
}

}  // namespace

// A worker's part: every window of `batch` searched, its hits kept in the batch, or their rows
// when `rows` makes them. A failure is kept in the batch, thrown again where it is replayed, after
// the rows made before it.
void searchBatch(Batch& batch, EntrySearch& search, const RowMaker* rows) {
    BatchHits hits(batch, rows);
    // The entry the round's first event belongs to.
    hits.entry(batch.openId);
    for (std::size_t e = 0; e < batch.from; ++e) {
        const Event& event = batch.events[e];
        if (event.begins()) hits.entry(std::string_view(batch.ids.data() + event.at, event.length));
    }
    batch.rowsMade = rows != nullptr;
    batch.failedAt = batch.from;
    batch.searchedTo = batch.from;
    try {
        for (std::size_t e = batch.from; e < batch.events.size(); ++e) {
            Event& event = batch.events[e];
            if (event.begins()) hits.entry(std::string_view(batch.ids.data() + event.at, event.length));
            if (event.searches()) {
                const std::size_t before = hits.count();
                const std::size_t rowsBefore = batch.rows.size();
                const std::size_t hitsBefore = batch.hits.size();
                const std::size_t matchedBefore = batch.matched.size();
                event.hitsAt = static_cast<std::uint32_t>(hits.at());
                search.scanWindow(batch.bytes.data() + event.textOffset(), event.textLength(), event.textBase(),
                                  event.lastWindow(), hits);
                if (hits.full() || search.windowCut()) {
                    hits.dropWindow(rowsBefore, hitsBefore, matchedBefore);
                    break;
                }
                event.hitsCount = static_cast<std::uint32_t>(hits.count() - before);
                event.rowBytes = static_cast<std::uint32_t>(batch.rows.size() - rowsBefore);
            } else if (event.kind == Event::Kind::Drop) {
                search.dropEntry();
            }
            ++batch.failedAt;
            batch.searchedTo = e + 1;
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
        hit.cigar = std::string_view(batch.matched.data() + kept.matchedAt + kept.matchedLength, kept.cigarLength);
        hit.text = hit.matched;
        hit.textOffset = kept.offset;
        hit.stretch = kept.stretch;
        hit.score = kept.scoreAt != 0 ? &batch.scores[kept.scoreAt - 1] : nullptr;
    }
    return made.data();
}

// Hands the events of `batch` to the consumer; `searched`: its windows were searched on a worker.
bool replayBatch(Batch& batch, bool searched, EntryConsumer& consumer) {
    // Between two batches every stream holds whole records: a safe point for a stop, which a run
    // that writes no row would otherwise meet only when it waits.
    Stop::honour();
    thread_local std::vector<Hit> made;  // the hits of the window handed on
    const std::size_t whole = batch.failure ? batch.failedAt : searched ? batch.searchedTo : batch.events.size();
    std::size_t declinedTo = batch.from;  // the events of quiet entries the consumer wanted one by one
    const auto window = [&](const Event& event, bool here) {
        const char* text = batch.bytes.data() + event.textOffset();
        if (here) {
            consumer.window(text, event.textLength(), event.textBase(), event.lastWindow());
        } else if (batch.rowsMade) {
            consumer.searchedRows(text, event.textLength(), event.textBase(), event.lastWindow(),
                                  std::string_view(batch.rows.data() + event.hitsAt, event.rowBytes), event.hitsCount);
        } else if (searched) {
            consumer.searched(text, event.textLength(), event.textBase(), event.lastWindow(), hitsOf(batch, event, made),
                              event.hitsCount);
        } else {
            consumer.window(text, event.textLength(), event.textBase(), event.lastWindow());
        }
    };
    const auto hand = [&](const Event& event, bool here) {
        switch (event.kind) {
            case Event::Kind::Begin:
                consumer.beginEntry(std::string_view(batch.ids.data() + event.at, event.length), event.flag);
                break;
            case Event::Kind::Window:
                window(event, here);
                break;
            case Event::Kind::End:
                consumer.endEntry({event.base, event.read,
                                   std::string_view(batch.records.data() + event.at, event.length), event.flag});
                break;
            case Event::Kind::Drop:
                consumer.dropEntry();
                break;
            case Event::Kind::Whole:
                consumer.beginEntry(std::string_view(batch.ids.data() + event.at, event.length), false);
                window(event, here);
                consumer.endEntry({event.base, event.read, {}, false});
                break;
        }
    };
    for (std::size_t e = batch.from; e < whole; ++e) {
        const Event& event = batch.events[e];
        if (searched && event.begins() && e >= declinedTo) {
            std::uint64_t count = 0;
            std::uint64_t read = 0;
            const std::size_t end = quietEntriesFrom(batch, e, whole, count, read);
            if (count >= 2 && consumer.quietEntries(count, read)) {
                e = end - 1;
                continue;
            }
            declinedTo = end;
        }
        hand(event, false);
    }
    if (batch.failure) std::rethrow_exception(batch.failure);
    if (whole >= batch.events.size()) return true;
    // The window whose hits did not fit the round: searched here, where its rows are written as
    // they come; the rest of the batch in another round.
    hand(batch.events[whole], true);
    batch.from = whole + 1;
    return batch.from >= batch.events.size();
}

}  // namespace kesto::feed
