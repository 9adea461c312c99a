// The motif options of the batch mode (--prosite, -i, --iupac, -m) run end to end on small
// fixtures: whole outputs, exact bytes, written by hand; and each way a motif is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace e2e {
namespace {

const std::string& HEAD = kTsvHead;

BatchResult runOn(const std::string& fasta, std::vector<std::string> args) {
    args.push_back("in.fa");
    return runBatch(args, "", {{"in.fa", fasta}});
}

TEST(MotifOptions, PrositeRangesGiveEveryEndOnceAndAnchorsBind) {
    // p1: M1 C2 A3 C4 A5 C6 K7 D8 E9 L10. C-x(0,1)-x(0,2)-C reaches C4 from C2 by two forms (one
    // row) and C6 from C2 by a third (its own row). A-[C>] is "A-C" or "A" at the end (p2).
    const std::string fasta = ">p1 entry one\nMCACACKDEL\n>p2\nKDELA\n";
    const BatchResult result =
        runOn(fasta, {"--prosite", "-p", "C-x(0,1)-x(0,2)-C", "-p", "<M-C", "-p", "D-E-L>", "-p", "A-[C>]"});
    EXPECT_EQ(result.out, HEAD +
                              "p1\t<M-C\t+\t.\t1\t2\tMC\n"
                              "p1\tC-x(0,1)-x(0,2)-C\t+\t.\t2\t4\tCAC\n"
                              "p1\tC-x(0,1)-x(0,2)-C\t+\t.\t2\t6\tCACAC\n"
                              "p1\tA-[C>]\t+\t.\t3\t4\tAC\n"
                              "p1\tC-x(0,1)-x(0,2)-C\t+\t.\t4\t6\tCAC\n"
                              "p1\tA-[C>]\t+\t.\t5\t6\tAC\n"
                              "p1\tD-E-L>\t+\t.\t8\t10\tDEL\n"
                              "p2\tA-[C>]\t+\t.\t5\t5\tA\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(MotifOptions, PrositeAnchorsInTranslatedFramesBindToTheirFirstAndLastCompleteCodons) {
    // Frame 1: ATG AAA CCC GGG = M K P G. Frame 2: TGA AAC CCG (GG) = * N P. Frame 3: GAA ACC CGG (G)
    // = E T R.
    const std::string fasta = ">n1\nATGAAACCCGGG\n";
    const BatchResult result = runOn(
        fasta, {"-t", "--all-hits", "--prosite", "-p", "<M-K", "-p", "P-G>", "-p", "N-P>", "-p", "<E-T", "-p", "<K"});
    EXPECT_EQ(result.out, HEAD +
                              "n1\t<M-K\t+\t1\t1\t6\tMK\n"
                              "n1\t<E-T\t+\t3\t3\t8\tET\n"
                              "n1\tN-P>\t+\t2\t5\t10\tNP\n"
                              "n1\tP-G>\t+\t1\t7\t12\tPG\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(MotifOptions, IgnoreCaseFoldsLettersOfSetsAndExcludedSetsAlike) {
    const std::string fasta = ">f1\ngaattcGAATTCtaattc\n";
    EXPECT_EQ(runOn(fasta, {"-p", "GAATTC"}).out, HEAD + "f1\tGAATTC\t+\t.\t7\t12\tGAATTC\n");
    EXPECT_EQ(runOn(fasta, {"-i", "-p", "GAATTC"}).out, HEAD +
                                                            "f1\tGAATTC\t+\t.\t1\t6\tgaattc\n"
                                                            "f1\tGAATTC\t+\t.\t7\t12\tGAATTC\n");
    // [^g] refuses G as well as g.
    EXPECT_EQ(runOn(fasta, {"-i", "-p", "[^g]AATTC"}).out, HEAD + "f1\t[^g]AATTC\t+\t.\t13\t18\ttaattc\n");
    EXPECT_EQ(runOn(fasta, {"-i", "--prosite", "-p", "{G}-a-a-T-T-C"}).out,
              HEAD + "f1\t{G}-a-a-T-T-C\t+\t.\t13\t18\ttaattc\n");
    // Translated letters are upper case: a lower-case motif needs -i.
    EXPECT_EQ(runOn(">n1\nATGAAACCCGGG\n", {"-t", "--all-hits", "-p", "mkpg"}).out, HEAD);
    EXPECT_EQ(runOn(">n1\nATGAAACCCGGG\n", {"-t", "--all-hits", "-i", "-p", "mkpg"}).out,
              HEAD + "n1\tmkpg\t+\t1\t1\t12\tMKPG\n");
}

TEST(MotifOptions, NucleotideCodesOnBothStrandsASequenceCodeFitsWhereAllItsBasesDo) {
    // g1 a2 n3 T4 C5 | g6 a7 N8 t9 c10 | g11 a12 R13 t14 c15. GANTC is its own reverse complement; on
    // the reverse strand R reads Y. N fits only N; R fits R and N.
    const std::string fasta = ">r1\nganTCgaNtcgaRtc\n";
    const BatchResult result = runOn(fasta, {"--iupac", "-s", "-p", "GANTC", "-p", "GARTC", "-p", "gaytc"});
    EXPECT_EQ(result.out, HEAD +
                              "r1\tGANTC\t+\t.\t1\t5\tganTC\n"
                              "r1\tGANTC\t-\t.\t1\t5\tGAntc\n"
                              "r1\tGANTC\t+\t.\t6\t10\tgaNtc\n"
                              "r1\tGANTC\t-\t.\t6\t10\tgaNtc\n"
                              "r1\tGANTC\t+\t.\t11\t15\tgaRtc\n"
                              "r1\tGANTC\t-\t.\t11\t15\tgaYtc\n"
                              "r1\tGARTC\t+\t.\t11\t15\tgaRtc\n"
                              "r1\tgaytc\t-\t.\t11\t15\tgaYtc\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(MotifOptions, MismatchesAreCountedInTheTableAndTheBedScore) {
    // GAATTC against the windows of m1: 1-6 exact, 7-12 GAGTTC and 13-18 GTATTC one off, every
    // other window four or more.
    const std::string fasta = ">m1\nGAATTCGAGTTCGTATTCAAAAAA\n";
    EXPECT_EQ(runOn(fasta, {"-m", "1", "-p", "GAATTC"}).out,
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n"
              "m1\tGAATTC\t+\t.\t1\t6\tGAATTC\t0\n"
              "m1\tGAATTC\t+\t.\t7\t12\tGAGTTC\t1\n"
              "m1\tGAATTC\t+\t.\t13\t18\tGTATTC\t1\n");
    EXPECT_EQ(runOn(fasta, {"-m", "1", "-F", "bed", "-p", "GAATTC"}).out,
              "m1\t0\t6\tGAATTC\t0\t+\n"
              "m1\t6\t12\tGAATTC\t1\t+\n"
              "m1\t12\t18\tGAATTC\t1\t+\n");
    // "<" still binds: CAAT is one off at 1-4 (GAAT) and at 18-21 (CAAA), but only 1-4 is at the start.
    EXPECT_EQ(runOn(fasta, {"-m", "1", "--prosite", "-p", "<C-A-A-T"}).out,
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n"
              "m1\t<C-A-A-T\t+\t.\t1\t4\tGAAT\t1\n");
    // Of the forms of a range that give one start and end, the least count stands.
    // Translated: frame 1 reads MKPG, one off MKPA; frames 2 and 3 hold three codons only.
    EXPECT_EQ(runOn(">n1\nATGAAACCCGGG\n", {"-t", "--all-hits", "-m", "1", "-p", "MKPA"}).out,
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n"
              "n1\tMKPA\t+\t1\t1\t12\tMKPG\t1\n");
    // CAGGC is one off at 1-5, CAAGC fits there exactly.
    EXPECT_EQ(runOn(">m2\nCAAGC\n", {"-m", "1", "--prosite", "-p", "C-A(1,2)-G(1,2)-C"}).out,
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n"
              "m2\tC-A(1,2)-G(1,2)-C\t+\t.\t1\t5\tCAAGC\t0\n"
              "m2\tC-A(1,2)-G(1,2)-C\t+\t.\t2\t5\tAAGC\t1\n");
}

TEST(MotifOptions, RefusedMotifsAreOneLineAndNoRow) {
    struct Refused {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Refused> rows = {
        {{"--prosite", "-p", "C-x(4,2)-C"}, "motif \"C-x(4,2)-C\": reversed range (4,2)"},
        {{"--prosite", "-p", "C-x(-1)"}, "motif \"C-x(-1)\": negative range (-1)"},
        {{"--prosite", "-p", "C-[ST"}, "motif \"C-[ST\": bracket not closed"},
        {{"--prosite", "-p", "C-{P"}, "motif \"C-{P\": brace not closed"},
        {{"--prosite", "-p", "C-Q-1"}, "motif \"C-Q-1\": unknown element '1'"},
        {{"--prosite", "-p", "C-x(256)"}, "motif \"C-x(256)\": more than 256 positions (up to 257)"},
        {{"--prosite", "-p", "x(1,10)-x(1,10)-x(1,11)"}, "motif \"x(1,10)-x(1,10)-x(1,11)\": more than 1000 fixed-length forms"},
        {{"--prosite", "-p", "A", "-p", "x(0,1)"}, "motif \"x(0,1)\": a form without any position"},
        {{"-m", "6", "-p", "GAATTC"}, "motif \"GAATTC\": -m 6 is not below its length (6 positions)"},
        {{"-m", "2", "--prosite", "-p", "A-x(1,3)"},
         "motif \"A-x(1,3)\": -m 2 is not below its length (2 positions in its shortest form)"},
        {{"--iupac", "-p", "GAZTC"}, "motif \"GAZTC\": 'Z' is not a nucleotide code (--iupac)"},
        {{"--iupac", "--prosite", "-p", "G-{N}"}, "motif \"G-{N}\": \"{N}\" allows nothing"},
        {{"--iupac", "-t", "-p", "M"}, "--iupac is for direct searches: it cannot go with -t"},
        // Sequences are read without their blanks: a blank in a motif could never match.
        {{"-p", "GAATTC "}, "motif \"GAATTC \": a blank is not a residue (remove it)"},
        {{"--prosite", "-p", "G-A A"}, "motif \"G-A A\": a blank is not a residue (remove it)"},
        {{"-p", "A", "-p", " "}, "motif \" \": a blank is not a residue (remove it)"},
    };
    for (const Refused& row : rows) {
        std::string shown;
        for (const std::string& arg : row.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        const BatchResult result = runOn(">a\nGAATTCAAAAAA\n", row.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "kesto10: " + row.error + "\n");
        EXPECT_EQ(result.exitStatus, 2);
    }
}

// Motifs and options that would find nothing, or do nothing, silently: one warning each on
// standard error, the rows and the exit status as without it.
TEST(MotifOptions, WarningsForMotifsAndOptionsThatCannotWork) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string fasta;
        std::string warnings;  // each after "kesto10: "
        std::string rows;
    };
    const std::string nucleotides = ">n\nATGTGCAAATGTTAA\n";
    const std::string proteins = ">p\nMCKKCEW\n";  // E is no nucleotide code
    const std::vector<Case> cases = {
        {"PROSITE notation without --prosite", {"-p", "C-x(2)-C", "-p", "CxxC", "-p", "N-{P}-[ST]"}, proteins,
         "motif \"C-x(2)-C\" looks like PROSITE notation, which needs --prosite; searched as written\n"
         "motif \"CxxC\" looks like PROSITE notation, which needs --prosite; searched as written\n"
         "motif \"N-{P}-[ST]\" looks like PROSITE notation, which needs --prosite; searched as written\n",
         ""},
        {"the program's own syntax is not taken for it", {"-p", "C--C", "-p", "CXXC", "-p", "[ST]"}, proteins, "",
         "p\tC--C\t+\t.\t2\t5\tCKKC\np\tCXXC\t+\t.\t2\t5\tCKKC\n"},
        {"the translated rules without -t", {"--stop-filter", "--unique", "-p", "ATG"}, nucleotides,
         "--stop-filter does nothing without -t\n--unique does nothing without -t\n",
         "n\tATG\t+\t.\t1\t3\tATG\nn\tATG\t+\t.\t9\t11\tATG\n"},
        {"--all-hits without -t", {"--all-hits", "-p", "TAA"}, nucleotides, "--all-hits does nothing without -t\n",
         "n\tTAA\t+\t.\t13\t15\tTAA\n"},
        {"-t and -s on proteins", {"-t", "-s", "-p", "C"}, proteins,
         "in.fa: -t translates nucleotides, but the sequences hold letters that are not nucleotide codes\n"
         "in.fa: -s searches the reverse complement, but the sequences hold letters that are not nucleotide codes\n",
         ""},
        {"-s on proteins, direct", {"-s", "-p", "KK"}, proteins,
         "in.fa: -s searches the reverse complement, but the sequences hold letters that are not nucleotide codes\n",
         "p\tKK\t+\t.\t3\t4\tKK\n"},
        {"-t on nucleotide codes only: no warning", {"-t", "-s", "-p", "MC"}, ">n\nATGTGCNNRYacgt\n", "",
         "n\tMC\t+\t1\t1\t6\tMC\n"},
        {"PROSITE motifs on lower-case letters", {"--prosite", "-p", "A-T-G"}, ">a\nCCATGCC\n>b\nccatgcc\n",
         "in.fa: the sequences hold lower-case letters, which PROSITE motifs match only with -i\n",
         "a\tA-T-G\t+\t.\t3\t5\tATG\n"},
        {"... not with -i, nor translated", {"--prosite", "-i", "-p", "A-T-G"}, ">b\nccatgcc\n", "",
         "b\tA-T-G\t+\t.\t3\t5\tatg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BatchResult result = runOn(c.fasta, c.args);
        std::string warnings;
        for (std::size_t from = 0; from < c.warnings.size();) {
            const std::size_t end = c.warnings.find('\n', from) + 1;
            warnings += "kesto10: " + c.warnings.substr(from, end - from);
            from = end;
        }
        EXPECT_EQ(result.err, warnings);
        EXPECT_EQ(result.out, HEAD + c.rows);
        EXPECT_EQ(result.exitStatus, c.rows.empty() ? 1 : 0);
    }
}

}  // namespace
}  // namespace e2e
