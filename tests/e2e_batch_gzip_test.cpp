// Gzip input in the batch mode, end to end: told by its first bytes, every member read as one
// stream (empty members, bgzip's blocks), and each way a compressed file can be damaged: the rows
// found before the fault are written, then one line says what is wrong, exit status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string kFasta = ">a\nACC\n>b\nCCA\n";
const std::string kRowA = "a\tCC\t+\t.\t2\t3\tCC\n";
const std::string kRowB = "b\tCC\t+\t.\t1\t2\tCC\n";

struct GzipCase {
    const char* label;
    std::string bytes;     // the file f.gz
    std::string rows;      // after the header line
    std::string errStart;  // how the one line on standard error begins; empty: no line
    int status;
    bool head = true;      // the header line: false when the file never read as FASTA
};

// Each case runs on one thread and on three (the input read, inflated and parsed ahead of the
// search): the outcome is the same.
void expectCase(const GzipCase& c, const std::string& name = "f.gz") {
    SCOPED_TRACE(c.label);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        const BatchResult r = runBatch({"-j", threads, "-p", "CC", name}, "", {{name, c.bytes}});
        EXPECT_EQ(r.out, (c.head ? kTsvHead : "") + c.rows);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_TRUE(r.written.empty());
        if (c.errStart.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        }
    }
}

// A member of `parts` flushed after each, cut or damaged after the flush that ends part `at`.
std::string flushedPrefix(const std::vector<std::string>& parts, std::size_t at) {
    std::vector<std::size_t> flushedAt;
    return gzipFlushedMember(parts, flushedAt).substr(0, flushedAt[at]);
}

TEST(BatchGzip, EveryMemberIsReadAsOneStream) {
    const std::string rows = kRowA + kRowB;
    const std::vector<GzipCase> cases = {
        {"one member", gzipMember(kFasta), rows, "", 0},
        {"two members, as cat a.gz b.gz makes", gzipMember(">a\nACC\n") + gzipMember(">b\nCCA\n"), rows, "", 0},
        {"an entry and a line cut across members", gzipMember(">a\nAC") + gzipMember("C\n>b\nC") + gzipMember("CA\n"),
         rows, "", 0},
        {"empty members first, between and last",
         gzipMember("") + gzipMember(">a\nACC\n") + gzipMember("") + gzipMember(">b\nCCA\n") + gzipMember(""), rows, "", 0},
        {"only an empty member", gzipMember(""), "", "", 1},
        {"members flushed inside", flushedPrefix({">a\nA", "CC\n>b", "\nCCA\n"}, 2), rows, "", 0},
    };
    for (const GzipCase& c : cases) expectCase(c);
}

TEST(BatchGzip, TheKindIsToldByTheFirstBytesNotByTheName) {
    expectCase({"gzip bytes named .fa", gzipMember(kFasta), kRowA + kRowB, "", 0}, "plain.fa");
    expectCase({"plain text named .gz", kFasta, kRowA + kRowB, "", 0}, "packed.fa.gz");
}

TEST(BatchGzip, BgzipBlocksAreReadWhole) {
    KESTO10_NEED_TOOL("bgzip", "tabix");
    // bgzip cuts its input into blocks of 65280 bytes: the hit straddles the first boundary, and the
    // file ends with bgzip's empty end-of-file block.
    const std::string header = ">big\n";
    const std::size_t before = 65280 - header.size() - 1;
    const std::string fasta = header + std::string(before, 'A') + "CC" + std::string(200000, 'A') + "\n>next\nCC\n";
    TempDir temp;
    writeFile(temp.path() / "big.fa", fasta);
    int status = 0;
    runShell("bgzip -c '" + (temp.path() / "big.fa").string() + "' > '" + (temp.path() / "big.fa.gz").string() + "'",
             status);
    ASSERT_EQ(status, 0);
    const std::string packed = readFileBytes(temp.path() / "big.fa.gz");
    ASSERT_GT(packed.size(), 28u);
    expectCase({"bgzip output", packed,
                "big\tCC\t+\t.\t" + std::to_string(before + 1) + "\t" + std::to_string(before + 2) + "\tCC\n" +
                    "next\tCC\t+\t.\t1\t2\tCC\n",
                "", 0});
}

TEST(BatchGzip, ADamagedStreamKeepsTheRowsFoundBeforeTheFault) {
    const std::string whole = gzipMember(kFasta);
    std::string badCrc = whole;
    badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 0x01);  // the CRC-32 of the data
    // 0xFF opens a deflate block of the reserved type 3: invalid from that byte on.
    const std::string badBlock = flushedPrefix({">a\nACC\n>b\nCCA", "CCAAAA\n"}, 0) + std::string(8, '\xff');
    const std::string truncated = "kesto10: f.gz: unexpected end of compressed data";
    const std::vector<GzipCase> cases = {
        {"cut inside the second entry, after its hit", flushedPrefix({">a\nACC\n>b\nCCA", "CCAAAA\n"}, 0),
         kRowA + kRowB, truncated, 2},
        {"cut right after the first entry", flushedPrefix({">a\nACC\n", ">b\nCCA\n"}, 0), kRowA, truncated, 2},
        {"cut inside the trailer: every entry is whole", whole.substr(0, whole.size() - 4), kRowA + kRowB, truncated, 2},
        {"cut inside the gzip header", whole.substr(0, 5), "", truncated, 2, false},
        {"a second member cut short", whole + gzipMember(">c\nCC\n").substr(0, 12), kRowA + kRowB, truncated, 2},
        {"invalid compressed data inside the second entry", badBlock, kRowA + kRowB, "kesto10: f.gz: ", 2},
        {"a wrong CRC-32 at the end", badCrc, kRowA + kRowB, "kesto10: f.gz: ", 2},
        {"bytes after the last member that are not gzip", whole + "trailing text\n", kRowA + kRowB, "kesto10: f.gz: ", 2},
        {"a NUL byte after the last member", whole + std::string(1, '\0'), kRowA + kRowB, "kesto10: f.gz: ", 2},
    };
    for (const GzipCase& c : cases) expectCase(c);
}

// A fault inside an entry says the entry was cut short there; bytes that are not gzip after the last
// member come after every entry ended whole, and say only what they are.
TEST(BatchGzip, OnlyAFaultInsideAnEntrySaysItIsCutShort) {
    const std::string garbage = "kesto10: f.gz: trailing garbage after compressed data\n";
    const std::vector<GzipCase> cases = {
        {"trailing text after the last entry", gzipMember(kFasta) + "trailing text\n", kRowA + kRowB, garbage, 2},
        {"trailing text after a last line without its LF", gzipMember(">a\nACC\n>b\nCCA") + "xx", kRowA + kRowB,
         garbage, 2},
        {"cut inside the second entry", flushedPrefix({">a\nACC\n>b\nCCA", "CCAAAA\n"}, 0), kRowA + kRowB,
         "kesto10: f.gz: unexpected end of compressed data (entry 2 is cut short there)\n", 2},
    };
    for (const GzipCase& c : cases) {
        expectCase(c);
        for (const char* threads : {"1", "2", "3"}) {
            const BatchResult r = runBatch({"-j", threads, "-p", "CC", "f.gz"}, "", {{"f.gz", c.bytes}});
            EXPECT_EQ(r.err, c.errStart) << c.label << ", -j " << threads;
        }
    }
}

TEST(BatchGzip, DamagedDataSaysTheRowsBeforeItMayComeFromIt) {
    // gzip checks a member's data only at its CRC-32: the rows made before the fault was seen may
    // come from damaged bytes, and the message says so once an entry of the file was searched.
    const std::string whole = gzipMember(kFasta);
    std::string badCrc = whole;
    badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 0x01);
    const std::string badBlock = flushedPrefix({">a\nACC\n>b\nCCA", "CCAAAA\n"}, 0) + std::string(8, '\xff');
    const std::string badHeaderBlock = gzipMember(kFasta).substr(0, 10) + std::string(8, '\xff');
    const std::string note = "; its rows before this message may come from the damaged data\n";
    const std::vector<GzipCase> cases = {
        // The last entry ends only with the stream, which the CRC-32 failed.
        {"a wrong CRC-32 at the end", badCrc, kRowA + kRowB,
         "kesto10: f.gz: invalid compressed data (entry 2 is cut short there)" + note, 2},
        {"invalid data inside the second entry", badBlock, kRowA + kRowB,
         "kesto10: f.gz: invalid compressed data (entry 2 is cut short there)" + note, 2},
        {"invalid data before any entry", badHeaderBlock, "", "kesto10: f.gz: invalid compressed data\n", 2, false},
    };
    for (const GzipCase& c : cases) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.label) + ", -j " + threads);
            const BatchResult r = runBatch({"-j", threads, "-p", "CC", "f.gz"}, "", {{"f.gz", c.bytes}});
            EXPECT_EQ(r.err, c.errStart);
            EXPECT_EQ(r.out, (c.head ? kTsvHead : "") + c.rows);
            EXPECT_EQ(r.exitStatus, 2);
        }
    }
}

TEST(BatchGzip, ANameTheFaultCutsIsNoNameCutToItsRoom) {
    // The stream ends (cut short, or damaged) inside a header line longer than a name's 64 KiB:
    // what is said is the fault, not a name cut to its room, since the line never ended.
    const std::string longHeader = ">a\nACC\n>" + std::string(70000, 'x');
    const std::string cut = flushedPrefix({longHeader, "x\nCC\n"}, 0);
    const std::string damaged = cut + std::string(8, '\xff');
    const struct {
        const char* label;
        std::string bytes;
        std::string err;
    } cases[] = {
        {"cut", cut, "kesto10: f.gz: unexpected end of compressed data (entry 2 is cut short there)\n"},
        {"damaged", damaged,
         "kesto10: f.gz: invalid compressed data (entry 2 is cut short there); its rows before this message may "
         "come from the damaged data\n"},
    };
    for (const auto& c : cases) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.label) + ", -j " + threads);
            const BatchResult r = runBatch({"-j", threads, "-p", "CC", "f.gz"}, "", {{"f.gz", c.bytes}});
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, kTsvHead + kRowA);
            EXPECT_EQ(r.exitStatus, 2);
        }
    }
}

TEST(BatchGzip, AFaultEndsOnlyItsFileTheNextOnesAreSearched) {
    const std::string cut = gzipMember(kFasta).substr(0, 5);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        const BatchResult r =
            runBatch({"-j", threads, "-p", "CC", "cut.gz", "c.fa"}, "", {{"cut.gz", cut}, {"c.fa", ">c\nCC\n"}});
        EXPECT_EQ(r.out, kTsvHead + "c\tCC\t+\t.\t1\t2\tCC\n");
        EXPECT_EQ(r.err, "kesto10: cut.gz: unexpected end of compressed data\n");
        EXPECT_EQ(r.exitStatus, 2);
    }
}

}  // namespace
