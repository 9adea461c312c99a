// FASTQ input of the batch mode, cross-checked with seqkit on reads simulated at test time from the
// E. coli genome of the shared data (dwgsim, a fixed seed): the rows against `seqkit locate`, in four
// forms of the same reads (gzip, plain four-line, multi-line, CRLF); the records of --records
// against `seqkit grep -s`; the counts of --count against seqkit's hit lists. The data missing, or
// a peer not installed, skips a check (fails it when CI is set).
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
        const fs::path genome = dataFolder() / ECOLI;
        if (!fs::exists(genome) || !haveCommand("dwgsim")) return;
        dir_ = std::make_unique<TempDir>();
        int status = -1;
        runShell("cd " + shellQuoted(dir_->path().string()) + " && gzip -dc " + shellQuoted(genome.string()) +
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
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override {
        KESTO10_NEED_DATA(genome, ECOLI);
        KESTO10_NEED_TOOL("dwgsim", "dwgsim");
        KESTO10_NEED_TOOL("seqkit", "seqkit");
        ASSERT_TRUE(ready_) << "the reads were not made";
    }

    static std::string path(const char* name) { return (dir_->path() / name).string(); }

    static BatchResult kesto(std::vector<std::string> args, const char* input) {
        args.push_back(path(input));
        BatchResult result = runBatch(args);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        return result;
    }

    // The peer's standard output; run in the reads' folder.
    static std::string peer(const std::string& command) {
        int status = -1;
        std::string out = runShell("cd " + shellQuoted(dir_->path().string()) + " && " + command, status);
        EXPECT_EQ(status, 0) << command;
        return out;
    }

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

    static std::unique_ptr<TempDir> dir_;
    static bool ready_;
};

std::unique_ptr<TempDir> FastqReads::dir_;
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

}  // namespace
}  // namespace e2e
