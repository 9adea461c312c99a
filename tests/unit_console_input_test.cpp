// The two readers of standard input: text answers and pauses line by line, numbers across lines,
// and the sticky failure of the number reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/console_input.h"
#include "unit_support.h"

namespace kesto {
namespace {

std::string text(LineReader& reader, std::size_t capacity, std::size_t* full = nullptr) {
    char out[INPUT_LINE_CAPACITY];
    std::size_t fullLength = 0;
    std::size_t n = reader.readText(out, capacity, fullLength);
    if (full) *full = fullLength;
    return std::string(out, n);
}

TEST(LineReader, TextAnswersAndPauses) {
    StdinSource source(testing::descriptorWith("first name\n\nab\nc\r\nlast"));
    LineReader reader(source);
    EXPECT_EQ(text(reader, 511), "first name");
    EXPECT_EQ(text(reader, 511), "");      // an empty line is an empty answer
    reader.pause();                         // takes "a"
    EXPECT_EQ(text(reader, 511), "b");     // the rest of that line
    EXPECT_EQ(text(reader, 511), "c");     // CR LF read as LF
    EXPECT_EQ(text(reader, 511), "last");  // a last line without its end
    EXPECT_EQ(text(reader, 511), "");      // end of input
    reader.pause();                         // passes at once
}

TEST(LineReader, PauseTakesTheEndOfLineToo) {
    StdinSource source(testing::descriptorWith("\nx\n"));
    LineReader reader(source);
    reader.pause();  // the bare end of line
    reader.pause();  // "x"
    reader.pause();  // its end of line
    EXPECT_EQ(text(reader, 511), "");
}

TEST(LineReader, LongLinesAreCutAndTold) {
    std::string line(100000, 'n');
    StdinSource source(testing::descriptorWith(line + "\r\n" + std::string(99, 'm') + "\r\nafter\n"));
    LineReader reader(source);
    std::size_t full = 0;
    EXPECT_EQ(text(reader, 511, &full), line.substr(0, 511));
    EXPECT_EQ(full, 100000u);
    EXPECT_EQ(text(reader, 99, &full), std::string(99, 'm'));
    EXPECT_EQ(full, 99u);
    EXPECT_EQ(text(reader, 99), "after");
}

TEST(NumberReader, ReadsNumbersAcrossLines) {
    StdinSource source(testing::descriptorWith("\n  \n\t1 -7\n\n+3x\n"));
    NumberReader reader(source);
    bool yes = false;
    int value = 99;
    EXPECT_TRUE(reader.readYesNo(yes));
    EXPECT_TRUE(yes);
    EXPECT_TRUE(reader.readInt(value));
    EXPECT_EQ(value, -7);
    EXPECT_TRUE(reader.readInt(value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(reader.readInt(value));  // "x"
    EXPECT_EQ(value, 3);
}

TEST(NumberReader, FailureIsStickyAndKeepsTheAnswer) {
    struct Case {
        const char* label;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"a 2 at a yes/no prompt", "2\n0\n"},
        {"a letter", "y\n0\n"},
        {"a sign alone", "- 1\n0\n"},
        {"beyond an int", "99999999999999999999\n0\n"},
        {"end of input", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StdinSource source(testing::descriptorWith(c.input));
        NumberReader reader(source);
        bool answer = true;
        EXPECT_FALSE(reader.readYesNo(answer));
        EXPECT_TRUE(answer);
        int value = 5;
        EXPECT_FALSE(reader.readInt(value));  // fails at once, the 0 is never read
        EXPECT_EQ(value, 5);
        EXPECT_TRUE(reader.hasFailed());
    }
}

TEST(NumberReader, WidelySpacedNumbersStillRead) {
    StdinSource source(testing::descriptorWith(std::string(20000, ' ') + "1" + std::string(20000, '\t') + "-2147483648\n"));
    NumberReader reader(source);
    int value = 0;
    EXPECT_TRUE(reader.readInt(value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(reader.readInt(value));
    EXPECT_EQ(value, -2147483647 - 1);
}

// A number is read whole however many digits it was written with; the line buffer once kept only
// its first 4096 bytes, so 4096 zeros and a 1 read as 0.
TEST(NumberReader, NumbersLongerThanTheLineBuffer) {
    const std::string zeros(INPUT_LINE_CAPACITY, '0');
    struct Case {
        const char* label;
        std::string input;
        bool read;  // whether the first number reads
        int value;  // its value when it does
    };
    const std::vector<Case> cases = {
        {"4096 zeros then 1", zeros + "1\n", true, 1},
        {"many zeros then 1 and CR LF", zeros + zeros + zeros + "1\r\n", true, 1},
        {"a sign, many zeros, INT_MIN", "-" + zeros + "2147483648\n", true, -2147483647 - 1},
        {"many zeros, INT_MAX", "+" + zeros + "2147483647\n", true, 2147483647},
        {"zeros alone", zeros + zeros + "\n", true, 0},
        {"many zeros, one past INT_MAX", zeros + "2147483648\n", false, 0},
        {"a 1 and 5000 zeros", "1" + std::string(5000, '0') + "\n", false, 0},
        {"10 significant digits after zeros", "0000001000000000\n", true, 1000000000},
        {"11 significant digits after zeros", "00000010000000000\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StdinSource source(testing::descriptorWith(c.input + "7\n"));
        NumberReader reader(source);
        int value = -5;
        EXPECT_EQ(reader.readInt(value), c.read);
        EXPECT_EQ(value, c.read ? c.value : -5);
        // The next number is the one on the next line.
        if (c.read) {
            EXPECT_TRUE(reader.readInt(value));
            EXPECT_EQ(value, 7);
        }
    }
    // Long numbers on one line, each read whole.
    StdinSource source(testing::descriptorWith(zeros + "3 " + zeros + "0 -" + zeros + "12\n"));
    NumberReader reader(source);
    int a = 0, b = 9, c = 0;
    EXPECT_TRUE(reader.readInt(a) && reader.readInt(b) && reader.readInt(c));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, -12);
}

TEST(StdinReaders, NeverSeeEachOthersLines) {
    StdinSource source(testing::descriptorWith("name\n1 0 trailing\nx\n"));
    LineReader lines(source);
    NumberReader numbers(source);
    bool yes = false;
    EXPECT_EQ(text(lines, 511), "name");
    EXPECT_TRUE(numbers.readYesNo(yes));
    EXPECT_TRUE(yes);
    EXPECT_TRUE(numbers.readYesNo(yes));
    EXPECT_FALSE(yes);
    EXPECT_EQ(text(lines, 511), "x");  // " trailing" stays with the number reader
}

}  // namespace
}  // namespace kesto
