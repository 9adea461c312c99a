// The entry feed read ahead (feedEntriesAhead): what its reading thread hands on while the input is
// still coming.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "batch/entry_feed.h"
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

}  // namespace
}  // namespace kesto
