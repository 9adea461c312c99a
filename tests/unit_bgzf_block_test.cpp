// Where the bytes a BGZF stream writes out are cut into blocks: at the last line end within the
// whole records that fits in a block, else where the block is full.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
