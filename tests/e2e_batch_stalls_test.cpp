// Inputs that stall (a pipe whose writer stays open and writes nothing more) or never come (a named
// pipe without a writer), end to end: once a run's outcome is known it ends at once, whatever its
// reading threads wait for, and a stop signal ends it at once by that signal, without a message.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// The stalled pipe's writer stays open this long; a run that ends "at once" ends well before.
constexpr int kStallSeconds = 12;
constexpr double kAtOnceSeconds = kStallSeconds / 2.0;

struct StallCase {
    const char* label;
    std::vector<std::string> args;  // before the operands
    std::string piped;              // what the pipe in.fifo gives before it stalls
    std::vector<std::string> after;  // operands after in.fifo
    int signal;                     // sent after half a second; 0: none
    std::string out;
    std::string err;
    int exitStatus;   // when it exits
    int endSignal;    // when a signal ends it
};

TEST(BatchStalls, NoRunWaitsForAStalledPipeOnceItsOutcomeIsKnown) {
    const std::string notFasta = "kesto10: in.fifo: neither FASTA nor FASTQ\n";
    const std::vector<StallCase> cases = {
        {"a stop signal inside an entry", {"-p", "ACGT"}, ">a\nACGT\n", {}, SIGTERM, kTsvHead, "", -1, SIGTERM},
        {"SIGINT inside an entry", {"-p", "ACGT"}, ">a\nACGT\n", {}, SIGINT, kTsvHead, "", -1, SIGINT},
        {"not FASTA", {"-p", "ACGT"}, "garbage\n", {}, 0, "", notFasta, 2, 0},
        {"not FASTA, then a file", {"-p", "ACGT"}, "garbage\n", {"b.fa"}, 0,
         kTsvHead + "b\tACGT\t+\t.\t1\t4\tACGT\n", notFasta, 2, 0},
        // Its first bytes name the kind whole: nothing more is waited for.
        {"a zip archive", {"-p", "ACGT"}, std::string("PK\3\4\n", 5), {}, 0, "",
         "kesto10: in.fifo: a zip archive; kesto10 reads FASTA or FASTQ\n", 2, 0},
        {"an output that fails", {"-p", "ACGT", "-o", "/dev/full"}, ">a\nACGT\n", {}, 0, "",
         "kesto10: /dev/full: write error\n", 2, 0},
        {"an output that fails after a file", {"-p", "ACGT", "-o", "/dev/full", "b.fa"}, ">a\nAC", {}, 0, "",
         "kesto10: /dev/full: write error\n", 2, 0},
    };
    for (const StallCase& c : cases) {
        for (const char* threads : {"1", "2", "3"}) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(std::string("-j ") + threads);
            StalledPipe pipe(kStallSeconds);
            BatchRun run;
            run.args = {"-j", threads};
            run.args.insert(run.args.end(), c.args.begin(), c.args.end());
            run.args.push_back("in.fifo");
            run.args.insert(run.args.end(), c.after.begin(), c.after.end());
            run.files = {{"b.fa", ">b\nACGT\n"}};
            run.setup = pipe.setup("in.fifo", c.piped);
            run.signal = c.signal;
            run.signalAfterMs = 500;
            run.signalAfterOutput = c.out.size();  // the run is at its wait
            const BatchResult r = runBatch(run);
            EXPECT_LT(r.seconds, kAtOnceSeconds);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.exitStatus, c.exitStatus);
            EXPECT_EQ(r.signal, c.endSignal);
        }
    }
}

TEST(BatchStalls, AStopWhileANamedPipeWaitsForItsWriterEndsTheRunWithoutAMessage) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        BatchRun run;
        run.args = {"-p", "CC", "a.fa", "w.fifo"};
        run.files = {{"a.fa", ">a\nACC\n"}};
        run.setup = [](const fs::path& work) { ASSERT_EQ(::mkfifo((work / "w.fifo").c_str(), 0644), 0); };
        const std::string rows = kTsvHead + "a\tCC\t+\t.\t2\t3\tCC\n";  // written out before the wait
        run.signal = signal;
        run.signalAfterMs = 500;
        run.signalAfterOutput = rows.size();
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.signal, signal);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, rows);
    }
}

}  // namespace
