// Compressed files of many blocks or frames, made by the real tools (bgzip, xz -T4, pzstd) and
// one-stream ones (gzip, pigz, igzip, zstd), read at -j 1, 2 and 8: the rows are those of the plain
// file. A damaged block or frame in the middle (a CRC, a size, its data) ends the reading there:
// the rows of the blocks before it, none of its own, the usual message, exit status 2, at every -j.
// Members the blocks do not take (a gzip member that is no BGZF block, trailing garbage, a last
// block cut short) get today's outcome after the blocks before them.
#include "e2e_batch_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// About 5 MiB of DNA in entries of 50 to 30000 bases, in 60-column lines; seeded.
std::string manyBlockInput() {
    std::mt19937 random(23);
    std::string fasta;
    for (int n = 1; fasta.size() < (5u << 20); ++n) {
        fasta += ">r" + std::to_string(n) + "\n";
        const std::size_t length = 50 + random() % 30000;
        for (std::size_t i = 0; i < length; ++i) {
            fasta += "ACGT"[random() % 4];
            if (i % 60 == 59 || i + 1 == length) fasta += '\n';
        }
    }
    return fasta;
}

const std::vector<std::string> kArgs = {"-s", "-p", "GAATTC", "-p", "GGATCC"};
const char* const kThreads[] = {"1", "2", "8"};

// The bytes `command` writes, run in a folder that holds in.fa.
std::string packed(const TempDir& dir, const std::string& command) {
    int status = 0;
    const std::string bytes = runShell("cd " + shellQuoted(dir.path().string()) + " && " + command, status);
    EXPECT_EQ(status, 0) << command;
    return bytes;
}

BatchResult runOn(const std::string& name, const std::string& bytes, const char* threads) {
    std::vector<std::string> args = kArgs;
    args.insert(args.end(), {"-j", threads, name});
    return runBatch(args, "", {{name, bytes}});
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int k = count - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// Where each BGZF block begins (from BSIZE in its header), the file's end last.
std::vector<std::size_t> bgzfBlockStarts(const std::string& file) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < file.size(); at += littleEndian(file, at + 16, 2) + 1) starts.push_back(at);
    starts.push_back(file.size());
    return starts;
}

// Where each frame of a pzstd file begins (each behind a skippable frame that gives its size).
std::vector<std::size_t> pzstdFrameStarts(const std::string& file) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < file.size();) {
        EXPECT_EQ(littleEndian(file, at, 4), 0x184D2A50u);
        starts.push_back(at);
        at += 12 + littleEndian(file, at + 8, 4);
    }
    starts.push_back(file.size());
    return starts;
}

TEST(BatchBlocks, EveryFormatGivesThePlainFilesRowsAtEveryThreadCount) {
    KESTO10_NEED_TOOL("bgzip", "tabix");
    KESTO10_NEED_TOOL("pzstd", "zstd");
    KESTO10_NEED_TOOL("pigz", "pigz");
    KESTO10_NEED_TOOL("igzip", "isal");
    TempDir dir;
    const std::string fasta = manyBlockInput();
    writeFile(dir.path() / "in.fa", fasta);
    const BatchResult plain = runOn("in.fa", fasta, "1");
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    ASSERT_GT(plain.out.size(), 10000u);
    struct Packing {
        const char* command;
        const char* name;
        int copies = 1;  // of the file, one after the other
    };
    const Packing packings[] = {
        {"bgzip -c in.fa", "in.fa.gz"},
        {"bgzip -@ 4 -c in.fa", "in.fa.gz"},
        {"bgzip -c in.fa; gzip -c in.fa", "in.fa.gz", 2},  // blocks, then a member that is none
        {"xz -T4 --block-size=256KiB -c in.fa", "in.fa.xz"},
        {"xz -c in.fa", "in.fa.xz"},
        {"pzstd -q -1 -p 4 -c in.fa", "in.fa.zst"},
        {"zstd -q -c in.fa", "in.fa.zst"},
        {"zstd -q -c in.fa; pzstd -q -1 -c in.fa; zstd -q -c --no-check in.fa", "in.fa.zst", 3},
        {"gzip -c in.fa", "in.fa.gz"},
        {"pigz -c in.fa", "in.fa.gz"},
        {"igzip -c in.fa", "in.fa.gz"},
    };
    for (const Packing& p : packings) {
        SCOPED_TRACE(p.command);
        const std::string bytes = packed(dir, p.command);
        std::string rows;
        for (int k = 0; k < p.copies; ++k) rows += plain.out.substr(kTsvHead.size());
        for (const char* threads : kThreads) {
            SCOPED_TRACE(std::string("-j ") + threads);
            const BatchResult r = runOn(p.name, bytes, threads);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == kTsvHead + rows) << "not the plain file's rows";
        }
    }
}

// The rows and the message of a file whose stream is `prefix` and then fails: those of the plain
// prefix, and the fault inside its last entry.
void expectFaultAfter(const std::string& name, const std::string& bytes, const std::string& prefix) {
    const BatchResult plain = runOn("prefix.fa", prefix, "1");
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    std::size_t entries = prefix.starts_with(">") ? 1 : 0;
    for (std::size_t at = prefix.find("\n>"); at != std::string::npos; at = prefix.find("\n>", at + 1)) ++entries;
    const std::string message =
        "kesto10: " + name + ": invalid compressed data (entry " + std::to_string(entries) + " is cut short there)\n";
    for (const char* threads : kThreads) {
        SCOPED_TRACE(std::string("-j ") + threads);
        const BatchResult r = runOn(name, bytes, threads);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err, message);
        EXPECT_TRUE(r.out == plain.out) << "not the rows of the blocks before the fault";
    }
}

TEST(BatchBlocks, ADamagedBgzfBlockEndsTheReadingAfterTheBlocksBeforeIt) {
    KESTO10_NEED_TOOL("bgzip", "tabix");
    TempDir dir;
    const std::string fasta = manyBlockInput();
    writeFile(dir.path() / "in.fa", fasta);
    const std::string file = packed(dir, "bgzip -c in.fa");
    const std::vector<std::size_t> starts = bgzfBlockStarts(file);
    ASSERT_GT(starts.size(), 60u);
    const std::size_t k = 41;  // the block damaged: its text begins at k * 65280
    const std::string prefix = fasta.substr(0, k * 65280);
    struct Damage {
        const char* label;
        std::size_t at;  // the byte flipped
    };
    const Damage damages[] = {
        {"its CRC-32", starts[k + 1] - 8},
        {"its ISIZE", starts[k + 1] - 3},
        {"its deflate data", (starts[k] + starts[k + 1]) / 2},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.label);
        std::string damaged = file;
        damaged[d.at] = static_cast<char>(damaged[d.at] ^ 0x10);
        expectFaultAfter("in.fa.gz", damaged, prefix);
    }
}

TEST(BatchBlocks, ADamagedZstdFrameEndsTheReadingAfterTheFramesBeforeIt) {
    KESTO10_NEED_TOOL("pzstd", "zstd");
    TempDir dir;
    const std::string fasta = manyBlockInput();
    writeFile(dir.path() / "in.fa", fasta);
    const std::string file = packed(dir, "pzstd -q -1 -p 2 -c in.fa");
    const std::vector<std::size_t> starts = pzstdFrameStarts(file);
    ASSERT_GE(starts.size(), 4u);  // three frames or more
    const std::size_t k = 1;
    writeFile(dir.path() / "head.zst", file.substr(0, starts[k]));
    const std::string prefix = packed(dir, "zstd -q -dc head.zst");
    for (const std::size_t at : {starts[k + 1] - 2, (starts[k] + starts[k + 1]) / 2}) {
        SCOPED_TRACE(at);
        std::string damaged = file;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        expectFaultAfter("in.fa.zst", damaged, prefix);
    }
}

// A frame that the one-shot decoder would inflate but the stream rejects (a block longer than the
// frame's window, 2 KiB of RLE in a window of 1 KiB): invalid there, as the file read as one stream
// says, not inflated; so the bytes after it are never taken for trailing garbage.
TEST(BatchBlocks, AFrameTheStreamRejectsIsInvalidDataAtEveryThreadCount) {
    KESTO10_NEED_TOOL("zstd", "zstd");
    TempDir dir;
    const std::string fasta = ">a\nACGTACGTGAATTC\n>b\nGAATTCACGT\n";
    writeFile(dir.path() / "in.fa", fasta);
    const std::string first = packed(dir, "zstd -q -c in.fa");
    // Magic, a header of no content size and a window of 1 KiB, then one last RLE block of 2048 'A'.
    const std::string tooLong("\x28\xb5\x2f\xfd\x00\x00\x03\x40\x00" "A", 10);
    expectFaultAfter("in.fa.zst", first + tooLong + std::string(6, '\0'), fasta);
}

// After the blocks: what the one stream says today, the same at every -j.
TEST(BatchBlocks, WhatFollowsTheBlocksIsSaidAsToday) {
    KESTO10_NEED_TOOL("bgzip", "tabix");
    KESTO10_NEED_TOOL("pzstd", "zstd");
    TempDir dir;
    const std::string fasta = manyBlockInput();
    writeFile(dir.path() / "in.fa", fasta);
    const std::string bgzf = packed(dir, "bgzip -c in.fa");
    const std::string frames = packed(dir, "pzstd -q -1 -p 2 -c in.fa");
    const std::string rows = runOn("in.fa", fasta, "1").out;
    struct Case {
        const char* label;
        std::string name;
        std::string bytes;
        std::string err;  // how standard error begins
        bool allRows;     // the rows of the whole file
    };
    const std::vector<Case> cases = {
        {"trailing garbage after the blocks", "f.gz", bgzf + "garbage", "kesto10: f.gz: trailing garbage after compressed data\n", true},
        {"trailing garbage after the frames", "f.zst", frames + "garbage", "kesto10: f.zst: trailing garbage after compressed data\n", true},
        // The start of a member that may follow: taken for one cut short, inside the last entry.
        {"a lone gzip magic byte", "f.gz", bgzf + "\x1f", "kesto10: f.gz: unexpected end of compressed data (entry ", true},
        {"the last block cut short", "f.gz", bgzf.substr(0, bgzf.size() - 28 - 100), "kesto10: f.gz: unexpected end of compressed data", false},
        {"the last frame cut short", "f.zst", frames.substr(0, frames.size() - 100), "kesto10: f.zst: unexpected end of compressed data", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string single;
        for (const char* threads : kThreads) {
            SCOPED_TRACE(std::string("-j ") + threads);
            const BatchResult r = runOn(c.name, c.bytes, threads);
            EXPECT_EQ(r.exitStatus, 2);
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            if (c.allRows) EXPECT_TRUE(r.out == rows) << "not the rows of the whole file";
            if (single.empty()) single = r.out;
            EXPECT_TRUE(r.out == single) << "differs from -j 1";
        }
    }
}

}  // namespace
