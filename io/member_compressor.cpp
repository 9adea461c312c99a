// The members of zstd, xz and bzip2 output, each compressed whole by its library in one call. The
// levels favour speed, as BGZF's level 1 does: zstd's default level 3; xz's preset 3 with a dictionary
// of one member's text (no member needs more, and the encoder's memory stays a few MiB, where preset 6
// would take some 90); bzip2's blocks of 300 kB, so that one member is one block.
#include "io/member_compressor.h"

#include <algorithm>
#include <cstdint>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

namespace kesto {

bool MemberCompressor::prepare(std::size_t capacity) {
    bytes_.reset(new char[capacity]);
    capacity_ = capacity;
    if (!compress(nullptr, 0)) return false;
    empty_.reset(new char[size_]);
    std::copy(bytes_.get(), bytes_.get() + size_, empty_.get());
    emptySize_ = size_;
    size_ = 0;
    return true;
}

namespace {

constexpr int ZSTD_LEVEL = 3;
constexpr std::uint32_t XZ_PRESET = 3;
constexpr int BZIP2_BLOCK_100K = 3;
static_assert(BZIP2_BLOCK_100K * 100000 >= MEMBER_TEXT_LIMIT, "one member, one bzip2 block");

class ZstdMembers final : public MemberCompressor {
public:
    ~ZstdMembers() override { ZSTD_freeCCtx(context_); }
    bool setUp() {
        context_ = ZSTD_createCCtx();
        return context_ != nullptr && prepare(ZSTD_compressBound(MEMBER_TEXT_LIMIT));
    }
    bool compress(const char* text, std::size_t count) override {
        const std::size_t n = ZSTD_compressCCtx(context_, bytes_.get(), capacity_, count > 0 ? text : "", count, ZSTD_LEVEL);
        if (ZSTD_isError(n)) return false;
        size_ = n;
        return true;
    }

private:
    ZSTD_CCtx* context_ = nullptr;
};

// One lzma_stream, set up again for each member: liblzma keeps the encoder's memory between them.
class XzMembers final : public MemberCompressor {
public:
    ~XzMembers() override { lzma_end(&stream_); }
    bool setUp() {
        if (lzma_lzma_preset(&options_, XZ_PRESET)) return false;
        options_.dict_size = MEMBER_TEXT_LIMIT;
        filters_[0] = {LZMA_FILTER_LZMA2, &options_};
        filters_[1] = {LZMA_VLI_UNKNOWN, nullptr};
        return prepare(lzma_stream_buffer_bound(MEMBER_TEXT_LIMIT));
    }
    bool compress(const char* text, std::size_t count) override {
        if (lzma_stream_encoder(&stream_, filters_, LZMA_CHECK_CRC64) != LZMA_OK) return false;
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(text);
        stream_.avail_in = count;
        stream_.next_out = reinterpret_cast<std::uint8_t*>(bytes_.get());
        stream_.avail_out = capacity_;
        if (lzma_code(&stream_, LZMA_FINISH) != LZMA_STREAM_END) return false;
        size_ = capacity_ - stream_.avail_out;
        return true;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    lzma_options_lzma options_{};
    lzma_filter filters_[2]{};
};

class Bzip2Members final : public MemberCompressor {
public:
    // bzip2's bound: the text plus a hundredth and 600 bytes.
    bool setUp() { return prepare(MEMBER_TEXT_LIMIT + MEMBER_TEXT_LIMIT / 100 + 600); }
    bool compress(const char* text, std::size_t count) override {
        unsigned int size = static_cast<unsigned int>(capacity_);
        char none = 0;
        char* source = count > 0 ? const_cast<char*>(text) : &none;  // libbz2 does not write to it
        if (BZ2_bzBuffToBuffCompress(bytes_.get(), &size, source, static_cast<unsigned int>(count), BZIP2_BLOCK_100K, 0, 0) != BZ_OK) {
            return false;
        }
        size_ = size;
        return true;
    }
};

template <class Members>
std::unique_ptr<MemberCompressor> madeUp() {
    auto members = std::make_unique<Members>();
    if (!members->setUp()) return nullptr;
    return members;
}

}  // namespace

std::unique_ptr<MemberCompressor> makeMemberCompressor(MemberFormat format) {
    switch (format) {
        case MemberFormat::Zstd: return madeUp<ZstdMembers>();
        case MemberFormat::Xz: return madeUp<XzMembers>();
        case MemberFormat::Bzip2: return madeUp<Bzip2Members>();
    }
    return nullptr;
}

bool memberFormatOfName(std::string_view name, MemberFormat& format) {
    if (name.ends_with(".zst")) {
        format = MemberFormat::Zstd;
    } else if (name.ends_with(".xz")) {
        format = MemberFormat::Xz;
    } else if (name.ends_with(".bz2")) {
        format = MemberFormat::Bzip2;
    } else {
        return false;
    }
    return true;
}

}  // namespace kesto
