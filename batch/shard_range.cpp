// The byte range of a shard of a plain file. Entry operation: shardRangeOf.
#include "batch/shard_range.h"

#include <algorithm>
#include <unistd.h>

#include "batch/stretch_feed.h"
#include "io/compression.h"

namespace kesto {

namespace {

constexpr std::size_t START_BYTES = 64 * 1024;  // bytes looked at for the kind and the form

// The mark that opens the file's first entry ('>' or '@'), found as the reader finds it: at the
// start of the first line that holds more than CRs, blanks and tabs. -1 when that line begins with
// anything else, or there is none: the reader reads no entry from the file then.
int firstMark(int fd, std::uint64_t size) {
    unsigned char look[START_BYTES];
    bool atLineStart = true;
    for (std::uint64_t from = 0; from < size;) {
        const ssize_t n = ::pread(fd, look, std::min<std::uint64_t>(sizeof look, size - from), static_cast<off_t>(from));
        if (n <= 0) return -1;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = look[i];
            if (c == '\n') {
                atLineStart = true;
            } else if (c == ' ' || c == '\t') {
                atLineStart = false;
            } else if (c != '\r') {
                return atLineStart && (c == '>' || c == '@') ? c : -1;
            }
        }
        from += static_cast<std::uint64_t>(n);
    }
    return -1;
}

// The first byte of the k-th of `count` equal ranges of `size` bytes.
std::uint64_t rangeStart(std::uint64_t size, int k, int count) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(size) * static_cast<unsigned>(k) /
                                      static_cast<unsigned>(count));
}

}  // namespace

bool shardRangeOf(int fd, std::uint64_t size, int index, int count, ShardRange& range, std::string& problem) {
    range = ShardRange{0, size, index == count};
    unsigned char start[START_BYTES];
    const ssize_t n = ::pread(fd, start, std::min<std::uint64_t>(sizeof start, size), 0);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    bool undecided = false;
    if (kindOfStart(start, length, undecided) != SourceKind::Plain) {
        problem = "a compressed file cannot be cut into shards (search it whole, or decompress it)";
        return false;
    }
    const int first = firstMark(fd, size);
    if (first < 0) return true;  // one range for every shard: see the header
    const bool fastq = first == '@';
    range.from = index == 1 ? 0 : entryCutFrom(fd, rangeStart(size, index - 1, count), size, fastq);
    range.to = index == count ? size : entryCutFrom(fd, rangeStart(size, index, count), size, fastq);
    range.from = std::min(range.from, range.to);
    return true;
}

}  // namespace kesto
