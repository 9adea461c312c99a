// The output stream's write-out: when its buffer fills it writes out whole records only, keeping the
// unfinished one; a record longer than the buffer is the one that goes out in pieces; a flush and a
// stop's write-out (writeOutRecords) write everything and the whole records respectively.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/output_stream.h"
#include "unit_support.h"

namespace kesto {
namespace {

// A record of `length` bytes that tells its number: "<n>:" then dots, an LF last.
std::string record(int n, std::size_t length) {
    std::string text = std::to_string(n) + ":";
    text.resize(length - 1, '.');
    return text + "\n";
}

// The concatenation of records first..last (inclusive) of one length.
std::string records(int first, int last, std::size_t length) {
    std::string text;
    for (int n = first; n <= last; ++n) text += record(n, length);
    return text;
}

struct WriteOutCase {
    const char* label;
    std::function<void(OutputStream&)> writes;
    std::string writtenOut;  // on the descriptor before any flush
    std::string afterFlush;  // on the descriptor after a flush
};

TEST(OutputStream, FullBufferWritesOutWholeRecordsOnly) {
    static_assert(OUTPUT_BUFFER_SIZE == 65536, "the cases below are sized for a 64 KiB buffer");
    const std::string big(100000, 'b');
    const std::string line100 = std::string(99, 'l') + "\n";
    const std::vector<WriteOutCase> cases = {
        // 65 records of 1000 bytes fit; the 66th fills the buffer and stays, with the four after it.
        {"records of 1000 bytes",
         [](OutputStream& out) {
             for (int n = 1; n <= 70; ++n) {
                 out.write(record(n, 1000));
                 out.endRecord();
             }
         },
         records(1, 65, 1000), records(1, 70, 1000)},
        // The unfinished record at the fill is kept whole, not only its part beyond the buffer.
        {"an unfinished record across the fill",
         [](OutputStream& out) {
             out.write(records(1, 65, 1000));
             out.endRecord();
             out.write(std::string(400, 'u'));
             out.write(std::string(400, 'v'));  // the buffer fills inside this write
         },
         records(1, 65, 1000), records(1, 65, 1000) + std::string(400, 'u') + std::string(400, 'v')},
        // No record end in a full buffer: the record is longer than the buffer and goes out in pieces.
        {"a record longer than the buffer",
         [&big](OutputStream& out) {
             out.write(big);
             out.endRecord();
             out.write("tail");
         },
         big.substr(0, OUTPUT_BUFFER_SIZE), big + "tail"},
        // A record end right at the buffer's end writes out the whole buffer.
        {"a record that ends the buffer exactly",
         [](OutputStream& out) {
             out.write(std::string(OUTPUT_BUFFER_SIZE, 'e'));
             out.endRecord();
             out.put('p');
         },
         std::string(OUTPUT_BUFFER_SIZE, 'e'), std::string(OUTPUT_BUFFER_SIZE, 'e') + "p"},
        // The console: every end of line ends a record, and a prompt without one stays held.
        {"lines as records",
         [&line100](OutputStream& out) {
             out.markLinesAsRecords();
             for (int n = 0; n < 660; ++n) {
                 out.write(line100.data(), 99);
                 out.endLine();
             }
             out.write("prompt: ");
         },
         [&line100] {
             std::string text;
             for (int n = 0; n < 655; ++n) text += line100;  // 65 500 bytes, the last line end in the buffer
             return text;
         }(),
         [&line100] {
             std::string text;
             for (int n = 0; n < 660; ++n) text += line100;
             return text + "prompt: ";
         }()},
        // Files mark their records themselves: a line end alone is no record end.
        {"line ends that are not record ends",
         [&line100](OutputStream& out) {
             out.write("head");
             out.endLine();
             out.endRecord();
             for (int n = 0; n < 660; ++n) {
                 out.write(line100.data(), 99);
                 out.endLine();
             }
         },
         [&line100] {
             // At the first fill only the head goes out; the block after it is longer than the
             // buffer, and the second fill writes out all of the buffer.
             std::string text = "head\n";
             for (int n = 0; n < 660; ++n) text += line100;
             return text.substr(0, 5 + OUTPUT_BUFFER_SIZE);
         }(),
         [&line100] {
             std::string text = "head\n";
             for (int n = 0; n < 660; ++n) text += line100;
             return text;
         }()},
    };
    for (const WriteOutCase& c : cases) {
        SCOPED_TRACE(c.label);
        OutputStream out;
        testing::Capture capture(out);
        c.writes(out);
        EXPECT_EQ(capture.written(), c.writtenOut);
        EXPECT_EQ(capture.text(), c.afterFlush);
    }
}

TEST(OutputStream, StopWriteOutTakesTheWholeRecordsAndKeepsTheRest) {
    OutputStream out;
    testing::Capture capture(out, LineEnd::CrLf);
    out.write("block one");
    out.endLine();
    out.endRecord();
    out.write("block two, cut");
    out.endLine();  // a line end inside a record
    out.write("short");
    out.writeOutRecords();
    EXPECT_EQ(capture.written(), "block one\r\n");
    out.writeOutRecords();  // nothing new ended
    EXPECT_EQ(capture.written(), "block one\r\n");
    out.endRecord();
    out.writeOutRecords();
    EXPECT_EQ(capture.written(), "block one\r\nblock two, cut\r\nshort");
}

}  // namespace
}  // namespace kesto
