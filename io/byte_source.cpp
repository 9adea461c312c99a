// The bytes of an input file, plain or compressed. Entry operation: read.
//
// The first read takes the first bytes, as many as tell the kind (at most LONGEST_MAGIC). Plain bytes
// then go straight from the descriptor into the caller's buffer. Gzip input is read in COMPRESSED_BLOCK_SIZE blocks and inflated by isa-l
// into the caller's buffer; isa-l keeps the window it needs in its own state, so the caller may reuse
// its buffer. At the end of each member the next two bytes decide: the gzip magic starts another
// member, the end of the file ends the stream, anything else is trailing garbage.
//
// isa-l checks a header CRC (FHCRC) wrongly when the header reaches it over more than one call, and
// rejects the member. So each member starts with MEMBER_START_BYTES in hand, or the rest of the file:
// any header shorter than that reaches isa-l whole, however the descriptor hands out its bytes.
//
// Bzip2, xz and zstd input is read into a block of the same size and decoded by its StreamDecoder
// into the caller's buffer, member after member: at a member's end the bytes that follow (after
// xz's padding) must begin the same magic, or end the file.
#include "io/byte_source.h"

#include "base/masked_thread.h"

#include <isa-l/igzip_lib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace kesto {

namespace {

// isa-l counts output in 32 bits; a larger request is simply served in part.
constexpr std::size_t MAX_READ = std::size_t{1} << 30;
// Compressed bytes gathered before a member is begun (see above).
constexpr std::size_t MEMBER_START_BYTES = COMPRESSED_BLOCK_SIZE / 2;
static_assert(MEMBER_START_BYTES <= COMPRESSED_BLOCK_SIZE);

constexpr const char* UNEXPECTED_END = "unexpected end of compressed data";
constexpr const char* INVALID_DATA = "invalid compressed data";
constexpr const char* TRAILING_GARBAGE = "trailing garbage after compressed data";
constexpr const char* OUT_OF_MEMORY = "out of memory";
constexpr const char* TRUNCATED = "file truncated while it was read";

}  // namespace

struct ByteSource::Inflater {
    inflate_state state;                          // next_in/avail_in point into `input`
    unsigned char input[COMPRESSED_BLOCK_SIZE];   // compressed bytes, filled by refillCompressed
};

struct ByteSource::Decoding {
    SourceKind kind = SourceKind::Plain;
    unsigned threads = 1;
    std::unique_ptr<StreamDecoder> decoder;
    unsigned char* next = input;  // the compressed bytes not yet decoded: next[0..available)
    std::size_t available = 0;
    bool inMember = false;
    std::size_t padding = 0;      // NUL bytes passed since the last member's end
    unsigned char input[COMPRESSED_BLOCK_SIZE];
};

// Blocks of decompressed bytes made ahead by a thread of their own, in a ring. The thread fills
// block `made % BLOCKS` while fewer than BLOCKS blocks are made and not given back; the reader is
// lent block `returned % BLOCKS` once it is made, and gives it back at its next call. A block whose
// count is 0 or -1 is the stream's end or failure, the thread's last, and is never given back.
//
// Each side sleeps only when it must, and is woken only when it sleeps: the reader when no block is
// made, the thread when every block is full or lent, until WAKE_AT of them are given back (so that
// it then fills several in one go, rather than waking for each block the reader gives back).
struct ByteSource::Prefetch {
    static constexpr std::size_t BLOCK = READ_AHEAD_BLOCK_SIZE;
    static constexpr std::uint64_t BLOCKS = 16;
    static constexpr std::uint64_t WAKE_AT = 4;
    static_assert(WAKE_AT >= 1 && WAKE_AT < BLOCKS);

    struct Block {
        // Left unset until filled: only the pages written become resident.
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(BLOCK + LENT_BLOCK_SLACK);
        long count = 0;
        std::string error;     // with a count of -1
        bool pastEnd = false;  // with a count of -1: the failure came after the stream's last byte
    };

    bool awaitFreeBlock();
    void publishBlock();
    Block& lendNext();
    bool nextIsReady();
    Block& current();

    Block blocks[BLOCKS];
    std::mutex mutex;
    std::condition_variable blockMade;      // the reader waits on it
    std::condition_variable blockReturned;  // the thread waits on it
    std::uint64_t made = 0;       // blocks filled so far
    std::uint64_t returned = 0;   // blocks given back by the reader
    bool readerWaits = false;
    bool threadWaits = false;
    bool stop = false;
    // The reader's side only: the block lent, and how much of it read() has taken.
    Block* lent = nullptr;
    std::size_t taken = 0;
    std::thread thread;
};

// The thread: waits until a block is free (WAKE_AT of them, once all were in use). False when the
// source stops.
bool ByteSource::Prefetch::awaitFreeBlock() {
    std::unique_lock<std::mutex> lock(mutex);
    if (made - returned == BLOCKS && !stop) {
        threadWaits = true;
        blockReturned.wait(lock, [&] { return stop || BLOCKS - (made - returned) >= WAKE_AT; });
        threadWaits = false;
    }
    return !stop;
}

// The thread: block `made % BLOCKS` is filled.
void ByteSource::Prefetch::publishBlock() {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++made;
        wake = readerWaits;
    }
    if (wake) blockMade.notify_one();
}

// The reader: gives back the block lent, unless it is the last, and takes the next one, waiting for
// the thread to make it.
ByteSource::Prefetch::Block& ByteSource::Prefetch::lendNext() {
    if (lent && lent->count <= 0) return *lent;
    bool wake = false;
    std::unique_lock<std::mutex> lock(mutex);
    if (lent) {
        ++returned;
        wake = threadWaits && BLOCKS - (made - returned) >= WAKE_AT;
    }
    if (wake) {
        lock.unlock();
        blockReturned.notify_one();
        lock.lock();
    }
    if (made == returned) {
        readerWaits = true;
        blockMade.wait(lock, [&] { return made > returned; });
        readerWaits = false;
    }
    lent = &blocks[returned % BLOCKS];
    taken = 0;
    return *lent;
}

// The reader: whether current() returns at once, without waiting for the thread.
bool ByteSource::Prefetch::nextIsReady() {
    if (lent && (lent->count <= 0 || taken < static_cast<std::size_t>(lent->count))) return true;
    std::lock_guard<std::mutex> lock(mutex);
    return made > returned + (lent ? 1 : 0);
}

// The reader: the block lent while it has bytes not taken (or is the last), else the next one.
ByteSource::Prefetch::Block& ByteSource::Prefetch::current() {
    if (lent && (lent->count <= 0 || taken < static_cast<std::size_t>(lent->count))) return *lent;
    return lendNext();
}

ByteSource::ByteSource() = default;

ByteSource::~ByteSource() {
    close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ByteSource::readAhead(bool yes) {
    readAhead_ = yes;
    if (yes && wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void ByteSource::stopAnyWait() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ByteSource::attach(int fd, bool ownsFd) {
    close();
    fd_ = fd;
    ownsFd_ = ownsFd;
    started_ = false;
    ended_ = fd < 0;
    atEndOfFile_ = false;
    failed_ = false;
    failedPastEnd_ = false;
    failedInWholeBlock_ = false;
    struct stat info {};
    mayWait_ = fd >= 0 && !(::fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
    if (wakeFd_ >= 0) {
        std::uint64_t count;  // a stop of the input before is taken back
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    kind_ = SourceKind::Plain;
    rawBytesRead_.store(0, std::memory_order_relaxed);
    errorText_.clear();
    deferredError_ = nullptr;
    headLength_ = 0;
    mappedAt_ = 0;
    mappedEnd_ = 0;
    stretch_ = false;
    shared_ = nullptr;
    lent_ = nullptr;
    lending_ = false;
}

void ByteSource::readStretch(std::uint64_t from, std::uint64_t to, bool readsOn, const MappedFile* mapped) {
    stretch_ = true;
    stretchAt_ = from;
    stretchEnd_ = to;
    stretchReadsOn_ = readsOn;
    shared_ = mapped;
}

// readDescriptor for a stretch: the next of its bytes, at their offset. The file's end before
// the stretch's is a shrinking of the file.
long ByteSource::readStretchBytes(void* into, std::size_t capacity) {
    if (!stretchReadsOn_) {
        if (stretchAt_ >= stretchEnd_) {
            atEndOfFile_ = true;
            return 0;
        }
        capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stretchEnd_ - stretchAt_));
    }
    for (;;) {
        const ssize_t n = ::pread(fd_, into, capacity, static_cast<off_t>(stretchAt_));
        if (n > 0) {
            stretchAt_ += static_cast<std::uint64_t>(n);
            rawBytesRead_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
            return static_cast<long>(n);
        }
        if (n == 0) {
            if (stretchAt_ < stretchEnd_) {
                fail(TRUNCATED);
                return -1;
            }
            atEndOfFile_ = true;
            return 0;
        }
        if (errno != EINTR) {
            fail(std::strerror(errno));
            return -1;
        }
    }
}

void ByteSource::close() {
    blocks_.reset();
    blockLeft_ = 0;
    stopPrefetch();
    mapping_.unmap();
    lending_ = false;
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ended_ = true;
}

void ByteSource::fail(std::string text) {
    failed_ = true;
    errorText_ = std::move(text);
}

// Reading ahead from a descriptor that may wait: waits until it is readable (or at its end or
// broken, which the read then tells) or stopAnyWait() is called. False (failed) when stopped, or
// interrupted as the interrupt check says.
bool ByteSource::awaitReadable() {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready > 0 && fds[0].revents != 0) {
            fail("stopped");
            return false;
        }
        if (ready > 0 || errno != EINTR) return true;
        if (interruptCheck_ && interruptCheck_()) {
            fail("interrupted");
            return false;
        }
    }
}

// One read of the descriptor: the count, 0 at its end, -1 on a failure (then failed). Interrupted
// reads are retried unless the interrupt check says to stop.
long ByteSource::readDescriptor(void* into, std::size_t capacity) {
    if (readAhead_ && mayWait_ && wakeFd_ >= 0 && !awaitReadable()) return -1;
    if (stretch_) return readStretchBytes(into, capacity);
    for (;;) {
        ssize_t n = ::read(fd_, into, capacity);
        if (n >= 0) {
            rawBytesRead_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
            if (n == 0) atEndOfFile_ = true;
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            fail(std::strerror(errno));
            return -1;
        }
        if (interruptCheck_ && interruptCheck_()) {
            fail("interrupted");
            return -1;
        }
    }
}

// Reads the first bytes, until they tell the kind (or the file ends), and sets up its decompressor.
void ByteSource::start() {
    started_ = true;
    if (stretch_ && shared_ != nullptr) {
        // Bytes of a file the caller mapped, told to be plain.
        lent_ = shared_;
        lentFrom_ = static_cast<std::size_t>(stretchAt_);
        lentLength_ = static_cast<std::size_t>(stretchEnd_ - stretchAt_);
        mappedAt_ = 0;
        mappedEnd_ = stretchEnd_;
        lending_ = lentLength_ > 0 || stretchReadsOn_;
        ended_ = !lending_;
        return;
    }
    for (;;) {
        bool undecided = false;
        kind_ = kindOfStart(head_, headLength_, undecided);
        if (kind_ != SourceKind::Plain || !undecided || atEndOfFile_) break;
        long n = readDescriptor(head_ + headLength_, sizeof head_ - headLength_);
        if (n < 0) return;
        headLength_ += static_cast<std::size_t>(n);
    }
    if (kind_ == SourceKind::Plain) {
        if (mapFiles_ && !mayWait_ && fd_ >= 0 && !stretch_) startMapping();
        return;
    }
    if (startBlocks()) return;
    beginOneStream(head_, headLength_);
    headLength_ = 0;
}

// Sets up the decompressor of kind_ at the start of a member, `bytes[0..length)` in hand.
void ByteSource::beginOneStream(const unsigned char* bytes, std::size_t length) {
    if (kind_ != SourceKind::Gzip) {
        if (!decoding_ || decoding_->kind != kind_ || decoding_->threads != decodeThreads_) {
            decoding_.reset(new Decoding);  // the block left unfilled
            decoding_->kind = kind_;
            decoding_->threads = decodeThreads_;
            decoding_->decoder = makeStreamDecoder(kind_, decodeThreads_);
        }
        Decoding& d = *decoding_;
        if (length > 0) std::memcpy(d.input, bytes, length);
        d.next = d.input;
        d.available = length;
        d.inMember = false;
        d.padding = 0;
        return;
    }
    if (!inflater_) inflater_.reset(new Inflater);  // buffers left unfilled
    Inflater& z = *inflater_;
    isal_inflate_init(&z.state);
    z.state.crc_flag = ISAL_GZIP;
    if (length > 0) std::memcpy(z.input, bytes, length);
    z.state.next_in = z.input;
    z.state.avail_in = static_cast<std::uint32_t>(length);
    gatherMemberStart();  // a failed read is kept for read() to report
}

// A regular file whose first member says where it ends (a BGZF block, a zstd frame of a job's
// size): its members are decoded in blocks (see io/block_decoding.h). False, and nothing read nor
// moved, otherwise.
bool ByteSource::startBlocks() {
    if (!decodeBlocks_ || mayWait_ || stretch_ || fd_ < 0) return false;
    if (kind_ != SourceKind::Gzip && kind_ != SourceKind::Zstd) return false;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || static_cast<std::uint64_t>(at) < headLength_) return false;
    const std::uint64_t from = static_cast<std::uint64_t>(at) - headLength_;
    unsigned char first[64];
    ssize_t n;
    do {
        n = ::pread(fd_, first, sizeof first, static_cast<off_t>(from));
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || !beginsWithBlocks(kind_, first, static_cast<std::size_t>(n))) return false;
    // The first bytes are read again there, and counted again.
    rawBytesRead_.fetch_sub(headLength_, std::memory_order_relaxed);
    headLength_ = 0;
    blocks_ = std::make_unique<BlockDecoding>(kind_, fd_, from, decodeThreads_ > 1 ? decodeThreads_ : 0, rawBytesRead_);
    return true;
}

// The members from `offset` on are read as one stream, on this thread or reading ahead, from
// where the blocks stopped: between two members, as after any member. False on a failed seek.
bool ByteSource::resumeOneStream(std::uint64_t offset) {
    blocks_.reset();
    blockLeft_ = 0;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail(std::strerror(errno));
        return false;
    }
    atEndOfFile_ = false;
    beginOneStream(nullptr, 0);
    return !failed_;
}

// The next block of the blocks decoded; at their end, the end of the stream, its failure, or the
// bytes of the one stream read on from where they stopped.
long ByteSource::lendBlocks(const char*& bytes) {
    const BlockDecoding::Piece piece = blocks_->next();
    switch (piece.outcome) {
        case BlockDecoding::Outcome::Bytes:
            bytes = piece.bytes;
            return static_cast<long>(piece.count);
        case BlockDecoding::Outcome::End:
            blocks_.reset();
            ended_ = true;
            return 0;
        case BlockDecoding::Outcome::Failed:
            blocks_.reset();
            failedPastEnd_ = piece.pastEnd;
            failedInWholeBlock_ = true;
            fail(piece.error);
            return -1;
        case BlockDecoding::Outcome::HandOver:
            break;
    }
    if (!resumeOneStream(piece.offset)) return -1;
    if (!readAhead_) return lendOwn(bytes);
    if (!startedAhead()) return failed_ ? -1 : 0;
    return lend(bytes);
}

long ByteSource::readBlocks(char* out, std::size_t capacity) {
    if (blockLeft_ == 0) {
        // After a hand-over, a block lent by the one stream: it stays in place until its next read.
        const long n = lendBlocks(blockBytes_);
        if (n <= 0) return n;
        blockLeft_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(capacity, blockLeft_);
    std::memcpy(out, blockBytes_, n);
    blockBytes_ += n;
    blockLeft_ -= n;
    return static_cast<long>(n);
}

long ByteSource::read(char* out, std::size_t capacity) {
    if (capacity > 0 && (blockLeft_ > 0 || blocks_)) return readBlocks(out, capacity);
    if (prefetch_) return readPrefetched(out, capacity);
    if (failed_) return -1;
    if (ended_ || capacity == 0) return 0;
    if (!started_) {
        start();
        if (failed_) return -1;
        if (blocks_) return readBlocks(out, capacity);
    }
    if (lending_) {
        const char* bytes = nullptr;
        const long n = mappedBlock(capacity, bytes);
        if (n > 0) std::memcpy(out, bytes, static_cast<std::size_t>(n));
        if (n != 0 || lending_ || ended_) return n;
    }
    if (readAhead_ && startedAhead()) return readPrefetched(out, capacity);
    if (failed_) return -1;
    if (ended_) return 0;
    return readNow(out, capacity);
}

// A plain regular file, its first bytes read: maps the rest of it from where those began. Left
// unmapped (read as before) when the file cannot be mapped or holds nothing past them.
bool ByteSource::startMapping() {
    struct stat info {};
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const std::uint64_t from = static_cast<std::uint64_t>(at) - headLength_;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (static_cast<std::uint64_t>(at) < headLength_ || size <= static_cast<std::uint64_t>(at)) return false;
    if (size - from > std::numeric_limits<std::size_t>::max()) return false;
    if (!mapping_.map(fd_, from, static_cast<std::size_t>(size - from))) return false;
    // The first bytes are lent again from the mapping, and counted there.
    rawBytesRead_.fetch_sub(headLength_, std::memory_order_relaxed);
    headLength_ = 0;
    lent_ = &mapping_;
    lentFrom_ = 0;
    lentLength_ = mapping_.length();
    lending_ = true;
    mappedAt_ = 0;
    mappedEnd_ = size;
    return true;
}

// The next block of a mapped file, at most `limit` bytes, in place in the mapping, or (the last
// bytes, which have no LENT_BLOCK_SLACK of the file behind them) copied into the own block with
// set slack. At the mapping's end the mapping goes and 0 is returned: the descriptor, set past the
// mapped bytes, is read from then on. -1 (failed) when the file has shrunk.
long ByteSource::mappedBlock(std::size_t limit, const char*& bytes) {
    const MappedFile& map = *lent_;
    const bool own = lent_ == &mapping_;
    if (map.broken()) {
        fail(TRUNCATED);
        return -1;
    }
    const std::size_t left = lentLength_ - mappedAt_;
    if (left == 0) {
        lending_ = false;
        if (own) mapping_.unmap();
        if (stretch_ && !stretchReadsOn_) {
            ended_ = true;
            return 0;
        }
        if (::lseek(fd_, static_cast<off_t>(mappedEnd_), SEEK_SET) < 0) {
            fail(std::strerror(errno));
            return -1;
        }
        if (stretch_) stretch_ = false;  // the bytes past the stretch: read from the descriptor
        return 0;
    }
    const std::size_t at = lentFrom_ + mappedAt_;
    if (own) mapping_.letGo(at);  // a shared mapping is let go by its owner
    std::size_t n = std::min({limit, left, MAPPED_BLOCK_SIZE});
    if (!map.bringIn(at, n + LENT_BLOCK_SLACK)) {
        fail(TRUNCATED);
        return -1;
    }
    const char* from = map.bytes() + at;
    if (at + n + LENT_BLOCK_SLACK > map.length()) {
        n = std::min(n, INPUT_BLOCK_SIZE);
        if (!ownBlock_) ownBlock_ = std::make_unique_for_overwrite<char[]>(INPUT_BLOCK_SIZE + LENT_BLOCK_SLACK);
        std::memcpy(ownBlock_.get(), from, n);
        std::memset(ownBlock_.get() + n, 0, LENT_BLOCK_SLACK);
        if (map.broken()) {
            fail(TRUNCATED);
            return -1;
        }
        from = ownBlock_.get();
    }
    mappedAt_ += n;
    rawBytesRead_.fetch_add(n, std::memory_order_relaxed);
    bytes = from;
    return static_cast<long>(n);
}

// One read on this thread into the own block, slack set behind it.
long ByteSource::lendOwn(const char*& bytes) {
    if (!ownBlock_) ownBlock_ = std::make_unique_for_overwrite<char[]>(INPUT_BLOCK_SIZE + LENT_BLOCK_SLACK);
    const long n = readNow(ownBlock_.get(), INPUT_BLOCK_SIZE);
    if (n > 0) {
        std::memset(ownBlock_.get() + n, 0, LENT_BLOCK_SLACK);
        bytes = ownBlock_.get();
    }
    return n;
}

long ByteSource::readNow(char* out, std::size_t capacity) {
    if (failed_) return -1;
    if (ended_ || capacity == 0) return 0;
    if (capacity > MAX_READ) capacity = MAX_READ;
    switch (kind_) {
        case SourceKind::Plain:
            return readRaw(out, capacity);
        case SourceKind::Gzip:
            return readGzip(out, capacity);
        case SourceKind::Bzip2:
        case SourceKind::Xz:
        case SourceKind::Zstd:
            break;
    }
    return readDecoded(out, capacity);
}

// No thread to be had: the source reads on the calling thread from now on, as without readAhead.
void ByteSource::startPrefetch() {
    prefetch_ = std::make_unique<Prefetch>();
    if (startMaskedThread(prefetch_->thread, [this] { prefetchLoop(); })) return;
    prefetch_.reset();
    readAhead_ = false;
}

// The read-ahead thread: fills the blocks in turn, until the stream's end or failure.
void ByteSource::prefetchLoop() {
    Prefetch& p = *prefetch_;
    for (std::uint64_t k = 0; p.awaitFreeBlock(); ++k) {
        Prefetch::Block& block = p.blocks[k % Prefetch::BLOCKS];
        block.count = readNow(block.bytes.get(), Prefetch::BLOCK);
        if (block.count < 0) {
            block.error = errorText_;
            block.pastEnd = failedPastEnd_;
        } else {
            std::memset(block.bytes.get() + block.count, 0, LENT_BLOCK_SLACK);
        }
        p.publishBlock();
        if (block.count <= 0) return;
    }
}

// Starts the read-ahead thread at the first read. False when the source gives nothing (more): an
// empty source, its end, or a failure of the first bytes; or when no thread can be had, which
// turns read-ahead off.
bool ByteSource::startedAhead() {
    if (prefetch_) return true;
    if (failed_ || ended_) return false;
    if (!started_) {
        start();
        if (failed_) return false;
    }
    startPrefetch();
    return prefetch_ != nullptr;
}

// The end or the failure stays in place: every later read gives it again.
long ByteSource::endOfLent(long count, const std::string& error, bool pastEnd) {
    if (count < 0) {
        failed_ = true;
        failedPastEnd_ = pastEnd;
        errorText_ = error;
    }
    return count;
}

long ByteSource::readPrefetched(char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    Prefetch::Block& block = prefetch_->current();
    if (block.count <= 0) return endOfLent(block.count, block.error, block.pastEnd);
    std::size_t& taken = prefetch_->taken;
    const std::size_t left = static_cast<std::size_t>(block.count) - taken;
    const std::size_t n = capacity < left ? capacity : left;
    std::memcpy(out, block.bytes.get() + taken, n);
    taken += n;
    return static_cast<long>(n);
}

long ByteSource::lend(const char*& bytes) {
    if (blockLeft_ > 0) {
        // What read() left of a block.
        bytes = blockBytes_;
        const long n = static_cast<long>(blockLeft_);
        blockLeft_ = 0;
        return n;
    }
    if (blocks_) return lendBlocks(bytes);
    if (!prefetch_) {
        if (failed_) return -1;
        if (ended_) return 0;
        if (!started_) {
            start();
            if (failed_) return -1;
            if (blocks_) return lendBlocks(bytes);
        }
        if (lending_) {
            const long n = mappedBlock(MAPPED_BLOCK_SIZE, bytes);
            if (n != 0 || lending_ || ended_) return n;
        }
        if (!readAhead_ || !startedAhead()) {
            if (failed_) return -1;
            if (ended_) return 0;
            return lendOwn(bytes);
        }
    }
    Prefetch::Block& block = prefetch_->current();
    if (block.count <= 0) return endOfLent(block.count, block.error, block.pastEnd);
    std::size_t& taken = prefetch_->taken;
    bytes = block.bytes.get() + taken;
    const long n = block.count - static_cast<long>(taken);
    taken = static_cast<std::size_t>(block.count);
    return n;
}

bool ByteSource::nextReadMayWait() {
    if (blockLeft_ > 0) return false;
    if (blocks_) return !blocks_->nextIsReady();
    return !prefetch_ || !prefetch_->nextIsReady();
}

void ByteSource::stopPrefetch() {
    if (!prefetch_) return;
    {
        std::lock_guard<std::mutex> lock(prefetch_->mutex);
        prefetch_->stop = true;
    }
    prefetch_->blockReturned.notify_all();
    stopAnyWait();  // the thread may wait in a read for input that does not come
    if (prefetch_->thread.joinable()) prefetch_->thread.join();
    prefetch_.reset();
}

// Plain input: the bytes read to tell the kind first, then the descriptor's bytes as they come.
long ByteSource::readRaw(char* out, std::size_t capacity) {
    if (headLength_ > 0) {
        std::size_t n = capacity < headLength_ ? capacity : headLength_;
        std::memcpy(out, head_, n);
        std::memmove(head_, head_ + n, headLength_ - n);
        headLength_ -= n;
        return static_cast<long>(n);
    }
    long n = atEndOfFile_ ? 0 : readDescriptor(out, capacity);
    if (n == 0) ended_ = true;
    return n;
}

// Reads more compressed bytes into `block` (COMPRESSED_BLOCK_SIZE bytes) behind those not yet taken,
// next[0..available), first moving these to the block's start when less than MEMBER_START_BYTES of
// room is left behind them (so that a member's start always fits, and a descriptor that hands out a
// few bytes a read costs no quadratic copying). False at the end of the file or on a failed read
// (then failed).
bool ByteSource::refillInput(unsigned char* block, unsigned char*& next, std::size_t& available) {
    if (available == 0 || static_cast<std::size_t>(next + available - block) > COMPRESSED_BLOCK_SIZE - MEMBER_START_BYTES) {
        std::memmove(block, next, available);
        next = block;
    }
    unsigned char* const end = next + available;
    long n = readDescriptor(end, static_cast<std::size_t>(block + COMPRESSED_BLOCK_SIZE - end));
    if (n <= 0) return false;
    available += static_cast<std::size_t>(n);
    return true;
}

bool ByteSource::refillCompressed() {
    inflate_state& s = inflater_->state;
    unsigned char* next = s.next_in;
    std::size_t available = s.avail_in;
    const bool more = refillInput(inflater_->input, next, available);
    s.next_in = next;
    s.avail_in = static_cast<std::uint32_t>(available);
    return more;
}

// Reads until MEMBER_START_BYTES are in hand or the file has ended. False on a failed read.
bool ByteSource::gatherMemberStart() {
    while (inflater_->state.avail_in < MEMBER_START_BYTES && !atEndOfFile_) {
        if (!refillCompressed() && failed_) return false;
    }
    return true;
}

// At the end of a member, with the bytes of the next one in hand (or the file's last byte): starts
// the next member when they are the gzip magic. Returns the error otherwise.
const char* ByteSource::beginNextMember() {
    inflate_state& s = inflater_->state;
    const MagicMatch match = magicMatch(SourceKind::Gzip, s.next_in, s.avail_in);
    if (match == MagicMatch::No) return TRAILING_GARBAGE;
    if (match == MagicMatch::Partial) return UNEXPECTED_END;
    std::uint8_t* next = s.next_in;
    std::uint32_t available = s.avail_in;
    isal_inflate_reset(&s);
    s.crc_flag = ISAL_GZIP;
    s.next_in = next;
    s.avail_in = available;
    return nullptr;
}

// A fault in compressed input: the bytes already decompressed by this read are returned first, and
// the next read fails.
long ByteSource::failAfter(std::size_t produced, const char* text) {
    if (produced > 0) {
        deferredError_ = text;
        return static_cast<long>(produced);
    }
    fail(text);
    return -1;
}

// Gzip input: inflates into `out` until it is full, the stream ends, or more compressed bytes are
// needed while some output is already in hand (a pipe is not waited on with bytes to give).
long ByteSource::readGzip(char* out, std::size_t capacity) {
    inflate_state& s = inflater_->state;
    if (deferredError_) {
        fail(deferredError_);
        return -1;
    }
    std::size_t produced = 0;
    for (;;) {
        if (s.block_state == ISAL_BLOCK_FINISH) {
            if (s.avail_in < MEMBER_START_BYTES && !atEndOfFile_) {
                if (produced > 0) return static_cast<long>(produced);
                if (!gatherMemberStart()) return -1;
            }
            if (s.avail_in == 0) {
                ended_ = true;
                return static_cast<long>(produced);
            }
            if (const char* error = beginNextMember()) {
                failedPastEnd_ = error == TRAILING_GARBAGE;  // every member ended whole before it
                return failAfter(produced, error);
            }
        }

        const std::uint32_t room = static_cast<std::uint32_t>(capacity - produced);
        const std::uint32_t inputBefore = s.avail_in;
        s.next_out = reinterpret_cast<std::uint8_t*>(out + produced);
        s.avail_out = room;
        const int status = isal_inflate(&s);
        const std::size_t made = room - s.avail_out;
        produced += made;
        if (status < 0) return failAfter(produced, INVALID_DATA);
        if (produced == capacity) return static_cast<long>(produced);
        if (s.block_state == ISAL_BLOCK_FINISH) continue;
        if (s.avail_in > 0) {
            // isa-l stops with input left and room in the output only on a fault; never spin on it.
            if (made == 0 && s.avail_in == inputBefore) return failAfter(produced, INVALID_DATA);
            continue;
        }
        if (produced > 0) return static_cast<long>(produced);
        if (atEndOfFile_) return failAfter(produced, UNEXPECTED_END);
        if (!refillCompressed()) {
            if (failed_) return -1;
            return failAfter(produced, UNEXPECTED_END);
        }
    }
}

// Between two members of bzip2, xz or zstd input, with bytes in hand: passes xz's padding and begins
// the next member when its magic follows. Returns the error otherwise, or sets `needBytes` when the
// bytes in hand cannot tell yet (none left, or a proper start of the magic) and the file goes on.
const char* ByteSource::beginDecodedMember(bool& needBytes) {
    Decoding& d = *decoding_;
    needBytes = false;
    const std::size_t unit = paddingUnit(d.kind);
    while (unit > 0 && d.available > 0 && d.next[0] == 0) {
        ++d.next;
        --d.available;
        ++d.padding;
    }
    const bool paddingWhole = unit == 0 || d.padding % unit == 0;
    const MagicMatch match = magicMatch(d.kind, d.next, d.available);
    if (d.available == 0 || match == MagicMatch::Partial) {
        needBytes = !atEndOfFile_;
        if (needBytes) return nullptr;
        if (d.available > 0) return UNEXPECTED_END;
        if (!paddingWhole) return INVALID_DATA;
        return nullptr;  // the end of the stream
    }
    if (match == MagicMatch::No) return paddingWhole ? TRAILING_GARBAGE : INVALID_DATA;
    if (!paddingWhole) return INVALID_DATA;
    if (!d.decoder->beginMember()) return OUT_OF_MEMORY;
    d.inMember = true;
    d.padding = 0;
    return nullptr;
}

// Bzip2, xz or zstd input: decodes into `out` until it is full, the stream ends, or more compressed
// bytes are needed while some output is already in hand, as readGzip does.
long ByteSource::readDecoded(char* out, std::size_t capacity) {
    Decoding& d = *decoding_;
    if (deferredError_) {
        fail(deferredError_);
        return -1;
    }
    std::size_t produced = 0;
    for (;;) {
        if (!d.inMember) {
            bool needBytes = false;
            if (const char* error = beginDecodedMember(needBytes)) {
                failedPastEnd_ = error == TRAILING_GARBAGE;  // every member ended whole before it
                return failAfter(produced, error);
            }
            if (needBytes) {
                if (produced > 0) return static_cast<long>(produced);
                if (!refillInput(d.input, d.next, d.available) && failed_) return -1;
                continue;
            }
            if (!d.inMember) {
                ended_ = true;
                return static_cast<long>(produced);
            }
        }

        const unsigned char* from = d.next;
        std::size_t left = d.available;
        char* to = out + produced;
        std::size_t room = capacity - produced;
        const StreamDecoder::Status status = d.decoder->decode(from, left, to, room);
        const std::size_t taken = d.available - left;
        const std::size_t made = capacity - produced - room;
        d.next += taken;
        d.available = left;
        produced += made;
        if (status == StreamDecoder::Status::Invalid) return failAfter(produced, INVALID_DATA);
        if (status == StreamDecoder::Status::OutOfMemory) return failAfter(produced, OUT_OF_MEMORY);
        if (status == StreamDecoder::Status::MemberEnd) d.inMember = false;
        if (produced == capacity) return static_cast<long>(produced);
        if (!d.inMember) continue;
        if (d.available > 0) {
            // A decoder stops with input left and room in the output only on a fault; never spin on it.
            if (made == 0 && taken == 0) return failAfter(produced, INVALID_DATA);
            continue;
        }
        // A threaded decoder keeps its threads busy only with input well ahead of the output: from
        // a file that does not wait, it is fed on until the output is full.
        if (produced > 0 && (mayWait_ || d.threads <= 1 || atEndOfFile_)) return static_cast<long>(produced);
        if (atEndOfFile_) return failAfter(produced, UNEXPECTED_END);
        if (!refillInput(d.input, d.next, d.available)) {
            if (failed_) return -1;
            return failAfter(produced, UNEXPECTED_END);
        }
    }
}

}  // namespace kesto
