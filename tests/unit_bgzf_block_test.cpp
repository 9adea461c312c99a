// Where the bytes a BGZF stream writes out are cut into blocks: at the last line end within the
// whole records that fits in a block, else where the block is full. And where the blocks of a
// BGZF file begin, told by their headers alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/bgzf_block.h"

namespace {

using kesto::BGZF_TEXT_LIMIT;
using kesto::bgzfBlockLength;

struct CutCase {
    const char* label;
    std::string bytes;
    std::size_t wholeCount;
    std::size_t expected;
};

TEST(BgzfBlockLength, CutsAtTheLastLineEndOfTheWholeRecordsThatFits) {
    const std::string row(99, 'r');  // 100 bytes with its LF
    std::string rows;
    while (rows.size() < 3 * BGZF_TEXT_LIMIT) rows += row + "\n";
    const std::size_t fitting = BGZF_TEXT_LIMIT / 100 * 100;
    const std::string longLine(2 * BGZF_TEXT_LIMIT, 'x');
    const CutCase cases[] = {
        {"all of it fits", rows.substr(0, 500), 500, 500},
        {"exactly one block", rows.substr(0, BGZF_TEXT_LIMIT), 0, BGZF_TEXT_LIMIT},
        {"rows past one block", rows, rows.size(), fitting},
        {"an unfinished record after them", rows, 2 * BGZF_TEXT_LIMIT, fitting},
        {"line ends only past the whole records", rows, 250, 200},
        {"no whole record", rows, 0, BGZF_TEXT_LIMIT},
        {"a line longer than a block", longLine + "\n", longLine.size() + 1, BGZF_TEXT_LIMIT},
        {"a line end as the block's last byte", std::string(BGZF_TEXT_LIMIT - 1, 'y') + "\n" + rows,
         BGZF_TEXT_LIMIT + rows.size(), BGZF_TEXT_LIMIT},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bgzfBlockLength(c.bytes.data(), c.bytes.size(), c.wholeCount), c.expected);
    }
}

// Blocks of every size htslib makes follow one another as their headers say; a gzip header
// without the BC subfield, a cut header and other bytes begin no block.
TEST(BgzfBlockSize, TellsEachBlocksSizeFromItsHeaderAlone) {
    std::string file;
    std::vector<std::size_t> sizes;
    kesto::BgzfBlock block;
    const std::string text(BGZF_TEXT_LIMIT, 'G');
    for (std::size_t length : {std::size_t{1}, std::size_t{100}, BGZF_TEXT_LIMIT, std::size_t{0}}) {
        ASSERT_TRUE(block.compress(text.data(), length));
        file.append(block.data(), block.size());
        sizes.push_back(block.size());
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        EXPECT_EQ(kesto::bgzfBlockSize(bytes + at, file.size() - at), size);
        at += size;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(kesto::bgzfBlockSize(bytes, kesto::BGZF_HEADER_BYTES - 1), 0u) << "a cut header";
    std::string plainGzip = file.substr(0, sizes[0]);
    plainGzip[3] = 0;  // FLG without FEXTRA
    EXPECT_EQ(kesto::bgzfBlockSize(reinterpret_cast<const unsigned char*>(plainGzip.data()), plainGzip.size()), 0u);
    std::string otherField = file.substr(0, sizes[0]);
    otherField[12] = 'X';  // an extra subfield other than BC
    EXPECT_EQ(kesto::bgzfBlockSize(reinterpret_cast<const unsigned char*>(otherField.data()), otherField.size()), 0u);
    const std::string fasta = ">a\nACGT\n>b\nGGGGGGGGGGGGGGGG\n";
    EXPECT_EQ(kesto::bgzfBlockSize(reinterpret_cast<const unsigned char*>(fasta.data()), fasta.size()), 0u);
}

}  // namespace
