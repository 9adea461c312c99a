// The translated search (answer 1) from end to end: a protein motif against nucleotide entries
// in three frames of each strand, the stop-codon filter, and repeats of a stretch held back.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;
using namespace std::string_literals;

namespace {

const std::string kForwardOnly = "1\n0\n0\n";

std::string C(int n) { return std::string(static_cast<size_t>(n), 'C'); }
std::string G(int n) { return std::string(static_cast<size_t>(n), 'G'); }

struct Expected {
    std::string console;
    std::string matches;
    void add(const HitText& h) {
        console += h.console;
        matches += h.matches;
    }
};

TEST(Translated, ContextStartsFiveCodonsBeforeTheHitFromOffsetFifteen) {
    const std::string dfile = ">zero\nTGG" + "GCCGCCGCCGCCGCC"s +  // a hit at offset 0
                              "\n>o14\nCCCCCTAACCCCCC" + "TGG" + C(15) +  // frame 2, offset 14
                              "\n>o15\n" + C(15) + "TGG" + C(15) +        // frame 0, offset 15
                              "\n>end2\nCCCTGGCCCTA" +                    // context of 3k + 2
                              "\n>end1\nTGGCCCC\n";                       // context of 3k + 1
    const auto r = runKesto(answers("ctx", "W", kForwardOnly), dfile);

    Expected e{kBanner + prompts(true) + compiled(1), headLines("ctx", "W")};
    e.add(translatedHit("zero", false, 0, 0, "TGGGCCGCCGCCGCCGCC", "WAAAAA"));
    // Below offset 15 the context begins with the hit: the stop codon before it plays no part.
    e.add(translatedHit("o14", false, 2, 14, "TGG" + C(15), "WPPPPP"));
    e.add(translatedHit("o15", false, 0, 15, C(15) + "TGG" + C(15), "PPPPPWPPPPP"));
    // Cut by the strand's end: the last two bases give a letter, and a final TA is no stop.
    e.add(translatedHit("end2", false, 0, 3, "TGGCCCTA", "WPX"));
    e.add(translatedHit("end1", false, 0, 0, "TGGCCCC", "WP"));
    EXPECT_EQ(r.console, e.console + summaryConsole(5, 5, 5));
    EXPECT_EQ(r.matches.bytes, e.matches + summaryFile(5, 5, 5));
    EXPECT_EQ(r.seqout.bytes, "");
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(Translated, StopCodonInTheHitsReadingHoldsItBack) {
    // Each entry has MW (ATGTGG) at offset 30; its context reads offsets 15 to 50 in frame 0.
    const std::string dfile =
        ">stop45\n" + C(30) + "ATGTGG" + C(9) + "TAA" + C(9) +   // inside: held back
        "\n>stop51\n" + C(30) + "ATGTGG" + C(15) + "TAA" + C(3) +  // past the context: reported
        "\n>stop18\n" + C(18) + "TAA" + C(9) + "ATGTGG" + C(21) +  // inside: held back
        "\n>frame1\n" + C(15) + "GCCGCCGCCGCCGCC" + "ATGTGG" + "CCCC" + "TAA" + C(17) +  // other frame
        "\n";
    const auto r = runKesto(answers("stops", "MW", kForwardOnly), dfile);

    Expected e{kBanner + prompts(true) + compiled(2), headLines("stops", "MW")};
    e.add(translatedHit("stop51", false, 0, 30, C(15) + "ATGTGG" + C(15), "PPPPPMWPPPPP"));
    e.add(translatedHit("frame1", false, 0, 30, "GCCGCCGCCGCCGCCATGTGGCCCCTAACCCCCCCC",
                        "AAAAAMWPLTPP"));
    EXPECT_EQ(r.console, e.console + summaryConsole(4, 4, 2));
    EXPECT_EQ(r.matches.bytes, e.matches + summaryFile(4, 4, 2));
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(Translated, SameStretchReportedOnceInTheRun) {
    const std::string stretch = "TGG" + C(15);
    const std::string dfile = ">first\n" + stretch +                // reported
                              "\n>later\nA" + stretch +             // frame 1 of a later entry
                              "\n>reverse\n" + G(15) + "CCA" +      // its reverse strand
                              "\n>lower\ntgg" + std::string(15, 'c') +  // another key: reported
                              "\n>rna\nUGG" + C(15) +               // another key: reported
                              "\n";
    const auto r = runKesto(answers("rep", "W", "1\n1\n0\n"), dfile);

    Expected e{kBanner + prompts(true) + compiled(1), headLines("rep", "W", true)};
    e.add(translatedHit("first", false, 0, 0, stretch, "WPPPPP"));
    e.add(translatedHit("lower", false, 0, 0, "tgg" + std::string(15, 'c'), "WPPPPP"));
    e.add(translatedHit("rna", false, 0, 0, "UGG" + C(15), "WPPPPP"));
    EXPECT_EQ(r.console, e.console + summaryConsole(5, 5, 3));
    EXPECT_EQ(r.matches.bytes, e.matches + summaryFile(5, 5, 3));
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(Translated, ReverseStrandKeepsRnaAndAmbiguityLettersAndZeroBytes) {
    // The reverse complement of CAT + rykmbvdhswXu-1 is AWSDHBVKMRY + ATG: "u" complements to A,
    // the ambiguity letters to their partners in upper case; digits, "-" and "X" are dropped.
    const std::string dfile = ">iupac\nCATrykmbvdhswXu-1\n>rna\nGGCAU\n>z\0ro\n\0\0\0ATG\0CC\n"s;
    const auto r = runKesto(answers("rc", "M", "1\n1\n1\n"), dfile);

    Expected e{kBanner + prompts(true) + compiled(1), headLines("rc", "M", true)};
    e.add(translatedHit("iupac", true, 2, 11, "ATG", "M"));
    e.add(translatedHit("rna", true, 0, 0, "ATGCC", "MP"));
    // A zero byte is a residue: the strand goes on after it, and the context holds it.
    e.add(translatedHit("z\0ro"s, false, 0, 3, "ATG\0CC"s, "MX"));
    EXPECT_EQ(r.console, e.console + summaryConsole(3, 3, 3));
    EXPECT_EQ(r.matches.bytes, e.matches + summaryFile(3, 3, 3));
    EXPECT_EQ(r.seqout.bytes, seqRecord("iupac", true, {"AWSDHBVKMRYATG"}) +
                                  seqRecord("rna", true, {"ATGCC"}) +
                                  seqRecord("z\0ro"s, false, {"\0\0\0ATG\0CC"s}));
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(Translated, EmptyMotifHitsEveryOffsetUpToTheEnd) {
    const auto r = runKesto(answers("empty", "", kForwardOnly), ">e\nACGT\n");
    Expected e{kBanner + prompts(true) + compiled(0), headLines("empty", "")};
    e.add(translatedHit("e", false, 0, 0, "ACGT", "T"));
    e.add(translatedHit("e", false, 0, 3, "T", ""));
    e.add(translatedHit("e", false, 1, 1, "CGT", "R"));
    e.add(translatedHit("e", false, 1, 4, "", ""));
    e.add(translatedHit("e", false, 2, 2, "GT", "V"));
    EXPECT_EQ(r.console, e.console + summaryConsole(1, 5, 5));
    EXPECT_EQ(r.matches.bytes, e.matches + summaryFile(1, 5, 5));
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(Translated, MoreThan200DistinctHitsAreAllReported) {
    // Entry i is ATG followed by eight C's, each in upper or lower case by the bits of i: 202
    // distinct strands that all read M P P P.
    const auto strand = [](int i) {
        std::string s = "ATG";
        for (int bit = 7; bit >= 0; --bit) s += (i >> bit) & 1 ? 'c' : 'C';
        return s;
    };
    std::string dfile;
    for (int i = 1; i <= 202; ++i) dfile += ">h" + std::to_string(i) + "\n" + strand(i) + "\n";
    dfile += ">again1\n" + strand(1) + "\n>again201\n" + strand(201) + "\n";
    const auto r = runKesto(answers("many", "M", kForwardOnly), dfile);

    Expected e{kBanner + prompts(true) + compiled(1), headLines("many", "M")};
    for (int i = 1; i <= 202; ++i) {
        if (i == 201)
            e.console += "WARNING: more than 200 distinct hits; repeats are no longer suppressed\n";
        e.add(translatedHit("h" + std::to_string(i), false, 0, 0, strand(i), "MPPP"));
    }
    // The first 200 keys still hold their repeats back; the 201st was never kept.
    e.add(translatedHit("again201", false, 0, 0, strand(201), "MPPP"));
    EXPECT_EQ(r.console, e.console + summaryConsole(204, 204, 203));
    EXPECT_EQ(r.matches.bytes, e.matches + summaryFile(204, 204, 203));
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
