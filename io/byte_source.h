// ByteSource: the bytes of an input file, plain or compressed (gzip, bzip2, xz, zstd), read in blocks.
//
// The kind is told by the first bytes (each format's magic, see io/compression.h), never by the
// name. A compressed file may hold several members one after another (`cat a.gz b.gz`, bgzip
// output, empty members; likewise bzip2 and xz streams and zstd frames): all are read, in order, as
// one stream. Bytes after the last member that do not begin another member of the same kind are an
// error (xz's stream padding, NUL bytes in fours, excepted). The FASTA reader takes its blocks from
// here and never knows which kind it reads.
//
// Failure is sticky: once read() (or lend()) has returned -1, every later call returns -1 at once, and
// errorText() says what went wrong in a few words ("unexpected end of compressed data",
// "invalid compressed data", "trailing garbage after compressed data", "out of memory", or the
// system's text of a failed read).
//
// A proper start of a magic after the last member (a lone 1f after gzip) could begin another member
// and is taken as its truncated start ("unexpected end of compressed data"). Bytes decompressed before
// a fault are handed out first: the read that meets the fault returns them, and the next one returns
// -1 (a member's data is checked only at its end, so a corrupt member may hand out wrong bytes before
// its fault). Memory is fixed: plain input goes straight into the caller's buffer (or, read ahead,
// into the thread's few blocks of READ_AHEAD_BLOCK_SIZE); compressed input adds its decompressor's
// state (for bzip2, xz and zstd as large as the file's format asks, a few MiB, at most the dictionary
// or window its header names) and a COMPRESSED_BLOCK_SIZE read buffer, allocated at the first file of
// its kind and kept for the next ones.
// One limit: a gzip member whose header carries a header CRC (rare; gzip never writes one) and is
// longer than half a block (a name or comment of 64 KiB) is taken for invalid compressed data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/block_decoding.h"
#include "io/compression.h"
#include "io/mapped_file.h"

namespace kesto {

// The read buffer of compressed input: no read of the descriptor asks for more.
inline constexpr std::size_t COMPRESSED_BLOCK_SIZE = 128 * 1024;
// The blocks of the read-ahead thread: a lent block holds at most this many bytes (as many as one
// read of the descriptor gives, or one inflating call makes).
inline constexpr std::size_t READ_AHEAD_BLOCK_SIZE = 256 * 1024;
// A block lent from a read on the caller's thread (not reading ahead, not mapped).
inline constexpr std::size_t INPUT_BLOCK_SIZE = 128 * 1024;
// A mapped file is lent in blocks of at most this many bytes, each made resident as it is lent.
inline constexpr std::size_t MAPPED_BLOCK_SIZE = 512 * 1024;
// Bytes readable behind every block that lend() hands out: set, never part of the stream, so that
// the caller may load 16 bytes (or 64) at a time up to the block's last byte.
inline constexpr std::size_t LENT_BLOCK_SLACK = 64;

class ByteSource {
public:
    ByteSource();
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Takes the open descriptor (-1: nothing to read, the source is empty). ownsFd false leaves it
    // open at close (standard input). Reads nothing yet.
    void attach(int fd, bool ownsFd);
    void close();

    // Up to `capacity` bytes of the (decompressed) stream into `out`. Returns the count, 0 at the
    // end of the stream, -1 on a failure (see errorText). Retries reads interrupted by a signal
    // unless `interrupted` (below) says to stop. `capacity` is at least 1 (0 returns 0 and changes
    // nothing).
    long read(char* out, std::size_t capacity);

    // Read (and decompress) on a thread of its own, a few blocks ahead of read(), which then hands
    // out what that thread made: the same bytes, the same end, the same failure. Set before the
    // first read. The thread takes no signals; a read() or lend() that waits for it is a wait for
    // input. Reading ahead, a descriptor that may wait (anything but a regular file) is read only
    // once poll() finds it readable or stopAnyWait() has been called: no thread stays blocked in a
    // read of the source once it is told to stop (see stopAnyWait).
    void readAhead(bool yes);
    bool readsAhead() const { return readAhead_; }
    // False when the next read() or lend() returns at once: the read-ahead thread has its bytes (or
    // the end) ready. True otherwise, whenever a read of the descriptor may be needed.
    bool nextReadMayWait();

    // Map a plain regular file rather than read it (set before the first read): its bytes are lent
    // in place, MAPPED_BLOCK_SIZE at a time, on the caller's thread (no read-ahead thread is started
    // for it, whatever readAhead says), and read() copies them from the mapping. Standard input
    // redirected from a file is mapped from its current offset on. Bytes the file gains past the
    // size it had at the first read are read from the descriptor after the mapped ones. A file that
    // shrinks while it is mapped makes a failed read ("file truncated while it was read"), never a
    // SIGBUS (see io/mapped_file.h); bytes read in the instant of the shrinking may read as
    // zeros before the failure. Compressed files, pipes and other descriptors are read as before.
    void mapFiles(bool yes) { mapFiles_ = yes; }
    bool mapsFiles() const { return mapFiles_; }

    // Decompress on up to `threads` threads where the format lets (set before the first read; 1,
    // the default: on the reading thread alone): xz streams of several blocks through liblzma's
    // threaded decoder; with `blocks`, in a regular file, BGZF blocks and zstd frames as well, each
    // inflated whole on one of the threads and handed out in order (see io/block_decoding.h).
    // The same bytes, the same end and the same failures either way, but for a damaged block or
    // frame, of which no byte is handed out.
    void decodeThreads(unsigned threads, bool blocks) {
        decodeThreads_ = threads == 0 ? 1 : threads;
        decodeBlocks_ = blocks;
    }

    // A stretch of a regular file (set after attach, before the first read): the stream is bytes
    // [from, to) of the file, and ends there; with `readsOn` every byte the file holds past `to`
    // follows. They are read at their offsets (pread), never mapped: the descriptor's offset is
    // neither read nor moved, so that several sources may read stretches of one descriptor at
    // once. A file that ends before `to` has shrunk: a failed read, "file truncated while it was read".
    // With `mapped`, a mapping of the whole file that outlives the reading (and that its owner
    // lets go of behind the reading), the stretch's bytes are lent from it in place instead.
    void readStretch(std::uint64_t from, std::uint64_t to, bool readsOn, const MappedFile* mapped = nullptr);

    // The next bytes of the stream in place: in the mapping of a mapped file; reading ahead, in a
    // block of the read-ahead thread; else in the source's own block of INPUT_BLOCK_SIZE, filled by
    // one read on this thread. Points `bytes` at them and returns their count, or 0 at the end of
    // the stream and -1 on a failure, as read() does (then `bytes` is left as it was).
    // LENT_BLOCK_SLACK bytes behind the count are readable. The block is the caller's until the
    // next lend(), read() or close(), which gives it back. May follow read(): reading ahead it
    // lends what read() left of its block first.
    long lend(const char*& bytes);

    // Safe from any thread, at any time while the source is attached, reading ahead or not: from
    // now until the next attach, no read of the descriptor waits, on whatever thread it runs. One
    // that waits now, or would, fails instead with the error "stopped". close() calls it before it
    // ends the read-ahead thread, so that it never waits for input that may not come.
    void stopAnyWait();

    // Known after the first read: whether the file is compressed, and how.
    SourceKind kind() const { return kind_; }
    // Bytes taken from the descriptor so far (compressed bytes for compressed input): for progress.
    std::uint64_t rawBytesRead() const { return rawBytesRead_.load(std::memory_order_relaxed); }
    bool hasFailed() const { return failed_; }
    const std::string& errorText() const { return errorText_; }
    // With hasFailed: the failure came after the stream's last byte (trailing garbage after the
    // last gzip member), so every byte of the stream was handed out before it.
    bool failedPastEnd() const { return failedPastEnd_; }
    // With hasFailed: the failure was a damaged block or frame decoded whole (decodeThreads), of
    // which no byte was handed out; else bytes of a damaged member may have been, before its check.
    bool failedInWholeBlock() const { return failedInWholeBlock_; }

    // Called when a read of the descriptor returns EINTR; when it returns true, read() returns -1
    // with the error "interrupted" instead of retrying. Default: never (always retry).
    using InterruptCheck = bool (*)();
    void setInterruptCheck(InterruptCheck check) { interruptCheck_ = check; }

private:
    struct Inflater;  // the decompressor's state, only for gzip input
    struct Decoding;  // the same for bzip2, xz and zstd input
    struct Prefetch;  // the decompressing thread and the blocks it hands over

    long readNow(char* out, std::size_t capacity);
    bool startMapping();
    long readStretchBytes(void* into, std::size_t capacity);
    long mappedBlock(std::size_t limit, const char*& bytes);
    long lendOwn(const char*& bytes);
    long readPrefetched(char* out, std::size_t capacity);
    bool startedAhead();
    bool startBlocks();
    long lendBlocks(const char*& bytes);
    long readBlocks(char* out, std::size_t capacity);
    bool resumeOneStream(std::uint64_t offset);
    void beginOneStream(const unsigned char* bytes, std::size_t length);
    void stopPrefetch();

    void start();
    void startPrefetch();
    void prefetchLoop();
    long endOfLent(long count, const std::string& error, bool pastEnd);
    long readDescriptor(void* into, std::size_t capacity);
    bool awaitReadable();
    long readRaw(char* out, std::size_t capacity);
    long readGzip(char* out, std::size_t capacity);
    long readDecoded(char* out, std::size_t capacity);
    const char* beginDecodedMember(bool& needBytes);
    bool refillInput(unsigned char* block, unsigned char*& next, std::size_t& available);
    bool refillCompressed();
    bool gatherMemberStart();
    const char* beginNextMember();
    long failAfter(std::size_t produced, const char* text);
    void fail(std::string text);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool started_ = false;
    bool ended_ = false;        // read() has returned 0
    bool atEndOfFile_ = false;  // the descriptor has reported its end
    bool failed_ = false;
    bool failedPastEnd_ = false;
    bool failedInWholeBlock_ = false;
    bool mayWait_ = false;  // the descriptor is not a regular file: a read of it may wait
    // An eventfd, made when reading ahead is set: readable once stopAnyWait() was called.
    int wakeFd_ = -1;
    SourceKind kind_ = SourceKind::Plain;
    std::atomic<std::uint64_t> rawBytesRead_{0};
    bool readAhead_ = false;
    std::unique_ptr<Prefetch> prefetch_;
    bool mapFiles_ = false;
    unsigned decodeThreads_ = 1;
    bool decodeBlocks_ = false;
    std::unique_ptr<BlockDecoding> blocks_;  // while blocks are decoded (decodeThreads)
    const char* blockBytes_ = nullptr;       // read(): what is left of the block lent from blocks_
    std::size_t blockLeft_ = 0;
    MappedFile mapping_;       // a mapped file, while its mapped bytes last
    std::size_t mappedAt_ = 0; // the mapped bytes lent or read so far
    std::uint64_t mappedEnd_ = 0;  // the file offset just past the mapped bytes
    bool stretch_ = false;             // readStretch: the bytes are [stretchAt_, stretchEnd_), read at their offset
    bool stretchReadsOn_ = false;      // and the file's bytes past them follow
    std::uint64_t stretchAt_ = 0;
    std::uint64_t stretchEnd_ = 0;
    const MappedFile* shared_ = nullptr;  // readStretch's mapping of the whole file
    // The mapping lent from while lending_: mapping_, or shared_; bytes [lentFrom_, lentFrom_ +
    // lentLength_) of it, mappedAt_ of them lent so far.
    const MappedFile* lent_ = nullptr;
    std::size_t lentFrom_ = 0;
    std::size_t lentLength_ = 0;
    bool lending_ = false;
    // INPUT_BLOCK_SIZE + LENT_BLOCK_SLACK bytes for lend() on this thread, made at its first use.
    std::unique_ptr<char[]> ownBlock_;
    std::string errorText_;
    InterruptCheck interruptCheck_ = nullptr;
    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<Decoding> decoding_;
    // A fault met by a read of compressed input that had bytes to return: the next read fails with it.
    const char* deferredError_ = nullptr;
    // The first bytes, read to tell the kind, before they are handed on (plain) or decompressed.
    unsigned char head_[LONGEST_MAGIC] = {};
    std::size_t headLength_ = 0;
};

}  // namespace kesto
