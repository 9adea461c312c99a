// Motifs of more than 40 positions in the batch mode, end to end on small fixtures, exact bytes
// written by hand: a 100-base probe with -s -m 2, a PROSITE pattern with long ranges, a translated
// motif of 50 amino acids; 256 positions and the refusal of 257 are in e2e_batch_errors_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace e2e {
namespace {

const std::string& HEAD = kTsvHead;
const std::string MISMATCH_HEAD = "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n";

// A 100-base probe; e1 holds it with bases 21 (G for A) and 71 (T for A) changed, e2 its reverse
// complement, each between four Ts.
const std::string PROBE =
    "GATCCGTAGCTTAGCCATGACGTTAGCAGTCCGATTGCAAGCTGGTACCTAGGACTTCGAAGTCAGGCTATCGGATCCAAGTTGCACTGATCGTAACGTC";
const std::string CHANGED =
    "GATCCGTAGCTTAGCCATGAAGTTAGCAGTCCGATTGCAAGCTGGTACCTAGGACTTCGAAGTCAGGCTAACGGATCCAAGTTGCACTGATCGTAACGTC";
const std::string REVERSED =
    "GACGTTACGATCAGTGCAACTTGGATCCGATAGCCTGACTTCGAAGTCCTAGGTACCAGCTTGCAATCGGACTGCTAACGTCATGGCTAAGCTACGGATC";

TEST(LongMotifs, AProbeOf100BasesOnBothStrandsWithMismatches) {
    const std::string fasta = ">e1\nTTTT" + CHANGED + "TTTT\n>e2\nTTTT" + REVERSED + "TTTT\n";
    const BatchResult result = runBatch({"-s", "-m", "2", "-p", PROBE, "in.fa"}, "", {{"in.fa", fasta}});
    EXPECT_EQ(result.out, MISMATCH_HEAD + "e1\t" + PROBE + "\t+\t.\t5\t104\t" + CHANGED + "\t2\n" + "e2\t" + PROBE +
                              "\t-\t.\t5\t104\t" + PROBE + "\t0\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    // With one mismatch allowed the changed copy is no hit.
    const BatchResult one = runBatch({"-s", "-m", "1", "-p", PROBE, "in.fa"}, "", {{"in.fa", fasta}});
    EXPECT_EQ(one.out, MISMATCH_HEAD + "e2\t" + PROBE + "\t-\t.\t5\t104\t" + PROBE + "\t0\n");
}

TEST(LongMotifs, PrositeRangesOfMoreThan40Positions) {
    // C at 1, 32 and 63: C-x(0,30)-C-x(0,30)-C spans all three (63 positions, the longest of its
    // 961 forms); C-x(0,30)-C spans 1-32 and 32-63.
    const std::string a30(30, 'A');
    const std::string protein = "C" + a30 + "C" + a30 + "C";
    const BatchResult result =
        runBatch({"--prosite", "-p", "C-x(0,30)-C-x(0,30)-C", "-p", "C-x(0,30)-C", "in.fa"}, "", {{"in.fa", ">p\n" + protein + "\n"}});
    EXPECT_EQ(result.out, HEAD + "p\tC-x(0,30)-C\t+\t.\t1\t32\tC" + a30 + "C\n" + "p\tC-x(0,30)-C-x(0,30)-C\t+\t.\t1\t63\t" + protein +
                              "\n" + "p\tC-x(0,30)-C\t+\t.\t32\t63\tC" + a30 + "C\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(LongMotifs, ATranslatedMotifOf50AminoAcids) {
    // ATG, 48 AAA, TGG: M, 48 K, W in frame 1 of n1's 150 bases. The second motif differs at its
    // 49th position (R for K).
    std::string bases = "ATG";
    for (int i = 0; i < 48; ++i) bases += "AAA";
    bases += "TGG";
    const std::string exact = "M" + std::string(48, 'K') + "W";
    const std::string changed = "M" + std::string(47, 'K') + "RW";
    const BatchResult result = runBatch({"-t", "-s", "-m", "1", "-p", exact, "-p", changed, "in.fa"}, "", {{"in.fa", ">n1\n" + bases + "\n"}});
    EXPECT_EQ(result.out, MISMATCH_HEAD + "n1\t" + exact + "\t+\t1\t1\t150\t" + exact + "\t0\n" + "n1\t" + changed + "\t+\t1\t1\t150\t" +
                              exact + "\t1\n");
    EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace e2e
