// The screen shared by the motifs of a run: which forms it takes, a start handed over once however
// many pieces fit there, gapped anchors and filters, and the rows of runs of many seeded random
// motifs of every kind (plain, sets, IUPAC codes, -i, -m, PROSITE forms, the PROSITE scan's
// reporting, translated) equal to one run per motif, merged in coordinate order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "motif/multi_screen.h"
#include "screen_reference.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"

namespace kesto {
namespace {

using screening::Row;

SearchMotif compiled(const std::string& text, const BatchOptions& options, int mismatches = -1) {
    SearchMotif motif;
    std::string message;
    EXPECT_TRUE(compileMotif(GivenMotif{text, "", mismatches}, options, motif, message)) << message;
    return motif;
}

TEST(MultiScreen, TakesTheFormsWithAnchorsWorthScreening) {
    struct Case {
        const char* motif;
        bool iupac;
        int mismatches;
        bool taken;
    };
    const Case cases[] = {
        {"GAATTC", false, 0, true},
        {"GAA", false, 0, false},               // shorter than an anchor
        {"XXXXXXXXXX", false, 0, false},        // no position narrow enough
        {"ACXGXTXCXAXG", false, 0, false},      // no four narrow positions in a row
        {"ACGTNNNNNNNN", true, 0, true},        // ACGT, whatever the case
        {"ACNNNNNNNNGT", true, 0, false},
        {"ACGTACGTACGT", false, 2, true},       // three pieces of four
        {"ACGTACGTAC", false, 2, false},        // pieces of three
        {"[AC][GT][AC][GT]TTTT", false, 0, true},  // 16 spellings in eight positions
    };
    for (const Case& c : cases) {
        BatchOptions options;
        options.iupac = c.iupac;
        const SearchMotif motif = compiled(c.motif, options, c.mismatches);
        MultiScreen screen;
        EXPECT_EQ(screen.add(0, motif.variants[0].finder, motif.variants[0].length, c.mismatches), c.taken) << c.motif;
    }
}

TEST(MultiScreen, HandsAStartOverOnceHoweverManyPiecesFit) {
    // With -m 2 the motif ACGT-TGCA-GGAT has three pieces; a start is handed over by the first piece
    // that fits it byte for byte, and not at all when pieces fit only in the other case.
    BatchOptions options;
    const SearchMotif motif = compiled("ACGTTGCAGGAT", options, 2);
    MultiScreen screen;
    ASSERT_TRUE(screen.add(7, motif.variants[0].finder, 12, 2));
    screen.seal();
    struct Case {
        std::string text;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"ACGTTGCAGGAT", {0}},        // all three fit
        {"CCGTTGAAGGAT", {0}},        // the last one only
        {"ACGTTGCAggat", {0}},        // two fit, the third in the other case
        {"ACGAtgcaggaT", {}},         // none fits but folded
        {"ccACGTTGCAGGATcc", {2}},
        {"ACGTTGCAGGA", {}},          // the motif would reach beyond the text
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> starts;
        screen.find(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), [&](int id, std::size_t start) {
            EXPECT_EQ(id, 7);
            starts.push_back(start);
        });
        EXPECT_EQ(starts, c.starts) << c.text;
    }
}

TEST(MultiScreen, AmongManyFormsShortPiecesGiveWayToAnchorsThatAllowAMisfit) {
    // A 20-base form with -m 3 among 100,000: two pieces of ten, each allowing a misfit (four
    // pieces of five would hand over nearly every start). A start is handed over once when at most
    // three positions do not fit, whatever byte stands there (an N too), and not when both halves
    // hold two misfits.
    BatchOptions options;
    const std::string form = "ACGTTGCAGGATCCTAGGCA";
    const SearchMotif motif = compiled(form, options, 3);
    MultiScreen screen;
    screen.expectForms(100000);
    ASSERT_TRUE(screen.add(5, motif.variants[0].finder, 20, 3));
    screen.seal();
    EXPECT_EQ(screen.passes(), 10u);  // one a left-out position of the anchors of ten
    MultiScreen few;  // among a few forms, the four pieces of five: one table
    ASSERT_TRUE(few.add(5, motif.variants[0].finder, 20, 3));
    few.seal();
    EXPECT_EQ(few.passes(), 1u);
    MultiScreen edits;  // with -e 3, among as many: the four whole pieces, which an indel does not shift
    edits.expectForms(100000);
    ASSERT_TRUE(edits.addForEdits(5, motif.variants[0].finder, 20, 3));
    edits.seal();
    EXPECT_EQ(edits.passes(), 1u);
    std::vector<std::size_t> shifted;  // a base left out of the third piece, one added to the first
    const std::string indels = "ACGTTTGCAGGATCTAGGCA";
    edits.find(reinterpret_cast<const unsigned char*>(indels.data()), indels.size(),
               [&](int, std::size_t start) { shifted.push_back(start); });
    EXPECT_FALSE(shifted.empty());
    struct Case {
        std::string text;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {form, {0}},
        {"TCGTTGCAGGATCCTAGGCA", {0}},          // a misfit at the first position
        {"ACGTNGCAGGNTCCTAGGCN", {0}},          // N at three positions, 2 + 1
        {"ACGTTGCAGGTAGCTAGGCA", {0}},          // three in the second half
        {"AAGTTGCAGGTTCCTAGGCA", {0}},          // one in each half
        {"AAGTTGCTGGATCCTAAGCT", {}},           // two in each half: four in all
        {"acgttgcaggatcctaggca", {}},           // no -i: every position a misfit
        {"GG" + form + "GG" + form, {2, 24}},
        {form.substr(0, 19), {}},              // the form would reach beyond the text
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> starts;
        screen.find(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), [&](int id, std::size_t start) {
            EXPECT_EQ(id, 5);
            starts.push_back(start);
        });
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, c.starts) << c.text;
    }
}

TEST(MultiScreen, GappedAnchorsTakeProteinFormsSplitByWideOnes) {
    struct Case {
        const char* pattern;
        int mismatches;
        bool taken;
    };
    const Case cases[] = {
        {"E-x(2)-F-x(3)-L", 0, true},       // E..F, L a filter
        {"E-x(14)-F", 0, true},             // 15 apart, the widest gap
        {"E-x(15)-F", 0, false},            // 16 apart
        {"[EFILPQ]-x-[EFILPQ]", 0, false},  // 36 spellings: too many starts pass
        {"E-x-F-x-E-x-F", 1, true},         // two pieces, a pair in each
        {"E-x-F-x-E", 1, false},            // a piece of two positions holds no pair
        {"C-x(2)-C-x(3)-H", 0, false},      // nucleotide codes all: two positions pass too many starts
    };
    for (const Case& c : cases) {
        BatchOptions options;
        options.prosite = true;
        const SearchMotif motif = compiled(c.pattern, options, c.mismatches);
        MultiScreen screen;
        EXPECT_EQ(screen.add(0, motif.variants[0].finder, motif.variants[0].length, c.mismatches), c.taken) << c.pattern;
    }
}

TEST(MultiScreen, AGappedAnchorHandsOverTheStartsItsFormAndFiltersFit) {
    // E-x(2)-F-x(3)-L: the anchor E..F, the L checked before a start is handed over.
    BatchOptions options;
    options.prosite = true;
    const SearchMotif motif = compiled("E-x(2)-F-x(3)-L", options, 0);
    MultiScreen screen;
    ASSERT_TRUE(screen.add(3, motif.variants[0].finder, motif.variants[0].length, 0));
    screen.seal();
    struct Case {
        std::string text;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"EAAFAAAL", {0}},
        {"EAAFAAAW", {}},                 // the filter does not fit
        {"EAAFEAAFAAAL", {4}},            // E..F at 0 too, but not the L
        {"EAAEAAFAAAL", {3}},             // E at 0, not F
        {"EAAFAAALEAAFAAAL", {0, 8}},
        {"EAAFAAA", {}},                  // the form would reach beyond the text
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> starts;
        screen.find(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), [&](int id, std::size_t start) {
            EXPECT_EQ(id, 3);
            starts.push_back(start);
        });
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, c.starts) << c.text;
    }
}

// Seeded random runs: motifs cut from the text they are searched in, so that they have hits, with
// some positions widened to sets, excluded sets, X or nucleotide codes.
class RandomRuns {
public:
    explicit RandomRuns(unsigned seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return rng_() % n; }

    // Bases in runs of either case, with a few N.
    std::string bases(std::size_t length) {
        std::string text;
        bool lower = false;
        while (text.size() < length) {
            if (below(500) == 0) lower = !lower;
            char c = below(300) == 0 ? 'N' : "ACGT"[below(4)];
            text += lower ? static_cast<char>(c | 0x20) : c;
        }
        return text;
    }

    std::string proteinOf(const std::string& bases) {
        TranslationFrames frames(static_cast<int>(bases.size()));
        translateFrames(bases.data(), static_cast<int>(bases.size()), frames);
        return std::string(reinterpret_cast<const char*>(frames.letters[0]), static_cast<std::size_t>(frames.count[0]));
    }

    // A motif in the program's syntax cut from `text`: `length` positions, some of them widened.
    std::string widened(const std::string& text, std::size_t length, bool iupac, bool foldCase) {
        const std::size_t from = below(text.size() - length);
        std::string motif;
        for (std::size_t k = 0; k < length; ++k) {
            char c = text[from + k];
            if (foldCase && below(2) == 0) c = static_cast<char>(c ^ 0x20);
            switch (below(20)) {
                case 0: motif += std::string("[") + c + "AT]"; break;
                case 1: motif += std::string("[^") + (c == 'W' ? 'Y' : 'W') + "]"; break;
                case 2: motif += iupac ? "N" : "X"; break;
                case 3: motif += iupac ? "R" : "C"; break;  // a misfit where the text has no R
                default: motif += c; break;
            }
        }
        return motif;
    }

    // A PROSITE pattern cut from protein `text`: letters, sets, excluded sets, x, x(n), x(n,m).
    std::string prosite(const std::string& text, std::size_t length) {
        const std::size_t from = below(text.size() - length);
        std::string pattern = below(8) == 0 ? "<" : "";
        for (std::size_t k = 0; k < length; ++k) {
            if (k > 0) pattern += '-';
            const char c = text[from + k];
            switch (below(12)) {
                case 0: pattern += std::string("[") + c + "ST]"; break;
                case 1: pattern += std::string("{") + (c == 'P' ? 'W' : 'P') + "}"; break;
                case 2: pattern += "x"; break;
                case 3: pattern += "x(1,2)"; break;
                default: pattern += c; break;
            }
        }
        if (below(8) == 0) pattern += ">";
        return pattern;
    }

private:
    std::mt19937 rng_;
};

struct Kind {
    const char* name;
    BatchOptions options;
    bool protein;  // PROSITE patterns against a protein text
};

BatchOptions optionsWith(bool iupac, bool foldCase, int mismatches, bool bothStrands, bool translated = false) {
    BatchOptions options;
    options.iupac = iupac;
    options.ignoreCase = foldCase;
    options.maxMismatches = mismatches;
    options.bothStrands = bothStrands;
    options.translated = translated;
    return options;
}

TEST(MultiScreen, ManyMotifsGiveTheRowsOfOneRunPerMotif) {
    std::vector<Kind> kinds = {
        {"plain", optionsWith(false, false, -1, false), false},
        {"both strands", optionsWith(false, false, -1, true), false},
        {"iupac", optionsWith(true, false, -1, true), false},
        {"ignore case", optionsWith(false, true, -1, true), false},
        {"-m 1", optionsWith(false, false, 1, true), false},
        {"-m 2, iupac", optionsWith(true, false, 2, false), false},
        {"translated", optionsWith(false, false, -1, true, true), false},
        {"translated -m 1", optionsWith(false, false, 1, false, true), false},
        {"prosite", optionsWith(false, false, -1, false), true},
        {"prosite -m 1", optionsWith(false, false, 1, false), true},
        {"ps-scan", optionsWith(false, false, -1, false), true},
        {"ps-scan --max-x 1", optionsWith(false, false, -1, false), true},
    };
    kinds[10].options.psScan = kinds[11].options.psScan = true;
    kinds[11].options.maxX = 1;
    kinds[6].options.stopFilter = true;
    kinds[6].options.unique = true;
    for (auto& kind : kinds) kind.options.prosite = kind.protein;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const Kind& kind : kinds) {
            RandomRuns random(seed * 100 + static_cast<unsigned>(&kind - kinds.data()));
            const std::string dna = random.bases(kind.options.translated ? 40000 : 150000);
            const std::string protein = random.proteinOf(random.bases(60000));
            const std::string& text = kind.protein ? protein : dna;
            const std::string source = kind.options.translated ? random.proteinOf(dna) : text;
            std::vector<SearchMotif> motifs;
            for (int m = 0; m < 24; ++m) {
                // Long enough for the most pieces -m asks for, mostly.
                const std::size_t pieces = static_cast<std::size_t>(std::max(kind.options.maxMismatches, 0) + 1);
                const std::size_t length = 4 * pieces + random.below(kind.options.translated ? 5 : 14);
                // <mismatch=K>, which the PROSITE scan's reporting does not take
                const int own = random.below(4) == 0 && !kind.options.psScan ? static_cast<int>(random.below(2)) : -1;
                const std::string motif = kind.protein ? random.prosite(source, length)
                                                       : random.widened(source, length, kind.options.iupac,
                                                                        kind.options.ignoreCase);
                SearchMotif compiledMotif;
                std::string message;
                if (compileMotif(GivenMotif{motif, "", own}, kind.options, compiledMotif, message)) {
                    motifs.push_back(std::move(compiledMotif));
                }
            }
            const EntrySearchSettings settings{kind.options.translated, kind.options.bothStrands, kind.options.stopFilter,
                                               kind.options.unique, &STANDARD_CODE};
            std::size_t forms = 0, screened = 0;
            for (const SearchMotif& motif : motifs) forms += motif.variants.size();
            const std::vector<Row> together = screening::searchRows(motifs, settings, text, &screened);
            EXPECT_GT(kind.protein ? 4 * screened : 2 * screened, forms) << kind.name << ": the screen serves most forms";
            const std::vector<Row> apart = screening::rowsOneMotifAtATime(motifs, settings, text);
            EXPECT_FALSE(apart.empty()) << kind.name;
            EXPECT_TRUE(together == apart) << kind.name << ", seed " << seed << ": " << together.size() << " rows against "
                                           << apart.size();
        }
    }
}

// Runs of many forms with mismatches take anchors that allow a misfit (a thousand 20-mers with
// -m 3 or -m 2, some with IUPAC codes or -i, against bases with N and runs in either case, on
// both strands): their rows are those of one run per motif.
TEST(MultiScreen, ManyFormsWithMismatchesGiveTheRowsOfOneRunPerMotif) {
    struct Case {
        const char* name;
        BatchOptions options;
    };
    const Case cases[] = {
        {"-m 3", optionsWith(false, false, 3, true)},
        {"-m 2, ignore case", optionsWith(false, true, 2, true)},
        {"-m 3, iupac", optionsWith(true, false, 3, false)},
    };
    for (const Case& c : cases) {
        RandomRuns random(7 + static_cast<unsigned>(&c - cases));
        const std::string text = random.bases(30000);
        std::vector<SearchMotif> motifs;
        for (int m = 0; m < 1000; ++m) {
            // Cut from the text (widened here and there) or drawn at random: near hits and misses.
            const std::string motif = m % 2 == 0 ? random.widened(text, 20, c.options.iupac, c.options.ignoreCase)
                                                 : random.bases(20 + random.below(6));
            SearchMotif compiledMotif;
            std::string message;
            if (compileMotif(GivenMotif{motif, "", -1}, c.options, compiledMotif, message)) motifs.push_back(std::move(compiledMotif));
        }
        const EntrySearchSettings settings{false, c.options.bothStrands, false, false, &STANDARD_CODE};
        std::size_t screened = 0;
        const std::vector<Row> together = screening::searchRows(motifs, settings, text, &screened);
        EXPECT_GT(2 * screened, motifs.size()) << c.name << ": the screen serves most forms";
        const std::vector<Row> apart = screening::rowsOneMotifAtATime(motifs, settings, text);
        EXPECT_GT(apart.size(), 100u) << c.name;
        EXPECT_TRUE(together == apart) << c.name << ": " << together.size() << " rows against " << apart.size();
    }
}

}  // namespace
}  // namespace kesto
