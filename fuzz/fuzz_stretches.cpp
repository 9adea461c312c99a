// Fuzz target: a FASTA or FASTQ file read in stretches on several threads
// (feedStretchesInParallel) against the same file read through in one pass (feedEntries).
//
// Input: three control bytes, then the file (given a leading '>', or '@' for FASTQ, when it has
// none: a file read in stretches begins with a header). The first byte sets the stretches' length
// (1 to 64 bytes), the second how many bytes the cut is looked for at a time (2 to 17), the third
// the workers beside the calling thread (1 to 3, so that the calling thread walks too at 1),
// whether records are kept (bit 2), the file read at its offsets rather than mapped (bit 3), rows
// made on the workers (bit 4) and FASTQ (bit 5). Windows of 40 residues repeating 4, names of at most 8 bytes, and two motifs
// searched on both strands, so that hits, cut names and entries across windows come often.
//
// Checked for every input: the calls the consumer gets (entries begun with their names, windows
// with their residues and hits, entries ended with their lengths and records, drops) and how the
// feed ends are the same both ways. Also the file cut into 2 to 6 shards (--shard, the count from
// the second byte): each shard read through in one pass from its range (batch/shard_range.h), the
// shards' calls one after another are those of the whole file when it reads whole, and no shard
// ends otherwise then.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/entry_feed.h"
#include "batch/shard_range.h"
#include "batch/stretch_feed.h"
#include "feed_recorder.h"
#include "fuzz_support.h"
#include "io/fasta_reader.h"
#include "io/output_stream.h"

using namespace kesto;

namespace {

const std::vector<std::string> kMotifs = {"ACG", "T[AT]"};
constexpr FeedShape kShape{40, 4, 8};

std::string recordedOnce(int fd, bool records) {
    auto searches = piecewiseSearches(kMotifs, 1);
    FeedRecorder recorder(searches[0].get());
    FastaEntryReader reader;
    OutputStream console;
    ::lseek(fd, 0, SEEK_SET);
    reader.attach(::dup(fd), console, true);
    if (records) reader.keepRecords(1000);
    const FeedResult result = feedEntries(reader, kShape, recorder);
    return recorder.text + "result " + std::to_string(static_cast<int>(result.end)) + " " + result.errorText + "\n";
}

// The calls of shards 1 to `count` of the file, one after another, each read as the batch run reads
// a shard; "fault" when one does not read whole.
std::string recordedInShards(int fd, std::uint64_t size, int count, bool records) {
    std::string text;
    for (int index = 1; index <= count; ++index) {
        ShardRange range;
        std::string problem;
        if (!shardRangeOf(fd, size, index, count, range, problem)) return "fault: " + problem + "\n";
        auto searches = piecewiseSearches(kMotifs, 1);
        FeedRecorder recorder(searches[0].get());
        FastaEntryReader reader;
        OutputStream console;
        reader.attach(::dup(fd), console, true);
        reader.source().readStretch(range.from, range.to, range.last);
        if (records) reader.keepRecords(1000);
        const FeedResult result = feedEntries(reader, kShape, recorder);
        if (result.end != FeedEnd::Done) return text + "fault in shard " + std::to_string(index) + ": " + result.errorText + "\n";
        text += recorder.text;
    }
    return text + "result 0 \n";
}

std::string recordedInStretches(int fd, std::uint64_t size, const StretchShape& stretches, std::size_t workers,
                                bool records, bool rows) {
    auto owned = piecewiseSearches(kMotifs, workers + 1);
    std::vector<EntrySearch*> searches;
    for (const auto& search : owned) searches.push_back(search.get());
    FeedRecorder recorder(nullptr, rows);
    const auto setUp = [records](FastaEntryReader& reader) { reader.keepRecords(records ? 1000 : 0); };
    const FeedResult result = feedStretchesInParallel(fd, size, setUp, kShape, recorder, searches, stretches);
    return recorder.text + "result " + std::to_string(static_cast<int>(result.end)) + " " + result.errorText + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const StretchShape stretches{1u + data[0] % 64u, 2u + data[1] % 16u, (data[2] & 8) == 0};
    const std::size_t workers = 1 + data[2] % 3;
    const bool records = (data[2] & 4) != 0;
    const bool rows = (data[2] & 16) != 0;
    const char mark = (data[2] & 32) != 0 ? '@' : '>';
    std::string fasta(reinterpret_cast<const char*>(data + 3), size - 3);
    if (fasta.empty() || fasta[0] != mark) fasta.insert(0, 1, mark);
    const int fd = fuzzing::memoryFileWith(fasta);
    const std::string once = recordedOnce(fd, records);
    const std::string inStretches = recordedInStretches(fd, fasta.size(), stretches, workers, records, rows);
    FUZZ_CHECK(inStretches == once, "in one pass:\n" + once + "in stretches:\n" + inStretches);
    // A file that reads whole reads whole in shards too, with the same calls; a file whose records
    // are faulty may fault in another shard, or where a cut of four lines fell inside a record.
    if (once.ends_with("result 0 \n")) {
        const int count = 2 + data[1] % 5;
        const std::string inShards = recordedInShards(fd, fasta.size(), count, records);
        FUZZ_CHECK(inShards == once || (mark == '@' && inShards.find("fault in shard") != std::string::npos),
                   "in one pass:\n" + once + "in " + std::to_string(count) + " shards:\n" + inShards);
    }
    ::close(fd);
    return 0;
}
