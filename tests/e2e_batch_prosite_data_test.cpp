// PROSITE's data file given with -f, and the PROSITE scan's reporting (--ps-scan), end to end on
// small fixtures: whole outputs, exact bytes, written by hand; the options that go with them and
// each way a data file or a combination of options is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace e2e {
namespace {

const std::string& HEAD = kTsvHead;

// RGD carries the skip flag. (Profiles beside patterns: e2e_batch_profile_test.)
const std::string DATA_FILE =
    "ID   RGD; PATTERN.\n"
    "AC   PS00016;\n"
    "DE   Cell attachment sequence.\n"
    "PA   R-G-D.\n"
    "CC   /SKIP-FLAG=TRUE;\n"
    "//\n"
    "ID   ZF_MADE; PATTERN.\n"
    "AC   PS90010;\n"
    "PA   C-x(2,4)-\n"
    "PA   C.\n"
    "//\n";

// C-x(2,4)-C. p1 C1 A2 A3 C4 A5 C6 A7 C8: every form gives 1-4, 1-6 and 4-8; the greediest at 1 is
// 1-6, and 4-8 overlaps it and is kept. p2 C1 A2 C3 C4 A5 C6: 1-4, 1-6, 3-6; 3-6 lies inside 1-6.
// p3 X1 A2 A3 C4: the X stands at a named residue (C): one X. p4 C1 A2 A3 C4 A5 X6: the greediest
// at 1 is 1-6 with one X, and with none allowed nothing is reported there (not the shorter 1-4).
const std::string FASTA = ">p1\nCAACACAC\n>p2\nCACCAC\n>p3\nXAAC\n>p4\nCAACAX\n>p5\nKRGDK\n";

BatchResult runOn(std::vector<std::string> args, const std::string& data = DATA_FILE) {
    args.push_back("in.fa");
    return runBatch(args, "", {{"in.fa", FASTA}, {"db.dat", data}});
}

TEST(PrositeDataFile, PatternsReportedAsAPrositeScanDoes) {
    const BatchResult result = runOn({"-f", "db.dat"});
    EXPECT_EQ(result.out, HEAD +
                              "p1\tPS90010\t+\t.\t1\t6\tCAACAC\n"
                              "p1\tPS90010\t+\t.\t4\t8\tCACAC\n"
                              "p2\tPS90010\t+\t.\t1\t6\tCACCAC\n"
                              "p5\tPS00016\t+\t.\t2\t4\tRGD\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(PrositeDataFile, MaxXSkipFlaggedAndCompressedFiles) {
    // --max-x 1: the hits of p3 and p4 come back; --skip-flagged: RGD is not searched.
    EXPECT_EQ(runOn({"-f", "db.dat", "--max-x", "1", "--skip-flagged"}).out, HEAD +
                                                                                "p1\tPS90010\t+\t.\t1\t6\tCAACAC\n"
                                                                                "p1\tPS90010\t+\t.\t4\t8\tCACAC\n"
                                                                                "p2\tPS90010\t+\t.\t1\t6\tCACCAC\n"
                                                                                "p3\tPS90010\t+\t.\t1\t4\tXAAC\n"
                                                                                "p4\tPS90010\t+\t.\t1\t6\tCAACAX\n");
    // Told by its content, gzipped too.
    const BatchResult gzipped = runOn({"-f", "db.dat"}, gzipMember(DATA_FILE));
    EXPECT_EQ(gzipped.out, runOn({"-f", "db.dat"}).out);
    EXPECT_EQ(gzipped.err, "");
}

TEST(PrositeDataFile, Gff3CarriesTheAcAndTheId) {
    const BatchResult result = runOn({"-F", "gff3", "-f", "db.dat", "--skip-flagged"});
    EXPECT_EQ(result.out,
              "##gff-version 3\n"
              "p1\tkesto10\tsequence_motif\t1\t6\t.\t+\t.\tmotif=PS90010;Name=ZF_MADE;matched=CAACAC\n"
              "p1\tkesto10\tsequence_motif\t4\t8\t.\t+\t.\tmotif=PS90010;Name=ZF_MADE;matched=CACAC\n"
              "p2\tkesto10\tsequence_motif\t1\t6\t.\t+\t.\tmotif=PS90010;Name=ZF_MADE;matched=CACCAC\n");
}

TEST(PrositeDataFile, PsScanForPatternsGivenWithP) {
    // -p keeps every form unless --ps-scan is given, beside a data file too (p4's 1-4 holds no X).
    const BatchResult every = runOn({"--prosite", "-p", "C-x(2,4)-C", "-f", "db.dat", "--skip-flagged"});
    EXPECT_EQ(every.out, HEAD +
                             "p1\tC-x(2,4)-C\t+\t.\t1\t4\tCAAC\n"
                             "p1\tC-x(2,4)-C\t+\t.\t1\t6\tCAACAC\n"
                             "p1\tPS90010\t+\t.\t1\t6\tCAACAC\n"
                             "p1\tC-x(2,4)-C\t+\t.\t4\t8\tCACAC\n"
                             "p1\tPS90010\t+\t.\t4\t8\tCACAC\n"
                             "p2\tC-x(2,4)-C\t+\t.\t1\t4\tCACC\n"
                             "p2\tC-x(2,4)-C\t+\t.\t1\t6\tCACCAC\n"
                             "p2\tPS90010\t+\t.\t1\t6\tCACCAC\n"
                             "p2\tC-x(2,4)-C\t+\t.\t3\t6\tCCAC\n"
                             "p4\tC-x(2,4)-C\t+\t.\t1\t4\tCAAC\n");
    EXPECT_EQ(runOn({"--prosite", "--ps-scan", "-p", "C-x(2,4)-C", "--max-x", "1"}).out, HEAD +
                                                                                    "p1\tC-x(2,4)-C\t+\t.\t1\t6\tCAACAC\n"
                                                                                    "p1\tC-x(2,4)-C\t+\t.\t4\t8\tCACAC\n"
                                                                                    "p2\tC-x(2,4)-C\t+\t.\t1\t6\tCACCAC\n"
                                                                                    "p3\tC-x(2,4)-C\t+\t.\t1\t4\tXAAC\n"
                                                                                    "p4\tC-x(2,4)-C\t+\t.\t1\t6\tCAACAX\n");
}

TEST(PrositeDataFile, RefusedBeforeAnythingIsSearched) {
    struct Case {
        std::vector<std::string> args;
        std::string data;
        std::string err;
    };
    const std::string entry = "ID   BAD; PATTERN.\nAC   PS90020;\nPA   ";
    const Case cases[] = {
        {{"-f", "db.dat"}, entry + "C-x(4,2)-C.\n//\n", "kesto10: db.dat: line 3: PS90020: reversed range (4,2)\n"},
        {{"-f", "db.dat"}, entry + "C-x(300)-C.\n//\n", "kesto10: db.dat: line 3: PS90020: more than 256 positions (up to 302)\n"},
        {{"-f", "db.dat"}, DATA_FILE + "AC   PS90021;\nPA   C.\n//\n", "kesto10: db.dat: line 12: PS90021: no ID line\n"},
        {{"-f", "db.dat"}, "ID   ONLY; MATRIX.\nAC   PS50002;\n//\n", "kesto10: db.dat: line 1: PS50002: MATRIX entry without MA lines\n"},
        {{"-f", "db.dat"}, "CC   preamble\n//\n", "kesto10: db.dat: no PATTERN entry in the PROSITE data file\n"},
        {{"-f", "db.dat", "-t", "--stop-filter"}, DATA_FILE,
         "kesto10: the motifs of a PROSITE data file (searched as --ps-scan) cannot go with --stop-filter\n"},
        {{"-f", "db.dat", "-t", "--unique"}, DATA_FILE,
         "kesto10: the motifs of a PROSITE data file (searched as --ps-scan) cannot go with --unique\n"},
        {{"-f", "db.dat", "-s"}, DATA_FILE,
         "kesto10: the motifs of a PROSITE data file (searched as --ps-scan) cannot go with -s: they search proteins\n"},
        {{"--ps-scan", "--prosite", "-p", "C-C", "-s"}, DATA_FILE, "kesto10: --ps-scan cannot go with -s: they search proteins\n"},
        {{"-f", "db.dat", "--circular"}, DATA_FILE,
         "kesto10: the motifs of a PROSITE data file (searched as --ps-scan) cannot go with --circular\n"},
        {{"-f", "db.dat", "-m", "1"}, DATA_FILE,
         "kesto10: the motifs of a PROSITE data file (searched as --ps-scan) cannot go with mismatches (-m, <mismatch=K>)\n"},
        {{"--ps-scan", "-p", "CC"}, DATA_FILE, "kesto10: --ps-scan goes with --prosite\n"},
        {{"--max-x", "1", "-p", "CC"}, DATA_FILE, "kesto10: --max-x goes with --ps-scan or a PROSITE data file\n"},
        {{"--max-x", "-1", "-f", "db.dat"}, DATA_FILE, "kesto10: bad number for --max-x: '-1' (0 or more)\n"},
        {{"--skip-flagged", "-f", "db.dat"}, "ID   RGD; PATTERN.\nAC   PS00016;\nPA   R-G-D.\nCC   /SKIP-FLAG=TRUE;\n//\n",
         "kesto10: --skip-flagged dropped every motif\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const BatchResult result = runOn(c.args, c.data);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 2);
    }
}

TEST(PrositeDataFile, TranslatedEachFrameIsScannedAsAProteinIs) {
    // r's reverse strand, TGTGCTTGTGCTTGTGCTGCTTGT, reads CACACAAC in frame -1 and CLCLCCL in -3 (its
    // forward frames hold no C). C-x(2,4)-C on CACACAAC: at 1 the greediest fit is x(3), CACAC;
    // at 3 x(4), CACAAC, which ends beyond it; at 5 CAAC ends within it and is dropped. On CLCLCCL:
    // at 1 x(4), CLCLCC; at 3 CLCC ends within it. C-A-A-C: CAAC at 5-8. Reverse offsets o (span
    // 3n) stand at forward 24 - o - 3n + 1. x: CAXC (NNN is X); an X at a named residue counts
    // against --max-x, one under an x does not.
    const std::string data = "ID   ZF_MADE; PATTERN.\nAC   PS90010;\nPA   C-x(2,4)-C.\n//\n"
                             "ID   CAAC; PATTERN.\nAC   PS90030;\nPA   C-A-A-C.\n//\n";
    const std::vector<InputFile> files = {{"db.dat", data}, {"in.fa", ">r\nACAAGCAGCACAAGCACAAGCACA\n>x\nTGTGCTNNNTGT\n"}};
    const BatchResult both = runBatch({"-t", "-s", "-f", "db.dat", "in.fa"}, "", files);
    EXPECT_EQ(both.out, HEAD +
                            "r\tPS90030\t-\t-1\t1\t12\tCAAC\n"
                            "r\tPS90010\t-\t-1\t1\t18\tCACAAC\n"
                            "r\tPS90010\t-\t-3\t5\t22\tCLCLCC\n"
                            "r\tPS90010\t-\t-1\t10\t24\tCACAC\n"
                            "x\tPS90010\t+\t1\t1\t12\tCAXC\n");
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(both.exitStatus, 0);
    const BatchResult x = runBatch({"-t", "--max-x", "1", "-f", "db.dat", "in.fa"}, "", files);
    EXPECT_EQ(x.out, HEAD +
                         "x\tPS90010\t+\t1\t1\t12\tCAXC\n"
                         "x\tPS90030\t+\t1\t1\t12\tCAXC\n");
    // --prosite --ps-scan motifs given with -p are scanned the same way.
    const BatchResult given = runBatch({"-t", "-s", "--prosite", "--ps-scan", "-p", "C-x(2,4)-C", "in.fa"}, "", files);
    EXPECT_EQ(given.out, HEAD +
                             "r\tC-x(2,4)-C\t-\t-1\t1\t18\tCACAAC\n"
                             "r\tC-x(2,4)-C\t-\t-3\t5\t22\tCLCLCC\n"
                             "r\tC-x(2,4)-C\t-\t-1\t10\t24\tCACAC\n"
                             "x\tC-x(2,4)-C\t+\t1\t1\t12\tCAXC\n");
}

}  // namespace
}  // namespace e2e
