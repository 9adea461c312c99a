// The entry feed read ahead (feedEntriesAhead): what its reading thread hands on while the input is
// still coming. A file read in stretches (feedStretchesInParallel): the same calls as read through
// in one pass, wherever the stretches end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "batch/entry_feed.h"
#include "batch/stretch_feed.h"
#include "feed_recorder.h"
#include "io/fasta_reader.h"
#include "io/output_stream.h"

namespace kesto {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// Counts the entries ended.
class CountingConsumer : public EntryConsumer {
public:
    void beginEntry(std::string_view, bool) override {}
    void window(const char*, std::size_t, std::uint64_t, bool) override {}
    void endEntry(const EntryEnd&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_;
        changed_.notify_all();
    }
    void dropEntry() override {}
    std::uint64_t ended() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    // Waits until `count` entries have ended; false when the patience runs out first.
    bool awaitEnded(std::uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return ended_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t ended_ = 0;
};

struct PipeFeed {
    int fds[2] = {-1, -1};
    FastaEntryReader reader;
    OutputStream console;
    explicit PipeFeed(bool readAhead) {
        EXPECT_EQ(::pipe(fds), 0);
        reader.attach(fds[0], console, true);
        reader.readsAreStopPoints(false);
        reader.source().readAhead(readAhead);
    }
    ~PipeFeed() {
        if (fds[1] >= 0) ::close(fds[1]);
    }
    void write(const std::string& bytes) { EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
};

std::string emptyEntries(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += ">e\n";
    return text;
}

const FeedShape kShape{1024, 16, 64};

// Entries without residues fill no window bytes: a batch is handed on by its count of entries too,
// so they reach the consumer while the input is still open (and memory stays bounded).
TEST(EntryFeed, ABatchIsHandedOnByItsCountOfEntries) {
    PipeFeed feed(false);
    CountingConsumer consumer;
    std::atomic<bool> seenBeforeEnd{false};
    std::thread writer([&] {
        feed.write(emptyEntries(2 * FEED_BATCH_ENTRIES + 1));
        seenBeforeEnd = consumer.awaitEnded(FEED_BATCH_ENTRIES);
        ::close(feed.fds[1]);
        feed.fds[1] = -1;
    });
    const FeedResult result = feedEntriesAhead(feed.reader, kShape, consumer);
    writer.join();
    EXPECT_TRUE(seenBeforeEnd);
    EXPECT_EQ(result.end, FeedEnd::Done);
    EXPECT_EQ(consumer.ended(), 2 * FEED_BATCH_ENTRIES + 1);
}

// `fasta` as read in one pass and as read in stretches of `stretch` bytes looked for `look` bytes
// at a time, with `workers` searching threads beside the calling one; the recorded calls of each.
struct BothFeeds {
    std::string once;
    std::string inStretches;
};

BothFeeds feedBothWays(const std::string& fasta, const StretchShape& stretches, std::size_t workers, bool records,
                       bool rows) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(fasta.data(), 1, fasta.size(), file), fasta.size());
    std::fflush(file);
    const int fd = ::fileno(file);
    ::lseek(fd, 0, SEEK_SET);
    const std::vector<std::string> motifs = {"ACG", "T[AT]"};
    const FeedShape shape{40, 4, 8};  // small windows and names, so that both are cut often

    BothFeeds feeds;
    {
        auto searches = piecewiseSearches(motifs, 1);
        FeedRecorder recorder(searches[0].get());
        FastaEntryReader reader;
        OutputStream console;
        reader.attach(::dup(fd), console, true);
        if (records) reader.keepRecords(1000);
        const FeedResult result = feedEntries(reader, shape, recorder);
        feeds.once = recorder.text + "result " + std::to_string(static_cast<int>(result.end)) + "\n";
    }
    {
        auto owned = piecewiseSearches(motifs, workers + 1);
        std::vector<EntrySearch*> searches;
        for (const auto& search : owned) searches.push_back(search.get());
        FeedRecorder recorder(nullptr, rows);
        const auto setUp = [records](FastaEntryReader& reader) { reader.keepRecords(records ? 1000 : 0); };
        const FeedResult result = feedStretchesInParallel(fd, fasta.size(), setUp, shape, recorder, searches, stretches);
        feeds.inStretches = recorder.text + "result " + std::to_string(static_cast<int>(result.end)) + "\n";
    }
    std::fclose(file);
    return feeds;
}

TEST(EntryFeed, AFileReadInStretchesGivesTheCallsOfOnePass) {
    const std::string longName = ">" + std::string(30, 'n') + " and more\n";
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"short entries", ">a\nACGTTA\n>b x\nTTACG\n>c\nA\n"},
        {"CR LF, blank lines, an empty entry, no name", ">a\r\nACG\r\nT\r\n\r\n>\r\nTTAA\r\n>e\r\n>f\nACGT"},
        {"'>' inside lines, names cut", ">a>b\nAC>GT\n" + longName + "ACGTACGT\n>c\n>>\nTATA\n"},
        {"entries across windows", ">long\n" + std::string(97, 'A') + "CG\n" + std::string(61, 'T') + "\n>s\nACG\n"},
        {"no line end at the end", ">a\nACGT\n>b\nTAT"},
        // FASTQ: cut where a record of four lines seems to begin, wrongly too, where a record of
        // many lines goes on; read on in one pass from the first record a walk cannot vouch for.
        {"FASTQ, qualities beginning with '@' and '+'", "@r1\nACGTTA\n+\nIIIIII\n@r2 x\nTTACG\n+r2\n@@@@@\n@r3\nA\n+\n+\n"},
        {"FASTQ, CR LF, blank lines, an empty record", "@a\r\nACG\r\n+\r\nIII\r\n\r\n@b\r\n\r\n+\r\n\r\n@c\r\nTTAA\r\n+\r\n@@@@\r\n"},
        {"FASTQ, a record of many lines that looks like two", "@x\nAAAAAAAA\n+\n@A\nBC\n+D\nEF\n@y\nAC\n+\nII\n@z\nT\n+\nI\n"},
        {"FASTQ, too few qualities in the middle", "@a\nACGT\n+\nIIII\n@b\nACGT\n+\nIII\n@c\nAC\n+\nII\n"},
        {"FASTQ, a line between records", "@a\nAC\n+\nII\nxx\n@b\nAC\n+\nII\n"},
        {"FASTQ, records across windows", "@s\nACG\n+\nIII\n@long\n" + std::string(97, 'A') + "\n+\n" + std::string(97, 'I') + "\n@t\nCG\n+\nII\n"},
        {"FASTQ, cut short at the end", "@a\nACGT\n+\nIIII\n@b\nACG"},
    };
    for (const auto& [label, fasta] : inputs) {
        for (const std::uint64_t stretch : {1u, 2u, 3u, 7u, 64u}) {
            for (const std::size_t look : {2u, 3u, 5u, 4096u}) {
                for (const std::size_t workers : {1u, 3u}) {
                    // Mapped or read at their offsets; records kept or not; hits or rows made on the workers.
                    for (const int way : {0, 1, 2, 3, 4, 7}) {
                        const bool mapped = (way & 1) != 0;
                        const bool records = (way & 2) != 0;
                        const bool rows = (way & 4) != 0;
                        SCOPED_TRACE(std::string(label) + ", stretches of " + std::to_string(stretch) + ", look " +
                                     std::to_string(look) + ", workers " + std::to_string(workers) +
                                     (mapped ? ", mapped" : ", read") + (records ? ", records" : "") +
                                     (rows ? ", rows" : ""));
                        const BothFeeds feeds =
                            feedBothWays(fasta, StretchShape{stretch, look, mapped}, workers, records, rows);
                        EXPECT_EQ(feeds.inStretches, feeds.once);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kesto
