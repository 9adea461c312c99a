// Profiles given with -f, end to end on a small fixture: whole outputs (TSV, GFF3, BED), exact
// bytes written by hand from the profile's scores; --level, --skip-flagged, profiles beside
// patterns and alone (a .prf file of two), compressed; each way a run with profiles is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace e2e {
namespace {

// A profile of three match positions A, C, D (alphabet "ACD", any other letter -2): a path begins
// free only at insert 0 and ends free only at insert 3 (B1, E1 -9 elsewhere); a residue may be
// inserted between C and D (MI 0, IM 0, I0 0). Normalised 1.5 + 0.5 * raw; level 0 from 6.5
// (raw 10), level -1 from 5.5 (raw 8). Protected: match positions 1 to 3.
const std::string PROFILE =
    "ID   ACD_PROFILE; MATRIX.\n"
    "AC   PS99001;\n"
    "DE   A made profile.\n"
    "MA   /GENERAL_SPEC: ALPHABET='ACD'; LENGTH=3;\n"
    "MA   /DISJOINT: DEFINITION=PROTECT; N1=1; N2=3;\n"
    "MA   /NORMALIZATION: MODE=1; FUNCTION=LINEAR; R1=1.5; R2=0.5; TEXT='NScore';\n"
    "MA   /CUT_OFF: LEVEL=0; SCORE=10; N_SCORE=6.5; MODE=1; TEXT='!';\n"
    "MA   /CUT_OFF: LEVEL=-1; SCORE=8; N_SCORE=5.5; MODE=1; TEXT='?';\n"
    "MA   /DEFAULT: D=-4; I=-3; B1=-9; E1=-9; MI=-7; MD=-7; IM=-7; DM=-7; M0=-2;\n"
    "MA   /I: B1=0; BI=-5;\n"
    "MA   /M: SY='A'; M=5,-1,-2;\n"
    "MA   /M: SY='C'; M=-1,6,-2; D=-6;\n"
    "MA      /I: I=-1; MI=0; IM=0;\n"
    "MA   /M: SY='D'; M=-2,-2,7;\n"
    "MA   /I: E1=0;\n"
    "//\n";

const std::string PATTERN = "ID   KD; PATTERN.\nAC   PS90030;\nPA   K-D.\n//\n";

// p1: A C K D inside G's: 5 + 6 + 0 + 7 = 18 (normalised 10.500, level 0). p2: A C D twice, 18
// each, apart. p3: A C G (the G as D: -2), 5 + 6 - 2 = 9 (1.5 + 4.5 = 6.000, level -1).
// p4: nothing reaches level -1.
const std::string FASTA = ">p1\nGGACKDGG\n>p2\nACDGGGACD\n>p3\nACG\n>p4\nGGGG\n";

const std::string HEAD = "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\traw_score\tnorm_score\tlevel\n";

BatchResult runOn(std::vector<std::string> args, const std::string& data = PROFILE + PATTERN) {
    args.push_back("in.fa");
    return runBatch(args, "", {{"in.fa", FASTA}, {"db.dat", data}});
}

TEST(Profiles, RowsCarryTheScores) {
    const BatchResult tsv = runOn({"-f", "db.dat"});
    EXPECT_EQ(tsv.out, HEAD +
                           "p1\tPS99001\t+\t.\t3\t6\tACKD\t18\t10.500\t0\n"
                           "p1\tPS90030\t+\t.\t5\t6\tKD\t.\t.\t.\n"
                           "p2\tPS99001\t+\t.\t1\t3\tACD\t18\t10.500\t0\n"
                           "p2\tPS99001\t+\t.\t7\t9\tACD\t18\t10.500\t0\n");
    EXPECT_EQ(tsv.err, "");
    EXPECT_EQ(tsv.exitStatus, 0);
    EXPECT_EQ(runOn({"-F", "gff3", "-f", "db.dat", "--level", "-1"}).out,
              "##gff-version 3\n"
              "p1\tkesto10\tsequence_motif\t3\t6\t10.500\t+\t.\tmotif=PS99001;Name=ACD_PROFILE;level=0;raw_score=18;matched=ACKD\n"
              "p1\tkesto10\tsequence_motif\t5\t6\t.\t+\t.\tmotif=PS90030;Name=KD;matched=KD\n"
              "p2\tkesto10\tsequence_motif\t1\t3\t10.500\t+\t.\tmotif=PS99001;Name=ACD_PROFILE;level=0;raw_score=18;matched=ACD\n"
              "p2\tkesto10\tsequence_motif\t7\t9\t10.500\t+\t.\tmotif=PS99001;Name=ACD_PROFILE;level=0;raw_score=18;matched=ACD\n"
              "p3\tkesto10\tsequence_motif\t1\t3\t6.000\t+\t.\tmotif=PS99001;Name=ACD_PROFILE;level=-1;raw_score=9;matched=ACG\n");
    EXPECT_EQ(runOn({"-F", "bed", "-f", "db.dat"}, PROFILE).out,
              "p1\t2\t6\tPS99001\t10.500\t+\n"
              "p2\t0\t3\tPS99001\t10.500\t+\n"
              "p2\t6\t9\tPS99001\t10.500\t+\n");
    EXPECT_EQ(runOn({"-c", "-f", "db.dat"}, PROFILE).out, "seq_id\tmotif\tcount\np1\tPS99001\t1\np2\tPS99001\t2\n");
}

TEST(Profiles, LevelsFilesAndFlags) {
    // --level 1: above every hit; a .prf of two profiles, gzipped; the skip flag.
    EXPECT_EQ(runOn({"-f", "db.dat", "--level", "1"}, PROFILE).out, HEAD);
    EXPECT_EQ(runOn({"-f", "db.dat", "--level", "1"}, PROFILE).exitStatus, 1);
    std::string second = PROFILE;
    second.replace(second.find("PS99001"), 7, "PS99002");
    const BatchResult two = runOn({"-j", "2", "-f", "db.dat"}, gzipMember(PROFILE + second));
    EXPECT_EQ(two.out, HEAD +
                           "p1\tPS99001\t+\t.\t3\t6\tACKD\t18\t10.500\t0\n"
                           "p1\tPS99002\t+\t.\t3\t6\tACKD\t18\t10.500\t0\n"
                           "p2\tPS99001\t+\t.\t1\t3\tACD\t18\t10.500\t0\n"
                           "p2\tPS99002\t+\t.\t1\t3\tACD\t18\t10.500\t0\n"
                           "p2\tPS99001\t+\t.\t7\t9\tACD\t18\t10.500\t0\n"
                           "p2\tPS99002\t+\t.\t7\t9\tACD\t18\t10.500\t0\n");
    std::string flagged = PROFILE;
    flagged.insert(flagged.find("//\n"), "CC   /SKIP-FLAG=TRUE;\n");
    EXPECT_EQ(runOn({"-f", "db.dat", "--skip-flagged"}, flagged + PATTERN).out,
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\np1\tPS90030\t+\t.\t5\t6\tKD\n");
}

TEST(Profiles, RefusedBeforeAnythingIsSearched) {
    struct Case {
        std::vector<std::string> args;
        std::string data;
        std::string err;
    };
    std::string badList = PROFILE;
    badList.replace(badList.find("M=5,-1,-2;"), 10, "M=5,-1;");
    std::string badBlock = PROFILE;
    badBlock.replace(badBlock.find("/DEFAULT"), 8, "/DEFAUL");
    const std::string data = PROFILE + PATTERN;
    const std::string scan = "kesto10: the motifs of a PROSITE data file (searched as --ps-scan) cannot go with ";
    const Case cases[] = {
        {{"-f", "db.dat"}, badList, "kesto10: db.dat: line 11: PS99001: M: 2 values for an alphabet of 3 letters\n"},
        {{"-f", "db.dat"}, badBlock, "kesto10: db.dat: line 9: PS99001: unknown data block \"/DEFAUL\"\n"},
        {{"-f", "db.dat", "-t"}, data, "kesto10: the profiles of a PROSITE data file (MATRIX entries) cannot go with -t: they score proteins\n"},
        {{"-f", "db.dat", "-e", "1"}, data, scan + "edits (-e, <edits=K>)\n"},
        {{"-f", "db.dat", "-s"}, data, scan + "-s: they search proteins\n"},
        {{"-f", "db.dat", "-m", "1"}, data, scan + "mismatches (-m, <mismatch=K>)\n"},
        {{"-f", "db.dat", "--circular"}, data, scan + "--circular\n"},
        {{"-f", "db.dat", "--level", "x"}, data, "kesto10: bad number for --level: 'x'\n"},
        {{"-f", "db.dat", "--level", "0", "--level", "1"}, data, "kesto10: option '--level' given twice\n"},
        {{"-f", "db.dat", "--level", "1"}, PATTERN, "kesto10: --level goes with profiles (the MATRIX entries of a PROSITE data file)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const BatchResult result = runOn(c.args, c.data);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 2);
    }
}

}  // namespace
}  // namespace e2e
