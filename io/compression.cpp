// The compressed formats: their magic bytes, and the bzip2, xz and zstd decoders over libbz2,
// liblzma and libzstd. Entry operations: magicMatch, kindOfStart, makeStreamDecoder.
//
// Each decoder hands the library as much of the caller's input and output as one call of it takes
// (the libraries count in 32 bits or in size_t) and tells the library's outcome in Status terms.
#include "io/compression.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <climits>
#include <cstdint>

namespace kesto {

namespace {

struct ByteRange {
    unsigned char low, high;
};

struct Magic {
    SourceKind kind;
    std::size_t length;
    ByteRange bytes[LONGEST_MAGIC];
};

// A zstd file may also begin with a skippable frame (magic 0x184D2A50..0x184D2A5F, little-endian).
constexpr Magic MAGICS[] = {
    {SourceKind::Gzip, 2, {{0x1f, 0x1f}, {0x8b, 0x8b}}},
    {SourceKind::Bzip2, 4, {{'B', 'B'}, {'Z', 'Z'}, {'h', 'h'}, {'1', '9'}}},
    {SourceKind::Xz, 6, {{0xfd, 0xfd}, {'7', '7'}, {'z', 'z'}, {'X', 'X'}, {'Z', 'Z'}, {0, 0}}},
    {SourceKind::Zstd, 4, {{0x28, 0x28}, {0xb5, 0xb5}, {0x2f, 0x2f}, {0xfd, 0xfd}}},
    {SourceKind::Zstd, 4, {{0x50, 0x5f}, {0x2a, 0x2a}, {0x4d, 0x4d}, {0x18, 0x18}}},
};

MagicMatch matchOne(const Magic& magic, const unsigned char* bytes, std::size_t length) {
    for (std::size_t k = 0; k < length && k < magic.length; ++k) {
        if (bytes[k] < magic.bytes[k].low || bytes[k] > magic.bytes[k].high) return MagicMatch::No;
    }
    return length >= magic.length ? MagicMatch::Whole : MagicMatch::Partial;
}

// What one call of a library takes: its counts are 32-bit (bzip2's unsigned int).
constexpr std::size_t MAX_CALL = UINT_MAX;
std::size_t callSize(std::size_t length) { return length < MAX_CALL ? length : MAX_CALL; }

class Bzip2Decoder final : public StreamDecoder {
public:
    ~Bzip2Decoder() override { endStream(); }

    bool beginMember() override {
        endStream();
        stream_ = bz_stream{};
        open_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        return open_;
    }

    Status decode(const unsigned char*& in, std::size_t& inLength, char*& out, std::size_t& outLength) override {
        const unsigned inGiven = static_cast<unsigned>(callSize(inLength));
        const unsigned outGiven = static_cast<unsigned>(callSize(outLength));
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        stream_.avail_in = inGiven;
        stream_.next_out = out;
        stream_.avail_out = outGiven;
        const int result = BZ2_bzDecompress(&stream_);
        in += inGiven - stream_.avail_in;
        inLength -= inGiven - stream_.avail_in;
        out += outGiven - stream_.avail_out;
        outLength -= outGiven - stream_.avail_out;
        if (result == BZ_OK) return Status::Going;
        if (result == BZ_STREAM_END) return Status::MemberEnd;
        return result == BZ_MEM_ERROR ? Status::OutOfMemory : Status::Invalid;
    }

private:
    void endStream() {
        if (open_) BZ2_bzDecompressEnd(&stream_);
        open_ = false;
    }

    bz_stream stream_{};
    bool open_ = false;
};

class XzDecoder final : public StreamDecoder {
public:
    explicit XzDecoder(unsigned threads) : threads_(threads) {}
    ~XzDecoder() override { lzma_end(&stream_); }

    // The decoder of the last member is set up again: liblzma keeps what it allocated when the
    // next stream's filters allow. With threads, a stream of several blocks (each with its sizes in
    // its header, as `xz -T` writes them) is decoded on as many of them as fit XZ_THREADED_MEMORY;
    // any other stream, on this thread alone.
    bool beginMember() override {
        if (threads_ <= 1) return lzma_stream_decoder(&stream_, UINT64_MAX, 0) == LZMA_OK;
        lzma_mt options{};
        options.threads = threads_;
        options.memlimit_threading = XZ_THREADED_MEMORY;
        options.memlimit_stop = UINT64_MAX;
        return lzma_stream_decoder_mt(&stream_, &options) == LZMA_OK;
    }

    Status decode(const unsigned char*& in, std::size_t& inLength, char*& out, std::size_t& outLength) override {
        stream_.next_in = in;
        stream_.avail_in = inLength;
        stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
        stream_.avail_out = outLength;
        const lzma_ret result = lzma_code(&stream_, LZMA_RUN);
        in += inLength - stream_.avail_in;
        inLength = stream_.avail_in;
        out += outLength - stream_.avail_out;
        outLength = stream_.avail_out;
        if (result == LZMA_OK) return Status::Going;
        if (result == LZMA_STREAM_END) return Status::MemberEnd;
        return result == LZMA_MEM_ERROR ? Status::OutOfMemory : Status::Invalid;
    }

private:
    unsigned threads_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdDecoder final : public StreamDecoder {
public:
    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

    bool beginMember() override {
        if (!context_) context_ = ZSTD_createDCtx();
        return context_ && !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
    }

    Status decode(const unsigned char*& in, std::size_t& inLength, char*& out, std::size_t& outLength) override {
        ZSTD_inBuffer input{in, inLength, 0};
        ZSTD_outBuffer output{out, outLength, 0};
        const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
        in += input.pos;
        inLength -= input.pos;
        out += output.pos;
        outLength -= output.pos;
        if (ZSTD_isError(result)) {
            return ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? Status::OutOfMemory : Status::Invalid;
        }
        return result == 0 ? Status::MemberEnd : Status::Going;
    }

private:
    ZSTD_DCtx* context_ = nullptr;
};

}  // namespace

MagicMatch magicMatch(SourceKind kind, const unsigned char* bytes, std::size_t length) {
    MagicMatch best = MagicMatch::No;
    for (const Magic& magic : MAGICS) {
        if (magic.kind != kind) continue;
        const MagicMatch match = matchOne(magic, bytes, length);
        if (match == MagicMatch::Whole) return match;
        if (match == MagicMatch::Partial) best = match;
    }
    return best;
}

SourceKind kindOfStart(const unsigned char* bytes, std::size_t length, bool& undecided) {
    undecided = false;
    for (const Magic& magic : MAGICS) {
        const MagicMatch match = matchOne(magic, bytes, length);
        if (match == MagicMatch::Whole) return magic.kind;
        if (match == MagicMatch::Partial) undecided = true;
    }
    return SourceKind::Plain;
}

std::size_t paddingUnit(SourceKind kind) { return kind == SourceKind::Xz ? 4 : 0; }

std::unique_ptr<StreamDecoder> makeStreamDecoder(SourceKind kind, unsigned threads) {
    switch (kind) {
        case SourceKind::Bzip2:
            return std::make_unique<Bzip2Decoder>();
        case SourceKind::Xz:
            return std::make_unique<XzDecoder>(threads);
        case SourceKind::Zstd:
            return std::make_unique<ZstdDecoder>();
        case SourceKind::Plain:
        case SourceKind::Gzip:
            break;
    }
    return nullptr;
}

}  // namespace kesto
