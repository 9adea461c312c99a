// MemberCompressor: output compressed as zstd, xz or bzip2 (libzstd, liblzma, libbz2), in members
// that each stand alone: a zstd frame, an xz stream, a bzip2 stream. Their decoders read a file of
// several members as the one text they hold together (`cat a.zst b.zst`), so a stream's bytes can be
// cut into members wherever it likes.
//
// An OutputStream that writes members (`OutputStream::writeMembers`) compresses each stretch it
// writes out as members of its own, one ending at the end of the whole records in it: so a record end
// is a member's end, and a regular file cut back to its last whole record (a failed write) still
// decompresses whole, to whole records. A file given nothing gets one empty member, so that every
// file written is one its decoder reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace kesto {

enum class MemberFormat { Zstd, Xz, Bzip2 };

// The most text one member takes: a stream writes out at most one buffer of its own at a time
// (WRITE_BEHIND_BUFFER_SIZE), so a stretch is one member, or two around its last record end.
inline constexpr std::size_t MEMBER_TEXT_LIMIT = 256 * 1024;

class MemberCompressor {
public:
    virtual ~MemberCompressor() = default;
    // Compresses `count` <= MEMBER_TEXT_LIMIT bytes of `text` into one whole member (0: an empty
    // member); false when the library fails (out of memory).
    virtual bool compress(const char* text, std::size_t count) = 0;
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    // The empty member, made when the compressor is: written from a signal handler, which cannot
    // compress (see OutputStream::writeEndMarkerInWait).
    const char* emptyMember() const { return empty_.get(); }
    std::size_t emptyMemberSize() const { return emptySize_; }

protected:
    // Gives the member room of `capacity` bytes; then makes the empty member. False when either fails.
    bool prepare(std::size_t capacity);

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;

private:
    std::unique_ptr<char[]> empty_;
    std::size_t emptySize_ = 0;
};

// The compressor of `format`, ready; nullptr when the library cannot set one up (out of memory).
std::unique_ptr<MemberCompressor> makeMemberCompressor(MemberFormat format);

// How an output file is compressed by its name: `.zst`, `.xz` or `.bz2` at its end; false (and
// `format` untouched) for every other name, which is written plain or, for `.gz` and `.bgz`, as BGZF.
bool memberFormatOfName(std::string_view name, MemberFormat& format);

}  // namespace kesto
