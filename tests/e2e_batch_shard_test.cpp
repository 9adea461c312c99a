// --shard I/N: the entries that begin in the I-th of N byte ranges of one plain file. Shards 1 to
// N, one after another, are the one run's output byte for byte (a shard after the first writes no
// head), whatever the file's oddities, the format and the threads; what cannot be cut is an error
// that names the input.
#include "e2e_batch_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;
using namespace std::string_literals;

namespace {

// The outputs of shards 1 to `count` of `args` on in.fa (the last argument), one after another.
std::string shardsInTurn(const std::vector<std::string>& args, const std::vector<InputFile>& files, int count,
                         const std::string& threads) {
    std::string joined;
    for (int index = 1; index <= count; ++index) {
        std::vector<std::string> shardArgs = {"-j", threads, "--shard", std::to_string(index) + "/" + std::to_string(count)};
        shardArgs.insert(shardArgs.end(), args.begin(), args.end());
        const BatchResult r = runBatch(shardArgs, "", files);
        EXPECT_LE(r.exitStatus, 1) << "shard " << index << "/" << count << ": " << r.err;
        joined += r.out;
    }
    return joined;
}

TEST(BatchShard, EachShardHoldsTheEntriesThatBeginInItsRange) {
    // Three entries of 20 bytes each, 60 bytes in all: the ranges of 3 shards are bytes 0-19,
    // 20-39 and 40-59, and each begins exactly one entry. Cut in 2, the second range (30-59)
    // holds the third entry's header: the first shard holds two entries.
    const std::string c16(16, 'C');
    const std::string fasta = ">a\n" + c16 + "\n>b\nA" + c16.substr(1) + "\n>c\nAA" + c16.substr(2) + "\n";
    ASSERT_EQ(fasta.size(), 60u);
    const std::vector<InputFile> files = {{"in.fa", fasta}};
    const struct {
        const char* shard;
        std::string out;
        int status;
    } cases[] = {
        {"1/3", kTsvHead + "a\t" + c16 + "\t+\t.\t1\t16\t" + c16 + "\n", 0},
        {"2/3", "", 1},  // b has no hit: no row, and no head after the first shard
        {"3/3", "", 1},
        {"1/2", kTsvHead + "a\t" + c16 + "\t+\t.\t1\t16\t" + c16 + "\n", 0},
        {"2/2", "", 1},
        {"1/1", kTsvHead + "a\t" + c16 + "\t+\t.\t1\t16\t" + c16 + "\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shard);
        const BatchResult r = runBatch({"--shard", c.shard, "-p", c16, "in.fa"}, "", files);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, c.status);
    }
    // Each entry in one shard of three: its rows there, GFF3's pragma in the first only.
    const BatchResult b = runBatch({"--shard", "2/3", "-F", "gff3", "-p", "AC", "in.fa"}, "", files);
    EXPECT_EQ(b.out, "b\tkesto10\tsequence_motif\t1\t2\t.\t+\t.\tmotif=AC;matched=AC\n");
    const BatchResult c = runBatch({"--shard", "3/3", "-F", "bed", "-p", "AC", "in.fa"}, "", files);
    EXPECT_EQ(c.out, "c\t1\t3\tAC\t0\t+\n");
    const BatchResult a = runBatch({"--shard", "1/3", "-F", "gff3", "-p", "AC", "in.fa"}, "", files);
    EXPECT_EQ(a.out, "##gff-version 3\n");
    EXPECT_EQ(a.exitStatus, 1);
}

TEST(BatchShard, TheShardsInTurnAreTheWholeRunsOutput) {
    std::string odd = "\n\r\n";  // empty lines before the first entry
    std::string fastq;
    std::string multiLine;
    for (int i = 0; i < 60; ++i) {
        const std::string residues = std::string(static_cast<std::size_t>(i % 7) * 9, 'C') + "GAATTC" + std::string(static_cast<std::size_t>(i % 5), 'A');
        const std::string name = i % 11 == 0 ? "" : "e" + std::to_string(i);  // nameless entries: ">" alone
        odd += ">" + name + (i % 3 == 0 ? "\r\n" : "\n");
        if (i % 13 == 0) odd += "\n";                     // an entry of no residue
        if (i % 13 != 0) odd += residues + (i % 3 == 0 ? "\r\n" : "\n");
        // FASTQ of four lines, qualities that begin with '@' and '+'.
        fastq += "@r" + std::to_string(i) + "\n" + residues + "\n+\n" + (i % 2 == 0 ? "@" : "+") +
                 std::string(residues.size() - 1, 'I') + "\n";
        // Records of several sequence and quality lines.
        multiLine += "@m" + std::to_string(i) + "\n" + residues.substr(0, 4) + "\n" + residues.substr(4) + "\n+\n" +
                     "@" + std::string(3, 'I') + "\n" + std::string(residues.size() - 4, '@') + "\n";
    }
    odd += ">last\nGAATTC";  // no final newline
    const std::vector<InputFile> inputs[] = {{{"in.fa", odd}}, {{"in.fa", fastq}}, {{"in.fa", multiLine}}};
    const std::vector<std::vector<std::string>> runs = {
        {"-p", "GAATTC", "in.fa"},
        {"-F", "gff3", "-s", "-m", "1", "-p", "GAATTC", "in.fa"},
        {"-F", "bed", "-p", "AATT", "-p", "CC", "in.fa"},
        {"--records", "-p", "GAATTC", "in.fa"},
        {"-c", "-p", "C", "in.fa"},
    };
    for (const auto& files : inputs) {
        for (const auto& args : runs) {
            const BatchResult whole = runBatch(args, "", files);
            ASSERT_EQ(whole.exitStatus, 0) << whole.err;
            // 40 shards of some 70 bytes each: most entries cross a range's start.
            const struct {
                int count;
                const char* threads;
            } cuts[] = {{3, "1"}, {40, "1"}, {7, "3"}};
            for (const auto& cut : cuts) {
                SCOPED_TRACE(testing::PrintToString(args) + " in " + std::to_string(cut.count) + " shards, -j " +
                             cut.threads + ", input " + testing::PrintToString(files[0].bytes.substr(0, 12)));
                EXPECT_EQ(shardsInTurn(args, files, cut.count, cut.threads), whole.out);
            }
        }
    }
}

TEST(BatchShard, AnEmptyFileOrOneOfEmptyLinesHasItsHeadInTheFirstShardOnly) {
    for (const std::string& bytes : {""s, "\n\n\r\n"s}) {
        for (const char* shard : {"1/2", "2/2"}) {
            SCOPED_TRACE(testing::PrintToString(bytes) + " " + shard);
            const BatchResult r = runBatch({"--shard", shard, "-p", "A", "in.fa"}, "", {{"in.fa", bytes}});
            EXPECT_EQ(r.out, std::string(shard) == "1/2" ? kTsvHead : "");
            EXPECT_EQ(r.exitStatus, 1);
        }
    }
}

TEST(BatchShard, WhatCannotBeCutIsAnErrorThatNamesTheInput) {
    const std::string fasta = ">a\nACGT\n>b\nACGT\n";
    const std::vector<InputFile> files = {{"in.fa", fasta}, {"b.fa", fasta}, {"in.fa.gz", gzipMember(fasta)},
                                          {"bad.fa", "x\n>a\nACGT\n"}};
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--shard", "0/3", "in.fa"}, "kesto10: bad value for --shard: '0/3' (I/N: the I-th of N shards, 1 <= I <= N)\n"},
        {{"--shard", "4/3", "in.fa"}, "kesto10: bad value for --shard: '4/3' (I/N: the I-th of N shards, 1 <= I <= N)\n"},
        {{"--shard", "2", "in.fa"}, "kesto10: bad value for --shard: '2' (I/N: the I-th of N shards, 1 <= I <= N)\n"},
        {{"--shard", "1/2", "--shard", "2/2", "in.fa"}, "kesto10: option '--shard' given twice\n"},
        {{"--shard", "1/2", "in.fa", "b.fa"}, "kesto10: --shard cuts one named file: give one input file\n"},
        {{"--shard", "1/2"}, "kesto10: --shard cuts one named file: give one input file\n"},
        {{"--shard", "1/2", "-t", "--unique", "in.fa"},
         "kesto10: --unique cannot go with --shard: it holds back repeats across the whole run\n"},
        {{"--shard", "2/2", "in.fa.gz"},
         "kesto10: in.fa.gz (shard 2/2): a compressed file cannot be cut into shards (search it whole, or decompress it)\n"},
        {{"--shard", "2/2", "/dev/null"}, "kesto10: /dev/null (shard 2/2): --shard cuts a regular file, not a pipe or a device\n"},
        // Every shard reads a file that is no FASTA from its start, and says so as the whole run does.
        {{"--shard", "2/2", "bad.fa"}, "kesto10: bad.fa (shard 2/2): neither FASTA nor FASTQ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-p", "AC"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchResult r = runBatch(args, "", files);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
    }
    // One shard of one is the whole file, compressed or not.
    const BatchResult whole = runBatch({"--shard", "1/1", "-p", "AC", "in.fa.gz"}, "", files);
    EXPECT_EQ(whole.out, kTsvHead + "a\tAC\t+\t.\t1\t2\tAC\nb\tAC\t+\t.\t1\t2\tAC\n");
    EXPECT_EQ(whole.exitStatus, 0);
}

}  // namespace
