// Motifs of more than 40 positions (the batch mode's, up to 256): MotifFinder against the plain
// offset-by-offset test and the plain mismatch count, on seeded random text with copies of the
// motif planted in it, some of them altered; lengths on both sides of the 64 positions one state
// word holds, motifs that take either strategy (anchored, or bit-parallel where no position is
// narrow); and the compiler's limits of 40 (the dialogue's) and 256.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "motif/motif_finder.h"
#include "motif/motif_matrix.h"
#include "motif/prosite.h"
#include "reference_scans.h"

namespace kesto {
namespace {

// A motif of `positions` positions over `symbols`: letters, X, and sets; `wide`: only X and sets
// of five or more symbols, so that no position is narrow enough to anchor on.
std::string randomMotif(std::mt19937& random, const std::string& symbols, int positions, bool wide) {
    std::string motif;
    for (int k = 0; k < positions; ++k) {
        const unsigned kind = random() % 10;
        if (!wide && kind < 6) {
            motif += symbols[random() % symbols.size()];
        } else if (kind < 8) {
            motif += 'X';
        } else {
            motif += kind == 9 ? "[^" : "[";
            const int members = wide ? 5 + static_cast<int>(random() % 4) : 1 + static_cast<int>(random() % 3);
            for (int m = 0; m < members; ++m) motif += symbols[random() % symbols.size()];
            motif += ']';
        }
    }
    return motif;
}

// Random text with copies of the motif (a byte of `symbols` each position allows) planted in it,
// some altered at a few positions.
std::string plantedText(std::mt19937& random, const std::string& symbols, const MotifMatrix& matrix, std::size_t length) {
    std::string text(length, ' ');
    for (char& c : text) c = symbols[random() % symbols.size()];
    const std::size_t m = static_cast<std::size_t>(matrix.motifLength);
    for (int copy = 0; copy < 6 && m <= length; ++copy) {
        const std::size_t at = random() % (length - m + 1);
        for (std::size_t k = 0; k < m; ++k) {
            std::vector<char> fits;
            for (char c : symbols) {
                if (matrix.allows(static_cast<int>(k), static_cast<unsigned char>(c))) fits.push_back(c);
            }
            if (!fits.empty()) text[at + k] = fits[random() % fits.size()];
        }
        for (int change = static_cast<int>(random() % 4); change > 0; --change) {
            text[at + random() % m] = symbols[random() % symbols.size()];
        }
    }
    return text;
}

TEST(LongMotifs, FinderEqualsThePlainTestsAtEveryLength) {
    const std::string alphabets[] = {"ACGT", "ACDEFGHIKLMNPQRSTVWY"};
    const int lengths[] = {41, 63, 64, 65, 100, 127, 128, 129, 200, 256};
    std::mt19937 random(41256);
    std::size_t hits = 0;
    for (const std::string& symbols : alphabets) {
        for (int positions : lengths) {
            for (bool wide : {false, true}) {
                for (int round = 0; round < 4; ++round) {
                    const std::string motif = randomMotif(random, symbols, positions, wide);
                    MotifMatrix matrix;
                    const CompileResult result =
                        compileMatrix(motif.data(), motif.size(), matrix, {}, MAX_BATCH_MOTIF_POSITIONS);
                    ASSERT_FALSE(result.cutAtMaxPositions);
                    ASSERT_EQ(matrix.motifLength, positions);
                    MotifFinder finder;
                    finder.build(matrix);
                    // The last round's text leaves fewer starts than a vector screen takes at once.
                    const std::size_t textLength = round == 0 ? 3000 : round == 3 ? static_cast<std::size_t>(positions) + 10 : 700;
                    const std::string text = plantedText(random, symbols, matrix, textLength);
                    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
                    std::vector<std::size_t> found;
                    finder.find(bytes, text.size(), [&](std::size_t start) { found.push_back(start); });
                    ASSERT_EQ(found, testing::referenceHits(matrix, text)) << motif;
                    for (int k : {1, 2, 3, 5}) {
                        std::vector<std::pair<std::size_t, int>> near;
                        finder.findWithMismatches(bytes, text.size(), k,
                                                  [&](std::size_t start, int misses) { near.emplace_back(start, misses); });
                        ASSERT_EQ(near, testing::referenceMismatchHits(matrix, text, k)) << motif << " K " << k;
                        hits += near.size();
                    }
                }
            }
        }
    }
    EXPECT_GT(hits, 200u);  // the planted copies are found
}

TEST(LongMotifs, TheCompilerCutsAtItsLimit) {
    // The dialogue's limit stays 40; the batch mode's is 256, and the text beyond it is cut there.
    struct Case {
        int positions;
        int limit;
        int length;
        bool cut;
    };
    const Case cases[] = {{40, MAX_MOTIF_POSITIONS, 40, false}, {41, MAX_MOTIF_POSITIONS, 40, true},
                          {256, MAX_BATCH_MOTIF_POSITIONS, 256, false}, {257, MAX_BATCH_MOTIF_POSITIONS, 256, true},
                          {300, 1000, 256, true}};
    for (const Case& c : cases) {
        const std::string motif(static_cast<std::size_t>(c.positions), 'A');
        MotifMatrix matrix;
        const CompileResult result = compileMatrix(motif.data(), motif.size(), matrix, {}, c.limit);
        EXPECT_EQ(matrix.motifLength, c.length) << c.positions;
        EXPECT_EQ(result.cutAtMaxPositions, c.cut) << c.positions;
    }
}

TEST(LongMotifs, PrositeRangesReach256Positions) {
    struct Case {
        const char* pattern;
        std::size_t forms;
        int longest;  // 0: refused
    };
    const Case cases[] = {
        {"C-x(0,30)-C-x(0,30)-C", 961, 63},
        {"x(256)", 1, 256},
        {"A-x(255)", 1, 256},
        {"A-x(256)", 0, 0},
        {"x(200,300)", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<FixedMotif> forms;
        std::string error;
        const bool read = readProsite(c.pattern, std::strlen(c.pattern), {}, forms, error);
        EXPECT_EQ(read, c.longest > 0) << c.pattern << ": " << error;
        if (!read) continue;
        EXPECT_EQ(forms.size(), c.forms) << c.pattern;
        int longest = 0;
        for (const FixedMotif& form : forms) longest = std::max(longest, static_cast<int>(form.matrix.motifLength));
        EXPECT_EQ(longest, c.longest) << c.pattern;
    }
}

}  // namespace
}  // namespace kesto
