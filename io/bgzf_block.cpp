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

bool BgzfBlock::compress(const char* text, std::size_t count) {
    std::size_t size = BGZF_BLOCK_LIMIT;
    if (bgzf_compress(bytes_.get(), &size, count > 0 ? text : "", count, COMPRESSION_LEVEL) != 0) return false;
    size_ = size;
    return true;
}

}  // namespace kesto
