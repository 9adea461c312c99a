// Fuzz target: arbitrary bytes through ByteSource, plain or compressed (gzip, bzip2, xz, zstd).
//
// Input: one control byte, then the body.
//  - bit 7 clear: the body is the file. A file that begins with no magic must come out unchanged.
//    A bzip2, xz or zstd one must give what the same file gives read whole, in reads of 1 MiB from
//    a descriptor that hands out all that is asked, on this thread: the same end or fault (one of
//    the compressed stream's faults), and the same bytes (with invalid data: the same as far as
//    both go). A gzip one is checked against zlib, read member after member with the same rules for
//    what follows a member: every byte that both give must agree; when zlib reads it all as valid
//    members, the source must give exactly zlib's bytes; when zlib finds valid members followed by
//    trailing garbage, the source must give all of zlib's bytes and then say so; when zlib finds a
//    stream that stops short, the source must say so (with all of zlib's bytes) or find it invalid.
//  - bit 7 set: the body is a text, and the file is made from it here with zlib: split in 1 to 4
//    members (some empty, sometimes an empty one last), at levels 0 to 9, with header fields (name, comment, extra, header CRC)
//    chosen from the control byte, sometimes behind a first empty member whose long comment (128 KiB,
//    without a header CRC) puts the next member's header across the end of the first compressed block.
//    One such file in two is instead bzip2, xz or zstd, made by libbz2, liblzma or libzstd, in 1 to
//    4 members (xz's sometimes with stream padding between and after). The source must give back
//    the text exactly.
//  - bits 4..6: the caller's buffer: 1..37 bytes varying from read to read, or 1, 2, 7, 100, 4096,
//    65539 or 1 MiB bytes.
//  - bits 0..3: how the descriptor hands out the file (the target is linked with --wrap=read): 0 in
//    reads as large as asked; 1..13 in pieces of 1 to 2^(n-1) bytes with interrupted reads (EINTR)
//    among them, which the interrupt check lets the source retry; 14 the same, but the check says to
//    stop at one of the interruptions; 15 in whole reads, the first read at or past an offset chosen
//    by the body failing (EIO).
// One input in three is read with its blocks decoded (ByteSource::decodeThreads: BGZF blocks and
// zstd frames of a regular file in jobs, on the calling thread or on 2 or 4 threads). Of those
// made from a text, a gzip one is then one time in two BGZF instead (blocks by htslib of 1 byte to
// a full block, sometimes a zlib member after them; the text sometimes repeated past a few jobs),
// a zstd one frames of every shape (with and without their sizes and checksums, some behind a
// skippable frame, as pzstd writes them): the text must come back exactly. The others are checked
// as above against the libraries' one-stream decoding, with one rule more for gzip: a block whose
// size (BSIZE) does not match its deflate data is invalid where zlib, which reads no BSIZE, reads on.
// One input in four (drawn from the control byte and the length) is read as it comes on a thread,
// and of those, some are taken through read(), some through lend(), and some by both in turn; of
// the others, some are lent on the calling thread. One input in four maps a plain file
// (ByteSource::mapFiles), sometimes repeated past two mapped blocks first: its bytes must be the
// same, whatever the descriptor's schedule says of the reads that remain (the first bytes, and
// those past the mapped ones).
//
// Checked for every input: the source never writes past the caller's capacity, nor lends a block
// without its slack; its result is
// sticky (0 or -1 again, hasFailed agreeing); no read of the descriptor follows a failed one; the
// bytes counted are the bytes the descriptor gave; after an interruption that stops it or a failed
// read, it has failed with that text and what it gave is a start of what it would have given.
#include <bzlib.h>
#include <lzma.h>
#include <sys/types.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/bgzf_block.h"
#include "io/byte_source.h"
#include "fuzz_support.h"

namespace {

constexpr const char* UNEXPECTED_END = "unexpected end of compressed data";
constexpr const char* TRAILING_GARBAGE = "trailing garbage after compressed data";
constexpr const char* INVALID_DATA = "invalid compressed data";

std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// How the reads of the fuzzed file go.
struct ReadSchedule {
    int fd = -1;                    // the fuzzed file; other descriptors are left alone
    std::string_view file;          // its bytes, served from memory (no system call per piece)
    std::uint32_t state = 0;        // drives piece sizes and interruptions
    std::size_t maxPiece = 0;       // 0: reads are not cut
    bool interrupts = false;
    int stopAtInterruption = 0;     // 0: the check always lets the source retry
    int interruptions = 0;
    std::size_t failAt = SIZE_MAX;  // the first read starting at or past this offset fails
    std::size_t delivered = 0;      // bytes handed out so far
    bool failed = false;            // a read has failed (EIO), or an interruption stopped the source
    int readsAfterFailure = 0;
} schedule;

bool interruptCheck() {
    ++schedule.interruptions;
    if (schedule.interruptions != schedule.stopAtInterruption) return false;
    schedule.failed = true;
    return true;
}

// What zlib makes of a file, read member after member as ByteSource does.
struct Reference {
    std::string bytes;
    enum Outcome { Whole, Trailing, Truncated, Invalid } outcome = Whole;
};

Reference zlibRead(std::string_view file) {
    Reference result;
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
    z.avail_in = static_cast<uInt>(file.size());
    unsigned char out[16384];
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int status = inflate(&z, Z_NO_FLUSH);
        result.bytes.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
        if (status == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            if (z.next_in[0] != 0x1f || (z.avail_in >= 2 && z.next_in[1] != 0x8b)) {
                result.outcome = Reference::Trailing;
                break;
            }
            if (z.avail_in < 2) {
                result.outcome = Reference::Truncated;
                break;
            }
            inflateReset(&z);
        } else if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out > 0)) {
            result.outcome = Reference::Truncated;
            break;
        } else if (status != Z_OK) {
            result.outcome = Reference::Invalid;
            break;
        }
    }
    inflateEnd(&z);
    return result;
}

// One gzip member holding `text`, made by zlib, its header fields chosen by `random`.
std::string gzipMember(std::string_view text, std::uint32_t& random, std::size_t commentLength = 0) {
    const std::uint32_t choice = nextRandom(random);
    z_stream z{};
    deflateInit2(&z, static_cast<int>(choice % 10), Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string name = "member.fa";
    std::string comment(commentLength > 0 ? commentLength : (choice >> 4) % 300, 'c');
    std::string extra((choice >> 12) % 100, 'x');
    gz_header header{};
    header.name = (choice & 0x10000) ? reinterpret_cast<Bytef*>(name.data()) : Z_NULL;
    header.comment = (choice & 0x20000) || commentLength > 0 ? reinterpret_cast<Bytef*>(comment.data()) : Z_NULL;
    header.extra = (choice & 0x40000) ? reinterpret_cast<Bytef*>(extra.data()) : Z_NULL;
    header.extra_len = static_cast<uInt>(extra.size());
    // No header CRC on a long comment: ByteSource takes such a header for invalid (see its header).
    header.hcrc = (choice & 0x80000) != 0 && commentLength == 0;
    header.os = 3;
    if ((choice & 0xF0000) != 0 || commentLength > 0) deflateSetHeader(&z, &header);
    std::string out(deflateBound(&z, text.size()) + name.size() + comment.size() + extra.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib could not make a member");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A gzip file of `text` in 1 to 4 members, sometimes behind an empty member that ends near the end
// of the first compressed block.
std::string gzipFile(std::string_view text, std::uint32_t random) {
    std::string file;
    if (nextRandom(random) % 8 == 0) {
        const std::size_t end = kesto::COMPRESSED_BLOCK_SIZE - nextRandom(random) % 64;
        std::uint32_t probe = random;  // the same header fields, a comment of one byte
        const std::size_t fixedPart = gzipMember("", probe, 1).size() - 1;
        file = gzipMember("", random, end - fixedPart);
    }
    const std::size_t members = 1 + nextRandom(random) % 4;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < members; ++k) {
        std::size_t end = text.size();
        if (k + 1 < members) {
            end = nextRandom(random) % 4 == 0 ? begin : begin + nextRandom(random) % (text.size() - begin + 1);
        }
        file += gzipMember(text.substr(begin, end - begin), random);
        begin = end;
    }
    if (nextRandom(random) % 4 == 0) file += gzipMember("", random);  // an empty last member, as bgzip ends
    return file;
}

// One member of `kind` (bzip2, xz or zstd) holding `text`, made by its library at a level chosen by
// `random`.
std::string otherMember(kesto::SourceKind kind, std::string_view text, std::uint32_t& random) {
    const std::uint32_t level = nextRandom(random);
    std::string out;
    if (kind == kesto::SourceKind::Bzip2) {
        out.resize(text.size() + text.size() / 100 + 601);
        unsigned length = static_cast<unsigned>(out.size());
        const int result = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()),
                                                    static_cast<unsigned>(text.size()), 1 + level % 2, 0, 0);
        FUZZ_CHECK(result == BZ_OK, "libbz2 could not make a stream");
        out.resize(length);
    } else if (kind == kesto::SourceKind::Xz) {
        out.resize(lzma_stream_buffer_bound(text.size()));
        std::size_t length = 0;
        const lzma_ret result = lzma_easy_buffer_encode(level % 2, level & 2 ? LZMA_CHECK_CRC32 : LZMA_CHECK_CRC64, nullptr,
                                                        reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                                        reinterpret_cast<std::uint8_t*>(out.data()), &length, out.size());
        FUZZ_CHECK(result == LZMA_OK, "liblzma could not make a stream");
        out.resize(length);
    } else {
        out.resize(ZSTD_compressBound(text.size()));
        const std::size_t length = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1 + static_cast<int>(level % 3));
        FUZZ_CHECK(!ZSTD_isError(length), "libzstd could not make a frame");
        out.resize(length);
    }
    return out;
}

// A bzip2, xz or zstd file of `text` in 1 to 4 members.
std::string otherFile(kesto::SourceKind kind, std::string_view text, std::uint32_t random) {
    std::string file;
    const std::size_t members = 1 + nextRandom(random) % 4;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < members; ++k) {
        std::size_t end = text.size();
        if (k + 1 < members) end = begin + nextRandom(random) % (text.size() - begin + 1);
        file += otherMember(kind, text.substr(begin, end - begin), random);
        if (kind == kesto::SourceKind::Xz && nextRandom(random) % 4 == 0) file += std::string(4 * (1 + nextRandom(random) % 3), '\0');
        begin = end;
    }
    return file;
}

// A BGZF file of `text`: blocks of 1 byte to a full one, sometimes a zlib member with the rest,
// sometimes the end-of-file block last.
std::string bgzfFile(std::string_view text, std::uint32_t& random) {
    std::string file;
    kesto::BgzfBlock block;
    // (A long text all in blocks: inflated as one stream in pieces of a byte, it makes a slow input.)
    const std::size_t inBlocks =
        nextRandom(random) % 4 == 0 && text.size() <= 65536 ? nextRandom(random) % (text.size() + 1) : text.size();
    for (std::size_t at = 0; at < inBlocks;) {
        // Small blocks only in a short text: tens of thousands of blocks make a slow input.
        const std::size_t most = nextRandom(random) % 2 == 0 || text.size() > 65536 ? kesto::BGZF_TEXT_LIMIT : 64;
        const std::size_t n = std::min<std::size_t>(inBlocks - at, 1 + nextRandom(random) % most);
        FUZZ_CHECK(block.compress(text.data() + at, n), "htslib could not make a block");
        file.append(block.data(), block.size());
        at += n;
    }
    if (inBlocks < text.size()) {
        file += gzipMember(text.substr(inBlocks), random);
    } else if (file.empty() || nextRandom(random) % 2 == 0) {
        FUZZ_CHECK(block.compress("", 0), "htslib could not make the end-of-file block");
        file.append(block.data(), block.size());
    }
    return file;
}

// A zstd file of `text` in 1 to 5 frames, each with or without its size and its checksum, some
// behind a skippable frame that gives the frame's size.
std::string zstdFrames(std::string_view text, std::uint32_t& random) {
    std::string file;
    ZSTD_CCtx* context = ZSTD_createCCtx();
    const std::size_t frames = 1 + nextRandom(random) % 5;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t end = k + 1 < frames ? begin + nextRandom(random) % (text.size() - begin + 1) : text.size();
        const std::uint32_t shape = nextRandom(random);
        ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
        ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, static_cast<int>(shape & 1));
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, static_cast<int>((shape >> 1) & 1));
        std::string frame(ZSTD_compressBound(end - begin), '\0');
        ZSTD_outBuffer out{frame.data(), frame.size(), 0};
        ZSTD_inBuffer in{text.data() + begin, end - begin, 0};
        FUZZ_CHECK(ZSTD_compressStream2(context, &out, &in, ZSTD_e_end) == 0, "libzstd could not make a frame");
        frame.resize(out.pos);
        if (shape & 4) {
            const std::uint32_t size = static_cast<std::uint32_t>(frame.size());
            const unsigned char skippable[12] = {0x50, 0x2a, 0x4d, 0x18, 4, 0, 0, 0, static_cast<unsigned char>(size),
                                                 static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size >> 16),
                                                 static_cast<unsigned char>(size >> 24)};
            file.append(reinterpret_cast<const char*>(skippable), sizeof skippable);
        }
        file += frame;
        begin = end;
    }
    ZSTD_freeCCtx(context);
    return file;
}

// The file's kind, as the magic table tells it.
kesto::SourceKind kindOf(std::string_view file) {
    bool undecided = false;
    return kesto::kindOfStart(reinterpret_cast<const unsigned char*>(file.data()),
                              std::min(file.size(), kesto::LONGEST_MAGIC), undecided);
}

// What a source gives of `file` read whole in large reads, on this thread, from a descriptor that
// hands out all that is asked.
struct WholeRead {
    std::string bytes;
    long last = 0;
    std::string error;
};

WholeRead readWhole(std::string_view file) {
    WholeRead result;
    kesto::ByteSource source;
    source.attach(kesto::fuzzing::memoryFileWith(file), true);
    std::vector<char> buffer(1 << 20);
    while ((result.last = source.read(buffer.data(), buffer.size())) > 0) {
        result.bytes.append(buffer.data(), static_cast<std::size_t>(result.last));
    }
    result.error = source.errorText();
    return result;
}

constexpr std::size_t CANARY = 64;
constexpr unsigned char CANARY_BYTE = 0xA5;

}  // namespace

extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t count);

extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    ReadSchedule& s = schedule;
    if (fd != s.fd) return __real_read(fd, buffer, count);
    if (s.failed) ++s.readsAfterFailure;
    if (s.delivered >= s.failAt) {
        s.failed = true;
        errno = EIO;
        return -1;
    }
    if (s.maxPiece > 0) {
        const std::uint32_t r = nextRandom(s.state);
        if (s.interrupts && r % 8 == 0) {
            errno = EINTR;
            return -1;
        }
        const std::size_t piece = 1 + (r >> 3) % s.maxPiece;
        if (piece < count) count = piece;
    }
    // The bytes come from where the descriptor stands: a mapped source moves it itself (lseek).
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const std::size_t position = at < 0 ? s.delivered : std::min(static_cast<std::size_t>(at), s.file.size());
    const std::size_t n = std::min(count, s.file.size() - position);
    std::memcpy(buffer, s.file.data() + position, n);
    ::lseek(fd, static_cast<off_t>(position + n), SEEK_SET);
    s.delivered += n;
    return static_cast<ssize_t>(n);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesto;
    using fuzzing::shown;
    if (size == 0) return 0;
    const unsigned control = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::uint32_t random = control * 2654435761u + static_cast<std::uint32_t>(size);

    const bool made = (control & 0x80) != 0;
    // Blocks decoded (drawn aside, so that the files made above stay as they were).
    std::uint32_t blockDraw = control * 69069u + static_cast<std::uint32_t>(size) * 7u;
    const bool blocks = nextRandom(blockDraw) % 3 == 0;
    static constexpr unsigned BLOCK_THREADS[] = {1, 2, 4};
    const unsigned blockThreads = BLOCK_THREADS[nextRandom(blockDraw) % 3];
    const bool asBlocks = blocks && made && nextRandom(blockDraw) % 2 == 0;  // BGZF, or zstd frames
    static constexpr SourceKind OTHER_KINDS[] = {SourceKind::Bzip2, SourceKind::Xz, SourceKind::Zstd};
    std::uint32_t kindDraw = random;  // drawn aside, so that the gzip files made stay as they were
    const std::uint32_t kindChoice = nextRandom(kindDraw) % 6;
    const SourceKind madeKind = !made ? SourceKind::Plain : kindChoice < 3 ? SourceKind::Gzip : OTHER_KINDS[kindChoice - 3];
    std::string text(body);
    if (asBlocks && madeKind == SourceKind::Gzip && !body.empty() && nextRandom(blockDraw) % 4 == 0) {
        while (text.size() < (1200u << 10)) text += body;  // a few BGZF jobs
    }
    std::string file = !made                                      ? std::string(body)
                       : asBlocks && madeKind == SourceKind::Gzip ? bgzfFile(text, blockDraw)
                       : asBlocks && madeKind == SourceKind::Zstd ? zstdFrames(text, blockDraw)
                       : madeKind == SourceKind::Gzip             ? gzipFile(text, random)
                                                                  : otherFile(madeKind, text, kindDraw);
    // One input in four maps a plain file (drawn aside too); of those taken as they are, one in two
    // is first repeated past two mapped blocks, so that blocks are lent in place, not only copied.
    std::uint32_t mapDraw = control * 40503u + static_cast<std::uint32_t>(size);
    const bool mapped = nextRandom(mapDraw) % 4 == 0;
    if (mapped && !made && !body.empty() && kindOf(file) == SourceKind::Plain && nextRandom(mapDraw) % 2 == 0) {
        while (file.size() <= 2 * MAPPED_BLOCK_SIZE) file += body;
    }
    const bool lendsHere = nextRandom(mapDraw) % 2 == 0;  // not reading ahead: lend() on this thread

    static constexpr std::size_t CAPACITIES[] = {0, 1, 2, 7, 100, 4096, 65539, 1 << 20};
    const std::size_t fixedCapacity = CAPACITIES[(control >> 4) & 7];
    const unsigned delivery = control & 0x0F;

    schedule = ReadSchedule{};
    schedule.state = control + 1;
    if (delivery >= 1 && delivery <= 14) {
        schedule.maxPiece = std::size_t{1} << (delivery - 1);
        schedule.interrupts = true;
    }
    if (delivery == 14) schedule.stopAtInterruption = 1 + static_cast<int>(nextRandom(random) % 64);
    if (delivery == 15) schedule.failAt = nextRandom(random) % (file.size() + 1);
    const int fd = fuzzing::memoryFileWith(file);
    schedule.fd = fd;
    schedule.file = file;

    // 0: read on this thread; read ahead: 1 through read(), 2 through lend(), 3 through both.
    const unsigned ahead = nextRandom(random) % 16 < 12 ? 0 : 1 + nextRandom(random) % 3;

    ByteSource source;
    source.attach(fd, true);
    source.setInterruptCheck(interruptCheck);
    source.readAhead(ahead > 0);
    source.mapFiles(mapped);
    if (blocks) source.decodeThreads(blockThreads, true);
    std::vector<unsigned char> buffer((fixedCapacity ? fixedCapacity : 37) + CANARY);
    std::string got;
    long n;
    for (;;) {
        if (ahead == 2 || (ahead == 0 && lendsHere) || (ahead == 3 && nextRandom(random) % 2 == 0)) {
            const char* lent = nullptr;
            n = source.lend(lent);
            FUZZ_CHECK(n >= -1, std::to_string(n) + " lent");
            if (n <= 0) break;
            volatile char sink = 0;  // the slack must be there (the sanitizer checks the loads)
            for (std::size_t k = 0; k < LENT_BLOCK_SLACK; ++k) sink = static_cast<char>(sink ^ lent[n + static_cast<long>(k)]);
            got.append(lent, static_cast<std::size_t>(n));
            continue;
        }
        const std::size_t capacity = fixedCapacity ? fixedCapacity : 1 + nextRandom(random) % 37;
        std::memset(buffer.data() + capacity, CANARY_BYTE, CANARY);
        n = source.read(reinterpret_cast<char*>(buffer.data()), capacity);
        for (std::size_t k = capacity; k < capacity + CANARY; ++k) {
            FUZZ_CHECK(buffer[k] == CANARY_BYTE, "a write past the capacity " + std::to_string(capacity));
        }
        FUZZ_CHECK(n >= -1 && n <= static_cast<long>(capacity), std::to_string(n) + " from a read of " + std::to_string(capacity));
        if (n <= 0) break;
        got.append(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    for (int again = 0; again < 2; ++again) {
        FUZZ_CHECK(source.read(reinterpret_cast<char*>(buffer.data()), 1) == n, "the result " + std::to_string(n) + " did not stay");
        const char* lent = nullptr;
        FUZZ_CHECK(source.lend(lent) == n, "the result " + std::to_string(n) + " did not stay when lent");
    }
    FUZZ_CHECK(source.hasFailed() == (n < 0), "hasFailed disagrees with the result");
    // Mapped, a plain file's bytes are counted as they are lent, without a read of the descriptor.
    const SourceKind fileKind = kindOf(file);
    const bool mayMap = mapped && fileKind == SourceKind::Plain;
    const std::uint64_t counted = source.rawBytesRead();
    // Blocks are read at their offsets (pread, past the descriptor's schedule), and some again by
    // the one stream they hand over to.
    const bool byBlocks = blocks && (fileKind == SourceKind::Gzip || fileKind == SourceKind::Zstd);
    FUZZ_CHECK(byBlocks || (mayMap ? counted >= schedule.delivered && counted <= file.size() : counted == schedule.delivered),
               std::to_string(counted) + " bytes counted, " + std::to_string(schedule.delivered) + " given");
    FUZZ_CHECK(schedule.readsAfterFailure == 0, std::to_string(schedule.readsAfterFailure) + " reads after a failed one");
    const std::string error = source.errorText();
    const SourceKind kind = source.kind();
    source.close();
    schedule.fd = -1;

    // An interruption that stops the source or a failed read: that failure, and a start of the bytes.
    const bool faulted = schedule.failed;
    if (faulted) {
        FUZZ_CHECK(n == -1, "a failed read not told");
        FUZZ_CHECK(error == (delivery == 14 ? "interrupted" : std::strerror(EIO)), "error: " + error);
    }
    const bool isGzip = file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0x1f && static_cast<unsigned char>(file[1]) == 0x8b;
    if (schedule.delivered >= 2 || !faulted) {
        FUZZ_CHECK((kind == SourceKind::Gzip) == isGzip, "the kind is wrong");
    }

    if (made && (!faulted || schedule.delivered >= LONGEST_MAGIC)) FUZZ_CHECK(kind == madeKind, "the kind made is not the kind read");
    if (fileKind == SourceKind::Plain || made) {
        const std::string_view expected = made ? std::string_view(text) : std::string_view(file);
        if (faulted) {
            FUZZ_CHECK(expected.substr(0, got.size()) == got, "not a start of the text: " + shown(got));
        } else {
            FUZZ_CHECK(n == 0, "error: " + error);
            FUZZ_CHECK(got == expected, "read: " + shown(got) + "\nexpected: " + shown(expected));
            FUZZ_CHECK(byBlocks ? counted >= file.size() : (mayMap ? counted : schedule.delivered) == file.size(),
                       "the file was not read to its end");
        }
        return 0;
    }

    if (fileKind != SourceKind::Gzip) {
        // A corrupt member's bytes may come out before its fault is seen, more or fewer of them as
        // the reads go: then only the bytes both give must agree.
        const WholeRead whole = readWhole(file);
        const std::size_t both = std::min(got.size(), whole.bytes.size());
        FUZZ_CHECK(got.compare(0, both, whole.bytes, 0, both) == 0, "read: " + shown(got) + "\nread whole: " + shown(whole.bytes));
        if (faulted) return 0;
        FUZZ_CHECK(n == whole.last && error == whole.error, "error: " + error + "; read whole: " + whole.error);
        if (error != INVALID_DATA) {
            FUZZ_CHECK(got == whole.bytes, "read: " + shown(got) + "\nread whole: " + shown(whole.bytes));
        }
        FUZZ_CHECK(n == 0 || error == UNEXPECTED_END || error == INVALID_DATA || error == TRAILING_GARBAGE ||
                       error == "out of memory",
                   "error: " + error);
        return 0;
    }

    const Reference reference = zlibRead(file);
    const std::size_t common = got.size() < reference.bytes.size() ? got.size() : reference.bytes.size();
    FUZZ_CHECK(got.compare(0, common, reference.bytes, 0, common) == 0,
               "read: " + shown(got) + "\nzlib: " + shown(reference.bytes));
    if (faulted) return 0;
    const bool sizeMismatch = byBlocks && error == INVALID_DATA &&
                              kesto::bgzfBlockSize(reinterpret_cast<const unsigned char*>(file.data()), file.size()) != 0;
    if (sizeMismatch) return 0;  // a block's BSIZE, which zlib does not read, may not match
    switch (reference.outcome) {
        case Reference::Whole:
            FUZZ_CHECK(n == 0, "zlib reads it whole; error: " + error);
            FUZZ_CHECK(got == reference.bytes, "read: " + shown(got) + "\nzlib: " + shown(reference.bytes));
            break;
        case Reference::Trailing:
            FUZZ_CHECK(got == reference.bytes, "read: " + shown(got) + "\nzlib: " + shown(reference.bytes));
            FUZZ_CHECK(error == TRAILING_GARBAGE, "error: " + error);
            break;
        case Reference::Truncated:
            // zlib checks a block's Huffman codes only as it uses them; isa-l checks them when it
            // reads the block's header, and may find a stream that stops short invalid already.
            FUZZ_CHECK(error == UNEXPECTED_END || error == INVALID_DATA, "error: " + error);
            if (error == UNEXPECTED_END) {
                FUZZ_CHECK(got == reference.bytes, "read: " + shown(got) + "\nzlib: " + shown(reference.bytes));
            }
            break;
        case Reference::Invalid:
            break;  // isa-l may read further than zlib into a corrupt stream: only the bytes are compared
    }
    return 0;
}
