// BlockDecoding: a compressed regular file whose members each say where they end -- BGZF blocks
// (their headers give their sizes) and zstd frames (their block headers give theirs) -- inflated
// a few members at a time on threads of its own, and handed out in the file's order.
//
// The file is read from a given offset, in turns, by the threads themselves: the one whose turn it
// is reads the next job (whole members, at most JOB_INPUT bytes of them, whose bytes inflated fit
// in JOB_OUTPUT), then inflates it while the next thread reads on. Each BGZF block is inflated by
// libdeflate and checked against its CRC-32 and ISIZE; each zstd frame by libzstd (its checksum,
// when it has one, is checked there). A fixed count of jobs is in flight (read, inflated or lent):
// memory does not grow with the file.
//
// What this does not take it hands over, with the offset of the member where it stopped, to the
// one-stream decoding of ByteSource, which then reads on from there as it reads any file: a member
// that does not say its size (a gzip member other than a BGZF block), one larger than a job (a
// zstd frame of 300 MiB from `zstd -dc`), a member cut short by the file's end. So the bytes after
// the last member (trailing garbage, a truncated member) get the outcome and the words they get
// today. Only a member that was taken and is damaged (a CRC, a size, invalid deflate data) fails
// here, "invalid compressed data": the members before it are handed out, and none of its bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/compression.h"

namespace kesto {

// What one job may hold of a kind: its compressed bytes, and its bytes inflated.
struct JobShape {
    std::size_t input;
    std::size_t output;
};
JobShape jobShapeOf(SourceKind kind);

// Whether the `length` first bytes of a file of `kind` (Gzip or Zstd) begin a member that a
// BlockDecoding takes: a BGZF block; a zstd frame (or skippable frame) whose header does not say
// it is larger than a job.
bool beginsWithBlocks(SourceKind kind, const unsigned char* bytes, std::size_t length);

class BlockDecoding {
public:
    // `fd` read (pread) from `offset` on, its offset never moved; `threads` 0: every job read and
    // inflated on the caller's thread, in next(). The bytes read are added to `rawBytesRead`.
    BlockDecoding(SourceKind kind, int fd, std::uint64_t offset, unsigned threads,
                  std::atomic<std::uint64_t>& rawBytesRead);
    ~BlockDecoding();
    BlockDecoding(const BlockDecoding&) = delete;
    BlockDecoding& operator=(const BlockDecoding&) = delete;

    enum class Outcome { Bytes, End, Failed, HandOver };
    struct Piece {
        Outcome outcome = Outcome::End;
        const char* bytes = nullptr;  // Bytes: `count` bytes, LENT_BLOCK_SLACK readable behind them
        std::size_t count = 0;
        const char* error = nullptr;  // Failed: why
        bool pastEnd = false;         // Failed: after the stream's last byte
        std::uint64_t offset = 0;     // HandOver: the file offset to read on from
    };
    // The next bytes in order (the piece lent until the next call), or how the decoding ended:
    // End, Failed and HandOver come once, last.
    Piece next();
    // Whether next() returns without waiting.
    bool nextIsReady();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace kesto
