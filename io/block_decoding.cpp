// The members of a BGZF or zstd file inflated on threads, in jobs of whole members handed out in
// order. Entry operations: BlockDecoding::next, beginsWithBlocks.
//
// The jobs live in a ring of slots. A thread waits for a free slot and for its turn to read, reads
// the next job into it (the bytes left over from the last job first, then pread), gives the turn
// on, inflates the job and marks it done; the reader is lent the slot after the last one given
// back, once it is done, and gives it back at its next call. The job that ends the decoding (the
// end of the file, bytes it does not take, a failed read) is the last one read; a job whose
// inflating fails ends it too, and the jobs read after it are dropped unlent.
#include "io/block_decoding.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/masked_thread.h"
#include "io/bgzf_block.h"
#include "io/byte_source.h"

namespace kesto {

namespace {

constexpr const char* INVALID_DATA = "invalid compressed data";
constexpr const char* OUT_OF_MEMORY = "out of memory";
constexpr const char* TRAILING_GARBAGE = "trailing garbage after compressed data";
constexpr const char* UNEXPECTED_END = "unexpected end of compressed data";

// The slots of every job in flight hold at most this many bytes, in and out, whatever the threads.
constexpr std::size_t SLOTS_BUDGET = 48u << 20;

// The most members of one job (empty BGZF blocks, skippable frames are next to nothing).
constexpr std::size_t MOST_MEMBERS = 4096;

// The most bytes one read of the file asks for.
constexpr std::size_t READ_PIECE = 128u << 10;

// The longest zstd frame header: a frame's sizes are told from this many first bytes.
constexpr std::size_t ZSTD_FRAME_HEADER_MOST = 18;

// A member of unknown inflated size (a zstd frame that does not say it) fills its job's output.
constexpr std::size_t UNKNOWN_SIZE = SIZE_MAX;

std::uint32_t littleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

enum class Span { Whole, NeedMore, NotTaken };

struct MemberSpan {
    Span span;
    std::size_t size = 0;    // Whole: its compressed bytes
    std::size_t output = 0;  // Whole: its bytes inflated, or UNKNOWN_SIZE
};

// The member at bytes[0..length): whole in them, cut by their end, or not one this takes (its
// inflated bytes more than `room`).
MemberSpan bgzfMember(const unsigned char* bytes, std::size_t length, std::size_t room) {
    if (length < BGZF_HEADER_BYTES) return {Span::NeedMore};
    const std::size_t size = bgzfBlockSize(bytes, length);
    if (size == 0) return {Span::NotTaken};
    if (size > length) return {Span::NeedMore};
    const std::size_t output = littleEndian32(bytes + size - 4);
    if (output > room) return {Span::NotTaken};
    return {Span::Whole, size, output};
}

MemberSpan zstdMember(const unsigned char* bytes, std::size_t length, std::size_t room) {
    const unsigned long long said = ZSTD_getFrameContentSize(bytes, length);
    if (said == ZSTD_CONTENTSIZE_ERROR) {
        // Too few bytes to tell yet, or no frame.
        return length < ZSTD_FRAME_HEADER_MOST && magicMatch(SourceKind::Zstd, bytes, length) == MagicMatch::Whole
                   ? MemberSpan{Span::NeedMore}
                   : MemberSpan{Span::NotTaken};
    }
    if (said != ZSTD_CONTENTSIZE_UNKNOWN && said > room) return {Span::NotTaken};
    const std::size_t size = ZSTD_findFrameCompressedSize(bytes, length);
    if (ZSTD_isError(size)) {
        return ZSTD_getErrorCode(size) == ZSTD_error_srcSize_wrong ? MemberSpan{Span::NeedMore}
                                                                    : MemberSpan{Span::NotTaken};
    }
    if (bytes[0] >= 0x50 && bytes[0] <= 0x5f && bytes[1] == 0x2a && bytes[2] == 0x4d && bytes[3] == 0x18) {
        return {Span::Whole, size, 0};  // a skippable frame
    }
    return {Span::Whole, size, said == ZSTD_CONTENTSIZE_UNKNOWN ? UNKNOWN_SIZE : static_cast<std::size_t>(said)};
}

enum class FrameOutcome { Done, TooLarge, Invalid, OutOfMemory };
struct FrameResult {
    FrameOutcome outcome;
    std::size_t made;  // Done: the bytes inflated
};

// One zstd frame of `size` bytes inflated into out[0..room), by the streaming decoder that reads a
// zstd stream whole (io/compression.cpp), so that a frame is judged as it judges it: its checks of
// block sizes against the window are those of the stream, which the one-shot call does not make.
FrameResult decodeFrame(ZSTD_DCtx* zstd, const unsigned char* frame, std::size_t size, char* out, std::size_t room) {
    if (ZSTD_isError(ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only))) return {FrameOutcome::Invalid, 0};
    ZSTD_inBuffer input{frame, size, 0};
    ZSTD_outBuffer output{out, room, 0};
    for (;;) {
        const std::size_t before = input.pos + output.pos;
        const std::size_t result = ZSTD_decompressStream(zstd, &output, &input);
        if (ZSTD_isError(result)) {
            return {ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? FrameOutcome::OutOfMemory
                                                                               : FrameOutcome::Invalid,
                    0};
        }
        if (result == 0) {
            // The frame ended: it must end where its size said.
            return {input.pos == size ? FrameOutcome::Done : FrameOutcome::Invalid, output.pos};
        }
        if (output.pos == room) return {FrameOutcome::TooLarge, 0};
        // No byte taken nor made: the frame wants more than its bytes.
        if (input.pos + output.pos == before) return {FrameOutcome::Invalid, 0};
    }
}

// Each thread's decompressors, made at its first job.
struct Decompressors {
    libdeflate_decompressor* deflate = nullptr;
    ZSTD_DCtx* zstd = nullptr;
    ~Decompressors() {
        if (deflate) libdeflate_free_decompressor(deflate);
        if (zstd) ZSTD_freeDCtx(zstd);
    }
};

}  // namespace

JobShape jobShapeOf(SourceKind kind) {
    // A BGZF job: 8 blocks of at most 64 KiB inflated. A zstd job: one frame of `pzstd` (8 MiB at
    // its default level), or several small ones.
    if (kind == SourceKind::Gzip) return {8 * BGZF_BLOCK_LIMIT, 8 * BGZF_BLOCK_LIMIT};
    return {4u << 20, 8u << 20};
}

bool beginsWithBlocks(SourceKind kind, const unsigned char* bytes, std::size_t length) {
    const std::size_t room = jobShapeOf(kind).output;
    if (kind == SourceKind::Gzip) return bgzfBlockSize(bytes, length) != 0;
    if (kind != SourceKind::Zstd) return false;
    const MemberSpan first = zstdMember(bytes, length, room);
    return first.span != Span::NotTaken;
}

struct BlockDecoding::Shared {
    struct Member {
        std::size_t size;
        std::size_t output;
    };
    struct Slot {
        std::unique_ptr<unsigned char[]> input;
        std::unique_ptr<char[]> output;
        std::size_t inputLength = 0;
        std::size_t outputLength = 0;
        std::uint64_t offset = 0;  // of input[0] in the file
        std::vector<Member> members;
        // What follows the job's bytes: Bytes (more jobs), or the end of the decoding.
        Outcome end = Outcome::Bytes;
        const char* error = nullptr;
        bool pastEnd = false;
        std::uint64_t handOverAt = 0;
        bool done = false;
    };

    Shared(SourceKind k, int f, std::uint64_t offset, std::atomic<std::uint64_t>& raw)
        : kind(k), fd(f), shape(jobShapeOf(k)), at(offset), rawBytesRead(raw) {}

    bool fill(Slot& slot);
    bool readMore(Slot& slot);
    void endAt(Slot& slot, std::size_t position);
    void decode(Slot& slot, Decompressors& tools);
    void work();
    Piece endOf(const Slot& slot);

    const SourceKind kind;
    const int fd;
    const JobShape shape;
    // The reading side, under readTurn: the file offset read on from, and the bytes read past the
    // last job, in `carry`.
    std::uint64_t at;
    std::unique_ptr<unsigned char[]> carry;
    std::size_t carryLength = 0;
    bool atEnd = false;
    std::atomic<std::uint64_t>& rawBytesRead;
    std::mutex readTurn;

    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable slotFree;  // the threads wait on it
    std::condition_variable jobDone;   // the reader waits on it
    std::uint64_t made = 0;   // jobs read
    std::uint64_t given = 0;  // jobs given back by the reader
    bool lastMade = false;    // the job that ends the decoding was read
    bool stop = false;
    bool readerWaits = false;
    std::vector<std::thread> threads;
    // The reader's side only.
    Slot* lent = nullptr;
    bool endNext = false;  // the lent job's bytes were handed out; its end comes next
    Decompressors own;     // without threads
};

// More bytes of the file behind the slot's; false when none came (the end, or a failed read: then
// the slot ends with it).
bool BlockDecoding::Shared::readMore(Slot& slot) {
    for (;;) {
        // A read of about what the next members need: the bytes left over for the next job are
        // copied twice more.
        const std::size_t want = std::min(shape.input - slot.inputLength, READ_PIECE);
        const ssize_t n = ::pread(fd, slot.input.get() + slot.inputLength, want,
                                  static_cast<off_t>(slot.offset + slot.inputLength));
        if (n > 0) {
            slot.inputLength += static_cast<std::size_t>(n);
            rawBytesRead.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
            return true;
        }
        if (n == 0) {
            atEnd = true;
            return false;
        }
        if (errno != EINTR) {
            slot.end = Outcome::Failed;
            slot.error = std::strerror(errno);
            return false;
        }
    }
}

// No member is taken from `position` on: how the decoding ends there, as ByteSource ends a stream
// between two members (the end of the file; another member, handed over; anything else).
void BlockDecoding::Shared::endAt(Slot& slot, std::size_t position) {
    const unsigned char* bytes = slot.input.get() + position;
    const std::size_t length = slot.inputLength - position;
    if (length == 0) {
        slot.end = Outcome::End;
        return;
    }
    const MagicMatch match = magicMatch(kind, bytes, length);
    if (match == MagicMatch::Whole) {
        slot.end = Outcome::HandOver;
        slot.handOverAt = slot.offset + position;
        return;
    }
    slot.end = Outcome::Failed;
    slot.error = match == MagicMatch::No ? TRAILING_GARBAGE : UNEXPECTED_END;
    slot.pastEnd = match == MagicMatch::No;
}

// Reads the next job into `slot`; true when it is the last.
bool BlockDecoding::Shared::fill(Slot& slot) {
    slot.members.clear();
    slot.end = Outcome::Bytes;
    slot.error = nullptr;
    slot.pastEnd = false;
    slot.offset = at;
    slot.inputLength = carryLength;
    std::memcpy(slot.input.get(), carry.get(), carryLength);
    std::size_t position = 0;
    std::size_t room = shape.output;
    for (;;) {
        const unsigned char* bytes = slot.input.get() + position;
        const std::size_t length = slot.inputLength - position;
        const MemberSpan member = length == 0 ? MemberSpan{Span::NeedMore}
                                  : kind == SourceKind::Gzip ? bgzfMember(bytes, length, room)
                                                             : zstdMember(bytes, length, room);
        if (member.span == Span::Whole) {
            slot.members.push_back({member.size, member.output});
            position += member.size;
            room = member.output == UNKNOWN_SIZE ? 0 : room - member.output;
            if (room == 0 || slot.members.size() == MOST_MEMBERS) break;
            continue;
        }
        const bool needsMore = member.span == Span::NeedMore || magicMatch(kind, bytes, length) == MagicMatch::Partial;
        if (!needsMore) {
            // A member this does not take: the job ends before it, or ends the decoding.
            if (position == 0) endAt(slot, position);
            break;
        }
        if (position > 0 && (slot.inputLength == shape.input || atEnd)) break;  // the next job reads it whole
        if (slot.inputLength == shape.input || atEnd || !readMore(slot)) {
            if (position > 0 && slot.end == Outcome::Bytes) break;
            // Larger than a job, or cut by the file's end (or a failed read, said already).
            if (slot.end == Outcome::Bytes) endAt(slot, position);
            break;
        }
    }
    if (slot.end == Outcome::Bytes && slot.members.empty()) endAt(slot, position);
    carryLength = slot.inputLength - position;
    std::memcpy(carry.get(), slot.input.get() + position, carryLength);
    at = slot.offset + position;
    return slot.end != Outcome::Bytes;
}

// Inflates the job's members one after the other into its output. A damaged one ends the job
// with the members before it; a zstd frame larger than the room left is handed over.
void BlockDecoding::Shared::decode(Slot& slot, Decompressors& tools) {
    const unsigned char* in = slot.input.get();
    char* out = slot.output.get();
    std::size_t made = 0;
    for (const Member& member : slot.members) {
        const char* fault = nullptr;
        std::size_t output = 0;
        if (kind == SourceKind::Gzip) {
            if (!tools.deflate) tools.deflate = libdeflate_alloc_decompressor();
            if (!tools.deflate) {
                fault = OUT_OF_MEMORY;
            } else {
                const std::size_t deflated = member.size - BGZF_HEADER_BYTES - BGZF_TRAILER_BYTES;
                std::size_t taken = 0;
                std::size_t actual = 0;
                const libdeflate_result result = libdeflate_deflate_decompress_ex(
                    tools.deflate, in + BGZF_HEADER_BYTES, deflated, out + made, member.output, &taken, &actual);
                const unsigned char* trailer = in + member.size - BGZF_TRAILER_BYTES;
                // The deflate data must fill the block to its trailer, as the size says.
                if (result != LIBDEFLATE_SUCCESS || taken != deflated || actual != member.output ||
                    libdeflate_crc32(0, out + made, actual) != littleEndian32(trailer)) {
                    fault = INVALID_DATA;
                }
                output = actual;
            }
        } else {
            if (!tools.zstd) tools.zstd = ZSTD_createDCtx();
            if (!tools.zstd) {
                fault = OUT_OF_MEMORY;
            } else {
                const FrameResult result = decodeFrame(tools.zstd, in, member.size, out + made, shape.output - made);
                if (result.outcome == FrameOutcome::TooLarge) {
                    slot.end = Outcome::HandOver;
                    slot.handOverAt = slot.offset + static_cast<std::size_t>(in - slot.input.get());
                    break;
                }
                if (result.outcome == FrameOutcome::OutOfMemory) {
                    fault = OUT_OF_MEMORY;
                } else if (result.outcome == FrameOutcome::Invalid ||
                           (member.output != UNKNOWN_SIZE && result.made != member.output)) {
                    fault = INVALID_DATA;
                }
                output = result.outcome == FrameOutcome::Done ? result.made : 0;
            }
        }
        if (fault) {
            slot.end = Outcome::Failed;
            slot.error = fault;
            slot.pastEnd = false;
            break;
        }
        made += output;
        in += member.size;
    }
    slot.outputLength = made;
    std::memset(out + made, 0, LENT_BLOCK_SLACK);
}

void BlockDecoding::Shared::work() {
    Decompressors tools;
    for (;;) {
        std::unique_lock<std::mutex> turn(readTurn);
        Slot* slot;
        {
            std::unique_lock<std::mutex> lock(mutex);
            slotFree.wait(lock, [&] { return stop || lastMade || made - given < slots.size(); });
            if (stop || lastMade) return;
            slot = &slots[made % slots.size()];
        }
        const bool last = fill(*slot);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++made;
            lastMade = last;
        }
        if (last) slotFree.notify_all();  // the threads waiting for a slot end
        turn.unlock();
        if (slot->end == Outcome::Bytes || !slot->members.empty()) decode(*slot, tools);
        else slot->outputLength = 0;
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot->done = true;
            wake = readerWaits;
        }
        if (wake) jobDone.notify_one();
    }
}

BlockDecoding::Piece BlockDecoding::Shared::endOf(const Slot& slot) {
    Piece piece;
    piece.outcome = slot.end;
    piece.error = slot.error;
    piece.pastEnd = slot.pastEnd;
    piece.offset = slot.handOverAt;
    return piece;
}

BlockDecoding::BlockDecoding(SourceKind kind, int fd, std::uint64_t offset, unsigned threads,
                             std::atomic<std::uint64_t>& rawBytesRead)
    : shared_(std::make_unique<Shared>(kind, fd, offset, rawBytesRead)) {
    Shared& s = *shared_;
    const std::size_t slotBytes = s.shape.input + s.shape.output;
    std::size_t count = threads == 0 ? 1 : std::min<std::size_t>(2 * threads + 2, SLOTS_BUDGET / slotBytes);
    count = std::max<std::size_t>(count, threads == 0 ? 1 : 2);
    s.slots.resize(count);
    for (Shared::Slot& slot : s.slots) {
        // Left unset: only the pages written become resident.
        slot.input = std::make_unique_for_overwrite<unsigned char[]>(s.shape.input);
        slot.output = std::make_unique_for_overwrite<char[]>(s.shape.output + LENT_BLOCK_SLACK);
        slot.members.reserve(MOST_MEMBERS);  // the threads allocate nothing
    }
    s.carry = std::make_unique_for_overwrite<unsigned char[]>(s.shape.input);
    if (threads == 0) return;
    // A thread the system will not start is left out; with none, the jobs are done in next().
    const std::size_t wanted = std::min<std::size_t>(threads, count - 1);
    s.threads.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) {
        std::thread thread;
        if (!startMaskedThread(thread, [&s] { s.work(); })) break;
        s.threads.push_back(std::move(thread));
    }
}

BlockDecoding::~BlockDecoding() {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    s.slotFree.notify_all();
    for (std::thread& thread : s.threads) thread.join();
}

BlockDecoding::Piece BlockDecoding::next() {
    Shared& s = *shared_;
    if (s.endNext) return s.endOf(*s.lent);
    if (s.threads.empty()) {
        Shared::Slot& slot = s.slots[0];
        for (;;) {
            s.lent = &slot;
            const bool last = s.fill(slot);
            if (slot.end == Outcome::Bytes || !slot.members.empty()) s.decode(slot, s.own);
            else slot.outputLength = 0;
            if (slot.outputLength > 0) {
                s.endNext = slot.end != Outcome::Bytes;
                return {Outcome::Bytes, slot.output.get(), slot.outputLength};
            }
            if (slot.end != Outcome::Bytes || last) return s.endOf(slot);
        }
    }
    for (;;) {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.lent) {
            s.lent->done = false;
            ++s.given;
            s.lent = nullptr;
            lock.unlock();
            s.slotFree.notify_one();  // only the thread whose turn it is to read waits there
            lock.lock();
        }
        Shared::Slot& slot = s.slots[s.given % s.slots.size()];
        if (!slot.done) {
            s.readerWaits = true;
            s.jobDone.wait(lock, [&] { return slot.done; });
            s.readerWaits = false;
        }
        lock.unlock();
        s.lent = &slot;
        if (slot.outputLength > 0) {
            s.endNext = slot.end != Outcome::Bytes;
            return {Outcome::Bytes, slot.output.get(), slot.outputLength};
        }
        if (slot.end != Outcome::Bytes) {
            s.endNext = true;
            return s.endOf(slot);
        }
    }
}

bool BlockDecoding::nextIsReady() {
    Shared& s = *shared_;
    if (s.endNext) return true;
    if (s.threads.empty()) return false;
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.slots[(s.given + (s.lent ? 1 : 0)) % s.slots.size()].done;
}

}  // namespace kesto
