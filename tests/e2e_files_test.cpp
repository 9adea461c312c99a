// The three files of a run: dfile.txt missing or unreadable, output files that cannot be opened
// or written, and output files left over from an earlier run.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const std::string kDfile = ">one\nCCGAATTCGG\n";
const std::string kAnswersWithSequenceFile = "o\nGAATTC\n0\n1\n\n\n";

HitText theHit() { return directHit("one", 3, "CC", "GAATTC", "GG"); }
std::string theRecord() { return seqRecord("one", false, {"CCGAATTCGG"}); }

// ---- files that cannot be opened ---------------------------------------------------------

struct OpenCase {
    const char* label;
    bool dfileFolder;     // dfile.txt is a folder
    bool dfileMissing;    // no dfile.txt at all
    bool matchesFolder;   // matches.txt is a folder
    bool seqoutFolder;    // seqout.txt is a folder
    std::string warnings;
};

class CannotOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CannotOpen, IsSaidAfterTheBannerAndTheRunGoesOn) {
    const auto& c = GetParam();
    const std::optional<std::string> dfile =
        (c.dfileMissing || c.dfileFolder) ? std::nullopt : std::optional<std::string>(kDfile);
    const auto r = runKesto(kAnswersWithSequenceFile, dfile, [&](const fs::path& work) {
        if (c.dfileFolder) fs::create_directory(work / "dfile.txt");
        if (c.matchesFolder) fs::create_directory(work / "matches.txt");
        if (c.seqoutFolder) fs::create_directory(work / "seqout.txt");
    });

    const bool input = dfile.has_value();
    const int n = input ? 1 : 0;
    std::string console = kBanner + c.warnings + prompts(false) + compiled(6);
    if (input) console += theHit().console;
    EXPECT_EQ(r.console, console + summaryConsole(n, n, n));

    if (c.matchesFolder) {
        EXPECT_FALSE(r.matches.exists);
    } else {
        ASSERT_TRUE(r.matches.exists);
        EXPECT_EQ(r.matches.bytes, headLines("o", "GAATTC") + (input ? theHit().matches : "") +
                                       summaryFile(n, n, n));
    }
    if (c.seqoutFolder) {
        EXPECT_FALSE(r.seqout.exists);
    } else {
        ASSERT_TRUE(r.seqout.exists);
        EXPECT_EQ(r.seqout.bytes, input ? theRecord() : "");
    }
    EXPECT_EQ(r.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CannotOpen,
    ::testing::Values(
        OpenCase{"DfileMissing", false, true, false, false, "WARNING: cannot open dfile.txt\n"},
        OpenCase{"DfileIsFolder", true, false, false, false, "WARNING: cannot open dfile.txt\n"},
        OpenCase{"MatchesIsFolder", false, false, true, false, "WARNING: cannot open matches.txt\n"},
        OpenCase{"SeqoutIsFolder", false, false, false, true, "WARNING: cannot open seqout.txt\n"},
        OpenCase{"NoneOfThem", true, false, true, true,
                 "WARNING: cannot open dfile.txt\nWARNING: cannot open matches.txt\n"
                 "WARNING: cannot open seqout.txt\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- a report file that is dfile.txt itself ----------------------------------------------

TEST(ReportFileThatIsTheInput, IsNotWrittenAndDfileIsSearchedWhole) {
    // A link (hard or symbolic) from a report file to dfile.txt: opened for writing, it would
    // empty dfile.txt before the search reads it. It is a file that cannot be opened, with its
    // warning; dfile.txt is searched as it stands and keeps its bytes.
    const struct {
        const char* label;
        bool symbolic;
        bool matches;  // matches.txt is the link
        bool seqout;   // seqout.txt is the link
    } cases[] = {
        {"seqout.txt a hard link", false, false, true},
        {"seqout.txt a symbolic link", true, false, true},
        {"matches.txt a hard link", false, true, false},
        {"matches.txt a symbolic link", true, true, false},
        {"both symbolic links", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = runKesto(kAnswersWithSequenceFile, kDfile, [&](const fs::path& work) {
            for (const auto& [linked, name] : {std::pair{c.matches, "matches.txt"}, std::pair{c.seqout, "seqout.txt"}}) {
                if (!linked) continue;
                if (c.symbolic) {
                    fs::create_symlink("dfile.txt", work / name);
                } else {
                    fs::create_hard_link(work / "dfile.txt", work / name);
                }
            }
        });
        const std::string warnings = std::string(c.matches ? "WARNING: cannot open matches.txt\n" : "") +
                                     (c.seqout ? "WARNING: cannot open seqout.txt\n" : "");
        EXPECT_EQ(r.console, kBanner + warnings + prompts(false) + compiled(6) + theHit().console + summaryConsole(1, 1, 1));
        // A hard link reads as dfile.txt's own bytes; a symbolic link is no regular file of its own
        // (the console's hit and count show dfile.txt read whole).
        const std::string linked = c.symbolic ? "" : kDfile;
        EXPECT_EQ(r.matches.bytes, c.matches ? linked : headLines("o", "GAATTC") + theHit().matches + summaryFile(1, 1, 1));
        EXPECT_EQ(r.seqout.bytes, c.seqout ? linked : theRecord());
        EXPECT_EQ(r.exitStatus, 0);
    }
}

// ---- files whose writes fail (a full device) ---------------------------------------------

struct WriteCase {
    const char* label;
    bool matchesFull;
    bool seqoutFull;
    bool sequenceFile;
    std::string warnings;  // after the summary, before the final pause
};

class FailedWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FailedWrites, AreSaidAfterTheSummary) {
    const auto& c = GetParam();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const auto r = runKesto(std::string("o\nGAATTC\n0\n") + (c.sequenceFile ? "1" : "0") + "\n\n\n",
                            kDfile, [&](const fs::path& work) {
                                if (c.matchesFull) fs::create_symlink("/dev/full", work / "matches.txt");
                                if (c.seqoutFull) fs::create_symlink("/dev/full", work / "seqout.txt");
                            });
    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(6) + theHit().console +
                             summaryConsole(1, 1, 1) + c.warnings);
    if (!c.matchesFull) {
        EXPECT_EQ(r.matches.bytes, headLines("o", "GAATTC") + theHit().matches + summaryFile(1, 1, 1));
    }
    if (!c.seqoutFull) {
        EXPECT_EQ(r.seqout.bytes, c.sequenceFile ? theRecord() : "");
    }
    EXPECT_EQ(r.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FullDevice, FailedWrites,
    ::testing::Values(
        WriteCase{"Matches", true, false, false, "WARNING: could not write matches.txt\n"},
        WriteCase{"Seqout", false, true, true, "WARNING: could not write seqout.txt\n"},
        WriteCase{"Both", true, true, true,
                  "WARNING: could not write matches.txt\nWARNING: could not write seqout.txt\n"},
        // Nothing is written to the sequence file, so nothing fails there.
        WriteCase{"SeqoutUnused", false, true, false, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FailedWrites, AFileSizeLimitIsSaidAsAFailedWrite) {
    // As `ulimit -f` leaves it (SIGXFSZ at its default action): five entries of one hit each,
    // whose records of about 1.4 KB do not all fit in the 5,000 bytes seqout.txt may hold. The run
    // ends as after any failed write, seqout.txt cut back to whole records.
    std::string dfile;
    std::string console = kBanner + prompts(false) + compiled(6);
    std::string matches = headLines("o", "GAATTC");
    std::vector<std::string> records;
    const std::string residues = "GAATTC" + std::string(1394, 'A');
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= residues.size(); at += 100) lines.push_back(residues.substr(at, 100));
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "e" + std::to_string(i);
        dfile += ">" + name + "\n" + residues + "\n";
        const HitText hit = directHit(name, 1, "", "GAATTC", std::string(15, 'A'));
        console += hit.console;
        matches += hit.matches;
        records.push_back(seqRecord(name, false, lines));
    }
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto r = runKesto(kAnswersWithSequenceFile, dfile, [&](const fs::path&) {
        const rlimit limit{5000, saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);  // inherited by the program, nothing else
    });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(r.console, console + summaryConsole(5, 5, 5) + "WARNING: could not write seqout.txt\n");
    EXPECT_EQ(r.matches.bytes, matches + summaryFile(5, 5, 5));
    std::vector<std::string> whole = {""};
    for (std::size_t i = 0; i + 1 < records.size(); ++i) whole.push_back(whole.back() + records[i]);
    EXPECT_NE(std::find(whole.begin(), whole.end(), r.seqout.bytes), whole.end())
        << r.seqout.bytes.size() << " bytes, not whole records";
    EXPECT_EQ(r.exitStatus, 0);
}

// ---- output files of an earlier run ------------------------------------------------------

TEST(OutputFiles, AreEmptiedAtEveryStart) {
    const auto r = runKesto("o\nGAATTC\n0\n0\n\n\n", kDfile, [](const fs::path& work) {
        writeFile(work / "matches.txt", "an earlier run's report\r\nwith two lines\r\n");
        writeFile(work / "seqout.txt", ">old\r\nACGT\r\n");
    });
    EXPECT_EQ(r.matches.bytes, headLines("o", "GAATTC") + theHit().matches + summaryFile(1, 1, 1));
    ASSERT_TRUE(r.seqout.exists);
    EXPECT_EQ(r.seqout.bytes, "");
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
