// Out of memory on a searching thread: every allocation of a worker fails from some row on (this
// test's own operator new fails where a thread is marked). The feed ends, and the failure is
// thrown on the calling thread after the rows of what was replayed before it, whole; it never
// ends the process. Both feeds that search on workers: one reading thread (an entry of many
// windows), and a file of many entries walked in stretches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "batch/entry_feed.h"
#include "batch/hit_formats.h"
#include "batch/stretch_feed.h"
#include "feed_recorder.h"
#include "io/fasta_reader.h"
#include "io/output_stream.h"

namespace {
thread_local bool tAllocationsFail = false;  // every operator new of this thread throws
}  // namespace

void* operator new(std::size_t size) {
    if (tAllocationsFail) throw std::bad_alloc();
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (tAllocationsFail) throw std::bad_alloc();
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
// (malloc and aligned_alloc both give back to free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace kesto {
namespace {

// The TSV rows of the run, made on the workers; with `failFrom`, a worker that has made that many
// rows fails every allocation after (the row's own first).
class WorkerRows : public RowMaker {
public:
    WorkerRows(const RowMaker& rows, std::thread::id caller, long failFrom)
        : rows_(rows), caller_(caller), failFrom_(failFrom) {}
    void appendRow(std::string& rows, std::string_view seqId, const Hit& hit) const override {
        thread_local long made = 0;
        if (failFrom_ > 0 && std::this_thread::get_id() != caller_ && ++made >= failFrom_) {
            tAllocationsFail = true;
            failed_ = true;
        }
        rows_.appendRow(rows, seqId, hit);
    }
    bool failed() const { return failed_; }

private:
    const RowMaker& rows_;
    std::thread::id caller_;
    long failFrom_;
    mutable std::atomic<bool> failed_{false};
};

// The rows in order; a window whose rows did not fit a batch's round is searched here, with
// `search`, and its rows made here.
class RowsConsumer : public EntryConsumer {
public:
    RowsConsumer(const RowMaker& rows, EntrySearch& search) : rows_(rows), search_(search) {}
    void beginEntry(std::string_view id, bool) override { id_.assign(id); }
    void window(const char* window, std::size_t length, std::uint64_t base, bool last) override {
        Here here(*this);
        search_.scanWindow(window, length, base, last, here);
    }
    void searchedRows(const char*, std::size_t, std::uint64_t, bool, std::string_view rows, std::size_t) override {
        text.append(rows);
    }
    const RowMaker* rowMaker() const override { return &rows_; }
    void endEntry(const EntryEnd&) override {}
    void dropEntry() override {}
    std::string text;

private:
    class Here : public HitSink {
    public:
        explicit Here(RowsConsumer& consumer) : consumer_(consumer) {}
        void take(const Hit& hit) override { consumer_.rows_.appendRow(consumer_.text, consumer_.id_, hit); }

    private:
        RowsConsumer& consumer_;
    };
    const RowMaker& rows_;
    EntrySearch& search_;
    std::string id_;
};

struct Outcome {
    std::string rows;
    bool outOfMemory = false;
    bool workerFailed = false;
};

Outcome feedOnWorkers(const std::string& fasta, bool inStretches, long failFrom) {
    std::FILE* file = std::tmpfile();
    EXPECT_EQ(std::fwrite(fasta.data(), 1, fasta.size(), file), fasta.size());
    std::fflush(file);
    const int fd = ::fileno(file);
    ::lseek(fd, 0, SEEK_SET);
    OutputStream unused;
    auto writer = FormatWriter::make(OutputFormat::Tsv, unused, {"ACGT"}, false);
    WorkerRows rows(*writer->rowMaker(), std::this_thread::get_id(), failFrom);
    auto owned = piecewiseSearches({"ACGT"}, 4);
    RowsConsumer consumer(rows, *owned[0]);
    std::vector<EntrySearch*> searches;
    for (const auto& search : owned) searches.push_back(search.get());
    Outcome outcome;
    try {
        if (inStretches) {
            const FeedShape shape{65536, 16, 64};
            feedStretchesInParallel(fd, fasta.size(), [](FastaEntryReader&) {}, shape, consumer, searches);
        } else {
            FastaEntryReader reader;
            OutputStream console;
            reader.attach(::dup(fd), console, true);
            reader.readsAreStopPoints(false);
            feedEntriesInParallel(reader, FeedShape{65536, 16, 64}, consumer, searches);
            reader.close();
        }
    } catch (const std::bad_alloc&) {
        outcome.outOfMemory = true;
    }
    std::fclose(file);
    outcome.rows = consumer.text;
    outcome.workerFailed = rows.failed();
    return outcome;
}

TEST(FeedFailures, OutOfMemoryOnAWorkerIsThrownOnTheCallingThreadAfterTheRowsBefore) {
    std::string oneEntry = ">long\n";
    for (int i = 0; i < 200000; ++i) oneEntry += "ACGTTTTTTTTT\n";  // 2.4 MB: batches for every worker
    std::string manyEntries;
    for (int i = 0; i < 60000; ++i) manyEntries += ">e" + std::to_string(i) + "\nTTACGTTTTTTTTTTTTTTTTT\n";
    const struct {
        const char* label;
        const std::string& fasta;
        bool inStretches;
    } cases[] = {{"one entry, one reading thread", oneEntry, false}, {"many entries, in stretches", manyEntries, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome whole = feedOnWorkers(c.fasta, c.inStretches, 0);
        ASSERT_FALSE(whole.outOfMemory);
        ASSERT_GT(whole.rows.size(), 1000000u);
        const Outcome failed = feedOnWorkers(c.fasta, c.inStretches, 100);
        ASSERT_TRUE(failed.workerFailed) << "no row was made on a worker";
        EXPECT_TRUE(failed.outOfMemory);
        EXPECT_LT(failed.rows.size(), whole.rows.size());
        EXPECT_TRUE(failed.rows.empty() || failed.rows.back() == '\n');
        EXPECT_TRUE(whole.rows.compare(0, failed.rows.size(), failed.rows) == 0) << "not the rows before";
    }
}

}  // namespace
}  // namespace kesto
