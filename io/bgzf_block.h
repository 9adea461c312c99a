// BgzfBlock: one block of BGZF, the blocked gzip that bgzip writes and tabix indexes, compressed by
// htslib (its header, deflate and trailer); where a stream's bytes are cut into blocks; and where
// the blocks of a BGZF file begin and end (bgzfBlockSize), read from their headers.
//
// An OutputStream that writes BGZF cuts the bytes it writes out into blocks with `bgzfBlockLength`:
// each block ends at the last line end that fits in it among the whole records, so that a block
// holds whole lines (a line longer than a block is cut where the block is full). The streams that
// write BGZF are those of the batch rows, whose records are their lines: so every block that ends
// at a line end ends at a record end. The empty block is the end-of-file marker.
#pragma once

#include <cstddef>
#include <memory>

namespace kesto {

// The most bytes of text in one block, and the most bytes of one compressed block.
inline constexpr std::size_t BGZF_TEXT_LIMIT = 0xff00;
inline constexpr std::size_t BGZF_BLOCK_LIMIT = 0x10000;

// The length of the block that starts at `bytes` (count > 0 bytes to write, of which the first
// `wholeCount` are whole records): all of them when they fit, else up to the last line end within
// the whole records that fits, else a full block.
std::size_t bgzfBlockLength(const char* bytes, std::size_t count, std::size_t wholeCount);

// The bytes of a BGZF block header: the gzip header with its extra field of one BC subfield.
inline constexpr std::size_t BGZF_HEADER_BYTES = 18;
// The bytes of a block's gzip trailer: CRC-32 and ISIZE, little-endian.
inline constexpr std::size_t BGZF_TRAILER_BYTES = 8;

// The size of the block that begins at `bytes` (header to trailer, at most BGZF_BLOCK_LIMIT), told
// by its header: 0 when the `length` bytes do not begin with a BGZF block header (fewer than
// BGZF_HEADER_BYTES, another gzip member, any other bytes). Only the header is looked at; so the
// next block begins that many bytes on, without inflating this one.
std::size_t bgzfBlockSize(const unsigned char* bytes, std::size_t length);

class BgzfBlock {
public:
    BgzfBlock() : bytes_(new char[BGZF_BLOCK_LIMIT]) {}
    // Compresses `count` <= BGZF_TEXT_LIMIT bytes (0: the end-of-file marker) into the block; false
    // when the compression fails.
    bool compress(const char* text, std::size_t count);
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace kesto
