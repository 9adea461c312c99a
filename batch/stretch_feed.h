// StretchFeed: a plain FASTA or FASTQ file of many entries read into entries and windows on every
// searching thread, in stretches of whole entries, the consumer's calls in reading order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "batch/entry_feed.h"

namespace kesto {

class EntrySearch;
class FastaEntryReader;

// How a file is cut into stretches: each ends at the first header line from `bytes` on (FASTQ: the
// first line that begins a record of four lines), looked for `lookBytes` at a time. `mapped`: the stretches are lent in place from one mapping of the
// file (when it can be mapped), else each is read at its offsets.
struct StretchShape {
    std::uint64_t bytes = 384 * 1024;
    std::size_t lookBytes = 16 * 1024;
    bool mapped = true;
};

// True when `fd`, a plain regular file of `size` bytes, reads as FASTA or FASTQ whose first bytes
// hold entries short enough to be walked in stretches (feedStretchesInParallel): 1 MiB at least, a
// header at its first byte, 8 headers (FASTQ: records of four lines) or more in its first 4 MiB.
bool walksInStretches(int fd, std::uint64_t size);

// Where the stretches cut a file of `size` bytes near `at`: the first line from `at` on (`at`
// included when a line begins there) that begins an entry as StretchShape tells it (FASTA: '>';
// FASTQ: a record of four lines), or `size` when there is none. 0 for `at` 0. For --shard.
std::uint64_t entryCutFrom(int fd, std::uint64_t at, std::uint64_t size, bool fastq);

// As feedEntriesInParallel, for a file of FASTA or FASTQ that begins with a header (such as those
// walksInStretches finds; FASTQ when it begins with '@'): it is cut into stretches of whole entries
// (each ends where a line begins with '>', or where a FASTQ record seems to begin: a FASTQ file is
// read on in one pass from the first record a stretch's walk cannot vouch for, see
// stretch_feed.cpp), and every worker walks stretches (each with a FastaEntryReader of its own,
// made ready by `setUp` once attached) as well as searching; at least two `searches`. The consumer
// gets the same calls, in the same order, with the same bytes as from feedEntries on the same
// file, EntryEnd::bytesRead aside (the file's bytes before the entry's stretch and those of it
// read by then: it may differ by a block). The descriptor's offset is left as it was, but for
// bytes the file holds past `size`, which are read after the rest.
FeedResult feedStretchesInParallel(int fd, std::uint64_t size, const std::function<void(FastaEntryReader&)>& setUp,
                                   const FeedShape& shape, EntryConsumer& consumer,
                                   const std::vector<EntrySearch*>& searches, const StretchShape& stretches = {});

}  // namespace kesto
