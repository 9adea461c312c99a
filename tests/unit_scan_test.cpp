// The fast scans against plain references that test every offset position by position.
//  - MotifFinder (both of its strategies) against the offset-by-offset test on random motifs, and
//    its search with mismatches against a plain count of the positions that do not fit.
//  - The translated scan against a step-by-step reference: per offset, translate each codon, copy the
//    context, read it codon by codon for a stop, keep keys in a plain list; both write through the
//    same report functions, so their outputs and counters must be identical.
//  - The codon screen of the reverse strand, read on the forward bases, against the same on the
//    reverse strand.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/match_report.h"
#include "driver/search_run.h"
#include "driver/dialogue_scans.h"
#include "motif/motif_finder.h"
#include "translation/codon_screen.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"
#include "reference_scans.h"
#include "unit_support.h"

namespace kesto {
namespace {

using testing::referenceHits;
using testing::referenceMismatchHits;
using testing::referenceTranslatedScan;

// Makes a motif of 0 to 13 pieces: half of them plain symbols, a fifth X or '-', the rest
// bracketed sets, of which a third are negated. No pieces gives the empty motif, which callers
// must allow for. The symbols must not be empty, as the draw takes a remainder by their number.
std::string randomMotif(std::mt19937& random, const std::string& symbols) {
    std::string motif;
    int pieces = static_cast<int>(random() % 14);
    // One motif in ten has 40 to 43 pieces, to reach the upper end of the finder's state words,
    // which the short ones leave unused.
    if (random() % 10 == 0) pieces = 40 + static_cast<int>(random() % 4);
    for (int i = 0; i < pieces; ++i) {
        unsigned kind = random() % 10;
        if (kind < 5) {
            motif += symbols[random() % symbols.size()];
        } else if (kind < 7) {
            motif += random() % 2 ? 'X' : '-';
        } else {
            motif += '[';
            if (kind == 9) motif += '^';
            int members = 1 + static_cast<int>(random() % 4);
            // Members are drawn with repeats, so a set can list one symbol twice.
            for (int k = 0; k < members; ++k) motif += symbols[random() % symbols.size()];
            motif += ']';
        }
    }
    return motif;
}

// The length is drawn from 0 to maxLength inclusive, so empty texts and texts shorter than the
// motif occur too.
std::string randomText(std::mt19937& random, const std::string& symbols, std::size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) c = symbols[random() % symbols.size()];
    return text;
}

TEST(MotifFinder, FindsExactlyTheHitsOfThePlainTest) {
    // The last alphabet has bytes above 0x7f, which are negative where char is signed; used as an
    // index without the cast to unsigned char, they would point before a table. The seed picks the
    // alphabet, twenty seeds for each.
    const std::string alphabets[] = {"ACGT", "ACDEFGHIKLMNPQRSTVWY*", "AC*ac\x80\xff"};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const std::string& symbols = alphabets[seed % 3];
        for (int round = 0; round < 40; ++round) {
            std::string motif = randomMotif(random, symbols);
            MotifMatrix matrix;
            compileMatrix(motif.data(), motif.size(), matrix);
            MotifFinder finder;
            finder.build(matrix);
            // One text in four may reach 1500 bytes. The rest stay within 80, where the start and
            // end of the text weigh more and a motif of forty positions barely fits.
            std::string text = randomText(random, symbols, round % 4 == 0 ? 1500 : 80);
            std::vector<std::size_t> found;
            finder.find(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                        [&](std::size_t start) { found.push_back(start); });
            std::vector<std::size_t> expected = referenceHits(matrix, text);
            // An empty motif matches at each offset, the end of the text included: 0, 1 and 2 for
            // "AB". The loop adds whatever offsets the reference list lacks, so that it runs up to
            // text.size().
            if (matrix.motifLength == 0)
                for (std::size_t s = expected.size(); s <= text.size(); ++s) expected.push_back(s);
            // Order counts in this comparison, so the finder must report starts in ascending order
            // and without repeats. The message holds the seed, motif and text needed to rerun a
            // failure.
            ASSERT_EQ(found, expected) << "seed " << seed << " motif '" << motif << "' text '" << text << "'";
        }
    }
}

// Overlapping hits are all reported. X refuses '*' while [^A] takes it, letters match in their own
// case only, and a motif with a stray ']' finds nothing in "AAB". The last case has a byte above
// 0x7f in both motif and text.
TEST(MotifFinder, CasesFromTheMotifSyntax) {
    struct Case {
        std::string motif, text;
        std::vector<std::size_t> hits;
    };
    const std::vector<Case> cases = {
        {"AA", "AAAA", {0, 1, 2}},
        {"X", "A*B", {0, 2}},
        {"[^A]", "A*B", {1, 2}},
        {"acgt", "ACGT", {}},
        {"A]B", "AAB", {}},
        {"", "AB", {0, 1, 2}},
        {"\xc8", "a\xc8\xc8", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motif);
        MotifMatrix matrix;
        compileMatrix(c.motif.data(), c.motif.size(), matrix);
        MotifFinder finder;
        finder.build(matrix);
        std::vector<std::size_t> found;
        finder.find(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(),
                    [&](std::size_t s) { found.push_back(s); });
        EXPECT_EQ(found, c.hits);
    }
}

using MismatchHits = std::vector<std::pair<std::size_t, int>>;

// Collects starts with their mismatch counts in the order reported. The finder is const, so one
// that was built once can serve several limits in turn.
MismatchHits findWithMismatches(const MotifFinder& finder, const std::string& text, int maxMismatches) {
    MismatchHits found;
    finder.findWithMismatches(reinterpret_cast<const unsigned char*>(text.data()), text.size(), maxMismatches,
                              [&](std::size_t start, int mismatches) { found.emplace_back(start, mismatches); });
    return found;
}

TEST(MotifFinder, MismatchSearchAgreesWithAPlainCount) {
    // The alphabet of two letters makes near fits frequent, so that many starts fall close to the
    // limit on either side.
    const std::string alphabets[] = {"ACGT", "AC", "ACDEFGHIKLMNPQRSTVWY*"};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const std::string& symbols = alphabets[seed % 3];
        for (int round = 0; round < 40; ++round) {
            const std::string motif = randomMotif(random, symbols);
            MotifMatrix matrix;
            compileMatrix(motif.data(), motif.size(), matrix);
            // The comparison is made for motifs with at least one position; random motifs may have
            // none.
            if (matrix.motifLength == 0) continue;
            MotifFinder finder;
            finder.build(matrix);
            const std::string text = randomText(random, symbols, round % 4 == 0 ? 1500 : 80);
            // The same finder and text are searched with each limit from 0 to 3. With 0 the search
            // must give just the exact hits, each with count 0.
            for (int k = 0; k <= 3; ++k) {
                ASSERT_EQ(findWithMismatches(finder, text, k), referenceMismatchHits(matrix, text, k))
                    << "seed " << seed << " motif '" << motif << "' K " << k << " text '" << text << "'";
            }
        }
    }
}

TEST(MotifFinder, MismatchSearchAtItsEdges) {
    struct Case {
        std::string motif, text;
        int maxMismatches;
        MismatchHits hits;
    };
    const std::string forty(40, 'A');
    // In "GAA", AC misses twice at start 0 (G for A, A for C) and once at start 1. In the last
    // case the two C's are at offsets 39 and 40: start 0 covers only the first and start 40 only
    // the second, one mismatch each, while starts 1 to 39 cover both and are over the limit of 1.
    const std::vector<Case> cases = {
        // A position that allows nothing never fits, but costs only one mismatch.
        {"A[]C", "ABC", 1, {{0, 1}}},
        {"A[]C", "ABC", 0, {}},
        // K at or beyond the motif's length: every start, with its true count.
        {"AC", "GAA", 2, {{0, 2}, {1, 1}}},
        {"AC", "GAA", 9, {{0, 2}, {1, 1}}},
        // Shorter than the motif: nothing.
        {"ACGT", "ACG", 3, {}},
        // The least count of each start; overlapping starts all reported.
        {"AAA", "AAAAB", 1, {{0, 0}, {1, 0}, {2, 1}}},
        // Forty positions: the top bit of the state words.
        {forty, forty + "C", 1, {{0, 0}, {1, 1}}},
        {forty, std::string(39, 'A') + "CC" + std::string(39, 'A'), 1, {{0, 1}, {40, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("motif '" + c.motif + "' K " + std::to_string(c.maxMismatches) + " text '" + c.text + "'");
        MotifMatrix matrix;
        compileMatrix(c.motif.data(), c.motif.size(), matrix);
        MotifFinder finder;
        finder.build(matrix);
        EXPECT_EQ(findWithMismatches(finder, c.text, c.maxMismatches), c.hits);
    }
}

// --- translated scan -------------------------------------------------------------------------

// A run whose three output streams are captured.
struct CapturedRun {
    // Must stay the first member: the captures below bind to streams inside this run. Members are
    // made in the order declared and destroyed in reverse, so the run exists before the captures
    // and outlives them.
    std::unique_ptr<SearchRun> run = std::make_unique<SearchRun>(-1);
    testing::Capture console{run->console};
    // This stream and the next are captured with CrLf, the console without it. Expected texts must
    // follow: "\r\n" for the sequence output, a bare "\n" for the console.
    testing::Capture matches{run->matches, LineEnd::CrLf};
    testing::Capture seqout{run->seqout, LineEnd::CrLf};

    // `screened`: the codon screen serves the motifs it can (as in a run), else every codon is
    // translated.
    void compile(const std::string& motif, bool sequenceFile, bool screened = true) {
        // The order is fixed: the finder is built from the matrix, and the screen from the finder
        // and the motif's length.
        compileMatrix(motif.data(), motif.size(), run->matrix);
        run->finder.build(run->matrix);
        if (screened) run->screen.build(run->finder, run->matrix.motifLength);
        run->options.sequenceFileAnswer = sequenceFile;
    }
};

// Each seed feeds the same thirty entries to three runs: the scanner with the screen, the scanner
// without it, and the reference. Each run adds up its own output and counters, which are compared
// once after the last entry, so a difference in one entry shows up as a difference of the whole
// text.
TEST(TranslatedScanner, AgreesWithTheStepByStepReference) {
    const std::string proteinSymbols = "MKLAGSTVWC*XHNDQ";
    // The second set has extra T and A, which makes the stop TAA frequent. The last two bring in
    // lower case, U, and bytes that are not plain bases.
    const std::string bases[] = {"ACGT", "ACGTTAA", "acgtuNAC", "ACGTRN-"};
    int seedsThatFilledTheSet = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::string motif;
        // Motifs have 0 to 3 positions, so hits are frequent enough to fill the set of keys for
        // some seeds, which the count at the end requires.
        int positions = static_cast<int>(random() % 4);
        for (int k = 0; k < positions; ++k) {
            unsigned pick = random() % 6;
            if (pick == 0) motif += 'X';
            else if (pick == 1) motif += "[^M]";
            else motif += proteinSymbols[random() % proteinSymbols.size()];
        }
        bool sequenceFile = seed % 2 == 0;
        CapturedRun fast, unscreened, plain;
        fast.compile(motif, sequenceFile);
        unscreened.compile(motif, sequenceFile, false);
        plain.compile(motif, sequenceFile);
        // These two live outside the entry loop because the reference's keys add up over all
        // thirty entries of a run. Made anew for each entry, the list would forget keys from
        // earlier entries and might not fill.
        std::vector<std::string> keys;
        bool warned = false;
        for (int entry = 0; entry < 30; ++entry) {
            std::string strand = randomText(random, bases[seed % 4], entry % 5 == 0 ? 1500 : 120);
            std::string name = "e" + std::to_string(entry);
            // Name and strand flag go into the reports, so they must be equal in all three runs.
            // The name is copied without a terminator; nameLength tells where it ends.
            for (CapturedRun* r : {&fast, &unscreened, &plain}) {
                std::copy(name.begin(), name.end(), r->run->entry.name);
                r->run->entry.nameLength = static_cast<int>(name.size());
                // Only the flag changes, for every third entry; the text handed to the scans is
                // used as it is and not complemented.
                r->run->entry.isReverseStrand = entry % 3 == 0;
            }
            TranslatedScanner::scan(*fast.run, strand.data(), static_cast<int>(strand.size()));
            TranslatedScanner::scan(*unscreened.run, strand.data(), static_cast<int>(strand.size()));
            referenceTranslatedScan(*plain.run, strand, keys, warned);
        }
        seedsThatFilledTheSet += warned;
        ASSERT_EQ(unscreened.matches.text(), plain.matches.text()) << motif;
        EXPECT_EQ(fast.run->motifFoundCount, plain.run->motifFoundCount) << motif;
        EXPECT_EQ(fast.run->entriesReported, plain.run->entriesReported) << motif;
        ASSERT_EQ(fast.console.text(), plain.console.text()) << motif;
        ASSERT_EQ(fast.matches.text(), plain.matches.text()) << motif;
        ASSERT_EQ(fast.seqout.text(), plain.seqout.text()) << motif;
    }
    EXPECT_GT(seedsThatFilledTheSet, 0);  // the full set is exercised too
}

// Under every genetic code the screen passes every hit, on both strands: its candidates that its own
// test takes are exactly the offsets where a codon-by-codon translation by that code matches.
TEST(CodonScreen, FindsEveryHitOfEveryGeneticCode) {
    const std::string motifs[] = {"W", "MW", "*", "Q*", "CXXC", "[SR]G", "KXW", "[^M]L"};
    const std::string bases[] = {"ACGT", "acgtuTGATAAAGA", "ACGTNRTGA"};
    std::mt19937 random(11);
    for (const GeneticCode& code : GENETIC_CODES) {
        for (const std::string& motif : motifs) {
            SCOPED_TRACE("table " + std::to_string(code.id) + " " + motif);
            MotifMatrix matrix;
            compileMatrix(motif.data(), motif.size(), matrix);
            MotifFinder finder;
            finder.build(matrix);
            CodonScreen screen;
            screen.build(finder, matrix.motifLength, code);
            // The screen can't serve each motif under each code. Where it can't, there are no
            // candidates to compare.
            if (!screen.usable()) continue;
            const std::size_t m = static_cast<std::size_t>(matrix.motifLength);
            const std::string forward = randomText(random, bases[random() % std::size(bases)], 300);
            std::string reverse(forward.size(), ' ');
            reverseComplementKeepingCase(forward.data(), forward.size(), reverse.data());
            // Room for the translated letters that the match functions write. This test looks only
            // at whether they match.
            unsigned char letters[MAX_MOTIF_POSITIONS];
            std::vector<std::size_t> expected[2], found[2];
            // Steps base by base, so all three frames are covered. The sum on the left avoids an
            // unsigned subtraction that would wrap for short texts. With m = 2 and 10 bases, the
            // offsets are 0 to 4; with 5 bases there are none.
            for (std::size_t o = 0; o + 3 * m <= forward.size(); ++o) {
                if (translatedMatchAt(finder, static_cast<int>(m), forward.data(), o, letters, code)) expected[0].push_back(o);
                if (translatedMatchAt(finder, static_cast<int>(m), reverse.data(), o, letters, code)) expected[1].push_back(o);
            }
            // The screen may pass offsets that don't match, so each candidate is checked before it
            // is kept. An offset that the screen leaves out never reaches that check and would
            // show as a missing entry in the comparison.
            screen.find(
                forward.data(), forward.size(), true,
                [&](std::size_t o) { if (screen.matchesAt(finder, forward.data(), o, letters)) found[0].push_back(o); },
                [&](std::size_t o) {
                    // The offset counts from the start of the reverse strand although the bases
                    // given are the forward ones, which is why the length is passed too.
                    if (screen.matchesOnReverseAt(finder, forward.data(), forward.size(), o, letters)) found[1].push_back(o);
                });
            // One walk along the forward bases meets the reverse strand from its end, so these
            // offsets arrive in descending order. With 10 bases and m = 2, forward offset 0 is
            // reverse offset 10 - 6 - 0 = 4, and forward offset 4 is reverse offset 0. Turned
            // round, they line up with the ascending list expected.
            std::reverse(found[1].begin(), found[1].end());
            EXPECT_EQ(found[0], expected[0]);
            EXPECT_EQ(found[1], expected[1]);
        }
    }
}

// The reverse strand screened and checked on the forward bases against the same done on the
// reverse strand itself, with the strand that the batch mode makes (a base for every byte, N for
// one without a complement); and the dialogue's scan of an entry's two strands against scanning
// each strand, the reverse one made.
TEST(CodonScreen, ReadsTheReverseStrandOnTheForwardBases) {
    const std::string motifs[] = {"CXXC", "HXC", "C", "W[CH]XK", "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH", "MXXXXXXXXXXXXH", "[CH]M"};
    const std::string bases[] = {"ACGT", "acgtuTG", "ACGTNRTGCA", "TGCAC-x"};
    int hitsOnReverse = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const std::string& motif = motifs[seed % std::size(motifs)];
        CapturedRun entry, strands;
        entry.compile(motif, seed % 2 == 0);
        strands.compile(motif, seed % 2 == 0);
        // The comparisons below are about the screen, so a motif it can't serve fails the test
        // instead of being skipped.
        ASSERT_TRUE(entry.run->screen.usable()) << motif;
        const int m = entry.run->matrix.motifLength;
        const CodonScreen& screen = entry.run->screen;
        const std::string forward = randomText(random, bases[seed % std::size(bases)], seed % 3 == 0 ? 1500 : 200);
        std::string reverse(forward.size(), ' ');
        reverseComplementKeepingCase(forward.data(), forward.size(), reverse.data());

        std::vector<std::size_t> onReverse, onForward, forwardAlone, forwardWithReverse;
        // These lists hold raw candidates, not confirmed hits. Both readings of the reverse strand
        // must pass the same offsets, false ones included, and asking for the reverse strand as
        // well must not change the forward list.
        screen.find(reverse.data(), reverse.size(), [&](std::size_t o) { onReverse.push_back(o); });
        screen.find(forward.data(), forward.size(), [&](std::size_t o) { forwardAlone.push_back(o); });
        const bool basesOnly = screen.find(
            forward.data(), forward.size(), true, [&](std::size_t o) { forwardWithReverse.push_back(o); },
            [&](std::size_t o) { onForward.push_back(o); });
        std::reverse(onForward.begin(), onForward.end());
        ASSERT_EQ(onForward, onReverse) << motif;
        ASSERT_EQ(forwardWithReverse, forwardAlone) << motif;
        // The result is true when the text has only the bases A, C, G, T and U in either case, and
        // also when it is too short for one match. For CXXC, which needs 12 bases, a text of 11
        // gives true even with an N in it.
        ASSERT_EQ(basesOnly, forward.size() < 3 * static_cast<std::size_t>(m) ||
                                 forward.find_first_not_of("ACGTUacgtu") == std::string::npos);
        bool anyMatch = false;
        // For each candidate, the made reverse strand gives the expected answer. Two functions
        // that read the forward bases instead must agree with it, on the verdict and, where it
        // matches, on the translated letters.
        for (std::size_t o : onReverse) {
            unsigned char expected[MAX_MOTIF_POSITIONS], got[MAX_MOTIF_POSITIONS];
            const bool matches = translatedMatchAt(entry.run->finder, m, reverse.data(), o, expected);
            ASSERT_EQ(translatedMatchOnReverseAt(entry.run->finder, m, forward.data(), forward.size(), o, got), matches) << o;
            if (matches) {
                ASSERT_EQ(std::string(got, got + m), std::string(expected, expected + m));
            }
            // The screen's own test, its positions in another order, says the same.
            ASSERT_EQ(screen.matchesOnReverseAt(entry.run->finder, forward.data(), forward.size(), o, got), matches) << o;
            if (matches) {
                ASSERT_EQ(std::string(got, got + m), std::string(expected, expected + m));
            }
            anyMatch = anyMatch || matches;
        }
        // The forward side in the same way: the screen's own test against the plain translation at
        // each candidate.
        for (std::size_t o : forwardAlone) {
            unsigned char expected[MAX_MOTIF_POSITIONS], got[MAX_MOTIF_POSITIONS];
            const bool matches = translatedMatchAt(entry.run->finder, m, forward.data(), o, expected);
            ASSERT_EQ(screen.matchesAt(entry.run->finder, forward.data(), o, got), matches) << o;
            if (matches) {
                ASSERT_EQ(std::string(got, got + m), std::string(expected, expected + m));
            }
        }
        // Adds at most 1 per seed, so the final check asks for more than five of the sixty seeds
        // with a real hit on the reverse strand. Without it the test could pass on empty lists.
        hitsOnReverse += anyMatch;

        // The bases are copied into each run's entry as well, because reverseComplement is given
        // only the run and has to find them there.
        for (CapturedRun* r : {&entry, &strands}) {
            std::copy_n("e", 1, r->run->entry.name);
            r->run->entry.nameLength = 1;
            std::copy_n(forward.data(), forward.size(), r->run->entry.residues);
            r->run->entry.length = static_cast<int>(forward.size());
            r->run->entry.isReverseStrand = false;
        }
        // One call covers both strands of the entry. The other run does it in steps whose order
        // matters: the forward scan first, so that its output comes first, then the reverse strand
        // is made, and only then do reverseResidues and reverseLength hold what the second scan
        // reads.
        TranslatedScanner::scanEntry(*entry.run, forward.data(), static_cast<int>(forward.size()), true);
        TranslatedScanner::scan(*strands.run, forward.data(), static_cast<int>(forward.size()));
        reverseComplement(*strands.run);
        TranslatedScanner::scan(*strands.run, strands.run->reverseResidues, strands.run->reverseLength);
        EXPECT_EQ(entry.run->motifFoundCount, strands.run->motifFoundCount);
        ASSERT_EQ(entry.console.text(), strands.console.text());
        ASSERT_EQ(entry.matches.text(), strands.matches.text());
        ASSERT_EQ(entry.seqout.text(), strands.seqout.text());
    }
    EXPECT_GT(hitsOnReverse, 5);
}

// AA starts at offsets 0, 1 and 2 of AAAA. Each overlapping hit raises both counters and writes
// the whole record again, so one entry gives three copies. Printed positions count from 1, and the
// name runs straight into "matches at:".
TEST(DirectScanner, CountsEveryHitAndCopiesTheEntryPerHit) {
    CapturedRun r;
    r.compile("AA", true);
    std::copy_n("e", 1, r.run->entry.name);
    r.run->entry.nameLength = 1;
    DirectScanner::scan(*r.run, "AAAA", 4);
    EXPECT_EQ(r.run->motifFoundCount, 3);
    EXPECT_EQ(r.run->entriesReported, 3);
    // The blank lines are part of the expected text: one follows the second hit and one the third,
    // but none the first.
    EXPECT_EQ(r.console.text(), "ematches at:1\nematches at:2\n\nematches at:3\n\n");
    EXPECT_EQ(r.seqout.text(), ">e\r\nAAAA\r\n>e\r\nAAAA\r\n>e\r\nAAAA\r\n");
}

}  // namespace
}  // namespace kesto
