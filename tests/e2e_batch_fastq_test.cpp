// FASTQ input of the batch mode, cross-checked with seqkit on reads simulated at test time from the
// E. coli genome of the shared data (dwgsim, a fixed seed): the rows against `seqkit locate`, in four
// forms of the same reads (gzip, plain four-line, multi-line, CRLF); the records of --records
// against `seqkit grep -s`; the counts of --count against seqkit's hit lists. The data missing, or
// a peer not installed, skips a check (fails it once the install step has run, tests/missing_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const ECOLI = "nuc_ecoli_MG1655_genome.fa.gz";

// The reads, made once: 3,000 of 150 bases (one end of dwgsim's pairs, both strands of the genome),
// and the same reads in the other forms. multi.fq wraps sequences and qualities at 40 and opens
// every quality continuation line with "@" or "+" in turn (the qualities change, the sequences not).
class FastqReads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path genome = dataFile(ECOLI);
        if (!fs::exists(genome) || !haveCommand("dwgsim")) return;
        folder_ = std::make_unique<PeerFolder>();
        int status = -1;
        runShell("cd " + shellQuoted(folder_->root().string()) + " && gzip -dc " + shellQuoted(genome.string()) +
                     " > genome.fa && dwgsim -z 11 -N 3000 -1 150 -2 150 -y 0 genome.fa sim > /dev/null 2>&1"
                     " && cp sim.bwa.read1.fastq.gz reads.fq.gz && gzip -dc reads.fq.gz > reads.fq"
                     " && sed 's/$/\\r/' reads.fq > crlf.fq"
                     " && awk 'function wrap(s, q,  i, n) { for (i = 1; i <= length(s); i += 40) {"
                     " n++; print (q && i > 1 ? (n % 2 ? \"@\" : \"+\") substr(s, i + 1, 39) : substr(s, i, 40)) } }"
                     " NR % 4 == 1 || NR % 4 == 3 { print; next } NR % 4 == 2 { wrap($0, 0); next } { wrap($0, 1) }'"
                     " reads.fq > multi.fq",
                 status);
        ready_ = status == 0;
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override {
        KESTO10_NEED_DATA(genome, ECOLI);
        KESTO10_NEED_TOOL("dwgsim", "dwgsim");
        KESTO10_NEED_TOOL("seqkit", "seqkit");
        ASSERT_TRUE(ready_) << "the reads were not made";
    }

    static std::string path(const char* name) { return folder_->path(name).string(); }
    static BatchResult kesto(std::vector<std::string> args, const char* input) { return folder_->kesto(args, input); }
    // The peer's standard output; run in the reads' folder.
    static std::string peer(const std::string& command) { return folder_->peer(command); }

    // seqkit locate's rows for `motif` on the plain reads, as "seq_id start end strand matched",
    // sorted.
    static std::vector<std::string> seqkitHits(const std::string& motif) {
        std::vector<std::string> hits;
        const auto rows = rowsOf(peer("seqkit locate -j 1 -p " + shellQuoted(motif) + " reads.fq"));
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& f = rows[r];
            hits.push_back(f[0] + " " + f[4] + " " + f[5] + " " + f[3] + " " + f[6]);
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static std::unique_ptr<PeerFolder> folder_;
    static bool ready_;
};

std::unique_ptr<PeerFolder> FastqReads::folder_;
bool FastqReads::ready_ = false;

const char* const MOTIFS[] = {"GATC", "GGCGCC", "CCAGG"};

TEST_F(FastqReads, RowsOfEveryFormEqualSeqkitLocate) {
    for (const char* motif : MOTIFS) {
        const std::vector<std::string> theirs = seqkitHits(motif);
        EXPECT_GT(theirs.size(), 0u) << motif;
        for (const char* input : {"reads.fq.gz", "reads.fq", "multi.fq", "crlf.fq"}) {
            for (const char* threads : {"1", "3"}) {
                SCOPED_TRACE(std::string(motif) + " in " + input + ", -j " + threads);
                // seqkit locate searches both strands and reads W as a plain letter.
                const BatchResult r = kesto({"-j", threads, "-s", "-p", motif}, input);
                std::vector<std::string> ours;
                const auto rows = rowsOf(r.out);
                for (std::size_t k = 1; k < rows.size(); ++k) {
                    const auto& f = rows[k];
                    ours.push_back(f[0] + " " + f[4] + " " + f[5] + " " + f[2] + " " + f[6]);
                }
                std::sort(ours.begin(), ours.end());
                EXPECT_EQ(ours, theirs);
            }
        }
    }
}

// --records gives seqkit grep -s's records byte for byte: both strands with -s (seqkit's default),
// the forward one alone without it (-P); -i and --iupac as seqkit's -i and -d.
TEST_F(FastqReads, RecordsEqualSeqkitGrep) {
    struct Check {
        std::vector<std::string> ours;
        std::string theirs;  // seqkit grep's options
        const char* input;
    };
    const std::vector<Check> checks = {
        {{"-s", "-p", "GGCGCC"}, "-p GGCGCC", "reads.fq"},
        {{"-p", "GGCGCC"}, "-P -p GGCGCC", "reads.fq.gz"},
        {{"-j", "3", "-s", "-i", "-p", "gatcgatc"}, "-i -p gatcgatc", "reads.fq"},
        {{"-s", "--iupac", "-p", "CCWGGA"}, "-d -p CCWGGA", "reads.fq"},
        {{"-s", "-p", "GGCGCC", "-p", "TTAA"}, "-p GGCGCC -p TTAA", "reads.fq"},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(testing::PrintToString(check.ours) + " on " + check.input);
        std::vector<std::string> args = check.ours;
        args.insert(args.begin(), "--records");
        const BatchResult r = kesto(args, check.input);
        const std::string theirs = peer("seqkit grep -j 1 -s " + check.theirs + " " + check.input);
        EXPECT_NE(theirs, "");
        EXPECT_EQ(r.out, theirs);
    }
    // The multi-line and CRLF forms are written as read: seqkit seq makes four-line LF records of them.
    for (const char* input : {"multi.fq", "crlf.fq"}) {
        SCOPED_TRACE(input);
        const BatchResult r = kesto({"--records", "-o", path("records.fq"), "-s", "-p", "GGCGCC"}, input);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(peer("seqkit seq records.fq"), peer("seqkit grep -j 1 -s -p GGCGCC " + std::string(input) + " | seqkit seq"));
    }
}

// --count: one row per read and motif with hits, their number, in the order of the reads and of the
// motifs given; the same numbers as seqkit locate's rows.
TEST_F(FastqReads, CountsEqualSeqkitLocateRows) {
    const std::vector<std::string> motifs = {"GATC", "CCAGG"};
    std::vector<std::string> order;  // seq_ids in seqkit's order, which is the reads'
    std::map<std::string, std::map<std::string, int>> counts;
    const auto rows = rowsOf(peer("seqkit locate -j 1 -p GATC -p CCAGG reads.fq"));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string& id = rows[r][0];
        if (order.empty() || order.back() != id) order.push_back(id);
        ++counts[id][rows[r][1]];
    }
    std::string expected = "seq_id\tmotif\tcount\n";
    for (const std::string& id : order) {
        for (const std::string& motif : motifs) {
            if (counts[id][motif] > 0) expected += id + "\t" + motif + "\t" + std::to_string(counts[id][motif]) + "\n";
        }
    }
    for (const char* input : {"reads.fq.gz", "multi.fq"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(kesto({"--count", "-s", "-p", "GATC", "-p", "CCAGG"}, input).out, expected);
    }
}

// FASTA entries wrapped at 60, as the dolphin proteins are, come out of --records as seqkit grep
// writes them.
TEST(FastaRecords, RecordsEqualSeqkitGrep) {
    KESTO10_NEED_DATA(proteins, "protein_tursiops_ensembl.fa.gz");
    KESTO10_NEED_TOOL("seqkit", "seqkit");
    TempDir dir;
    int status = -1;
    runShell("cd " + shellQuoted(dir.path().string()) + " && gzip -dc " + shellQuoted(proteins.string()) +
                 " | head -n 40000 > slice.fa",
             status);
    ASSERT_EQ(status, 0);
    const BatchResult r = runBatch({"--records", "-p", "CPEC", (dir.path() / "slice.fa").string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string theirs =
        runShell("cd " + shellQuoted(dir.path().string()) + " && seqkit grep -j 1 -s -P -p CPEC slice.fa", status);
    EXPECT_NE(theirs, "");
    EXPECT_EQ(r.out, theirs);
}

// --records and --count on small inputs: a record once however many hits it holds, in input order,
// as read (an LF added where the input ends without one); counts per motif; -o; exit status 1
// when nothing is written.
TEST(RecordsAndCounts, WhatTheyWriteAtTheEdges) {
    const std::vector<InputFile> files = {
        {"a.fa", ">x one\r\nACCA\r\nCC\n\n>y\nAAAA\n>z\nGGTT"},
        {"b.fq", "@r1\nCCAC\n+\n@+II\n\n@r2\nTT\nGG\n+\nII\n+I\n@r3\nAA\n+\nII"},
    };
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const std::string countHead = "seq_id\tmotif\tcount\n";
    const std::vector<Case> cases = {
        {{"--records", "-s", "-p", "CC", "a.fa"}, ">x one\r\nACCA\r\nCC\n\n>z\nGGTT\n", 0},
        {{"--records", "-p", "CC", "-p", "TT", "b.fq", "a.fa"},
         "@r1\nCCAC\n+\n@+II\n@r2\nTT\nGG\n+\nII\n+I\n>x one\r\nACCA\r\nCC\n\n>z\nGGTT\n", 0},
        {{"--records", "-p", "GGG", "a.fa", "b.fq"}, "", 1},
        {{"-c", "-s", "-p", "CC", "-p", "AA", "a.fa"}, countHead + "x\tCC\t2\ny\tAA\t3\nz\tCC\t1\nz\tAA\t1\n", 0},
        {{"--count", "-p", "TG", "b.fq"}, countHead + "r2\tTG\t1\n", 0},
        {{"--count", "-p", "GGG", "b.fq"}, countHead, 1},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(testing::PrintToString(c.args) + " -j " + threads);
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), {"-j", threads});
            const BatchResult r = runBatch(args, "", files);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exitStatus, c.status);
            args.insert(args.begin(), {"-o", "out.txt"});
            const BatchResult toFile = runBatch(args, "", files);
            EXPECT_EQ(toFile.out, "");
            EXPECT_EQ(toFile.written.at("out.txt"), c.out);
        }
    }
}

// A FASTA entry longer than --records keeps (32 MiB) is told when it holds a hit, and the reading
// goes on; one without a hit is passed over without a word.
TEST(RecordsAndCounts, ARecordTooLongToKeepIsTold) {
    BatchRun run;
    run.args = {"--records", "-p", "CCCC", "big.fa"};
    run.setup = [](const fs::path& work) {
        writePieces(work / "big.fa", {{">long\n"}, {std::string(99, 'A') + "\n", 340000}, {"CCCC\n>short\nCCCC\n"},
                                      {">quiet\n"}, {std::string(99, 'A') + "\n", 340000}, {">last\nACCCC\n"}});
    };
    const BatchResult r = runBatch(run);
    EXPECT_EQ(r.out, ">short\nCCCC\n>last\nACCCC\n");
    EXPECT_EQ(r.err, "kesto10: big.fa: record 1 (long): longer than 32 MiB, more than --records keeps: not written\n");
    EXPECT_EQ(r.exitStatus, 2);
}

}  // namespace
}  // namespace e2e
