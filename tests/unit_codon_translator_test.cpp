// Codon translation, the fast codon table, frame translation and the reverse complement.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/search_run.h"
#include "translation/codon_translator.h"
#include "translation/translated_scanner.h"

namespace kesto {
namespace {

using namespace std::string_literals;

char translate(const std::string& codon) { return translateCodon(codon.data(), codon.size()); }

TEST(CodonTranslator, StandardCodeByRows) {
    // Rows: first and second base; columns: third base A C G T, then an undetermined third base.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"AA", "KNKNX"}, {"AC", "TTTTT"}, {"AG", "RSRSX"}, {"AT", "IIMIX"}, {"CA", "QHQHX"}, {"CC", "PPPPP"},
        {"CG", "RRRRR"}, {"CT", "LLLLL"}, {"GA", "EDEDX"}, {"GC", "AAAAA"}, {"GG", "GGGGG"}, {"GT", "VVVVV"},
        {"TA", "*Y*YX"}, {"TC", "SSSSS"}, {"TG", "*CWCX"}, {"TT", "LFLFX"},
    };
    for (const auto& [pair, letters] : rows) {
        for (int third = 0; third < 5; ++third) {
            std::string codon = pair + "ACGTN"[third];
            SCOPED_TRACE(codon);
            EXPECT_EQ(translate(codon), letters[static_cast<std::size_t>(third)]);
        }
    }
}

TEST(CodonTranslator, CaseRnaAndUndeterminedBases) {
    const std::vector<std::pair<std::string, char>> cases = {
        {"ATG", 'M'}, {"atg", 'M'}, {"AUG", 'M'}, {"aug", 'M'}, {"TAA", '*'}, {"TAG", '*'}, {"TGA", '*'},
        {"UAA", '*'}, {"uga", '*'}, {"GCN", 'A'}, {"GCn", 'A'}, {"GCR", 'A'}, {"GC ", 'A'}, {"GC-", 'A'},
        {"GC", 'A'}, {"TAN", 'X'}, {"TA", 'X'}, {"NTG", 'X'}, {"ANG", 'X'}, {"1TG", 'X'}, {"A G", 'X'},
        {"A", 'X'}, {"", 'X'}, {std::string("GC\0", 3), 'A'}, {"NNN", 'X'}, {"taR", 'X'},
    };
    for (const auto& [codon, letter] : cases) {
        SCOPED_TRACE("codon '" + codon + "'");
        EXPECT_EQ(translate(codon), letter);
    }
}

TEST(CodonTranslator, FastTableAgreesWithTranslation) {
    for (int a = 0; a < 256; ++a) {
        for (int b : {int{'A'}, int{'c'}, int{'G'}, int{'u'}, int{'N'}, int{'R'}, int{'*'}, 0}) {
            for (int c : {int{'a'}, int{'C'}, int{'g'}, int{'T'}, int{'n'}, int{'Y'}, int{' '}, 200}) {
                char codon[3] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                int index = (baseIndex(static_cast<unsigned char>(a)) << 6) | (baseIndex(static_cast<unsigned char>(b)) << 3) |
                            baseIndex(static_cast<unsigned char>(c));
                ASSERT_EQ(CODON_LOOKUP[static_cast<std::size_t>(index)], translateCodon(codon, 3)) << a << " " << b << " " << c;
            }
        }
    }
}

TEST(CodonTranslator, FramesHoldEveryCompleteCodon) {
    std::vector<std::string> strands = {"", "A", "AT", "ATG", "ATGC", "ATGCATGCATGAxNNtaaUGAc", std::string(1500, 'G')};
    // Strands of every length up to a few 16-byte blocks, pure and mixed, so that every block
    // boundary of the translation meets an undetermined or foreign base.
    std::mt19937 random(5);
    for (int length = 0; length < 100; ++length) {
        for (const std::string& alphabet : {"ACGT"s, "acgtuACGTUTAA"s, "ACGTN"s, "ACGTACGTACGTACGTRx\0"s}) {
            std::string strand(static_cast<std::size_t>(length), 'A');
            for (char& c : strand) c = alphabet[random() % alphabet.size()];
            strands.push_back(strand);
        }
    }
    for (const std::string& strand : strands) {
        SCOPED_TRACE(strand);
        auto frames = std::make_unique<TranslationFrames>();
        translateFrames(strand.data(), static_cast<int>(strand.size()), *frames);
        for (int f = 0; f < 3; ++f) {
            std::string expected;
            for (std::size_t o = static_cast<std::size_t>(f); o + 3 <= strand.size(); o += 3) expected += translate(strand.substr(o, 3));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames->letters[f]), static_cast<std::size_t>(frames->count[f])), expected);
        }
    }
}

std::string reverseOf(const std::string& residues) {
    auto run = std::make_unique<SearchRun>(-1);
    std::copy(residues.begin(), residues.end(), run->entry.residues);
    run->entry.length = static_cast<int>(residues.size());
    run->entry.isReverseStrand = false;
    reverseComplement(*run);
    EXPECT_TRUE(run->entry.isReverseStrand);
    EXPECT_EQ(run->reverseResidues[run->reverseLength], 0);
    return std::string(run->reverseResidues, static_cast<std::size_t>(run->reverseLength));
}

TEST(ReverseComplement, ComplementsAndDrops) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACGTN", "NACGT"}, {"acgtn", "NACGT"}, {"AXG", "CT"}, {"A", "T"}, {"", ""},
        {"AUG", "CAT"}, {"aug", "CAT"},                                   // U pairs with A
        {"RYSWKMBVDH", "DHBVKMWSRY"}, {"rYswkmbvdh", "DHBVKMWSRY"},       // ambiguity letters
        {"A1 -*XEFIJLOPQZ\0G"s, "CT"},                                        // everything else is dropped
        {std::string(16, 'u'), std::string(16, 'A')},  // fuzz finding: the 16-residue path paired U with T
    };
    for (const auto& [residues, reverse] : cases) {
        SCOPED_TRACE(residues);
        EXPECT_EQ(reverseOf(residues), reverse);
    }
    EXPECT_EQ(reverseOf(std::string(1500, 'A')), std::string(1500, 'T'));
    // Every length over a few 16-residue blocks, pure and mixed with letters that are dropped or
    // complemented one by one, against the residue-by-residue rule.
    std::mt19937 random(3);
    for (int length = 0; length < 120; ++length) {
        for (const std::string& alphabet : {"ACGTN"s, "acgtnuU"s, "ACGTACGTACGTRYx-"s, "ACGTACGTACGT\0"s}) {
            std::string residues(static_cast<std::size_t>(length), 'A');
            for (char& c : residues) c = alphabet[random() % alphabet.size()];
            std::string expected;
            for (auto at = residues.rbegin(); at != residues.rend(); ++at) {
                char complement = COMPLEMENT[static_cast<unsigned char>(*at)];
                if (complement != 0) expected += complement;
            }
            ASSERT_EQ(reverseOf(residues), expected) << residues;
        }
    }
    EXPECT_EQ(reverseOf(std::string("A\0G", 3)), "CT");
}

// The batch mode's reverse strand: one position per forward position, case kept, N for a byte
// without a complement.
TEST(ReverseComplement, KeepingCase) {
    auto reverseKeeping = [](const std::string& residues) {
        std::string out(residues.size() + 16, '?');
        reverseComplementKeepingCase(residues.data(), residues.size(), out.data());
        out.resize(residues.size());
        return out;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACGTN", "NACGT"}, {"acgtn", "nacgt"}, {"aCgT", "AcGt"}, {"AUg", "cAT"}, {"uuu", "aaa"},
        {"AXG", "CNT"}, {"A1 -*\0G"s, "CNNNNNT"}, {"RYSWKMBVDH", "DHBVKMWSRY"}, {"ry", "ry"},
        {std::string(16, 'u'), std::string(16, 'a')}, {std::string(17, 'g'), std::string(17, 'c')},
    };
    for (const auto& [residues, reverse] : cases) {
        SCOPED_TRACE(residues);
        EXPECT_EQ(reverseKeeping(residues), reverse);
    }
    std::mt19937 random(4);
    for (int length = 0; length < 120; ++length) {
        for (const std::string& alphabet : {"ACGTN"s, "acgtnuU"s, "ACGTACGTacgtRYx-"s, "ACGTACGTACGT\0\xff"s}) {
            std::string residues(static_cast<std::size_t>(length), 'A');
            for (char& c : residues) c = alphabet[random() % alphabet.size()];
            std::string expected;
            for (auto at = residues.rbegin(); at != residues.rend(); ++at) {
                expected += CASE_KEEPING_COMPLEMENT[static_cast<unsigned char>(*at)];
            }
            ASSERT_EQ(reverseKeeping(residues), expected) << residues;
        }
    }
}

}  // namespace
}  // namespace kesto
