// The direct search (answer 0) from end to end: every occurrence found, its block in matches.txt
// with the console echo, the summary counts, and the copies of the entries in seqout.txt.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

// One expected hit: `position` counts bytes of the entry from 1, and `lead` and `trail` are the
// residues on either side of `span`, cut to 15 each and shorter where the entry ends.
struct Hit {
    int position;
    std::string lead;
    std::string span;
    std::string trail;
};

// `length` is what the compiler reports, so a set counts once (N[^P][ST] is 3) and each dash
// counts too (C-X-C is 5). `hits` must stand in ascending position, since the outputs are compared
// whole; an empty list expects no hit.
struct MotifCase {
    const char* label;
    std::string motif;
    std::string residues;  // of the one entry "s"
    int length;            // motif positions
    std::string compilerLines;
    std::vector<Hit> hits;
};

class DirectMotif : public ::testing::TestWithParam<MotifCase> {};

// Builds the console and matches.txt side by side from the same hits, so a missing, extra or
// misplaced hit fails both comparisons.
TEST_P(DirectMotif, EveryOccurrenceReported) {
    const auto& c = GetParam();
    const auto r = runKesto(answers("dm", c.motif, "0\n0\n"), ">s\n" + c.residues + "\n");
    std::string console = kBanner + prompts(false) + compiled(c.length, c.compilerLines);
    // The head line shows the motif as typed, even where the compiler keeps just its first 40
    // positions.
    std::string matches = headLines("dm", c.motif);
    int ordinal = 0;
    for (const auto& h : c.hits) {
        const auto text = directHit("s", h.position, h.lead, h.span, h.trail, ++ordinal);
        console += text.console;
        matches += text.matches;
    }
    const int n = static_cast<int>(c.hits.size());
    EXPECT_EQ(r.console, console + summaryConsole(1, n, n));
    EXPECT_EQ(r.matches.bytes, matches + summaryFile(1, n, n));
    // The sequence-file answer is 0, so hits leave seqout.txt empty.
    EXPECT_EQ(r.seqout.bytes, "");
    EXPECT_EQ(r.exitStatus, 0);
}

// Near misses matter as much as hits. In CABDCC*BDC, C-X-C matches at 1, but the C at 6 fails
// because a wildcard does not take the stop that follows; [^A] does take a stop. In NPSNAT the N
// at 1 fails on P, leaving the hit at 4. The lone closer in A]B is a position that allows nothing,
// so even the text A]B is no hit.
std::vector<MotifCase> motifCases() {
    // The last case types 41 As against an entry holding 40 and a C: it hits at 1 just because the
    // 41st position was dropped.
    const std::string a40(40, 'A');
    return {
        {"AtTheFirstResidue", "GAATTC", "GAATTCAAA", 6, "", {{1, "", "GAATTC", "AAA"}}},
        {"EndingAtTheLastResidue", "GAATTC", "CCCCGAATTC", 6, "", {{5, "CCCC", "GAATTC", ""}}},
        {"EntryOfTheMotifsLength", "GAATTC", "GAATTC", 6, "", {{1, "", "GAATTC", ""}}},
        {"FlanksOfFifteen", "AA", std::string(20, 'C') + "AA" + std::string(20, 'G'), 2, "",
         {{21, std::string(15, 'C'), "AA", std::string(15, 'G')}}},
        {"OverlappingHits", "AA", "AAAA", 2, "",
         {{1, "", "AA", "AA"}, {2, "A", "AA", "A"}, {3, "AA", "AA", ""}}},
        {"WildcardSkipsStop", "X", "A*B", 1, "", {{1, "", "A", "*B"}, {3, "A*", "B", ""}}},
        {"NegatedSetAllowsStop", "[^A]", "A*B", 1, "", {{2, "A", "*", "B"}, {3, "A*", "B", ""}}},
        {"SetsAndNegation", "N[^P][ST]", "NPSNAT", 3, "", {{4, "NPS", "NAT", ""}}},
        {"DashAndX", "C-X-C", "CABDCC*BDC", 5, "", {{1, "", "CABDC", "C*BDC"}}},
        {"BlankIsASymbol", "A B", "A BAB", 3, "", {{1, "", "A B", "AB"}}},
        {"EmptyMotif", "", "AC", 0, "", {{1, "", "", "AC"}, {2, "A", "", "C"}, {3, "AC", "", ""}}},
        {"PositionAllowingNothing", "A]B", "A]BAB", 3, "", {}},
        {"EmptySet", "[]", "[]", 1, "", {}},
        {"LowerCaseMotif", "acgt", "ACGTacgt", 4, "", {{5, "ACGT", "acgt", ""}}},
        {"UpperCaseMotif", "ACGT", "acgt", 4, "", {}},
        {"HighBytes", "\xC3\xA9", "caf\xC3\xA9s", 2, "", {{4, "caf", "\xC3\xA9", "s"}}},
        {"HighBytesInSets", "[^\x80]\xFF", "\x80\xFF\x81\xFF", 2, "",
         {{3, "\x80\xFF", "\x81\xFF", ""}}},
        {"MotifCutToForty", a40 + "A", a40 + "C", 40, "WARNING: motif cut to 40 positions\n",
         {{1, "", a40, "C"}}},
    };
}

// Labels become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Motifs, DirectMotif, ::testing::ValuesIn(motifCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DirectSearch, OrdinalRestartsWithEachEntryWhileCountsGoOn) {
    const auto r = runKesto(answers("several", "AA", "0\n0\n"),
                            ">three\nAAAA\n>short\nA\n>twice\nGAAGGAAG\n>none\nGAGA\n");
    // The last argument is the ordinal: 1 to 3 in `three`, then from 1 again in `twice`, whose AA
    // pairs start at 2 and 6.
    const std::vector<HitText> hits = {
        directHit("three", 1, "", "AA", "AA", 1), directHit("three", 2, "A", "AA", "A", 2),
        directHit("three", 3, "AA", "AA", "", 3), directHit("twice", 2, "G", "AA", "GGAAG", 1),
        directHit("twice", 6, "GAAGG", "AA", "G", 2)};
    std::string console = kBanner + prompts(false) + compiled(2);
    std::string matches = headLines("several", "AA");
    for (const auto& h : hits) {
        console += h.console;
        matches += h.matches;
    }
    // Four entries but 3 searched: `short` has one residue for a motif of two, so it is not
    // counted, while `none` is searched without a hit.
    EXPECT_EQ(r.console, console + summaryConsole(3, 5, 5));
    EXPECT_EQ(r.matches.bytes, matches + summaryFile(3, 5, 5));
    EXPECT_EQ(r.exitStatus, 0);
}

// ---- the sequence file -------------------------------------------------------------------

class SequenceFile : public ::testing::TestWithParam<bool> {};

// The lengths probe the line width of 100 and the long-entry warning: 100 residues fill one line
// exactly, 150 leave a partial line, and 1500 bring the warning.
TEST_P(SequenceFile, EachHitCopiesItsEntry) {
    const bool wanted = GetParam();
    const std::string a14(14, 'A');
    const std::string dfile = ">e100\n" + std::string(99, 'A') + "W\n" +   //
                              ">e150\nWW" + std::string(148, 'A') + "\n" +  //
                              ">e1500\n" + std::string(1499, 'A') + "W\n";
    // A seqout.txt left in the work folder must be emptied whichever answer is given, so old bytes
    // never precede or outlive the new ones.
    const auto r = runKesto(answers("sf", "W", wanted ? "0\n1\n" : "0\n0\n"), dfile,
                            [](const std::filesystem::path& work) {
                                writeFile(work / "seqout.txt", ">from an earlier run\r\nAAAA\r\n");
                            });

    const auto h1 = directHit("e100", 100, std::string(15, 'A'), "W", "");
    const auto h2 = directHit("e150", 1, "", "W", "W" + a14, 1);
    const auto h3 = directHit("e150", 2, "W", "W", std::string(15, 'A'), 2);
    const auto h4 = directHit("e1500", 1500, std::string(15, 'A'), "W", "");
    // The warning comes before the hit of e1500, has no line end of its own, and is expected even
    // when no sequence file is wanted.
    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(1) + h1.console + h2.console +
                             h3.console + "WARNING: sequencee1500too long!" + h4.console +
                             summaryConsole(3, 4, 4));
    EXPECT_EQ(r.matches.bytes, headLines("sf", "W") + h1.matches + h2.matches + h3.matches +
                                   h4.matches + summaryFile(3, 4, 4));

    std::string seqout;
    if (wanted) {
        // This entry has two hits, so its record is written twice in a row.
        const std::string e150 = seqRecord("e150", false, {"WW" + std::string(98, 'A'), std::string(50, 'A')});
        std::vector<std::string> e1500(14, std::string(100, 'A'));
        e1500.push_back(std::string(99, 'A') + "W");
        // A length that is a multiple of 100 ends in an empty line: 1500 residues give 15 full
        // lines and then this one, as e100 gives one and an empty one.
        e1500.push_back("");
        seqout = seqRecord("e100", false, {std::string(99, 'A') + "W", ""}) + e150 + e150 +
                 seqRecord("e1500", false, e1500);
    }
    ASSERT_TRUE(r.seqout.exists);
    EXPECT_EQ(r.seqout.bytes, seqout);
    EXPECT_EQ(r.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Answer, SequenceFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

}  // namespace
