// The edit search (-e K): EditFinder against the plain reference (every stretch's distance by the
// textbook recurrence, rules (a) to (c) applied as stated) on seeded random text with altered
// copies of the motif planted in it, for every motif form (letters, sets, excluded sets, X, IUPAC
// codes, case folding, PROSITE notation), lengths on both sides of the 64 positions one word of
// the bit-parallel scan holds; and the alignments written as CIGARs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "motif/edit_finder.h"
#include "motif/motif_finder.h"
#include "motif/motif_matrix.h"
#include "motif/prosite.h"
#include "edit_reference.h"

namespace kesto {
namespace {

using Hits = std::vector<std::tuple<std::size_t, std::size_t, int>>;

struct Compiled {
    MotifMatrix matrix;
    MotifFinder finder;
    EditFinder edits;
};

void compile(const std::string& motif, const LetterRules& rules, bool prosite, Compiled& out) {
    if (prosite) {
        std::vector<FixedMotif> forms;
        std::string error;
        ASSERT_TRUE(readProsite(motif.data(), motif.size(), rules, forms, error)) << error;
        ASSERT_EQ(forms.size(), 1u);
        out.matrix = forms[0].matrix;
    } else {
        compileMatrix(motif.data(), motif.size(), out.matrix, rules, MAX_BATCH_MOTIF_POSITIONS);
    }
    out.finder.build(out.matrix);
    out.edits.build(out.finder, out.matrix.motifLength);
}

Hits found(const Compiled& motif, const std::string& text, int maxEdits) {
    Hits hits;
    EditScratch scratch;
    motif.edits.find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), maxEdits, scratch,
                     [&](std::size_t start, std::size_t end, int edits) { hits.emplace_back(start, end, edits); });
    return hits;
}

// Random text over `symbols` with copies of the motif (a symbol each position allows) planted,
// each then given a few substitutions, insertions and deletions.
std::string plantedText(std::mt19937& random, const std::string& symbols, const MotifMatrix& matrix, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        if (random() % 3 != 0) {
            text += symbols[random() % symbols.size()];
            continue;
        }
        std::string copy;
        for (int k = 0; k < matrix.motifLength; ++k) {
            std::string fits;
            for (char c : symbols) {
                if (matrix.allows(k, static_cast<unsigned char>(c))) fits += c;
            }
            copy += fits.empty() ? symbols[0] : fits[random() % fits.size()];
        }
        for (int change = static_cast<int>(random() % 4); change > 0 && !copy.empty(); --change) {
            const std::size_t at = random() % copy.size();
            switch (random() % 3) {
                case 0: copy[at] = symbols[random() % symbols.size()]; break;
                case 1: copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), symbols[random() % symbols.size()]); break;
                default: copy.erase(at, 1); break;
            }
        }
        text += copy;
    }
    return text;
}

struct FormCase {
    const char* motif;
    LetterRules rules;
    bool prosite;
    const char* symbols;  // the text's letters
};

TEST(EditFinder, MatchesTheReferenceForEveryMotifForm) {
    const FormCase cases[] = {
        {"ACGTTGCA", {}, false, "ACGT"},
        {"ACATC", {}, false, "ACGT"},
        {"GATTACAGATTACAGAT", {}, false, "ACGT"},
        {"A[CG]T[^A]XGC", {}, false, "ACGT"},
        {"AC[GT]xxAC", {}, false, "ACGT"},
        {"ACGRYNTT", {true, true}, false, "ACGTNacgtRn"},
        {"acgTTgca", {true, false}, false, "ACGTacgt"},
        {"C-x-[DE]-{P}-H-x-C", {}, true, "CDEPHKAX"},
        {"C-x(2)-H-[ST]", {}, true, "CHSTAX"},
        {"AAAA", {}, false, "AC"},
        {"AC", {}, false, "ACG"},
    };
    std::mt19937 random(20261218);
    for (const FormCase& form : cases) {
        Compiled motif;
        compile(form.motif, form.rules, form.prosite, motif);
        for (int round = 0; round < 12; ++round) {
            const std::string text = plantedText(random, form.symbols, motif.matrix, 20 + random() % 120);
            for (int k = 0; k < motif.matrix.motifLength && k <= 4; ++k) {
                SCOPED_TRACE(std::string(form.motif) + " -e " + std::to_string(k) + " in " + text);
                EXPECT_EQ(found(motif, text, k), testing::referenceEditHits(motif.matrix, text, k));
            }
        }
    }
}

// More than 64 positions: the plain column in place of the word, on both sides of the limit.
TEST(EditFinder, MatchesTheReferenceBeyondOneWord) {
    std::mt19937 random(64);
    for (int positions : {63, 64, 65, 70}) {
        std::string motif;
        for (int k = 0; k < positions; ++k) motif += "ACGT"[random() % 4];
        Compiled compiled;
        compile(motif, {}, false, compiled);
        for (int round = 0; round < 3; ++round) {
            const std::string text = plantedText(random, "ACGT", compiled.matrix, 150);
            for (int k : {0, 2, 5}) {
                SCOPED_TRACE(std::to_string(positions) + " positions, -e " + std::to_string(k));
                EXPECT_EQ(found(compiled, text, k), testing::referenceEditHits(compiled.matrix, text, k));
            }
        }
    }
}

// The rule where a scan that keeps any stretch at a local least distance would differ: CAC at 2
// edits lies inside CACATC at 1 (rule (c) drops it), which holds ACATC at 0 (rule (b) drops it).
TEST(EditFinder, KeepsTheStretchesTheRuleKeeps) {
    Compiled motif;
    compile("ACATC", {}, false, motif);
    const std::string text = "CTTCTCATGTAGCACATCGGC";
    const Hits hits = found(motif, text, 2);
    EXPECT_EQ(hits, testing::referenceEditHits(motif.matrix, text, 2));
    bool exact = false;
    for (const auto& [start, end, edits] : hits) {
        EXPECT_FALSE(start == 12 && end == 15) << "CAC at 2 edits";
        EXPECT_FALSE(start == 12 && end == 18) << "CACATC at 1 edit";
        exact |= start == 13 && end == 18 && edits == 0;
    }
    EXPECT_TRUE(exact);
}

// A text of EDIT_LANES_FROM residues or more is scanned in lanes side by side: its hits are those of
// the one-lane scan of overlapping pieces, each piece keeping the hits whose 2K residues of
// context on each side it holds (or that reach the text's own ends).
TEST(EditFinder, LanesFindWhatOneLaneFinds) {
    std::mt19937 random(4);
    for (const char* form : {"GATTACAGATTACAGAT", "AC[GT]XXACGTTGCA", "CAGTCAGTCAGTTTGA"}) {
        Compiled motif;
        compile(form, {}, false, motif);
        const std::string text = plantedText(random, "ACGT", motif.matrix, 3 * EDIT_LANES_FROM + random() % 1000);
        for (int k : {0, 2, 4}) {
            SCOPED_TRACE(std::string(form) + " -e " + std::to_string(k));
            Hits pieces;
            const std::size_t piece = EDIT_LANES_FROM / 2, margin = 200;
            for (std::size_t from = 0; from < text.size(); from += piece) {
                const std::size_t begin = from > margin ? from - margin : 0;
                const std::size_t end = std::min(text.size(), from + piece + margin);
                for (const auto& [start, stop, edits] : found(motif, text.substr(begin, end - begin), k)) {
                    if (begin + start < from || begin + start >= from + piece) continue;  // another piece's
                    pieces.emplace_back(begin + start, begin + stop, edits);
                }
            }
            Hits lanes = found(motif, text, k);
            std::sort(pieces.begin(), pieces.end());
            std::sort(lanes.begin(), lanes.end());
            EXPECT_EQ(lanes, pieces);
            EXPECT_FALSE(lanes.empty());
        }
    }
}

TEST(EditFinder, WritesTheAlignmentAsCigar) {
    struct Row {
        const char* motif;
        const char* stretch;
        const char* cigar;
        int edits;
    } rows[] = {
        {"ACGTACGT", "ACGTACGT", "8=", 0},
        {"ACGTACGT", "ACGAACGT", "3=1X4=", 1},
        {"ACGTACGT", "ACGTTACGT", "3=1I5=", 1},  // the inserted T as near the start as it goes
        {"ACGTACGT", "ACGACGT", "3=1D4=", 1},
        {"AC[GT]T", "ACTT", "4=", 0},
        {"AAAACCCC", "AAACCCCC", "3=1X4=", 1},
        {"GATTACA", "GATACA", "2=1D4=", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.motif) + " on " + row.stretch);
        Compiled motif;
        compile(row.motif, {}, false, motif);
        const std::string text = row.stretch;
        std::string cigar;
        EditScratch scratch;
        EXPECT_EQ(motif.edits.cigar(reinterpret_cast<const unsigned char*>(text.data()), 0, text.size(), scratch, cigar), row.edits);
        EXPECT_EQ(cigar, row.cigar);
    }
}

}  // namespace
}  // namespace kesto
