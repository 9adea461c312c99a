// --circular end to end: the rows of hits across an entry's end into its start, exact bytes in
// each format, written by hand from the rule (start on the forward strand, end beyond the entry's
// length); the lambda phage rotated so that sites span its end gives the rows of the unrotated
// genome moved by the rotation, in every kind of search; and against seqkit locate -c.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace e2e {
namespace {

const std::string& HEAD = kTsvHead;

// c1 holds CCCGAT only across its end (CCC at 11-13, GAT at 1-3), and so ATCGGG on its reverse
// strand. t1 read from base 10 on: GGG ATT ACA = G I T; its reverse strand, CCCTTTTGTAAT, from
// its base 10 on: AAT CCC TTT = N P F, forward bases 7-12 and 1-3.
const std::string C1 = ">c1 plasmid\nGATTACAAAACCC\n";
const std::string T1 = ">t1\nATTACAAAAGGG\n";

TEST(Circular, HitsAcrossTheEndInEveryFormat) {
    struct Case {
        std::string fasta;
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {C1, {"-s", "-p", "CCCGAT", "-p", "ATCGGG"},
         HEAD + "c1\tCCCGAT\t+\t.\t11\t16\tCCCGAT\n"
                "c1\tATCGGG\t-\t.\t11\t16\tATCGGG\n"},
        {C1, {"-F", "bed", "-s", "-p", "CCCGAT", "-p", "ATCGGG"},
         "c1\t10\t16\tCCCGAT\t0\t+\n"
         "c1\t10\t16\tATCGGG\t0\t-\n"},
        {C1, {"-F", "gff3", "-p", "CCCGAT"},
         "##gff-version 3\n"
         "c1\tkesto10\tsequence_motif\t11\t16\t.\t+\t.\tmotif=CCCGAT;matched=CCCGAT\n"},
        // A motif as long as the entry wraps; one longer finds nothing, even on a doubled entry.
        {C1, {"-p", "CCCGATTACAAAA", "-p", "CCCGATTACAAAAC"}, HEAD + "c1\tCCCGATTACAAAA\t+\t.\t11\t23\tCCCGATTACAAAA\n"},
        {C1, {"-m", "1", "-p", "CCAGAT"}, "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n"
                                          "c1\tCCAGAT\t+\t.\t11\t16\tCCCGAT\t1\n"},
        {C1, {"--prosite", "-p", "C-C-C-G-x(1,2)"},
         HEAD + "c1\tC-C-C-G-x(1,2)\t+\t.\t11\t15\tCCCGA\n"
                "c1\tC-C-C-G-x(1,2)\t+\t.\t11\t16\tCCCGAT\n"},
        {T1, {"-t", "-s", "-p", "GIT", "-p", "NPF"},
         HEAD + "t1\tNPF\t-\t-1\t7\t15\tNPF\n"
                "t1\tGIT\t+\t1\t10\t18\tGIT\n"},
        {T1, {"-t", "-p", "GIT", "-c"}, "seq_id\tmotif\tcount\nt1\tGIT\t1\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--circular");
        args.push_back("in.fa");
        SCOPED_TRACE(args.at(args.size() - 2));
        const BatchResult circular = runBatch(args, "", {{"in.fa", c.fasta}});
        EXPECT_EQ(circular.out, c.out);
        EXPECT_EQ(circular.err, "");
        EXPECT_EQ(circular.exitStatus, 0);
        // Without --circular none of these hits is found.
        args.erase(args.begin());
        const BatchResult linear = runBatch(args, "", {{"in.fa", c.fasta}});
        EXPECT_EQ(linear.exitStatus, 1) << linear.out;
    }
}

const char* const LAMBDA = "nuc_lambda_phage_genome.fa.gz";

// The residues of the lambda phage, in one line.
std::string lambdaResidues(const std::filesystem::path& file) {
    const std::string fasta = gunzipFile(file);
    std::string residues;
    for (std::size_t at = fasta.find('\n') + 1; at < fasta.size(); ++at) {
        if (fasta[at] != '\n' && fasta[at] != '\r') residues += fasta[at];
    }
    return residues;
}

// TSV rows as "motif strand start end matched", each row's start moved back by `rotation`
// residues around an entry of `length`, and sorted. Frames are left out: they count from the
// entry's first base (or last), so a rotation by other than a multiple of 3 of an entry whose
// length is none (the phage's) renumbers some.
std::vector<std::string> movedRows(const std::string& tsv, long rotation, long length) {
    std::vector<std::string> rows;
    const auto fields = rowsOf(tsv);
    for (std::size_t r = 1; r < fields.size(); ++r) {
        const auto& f = fields[r];
        const long start = std::stol(f.at(4)) - 1;
        const long span = std::stol(f.at(5)) - start;
        const long moved = ((start - rotation) % length + length) % length;
        rows.push_back(f.at(1) + " " + f.at(2) + " " + std::to_string(moved + 1) + " " +
                       std::to_string(moved + span) + " " + f.at(6));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

long wrappingRows(const std::string& tsv, long length) {
    long count = 0;
    const auto fields = rowsOf(tsv);
    for (std::size_t r = 1; r < fields.size(); ++r) count += std::stol(fields[r].at(5)) > length ? 1 : 0;
    return count;
}

TEST(Circular, ARotatedGenomeGivesTheRowsOfTheGenomeMovedByTheRotation) {
    KESTO10_NEED_DATA(lambda, LAMBDA);
    const std::string genome = lambdaResidues(lambda);
    const long n = static_cast<long>(genome.size());
    ASSERT_EQ(n, 48502);
    const std::vector<std::vector<std::string>> searches = {
        {"-s", "-m", "1", "-p", "GATC", "-p", "TTACGGGGCG"},
        {"-s", "--iupac", "-p", "RGATCY"},
        {"-s", "--prosite", "-p", "G-G-x(0,3)-C-C"},
        {"-t", "-p", "CXXC", "-p", "M[KR]"},
        {"-t", "-s", "-m", "1", "-p", "CXXC", "-p", "MKR"},
        {"-t", "-s", "--prosite", "-p", "C-x(1,3)-[HC]"},
    };
    for (std::vector<std::string> args : searches) {
        SCOPED_TRACE(args.back());
        args.insert(args.begin(), {"-q", "--circular"});
        args.push_back("in.fa");
        const BatchResult whole = runBatch(args, "", {{"in.fa", ">lambda\n" + genome + "\n"}});
        ASSERT_EQ(whole.exitStatus, 0) << whole.err;
        // The rotated genome begins one residue after the first base of the middle row: that
        // site, and any other around it, now spans its end.
        const auto rows = rowsOf(whole.out);
        const long rotation = std::stol(rows.at(rows.size() / 2).at(4));
        const std::string rotated = genome.substr(static_cast<std::size_t>(rotation)) +
                                    genome.substr(0, static_cast<std::size_t>(rotation));
        const BatchResult moved = runBatch(args, "", {{"in.fa", ">lambda\n" + rotated + "\n"}});
        ASSERT_EQ(moved.exitStatus, 0) << moved.err;
        EXPECT_GT(wrappingRows(moved.out, n), 0);
        EXPECT_EQ(movedRows(moved.out, 0, n), movedRows(whole.out, rotation, n));
    }
}

TEST(Circular, HitsEqualSeqkitLocateCircular) {
    // seqkit locate -c searches both strands and, like us, gives a wrapping hit's end beyond the
    // sequence's length. It also lets a hit run over the start a second time (a pattern longer than
    // the sequence), which we do not; here every hit is shorter than the entry. With -m 2 it gives
    // some reverse-strand hits across the end as starting at 0: -m 0 and 1 are compared.
    KESTO10_NEED_DATA(lambda, LAMBDA);
    KESTO10_NEED_TOOL("seqkit", "seqkit");
    const std::string genome = lambdaResidues(lambda);
    const std::string rotated = genome.substr(20000) + genome.substr(0, 20000);
    const std::vector<InputFile> files = {{"rotated.fa", ">rotated\n" + rotated + "\n"}};
    const std::string around = genome.substr(19995, 10);  // the site across the rotated end
    for (const std::string& motif : {std::string("GATC"), std::string("GGATCC"), around}) {
        for (const char* k : {"0", "1"}) {
            SCOPED_TRACE(motif + " -m " + k);
            const BatchResult ours = runBatch({"-q", "--circular", "-s", "-m", k, "-p", motif, "rotated.fa"}, "", files);
            ASSERT_LE(ours.exitStatus, 1) << ours.err;
            std::vector<std::string> ourRows, theirRows;
            const auto fields = rowsOf(ours.out);
            for (std::size_t r = 1; r < fields.size(); ++r) {
                ourRows.push_back(fields[r][2] + " " + fields[r][4] + " " + fields[r][5] + " " + fields[r][6]);
            }
            TempDir dir;
            writePieces(dir.path() / "rotated.fa", {{files[0].bytes, 1}});
            int status = -1;
            const std::string peer = runShell("seqkit locate -j 1 -c -m " + std::string(k) + " -p " + shellQuoted(motif) + " " +
                                                  shellQuoted((dir.path() / "rotated.fa").string()),
                                              status);
            ASSERT_EQ(status, 0);
            const auto peerFields = rowsOf(peer);
            for (std::size_t r = 1; r < peerFields.size(); ++r) {
                const auto& f = peerFields[r];
                theirRows.push_back(f.at(3) + " " + f.at(4) + " " + f.at(5) + " " + f.at(6));
            }
            std::sort(ourRows.begin(), ourRows.end());
            std::sort(theirRows.begin(), theirRows.end());
            if (motif == around) {
                EXPECT_GT(wrappingRows(ours.out, static_cast<long>(rotated.size())), 0);
            }
            EXPECT_EQ(ourRows, theirRows);
        }
    }
}

}  // namespace
}  // namespace e2e
