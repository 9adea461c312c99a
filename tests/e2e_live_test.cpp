// The run watched while it goes: what it has found stands in the files and on the console before it
// waits for input (a named-pipe dfile.txt that stalls, a pause on a pipe), and a signal ends it by that
// signal with every whole record written and no partial one, also while it writes millions of hits.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace e2e;

namespace {

// dfile.txt as it stands in the pipe when the writer stalls: entry a with two hits of CG, an entry of
// 1600 residues (cut, with its warning), and the header of an entry whose residues have not come.
const std::string kStalledPart = ">a\nACGTACGT\n>long\n" + std::string(1600, 'T') + "\n>b\n";
// What the run has written when the pipe stalls (functions: the banner is built in another file).
HitText firstCg() { return directHit("a", 2, "A", "CG", "TACGT", 1); }
HitText secondCg() { return directHit("a", 6, "ACGTA", "CG", "T", 2); }
std::string stalledConsole() {
    return kBanner + prompts(false) + compiled(2) + firstCg().console + secondCg().console +
           "WARNING: sequencelongtoo long!";
}
std::string stalledMatches() { return headLines("nm", "CG") + firstCg().matches + secondCg().matches; }
std::string stalledSeqout() { return seqRecord("a", false, {"ACGTACGT"}) + seqRecord("a", false, {"ACGTACGT"}); }

// A run that waits for input with everything it has found so far written out.
struct WaitCase {
    const char* label;
    std::optional<std::string> dfile;           // nullopt: a named pipe, fed by `start`
    std::function<void(LiveRun&)> start;        // what the test gives the run before it waits
    std::string console, matches, seqout;       // all of it, while the run waits
};

std::vector<WaitCase> waitCases() {
    const HitText hit = directHit("e", 1, "", "C", "");
    return {
        {"dfile.txt a named pipe that stalls", std::nullopt,
         [](LiveRun& run) {
             run.type("nm\nCG\n0\n1\n");
             run.closeInput();
             run.feed(kStalledPart);
         },
         stalledConsole(), stalledMatches(), stalledSeqout()},
        {"the first pause on a pipe", ">e\nC\n",
         [](LiveRun& run) { run.type("nm\nC\n0\n0\n"); },
         kBanner + prompts(false) + "matrixzeroed\nqlenth:1\n", headLines("nm", "C"), ""},
        {"the final pause on a pipe", ">e\nC\n",
         [](LiveRun& run) { run.type("nm\nC\n0\n1\n\n"); },
         kBanner + prompts(false) + compiled(1) + hit.console + summaryConsole(1, 1, 1),
         headLines("nm", "C") + hit.matches + summaryFile(1, 1, 1), seqRecord("e", false, {"C"})},
    };
}

void expectFiles(LiveRun& run, const WaitCase& c) {
    EXPECT_EQ(run.file("matches.txt").bytes, c.matches);
    EXPECT_EQ(run.file("seqout.txt").bytes, c.seqout);
}

TEST(Live, SignalDuringAWaitEndsTheRunByItWithEverythingWritten) {
    for (const WaitCase& c : waitCases()) {
        for (int number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.label) + ", signal " + std::to_string(number));
            LiveRun run(c.dfile);
            c.start(run);
            ASSERT_TRUE(run.waitForConsole(c.console)) << run.console();
            expectFiles(run, c);
            run.signal(number);
            const int status = run.finish();
            ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
            EXPECT_EQ(WTERMSIG(status), number);
            EXPECT_EQ(run.console(), c.console);
            expectFiles(run, c);
        }
    }
}

TEST(Live, StalledPipeGoesOnWhenItsWriterEnds) {
    LiveRun run(std::nullopt);
    run.type("nm\nCG\n0\n1\n");
    run.closeInput();
    run.feed(kStalledPart);
    ASSERT_TRUE(run.waitForConsole(stalledConsole())) << run.console();
    run.feed("CGA\n");
    run.closeFeed();
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const HitText third = directHit("b", 1, "", "CG", "A");
    EXPECT_EQ(run.console(), stalledConsole() + third.console + summaryConsole(3, 3, 3));
    EXPECT_EQ(run.file("matches.txt").bytes, stalledMatches() + third.matches + summaryFile(3, 3, 3));
    EXPECT_EQ(run.file("seqout.txt").bytes, stalledSeqout() + seqRecord("b", false, {"CGA"}));
}

// ---- a signal while millions of hits are written ---------------------------------------------

constexpr int kEntries = 15000;
constexpr int kEntryLength = 200;  // every residue an A: 200 hits of the motif A per entry, 3 million in all

// What the hit at `position` (1-based) of entry e<entry> writes.
HitText everyAHit(int entry, int position) {
    const int lead = position - 1 < 15 ? position - 1 : 15;
    const int trail = kEntryLength - position < 15 ? kEntryLength - position : 15;
    return directHit("e" + std::to_string(entry), position, std::string(lead, 'A'), "A",
                     std::string(trail, 'A'), position);
}

// Takes `expected` from `text` at `at` when it stands there.
bool take(const std::string& text, std::size_t& at, const std::string& expected) {
    if (text.compare(at, expected.size(), expected) != 0) return false;
    at += expected.size();
    return true;
}

TEST(Live, SignalWhileWritingMillionsOfHitsLeavesWholeBlocks) {
    std::string dfile;
    for (int e = 1; e <= kEntries; ++e) dfile += ">e" + std::to_string(e) + "\n" + std::string(kEntryLength, 'A') + "\n";
    LiveRun run(dfile);
    run.type(answers("many", "A", "0\n1\n"));
    run.closeInput();
    ASSERT_TRUE(run.waitForConsoleToHold("e1matches at:1\n")) << run.console().substr(0, 2000);
    run.signal(SIGTERM);
    const int status = run.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    // Each file is its head and then whole records of the hits in their order, and nothing more.
    const std::string console = run.console();
    const std::string matches = run.file("matches.txt").bytes;
    const std::string seqout = run.file("seqout.txt").bytes;
    std::size_t consoleAt = 0, matchesAt = 0, seqoutAt = 0;
    ASSERT_TRUE(take(console, consoleAt, kBanner + prompts(false) + compiled(1)));
    ASSERT_TRUE(take(matches, matchesAt, headLines("many", "A")));
    const std::vector<std::string> lines = {std::string(100, 'A'), std::string(100, 'A'), ""};
    long shown = 0, blocks = 0, records = 0;
    bool consoleGoesOn = true, matchesGoOn = true, seqoutGoesOn = true;
    for (int e = 1; e <= kEntries && (consoleGoesOn || matchesGoOn || seqoutGoesOn); ++e) {
        for (int p = 1; p <= kEntryLength; ++p) {
            const HitText hit = everyAHit(e, p);
            consoleGoesOn = consoleGoesOn && take(console, consoleAt, hit.console);
            shown += consoleGoesOn;
            matchesGoOn = matchesGoOn && take(matches, matchesAt, hit.matches);
            blocks += matchesGoOn;
            seqoutGoesOn = seqoutGoesOn && take(seqout, seqoutAt, seqRecord("e" + std::to_string(e), false, lines));
            records += seqoutGoesOn;
        }
    }
    EXPECT_EQ(consoleAt, console.size()) << "the console goes on with: " << console.substr(consoleAt, 200);
    EXPECT_EQ(matchesAt, matches.size()) << "matches.txt goes on with: " << matches.substr(matchesAt, 200);
    EXPECT_EQ(seqoutAt, seqout.size()) << "seqout.txt goes on with: " << seqout.substr(seqoutAt, 200);
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, blocks);  // every hit the console showed is in matches.txt
    // A hit's sequence record comes before its block: the stop may fall between the two.
    EXPECT_GE(records, blocks);
    EXPECT_LE(records, blocks + 1);
    EXPECT_LT(blocks, 3000000L) << "the run ended before the signal";
}

}  // namespace
