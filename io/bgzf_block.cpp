// The blocks of BGZF output: where they are cut, and their compression by htslib's bgzf_compress
// (deflate by libdeflate in Debian's htslib) at level 1: on rows it compresses about four times as
// fast as the default level 6 of bgzip, for files some 7% larger (`bgzip -l 9` recompresses them).
#include "io/bgzf_block.h"

#include <cstring>
#include <htslib/bgzf.h>

namespace kesto {

constexpr int COMPRESSION_LEVEL = 1;

static_assert(BGZF_TEXT_LIMIT == BGZF_BLOCK_SIZE && BGZF_BLOCK_LIMIT == BGZF_MAX_BLOCK_SIZE);

std::size_t bgzfBlockLength(const char* bytes, std::size_t count, std::size_t wholeCount) {
    if (count <= BGZF_TEXT_LIMIT) return count;
    const std::size_t window = wholeCount < BGZF_TEXT_LIMIT ? wholeCount : BGZF_TEXT_LIMIT;
    const void* lineEnd = window > 0 ? ::memrchr(bytes, '\n', window) : nullptr;
    if (lineEnd == nullptr) return BGZF_TEXT_LIMIT;
    return static_cast<std::size_t>(static_cast<const char*>(lineEnd) - bytes) + 1;
}

std::size_t bgzfBlockSize(const unsigned char* b, std::size_t length) {
    // ID1 ID2 CM=8 FLG=FEXTRA, MTIME(4) XFL OS, XLEN=6, then the subfield 'B' 'C' of length 2: BSIZE.
    if (length < BGZF_HEADER_BYTES) return 0;
    if (b[0] != 0x1f || b[1] != 0x8b || b[2] != 8 || b[3] != 4) return 0;
    if (b[10] != 6 || b[11] != 0 || b[12] != 'B' || b[13] != 'C' || b[14] != 2 || b[15] != 0) return 0;
    const std::size_t size = (static_cast<std::size_t>(b[16]) | static_cast<std::size_t>(b[17]) << 8) + 1;
    return size >= BGZF_HEADER_BYTES + BGZF_TRAILER_BYTES ? size : 0;
}

bool BgzfBlock::compress(const char* text, std::size_t count) {
    std::size_t size = BGZF_BLOCK_LIMIT;
    if (bgzf_compress(bytes_.get(), &size, count > 0 ? text : "", count, COMPRESSION_LEVEL) != 0) return false;
    size_ = size;
    return true;
}

}  // namespace kesto
