// Bzip2, xz and zstd input end to end, both ways in: in the batch mode each file is told by its first
// bytes and read member after member as gzip is, a damaged one keeps the rows found before its fault
// and then says what is wrong in one line (exit status 2); the dialogue reads a compressed dfile.txt
// as it reads a plain one, and a damaged one gets its warning. The files are made by the bzip2, xz
// and zstd commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;

const std::string kFasta = ">a\nACC\n>b\nCCA\n";
const std::string kRowA = "a\tCC\t+\t.\t2\t3\tCC\n";
const std::string kRowB = "b\tCC\t+\t.\t1\t2\tCC\n";

struct Format {
    const char* command;  // compresses standard input to standard output
    const char* package;
};
const Format kFormats[] = {{"bzip2 -c", "bzip2"}, {"xz -c", "xz-utils"}, {"zstd -q -c", "zstd"}};

// What `command` makes of `text`.
std::string compressedBy(const std::string& command, const std::string& text) {
    TempDir temp;
    writeFile(temp.path() / "in", text);
    int status = 0;
    const std::string bytes = runShell(command + " < '" + (temp.path() / "in").string() + "'", status);
    EXPECT_EQ(status, 0) << command;
    return bytes;
}

bool haveFormat(const Format& format) {
    const std::string command = format.command;
    return haveCommand(command.substr(0, command.find(' ')));
}

TEST(BatchCompressed, EachKindIsReadWholeAndEachFaultSaidAfterTheRowsBeforeIt) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string rows;
        std::string err;  // after "kesto10: f.dat: "; empty: nothing on standard error
        int status;
    };
    for (const Format& format : kFormats) {
        if (!haveFormat(format)) {
            if (missingFails()) FAIL() << format.command << " is not installed";
            continue;
        }
        SCOPED_TRACE(format.command);
        const std::string memberA = compressedBy(format.command, ">a\nACC\n>b\nC");
        const std::string memberB = compressedBy(format.command, "CA\n");
        const std::string whole = compressedBy(format.command, kFasta);
        const std::vector<Case> cases = {
            {"one member", whole, kRowA + kRowB, "", 0},
            {"two members, an entry cut across them (cat a b)", memberA + memberB, kRowA + kRowB, "", 0},
            // Four bytes: no data of the member yet, in any of the formats.
            {"the second member cut short: its entry ends with the bytes that came", memberA + memberB.substr(0, 4),
             kRowA, "unexpected end of compressed data (entry 2 is cut short there)", 2},
            // Bytes of no member come after a whole member: the entry read then is not cut.
            {"text after the last member", whole + "trailing text\n", kRowA + kRowB,
             "trailing garbage after compressed data", 2},
            {"bytes of no member in place of the second", memberA + std::string(memberB.size(), '\xff'), kRowA,
             "trailing garbage after compressed data", 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            for (const char* threads : {"1", "3"}) {
                SCOPED_TRACE(std::string("-j ") + threads);
                const BatchResult r =
                    runBatch({"-j", threads, "-p", "CC", "f.dat", "n.fa"}, "", {{"f.dat", c.bytes}, {"n.fa", ">n\nCC\n"}});
                EXPECT_EQ(r.out, kTsvHead + c.rows + "n\tCC\t+\t.\t1\t2\tCC\n");
                EXPECT_EQ(r.err, c.err.empty() ? "" : "kesto10: f.dat: " + c.err + "\n");
                EXPECT_EQ(r.exitStatus, c.status);
            }
        }
    }
}

// Corrupt data inside a member: the block's check fails, whatever the format.
TEST(BatchCompressed, CorruptDataIsInvalid) {
    const std::string text = ">a\n" + std::string(20000, 'A') + "CC\n";
    for (const Format& format : kFormats) {
        if (!haveFormat(format)) continue;
        SCOPED_TRACE(format.command);
        std::string bytes = compressedBy(format.command, text);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        const BatchResult r = runBatch({"-p", "CC", "f.dat"}, "", {{"f.dat", bytes}});
        // The data's fault is met inside the entry, at its end (the member's check), or before a byte
        // of it comes out (a block checked whole): then nothing was searched and no head is written.
        // Once the entry was read into, its rows may come from the damaged bytes: said so.
        const std::string said = "kesto10: f.dat: invalid compressed data";
        const std::string note = "; its rows before this message may come from the damaged data\n";
        EXPECT_TRUE(r.err == said + "\n" || r.err == said + " (entry 1 is cut short there)" + note) << r.err;
        EXPECT_TRUE(r.out == kTsvHead || (r.out.empty() && r.err == said + "\n")) << r.out;
        EXPECT_EQ(r.exitStatus, 2);
    }
}

// The dialogue: a compressed dfile.txt gives exactly what the plain one gives; a cut one ends with
// the warning the dialogue gives when dfile.txt cannot be read.
TEST(DialogueCompressed, ACompressedDfileIsReadAsThePlainOne) {
    const std::string dfile = ">first\nMKCCHHW\n>second\nWWCCK\n";
    const std::string questions = answers("cc", "CC", "0\n1\n");
    const RunResult plain = runKesto(questions, dfile);
    ASSERT_EQ(plain.exitStatus, 0);
    for (const Format& format : kFormats) {
        if (!haveFormat(format)) continue;
        SCOPED_TRACE(format.command);
        const std::string packed = compressedBy(format.command, dfile);
        const RunResult got = runKesto(questions, packed);
        EXPECT_EQ(got.console, plain.console);
        EXPECT_EQ(got.matches.bytes, plain.matches.bytes);
        EXPECT_EQ(got.seqout.bytes, plain.seqout.bytes);

        const RunResult cut = runKesto(questions, packed.substr(0, packed.size() - 1));
        EXPECT_NE(cut.console.find("WARNING: could not read dfile.txt\n"), std::string::npos) << cut.console;
        EXPECT_EQ(cut.exitStatus, 0);
    }
}

}  // namespace
