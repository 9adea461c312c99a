// The blocks of BGZF output: where they are cut, and their compression by htslib's bgzf_compress
// (deflate by libdeflate in Debian's htslib) at its default level, as bgzip does.
#include "driver/bgzf_block.h"

#include <cstring>
#include <htslib/bgzf.h>

namespace kesto {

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
    if (bgzf_compress(bytes_.get(), &size, count > 0 ? text : "", count, -1) != 0) return false;
    size_ = size;
    return true;
}

}  // namespace kesto
