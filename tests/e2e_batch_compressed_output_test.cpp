// zstd, xz and bzip2 output (-o NAME.zst, NAME.xz, NAME.bz2), end to end: read back by the zstd, xz
// and bzip2 commands equal to the plain output byte for byte, at -j 1 and -j 3, in every format; a
// run without a row still leaves a file its command reads; the file a write that fails part way
// leaves, and the one a SIGTERM leaves, decompress whole to the table's start in whole rows.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

struct Format {
    const char* suffix;
    const char* decoder;  // decompresses a file named after it to standard output, whole members only
    const char* tester;   // tests a file named after it
    const char* package;
};
const Format kFormats[] = {
    {".zst", "zstd -q -dc", "zstd -q -t", "zstd"},
    {".xz", "xz -dc", "xz -t", "xz-utils"},
    {".bz2", "bzip2 -dc", "bzip2 -t", "bzip2"},
};

bool haveFormat(const Format& format) {
    const std::string command = format.decoder;
    return haveCommand(command.substr(0, command.find(' ')));
}

#define NEED_FORMAT(format)                                                                          \
    if (!haveFormat(format)) {                                                                        \
        if (missingFails()) FAIL() << format.decoder << " is not installed (" << format.package << ")"; \
        GTEST_SKIP() << format.decoder << " is not installed (Debian: " << format.package << ")";      \
    }

// What `command` makes of the file `bytes`, with its exit status.
std::string decoded(const std::string& command, const std::string& bytes, int& status) {
    TempDir temp;
    const fs::path file = temp.path() / "file";
    writeFile(file, bytes);
    return runShell(command + " '" + file.string() + "' 2>&1", status);
}

// Entries e0, e1, ... each "ACCACCA": the motif CC at 2-3 and 5-6.
std::string twoHitEntries(int count) {
    std::string fasta;
    for (int i = 0; i < count; ++i) fasta += ">e" + std::to_string(i) + "\nACCACCA\n";
    return fasta;
}

TEST(BatchCompressedOutput, EachFormatReadsBackAsThePlainRows) {
    const std::string fasta = twoHitEntries(5000);
    for (const Format& format : kFormats) {
        NEED_FORMAT(format);
        SCOPED_TRACE(format.suffix);
        for (const std::vector<std::string>& how : std::vector<std::vector<std::string>>{
                 {"-F", "tsv"}, {"-F", "bed"}, {"-F", "gff3"}, {"--records"}, {"-c"}}) {
            for (const char* threads : {"1", "3"}) {
                SCOPED_TRACE(how[0] + (how.size() > 1 ? " " + how[1] : "") + " -j " + threads);
                std::vector<std::string> args = how;
                args.insert(args.end(), {"-j", threads, "-p", "CC", "in.fa"});
                const BatchResult plain = runBatch(args, "", {{"in.fa", fasta}});
                ASSERT_EQ(plain.exitStatus, 0) << plain.err;
                const std::string name = std::string("rows") + format.suffix;
                args.insert(args.end() - 1, {"-o", name});
                const BatchResult packed = runBatch(args, "", {{"in.fa", fasta}});
                ASSERT_EQ(packed.exitStatus, 0) << packed.err;
                EXPECT_EQ(packed.err, "");
                const std::string& file = packed.written.at(name);
                EXPECT_LT(file.size(), plain.out.size() / 4) << "not compressed";
                int status = 0;
                EXPECT_EQ(decoded(format.decoder, file, status), plain.out);
                EXPECT_EQ(status, 0);
            }
        }
    }
}

TEST(BatchCompressedOutput, ARunWithoutBytesLeavesAFileItsCommandReads) {
    // BED without a row writes no byte; TSV its head line only.
    for (const Format& format : kFormats) {
        NEED_FORMAT(format);
        SCOPED_TRACE(format.suffix);
        const std::string name = std::string("none") + format.suffix;
        struct Case {
            const char* output;
            std::string text;
        };
        for (const Case& c : {Case{"bed", ""}, Case{"tsv", kTsvHead}}) {
            SCOPED_TRACE(c.output);
            const BatchResult r = runBatch({"-F", c.output, "-p", "GGG", "-o", name, "in.fa"}, "", {{"in.fa", twoHitEntries(2)}});
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(r.err, "");
            const std::string& file = r.written.at(name);
            EXPECT_FALSE(file.empty());
            int status = 0;
            EXPECT_EQ(decoded(format.tester, file, status), "");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(decoded(format.decoder, file, status), c.text);
        }
    }
}

TEST(BatchCompressedOutput, OnlyTheseSuffixesCompress) {
    // Matched as written, at the name's end; the rest stays plain.
    const std::string fasta = twoHitEntries(3);
    const BatchResult plain = runBatch({"-p", "CC", "in.fa"}, "", {{"in.fa", fasta}});
    for (const char* name : {"rows.ZST", "rows.zstd", "rows.zst.tsv", "rows.XZ", "rows.bz", "rows.bzip2", "rows.tbz2x"}) {
        SCOPED_TRACE(name);
        const BatchResult r = runBatch({"-p", "CC", "-o", name, "in.fa"}, "", {{"in.fa", fasta}});
        EXPECT_EQ(r.written.at(name), plain.out);
    }
}

TEST(BatchCompressedOutput, ADiskThatFillsUpLeavesWholeMembersOfWholeRows) {
    // The file may not grow past 30,000 bytes: it is cut back to the end of a member, and what it
    // holds decompresses whole (its command finds nothing wrong) to the table's start, whole rows only.
    std::string fasta;
    std::string table = kTsvHead;
    for (int i = 0; i < 200000; ++i) {
        const std::string name = "e" + std::to_string(i);
        fasta += ">" + name + "\nCACCA\n";
        table += name + "\tCC\t+\t.\t3\t4\tCC\n";
    }
    for (const Format& format : kFormats) {
        NEED_FORMAT(format);
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(format.suffix) + " -j " + threads);
            const std::string name = std::string("out.tsv") + format.suffix;
            BatchRun run;
            run.args = {"-j", threads, "-p", "CC", "-o", name, "in.fa"};
            run.files = {{"in.fa", fasta}};
            run.fileSizeLimit = 30000;
            const BatchResult r = runBatch(run);
            EXPECT_EQ(r.err, "kesto10: " + name + ": write error\n");
            EXPECT_EQ(r.exitStatus, 2);
            const std::string& kept = r.written.at(name);
            EXPECT_LE(kept.size(), 30000u);
            int status = 0;
            const std::string text = decoded(format.decoder, kept, status);
            EXPECT_EQ(status, 0) << text.substr(0, 200);
            ASSERT_FALSE(text.empty()) << "nothing kept of " << kept.size() << " bytes";
            EXPECT_EQ(text, table.substr(0, text.size()));
            EXPECT_EQ(text.back(), '\n');
        }
    }
}

TEST(BatchCompressedOutput, SigtermDuringARunLeavesAFileThatReadsBack) {
    const int entries = 15000, length = 200;
    for (const Format& format : kFormats) {
        NEED_FORMAT(format);
        SCOPED_TRACE(format.suffix);
        TempDir dir;
        writePieces(dir.path() / "in.fa", {{">e\n" + std::string(length, 'A') + "\n", static_cast<std::size_t>(entries)}});
        const std::string name = std::string("out.tsv") + format.suffix;
        const fs::path out = dir.path() / name;
        int status = 0;
        const std::string said = runShell("cd '" + dir.path().string() + "' && { '" KESTO10_BINARY "' -q -p A -o " + name +
                                              " in.fa & pid=$!; "
                                              "until [ \"$(stat -c %s " + name + " 2>/dev/null || echo 0)\" -gt 2000 ] || ! kill -0 $pid 2>/dev/null; "
                                              "do sleep 0.01; done; "
                                              "kill -TERM $pid; wait $pid; echo $?; }",
                                          status);
        EXPECT_EQ(said, std::to_string(128 + SIGTERM) + "\n");
        const std::string text = decoded(format.decoder, readFileBytes(out), status);
        EXPECT_EQ(status, 0) << text.substr(0, 200);
        ASSERT_EQ(text.substr(0, kTsvHead.size()), kTsvHead);
        std::size_t at = kTsvHead.size();
        long rows = 0;
        while (at < text.size()) {
            const int position = static_cast<int>(rows % length) + 1;
            const std::string row = "e\tA\t+\t.\t" + std::to_string(position) + "\t" + std::to_string(position) + "\tA\n";
            ASSERT_EQ(text.compare(at, row.size(), row), 0) << "row " << rows << ": " << text.substr(at, 60);
            at += row.size();
            ++rows;
        }
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, static_cast<long>(entries) * length) << "the run ended before the signal";
    }
}

}  // namespace
