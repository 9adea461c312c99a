// --shard I/N: the bytes of a plain regular file that hold its I-th shard. The file is cut into N
// equal byte ranges, and shard I is the entries that begin in the I-th: from where the parallel
// reader would cut at the range's first byte to where it would cut at the next range's
// (batch/stretch_feed.h, entryCutFrom), so that shards 1 to N are the file's entries, each once,
// in order. A file whose first line that is not empty begins neither an entry nor a record (no
// FASTA nor FASTQ, as the reader will say; or nothing but empty lines) is one range for every
// shard, so that each says what the whole run says.
#pragma once

#include <cstdint>
#include <string>

namespace kesto {

struct ShardRange {
    std::uint64_t from = 0;  // the shard's first byte
    std::uint64_t to = 0;    // past its last byte
    bool last = false;       // the last shard: the bytes the file gains past its size follow
};

// Shard `index` (1-based) of `count` of the regular file `fd`, `size` bytes. False with `problem`
// set when the file cannot be cut: it is compressed.
bool shardRangeOf(int fd, std::uint64_t size, int index, int count, ShardRange& range, std::string& problem);

}  // namespace kesto
