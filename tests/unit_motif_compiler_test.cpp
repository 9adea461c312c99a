// The motif compiler: motif texts against a readable dump of the positions they compile to, and
// the console lines of the compile step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/console_input.h"
#include "driver/motif_step.h"
#include "motif/motif_matrix.h"
#include "unit_support.h"

namespace kesto {
namespace {

// One position as text: "any", "any but *", "none", "any but PQ", or the allowed bytes.
std::string dumpPosition(const MotifMatrix& matrix, int position) {
    // Every byte value lands in exactly one of the two strings, in ascending byte order. Expected
    // texts must therefore list their bytes sorted, upper case before lower: a position taking R's
    // bases reads "AGRagr".
    std::string allowed, refused;
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        (matrix.allows(position, static_cast<unsigned char>(byte)) ? allowed : refused) += static_cast<char>(byte);
    }
    // The two extremes are settled first; otherwise a position that allows all 256 bytes would
    // read "any but " with nothing after it, and one that allows none would give an empty string.
    if (refused.empty()) return "any";
    if (allowed.empty()) return "none";
    // The shorter side is printed: [^P] allows 255 bytes and refuses one, so it reads "any but P".
    // An even split of 128 and 128 prints the allowed bytes.
    if (allowed.size() > refused.size()) return "any but " + refused;
    return allowed;
}

std::vector<std::string> dump(const MotifMatrix& matrix) {
    std::vector<std::string> positions;
    // Stops at motifLength, so whatever the matrix holds beyond the motif does not show here.
    for (int k = 0; k < matrix.motifLength; ++k) positions.push_back(dumpPosition(matrix, k));
    return positions;
}

struct Row {
    std::string motif;
    std::vector<std::string> positions;
    bool bracketNotClosed;
};

TEST(MotifCompiler, MotifTextsCompileToTheirPositions) {
    // Malformed texts still have a defined result. A stray ] takes a position that allows nothing,
    // so "A]B" has three positions. A set left open is flagged and not counted, so "GG[AB" keeps
    // two. The row with a zero byte gives its length, as a plain literal would end at that byte.
    const std::vector<Row> rows = {
        {"GAATTC", {"G", "A", "A", "T", "T", "C"}, false},
        {"N[^P][ST]", {"N", "any but P", "ST"}, false},
        {"C-X-C", {"C", "any but *", "any but *", "any but *", "C"}, false},
        {"A^B", {"A", "any"}, false},
        {"^A[BC]", {"any", "none"}, false},
        {"A]B", {"A", "none", "B"}, false},
        {"[]", {"none"}, false},
        {"[AX]", {"any but *", "none"}, false},
        {"[[A]", {"A"}, false},
        {"GG[AB", {"G", "G"}, true},
        {"[AB", {}, true},
        {"", {}, false},
        {"A B", {"A", " ", "B"}, false},
        {"[^AB]", {"any but AB"}, false},
        {"acgt", {"a", "c", "g", "t"}, false},
        {"x", {"x"}, false},
        {"\xc8\xff", {"\xc8", "\xff"}, false},
        {std::string("A\0C", 3), {"A", std::string(1, '\0'), "C"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("motif '" + row.motif + "'");
        MotifMatrix matrix;
        // Pointer and size are passed, so a zero byte is compiled like any other. With no rules
        // given, letters keep their case: "acgt" allows only the lower-case ones.
        CompileResult result = compileMatrix(row.motif.data(), row.motif.size(), matrix);
        EXPECT_EQ(dump(matrix), row.positions);
        EXPECT_EQ(result.bracketNotClosed, row.bracketNotClosed);
        EXPECT_FALSE(result.cutAtMaxPositions);
    }
}

TEST(MotifCompiler, LetterRulesWidenLettersInSetsAndExcludedSetsAlike) {
    const LetterRules foldCase{true, false};
    const LetterRules nucleotides{true, true};
    // Kept in the byte order dumpPosition produces, since the comparison is between exact strings.
    const std::string anyBase = "ABCDGHKMNRSTUVWYabcdghkmnrstuvwy";
    struct Rules {
        std::string motif;
        LetterRules rules;
        std::vector<std::string> positions;
        // The offending letter's byte value, or -1 if there is none; an int, so that -1 cannot be
        // mistaken for a byte.
        int notNucleotideCode;
    };
    // R stands for A or G, so the codes that fit within it are A, G and R. [^R] leaves C and T,
    // which C, T, U and Y fit. A letter that is no code is reported but does not stop the compile:
    // Z in "GAZTC" still takes its position, as "none".
    const std::vector<Rules> rows = {
        {"acgT", foldCase, {"Aa", "Cc", "Gg", "Tt"}, -1},
        {"[^P]", foldCase, {"any but Pp"}, -1},
        {"[st]", foldCase, {"STst"}, -1},
        {"X-x", foldCase, {"any but *", "any but *", "Xx"}, -1},
        {"1*\xc8", foldCase, {"1", "*", "\xc8"}, -1},
        // Nucleotide codes: each position allows the codes whose bases it allows all of.
        {"R", nucleotides, {"AGRagr"}, -1},
        {"b", nucleotides, {"BCGKSTUYbcgkstuy"}, -1},
        {"N", nucleotides, {anyBase}, -1},
        {"uT", nucleotides, {"TUtu", "TUtu"}, -1},
        {"[^R]", nucleotides, {"CTUYctuy"}, -1},
        {"[RY]", nucleotides, {anyBase}, -1},
        {"X-", nucleotides, {anyBase, anyBase}, -1},
        {"[^ACGT]", nucleotides, {"none"}, -1},
        {"GAZTC", nucleotides, {"Gg", "Aa", "none", "TUtu", "Cc"}, 'Z'},
        {"[AE]", nucleotides, {"Aa"}, 'E'},
    };
    for (const Rules& row : rows) {
        SCOPED_TRACE("motif '" + row.motif + "'");
        MotifMatrix matrix;
        const CompileResult result = compileMatrix(row.motif.data(), row.motif.size(), matrix, row.rules);
        EXPECT_EQ(dump(matrix), row.positions);
        EXPECT_EQ(result.notNucleotideCode, row.notNucleotideCode);
    }
}

TEST(MotifCompiler, CutsAtFortyPositions) {
    struct Cut {
        std::string motif;
        int length;
        bool cut;
        bool bracketNotClosed;
    };
    const std::string forty(40, 'X');
    // The limit falls on positions, not characters: 39 X and "[AB]" are 43 characters but exactly
    // 40 positions. Without the closing bracket the set is not counted, which leaves 39.
    const std::vector<Cut> rows = {
        {forty, 40, false, false},
        {forty + "X", 40, true, false},
        {forty + "A", 40, true, false},
        {forty + "]", 40, true, false},
        {forty + "^", 40, true, false},
        {forty + "[", 40, false, true},          // "[" at position 40 writes nothing
        {forty + "[A", 40, true, false},         // the A would write position 40
        {std::string(39, 'X') + "[AB]", 40, false, false},
        {std::string(39, 'X') + "[AB", 39, false, true},
        {std::string(99, 'C'), 40, true, false},
        {std::string(60, '['), 0, false, true},
    };
    for (const Cut& row : rows) {
        SCOPED_TRACE("motif '" + row.motif + "'");
        MotifMatrix matrix;
        CompileResult result = compileMatrix(row.motif.data(), row.motif.size(), matrix);
        EXPECT_EQ(matrix.motifLength, row.length);
        EXPECT_EQ(result.cutAtMaxPositions, row.cut);
        EXPECT_EQ(result.bracketNotClosed, row.bracketNotClosed);
    }
}

TEST(MotifCompiler, CompileClearsAnEarlierMatrix) {
    MotifMatrix matrix;
    // Eight characters but five positions, so positions 1 to 4 hold something the shorter motif
    // has to clear.
    compileMatrix("[^A]XXXX", 8, matrix);
    compileMatrix("C", 1, matrix);
    EXPECT_EQ(dump(matrix), std::vector<std::string>{"C"});
    // dump() would stop after the single position of "C", so the rest of the matrix is checked
    // directly; a leftover X would read "any but *".
    for (int k = 1; k < MAX_MOTIF_POSITIONS; ++k) EXPECT_EQ(dumpPosition(matrix, k), "none");
}

TEST(MotifCompiler, ConsoleLinesAndPause) {
    struct Lines {
        std::string motif;
        std::string console;
    };
    // Errors and warnings come between the two fixed lines, and qlenth gives the length after any
    // cut. In the last row the cut happens inside an open set, and only the cut is reported.
    const std::vector<Lines> rows = {
        {"GAATTC", "matrixzeroed\nqlenth:6\n"},
        {"", "matrixzeroed\nqlenth:0\n"},
        {"GG[AB", "matrixzeroed\nERROR: bracket not closed in query motif\nqlenth:2\n"},
        {std::string(45, 'X'), "matrixzeroed\nWARNING: motif cut to 40 positions\nqlenth:40\n"},
        {std::string(40, 'X') + "[A", "matrixzeroed\nWARNING: motif cut to 40 positions\nqlenth:40\n"},
    };
    for (const Lines& row : rows) {
        SCOPED_TRACE(row.motif);
        OutputStream console;
        testing::Capture capture(console);
        // The pause takes the "a" of the first line; "b" is left for the next read.
        StdinSource source(testing::descriptorWith("ab\n"));
        LineReader reader(source);
        MotifMatrix matrix;
        MotifCompiler::compile(row.motif.data(), row.motif.size(), matrix, console, reader);
        EXPECT_EQ(capture.text(), row.console);
        std::size_t full = 0;
        char rest[8];
        // Shows that the pause took exactly one byte: had it taken the whole line, nothing would
        // be left, and had it taken none, "ab" would be.
        std::size_t n = reader.readText(rest, sizeof rest, full);
        EXPECT_EQ(std::string(rest, n), "b");
    }
}

}  // namespace
}  // namespace kesto
