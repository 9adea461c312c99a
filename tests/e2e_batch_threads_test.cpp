// The batch mode writes the same bytes whatever -j says: on one thread; with the input split into
// entries and windows on a reading thread and the windows searched on workers (-j 2 and more); with
// the input's bytes read (and inflated) on a thread of their own too (-j 3 and more); with a plain
// file of many entries walked in stretches on every searching thread. The inputs hold entries that
// straddle the windows of the search (16383 bases translated and direct on several threads, 65535
// residues direct on one), the batches
// the reading thread hands over (256 KiB searched on workers, 1 MiB read ahead) and the stretches'
// ends, plain and gzip-compressed; FASTQ reads too, walked in stretches where records of four lines
// begin, read on in one pass from the first record a stretch's walk cannot vouch for.
#include "e2e_batch_support.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Entries of many lengths, some far beyond a window or a batch, in 61-column lines with CR LF,
// blanks and lower case here and there; seeded, so every run sees the same bytes.
std::string straddlingInput(const std::string& alphabet) {
    std::mt19937 random(11);
    const std::size_t lengths[] = {1, 2, 59, 1500, 16383, 16384, 16500, 65535, 65536, 70000, 1200000, 3, 300000, 45};
    std::string fasta;
    int n = 0;
    for (std::size_t length : lengths) {
        fasta += ">e" + std::to_string(++n) + " entry of " + std::to_string(length) + "\n";
        for (std::size_t i = 0; i < length; ++i) {
            char c = alphabet[random() % alphabet.size()];
            if (random() % 97 == 0) c = static_cast<char>(c | 0x20);
            fasta += c;
            if (random() % 4001 == 0) fasta += ' ';
            if (i % 61 == 60) fasta += random() % 5 == 0 ? "\r\n" : "\n";
        }
        fasta += "\n";
    }
    return fasta;
}

// PROSITE entries whose greedy hits often end inside an earlier one (a range between two common
// residues), anchored ones and one that X fits: with the scan's reporting, the drops reach across
// the windows of the long entries.
const std::string kPatterns =
    "ID   A_TO_A; PATTERN.\nAC   PS90001;\nDE   Range.\nPA   A-x(0,20)-A.\n//\n"
    "ID   HYDROPHOBIC_C; PATTERN.\nAC   PS90002;\nDE   Range.\nPA   [LIVM]-x(2,9)-C-{P}.\n//\n"
    "ID   N_TERMINAL; PATTERN.\nAC   PS90003;\nDE   Anchor.\nPA   <x(0,3)-[ACD].\n//\n"
    "ID   C_TERMINAL; PATTERN.\nAC   PS90004;\nDE   Anchor.\nPA   [KR]-x(0,4)>.\n//\n"
    "ID   GLY_RICH; PATTERN.\nAC   PS90005;\nDE   Sets.\nPA   G-[GS](1,3)-x-[ST].\nCC   /SKIP-FLAG=TRUE;\n//\n";

struct ThreadCase {
    const char* label;
    std::vector<std::string> args;  // before -j and the file
    std::string alphabet;
};

TEST(BatchThreads, EveryThreadCountWritesTheSameBytes) {
    const std::vector<ThreadCase> cases = {
        {"direct both strands", {"-s", "-p", "A[CG]T", "-p", "GG"}, "ACGTN"},
        {"translated both strands, screened, both rules", {"-t", "-s", "--stop-filter", "--unique", "-p", "CXXC", "-p", "M"}, "ACGT"},
        {"translated both strands, screened", {"-t", "-s", "-p", "CXXC", "-p", "M"}, "ACGT"},
        {"translated all hits, unscreened", {"-t", "-s", "--all-hits", "-p", "[LS]X[AG]"}, "ACGTN"},
        {"proteins", {"-p", "N[^P][ST][^P]", "-F", "bed"}, "ACDEFGHIKLMNPQRSTVWY*X"},
        // The PROSITE scan's reporting: greedy hits, and those inside an earlier one dropped
        // within a window and across windows; on the shared screen (5 patterns), and on a pass
        // of its own (2).
        {"PROSITE data file", {"-f", "db.dat", "--max-x", "1"}, "ACDEFGHIKLMNPQRSTVWYX"},
        {"PROSITE scan, own passes", {"--prosite", "--ps-scan", "-i", "-p", "A-x(0,20)-A", "-p", "[LIVM]-x(2,9)-C-{P}"},
         "ACDEFGHIKLMNPQRSTVWY"},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string fasta = straddlingInput(c.alphabet);
        const std::vector<InputFile> files = {{"in.fa", fasta}, {"in.fa.gz", gzipMember(fasta)}, {"db.dat", kPatterns}};
        for (const char* file : {"in.fa", "in.fa.gz"}) {
            std::string single;
            for (const char* threads : {"1", "2", "3", "4"}) {
                SCOPED_TRACE(std::string(file) + " -j " + threads);
                std::vector<std::string> args = c.args;
                args.insert(args.end(), {"-q", "-j", threads, file});  // -q: no hint on the mixed-case input
                const BatchResult r = runBatch(args, "", files);
                EXPECT_EQ(r.exitStatus, 0) << r.err;
                EXPECT_EQ(r.err, "");
                EXPECT_GT(r.out.size(), kTsvHead.size());
                if (single.empty()) {
                    single = r.out;
                } else {
                    EXPECT_TRUE(r.out == single) << "output differs from -j 1";
                }
            }
        }
    }
}

// Every format, and the rules that span windows, entries and inputs (the held reverse frames,
// --unique over two inputs, --records, --count), at -j 1, 2, 3 and 8.
TEST(BatchThreads, EveryFormatWritesTheSameBytesAtEveryThreadCount) {
    const std::string dna = straddlingInput("ACGTN");
    const std::vector<InputFile> files = {{"in.fa", dna}, {"in.fa.gz", gzipMember(dna)}};
    const std::vector<ThreadCase> cases = {
        {"tsv, mismatches", {"-s", "-m", "1", "-p", "GATTACA"}, ""},
        {"bed, translated", {"-F", "bed", "-t", "-s", "-p", "CXXC"}, ""},
        {"gff3, translated", {"-F", "gff3", "-t", "-s", "--stop-filter", "-p", "W", "-p", "CXC"}, ""},
        {"records", {"--records", "-s", "-p", "GGGGGGG"}, ""},
        {"count", {"--count", "-t", "-s", "-p", "M[LIV]"}, ""},
        {"unique over two inputs", {"-t", "-s", "--unique", "-p", "CXXC"}, ""},
        // Searched in order on one thread whatever -j: the hits across the end need the start.
        {"circular, both strands", {"--circular", "-s", "-m", "1", "-p", "GATTACA"}, ""},
        {"circular, translated", {"--circular", "-t", "-s", "-p", "CXXC"}, ""},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::vector<std::string>& inputs :
             {std::vector<std::string>{"in.fa"}, {"in.fa.gz"}, {"in.fa", "in.fa.gz"}}) {
            std::string single;
            for (const char* threads : {"1", "2", "3", "8"}) {
                SCOPED_TRACE(inputs.back() + " (" + std::to_string(inputs.size()) + " inputs) -j " + threads);
                std::vector<std::string> args = c.args;
                args.insert(args.end(), {"-q", "-j", threads});  // -q: no hint on the mixed-case input
                args.insert(args.end(), inputs.begin(), inputs.end());
                const BatchResult r = runBatch(args, "", files);
                EXPECT_EQ(r.exitStatus, 0) << r.err;
                EXPECT_EQ(r.err, "");
                if (single.empty()) {
                    single = r.out;
                    EXPECT_GE(std::count(single.begin(), single.end(), '\n'), 5);  // rows of several entries
                } else {
                    EXPECT_TRUE(r.out == single) << "output differs from -j 1";
                }
            }
        }
    }
}

// Many entries of every shape, so that stretch ends fall before headers of every kind: entries
// without a residue or a name, a name longer than the 64 KiB kept, blank lines, CR LF, '>' inside
// a header, a header at a 64 KiB boundary of the file, and no line end at the file's end.
std::string manyEntryInput() {
    std::mt19937 random(5);
    std::string fasta;
    for (int n = 1; fasta.size() < (5u << 20); ++n) {
        const int shape = static_cast<int>(random() % 40);
        const std::string end = shape == 1 ? "\r\n" : "\n";
        if (shape == 2) {
            fasta += ">" + end;  // no name
        } else if (shape == 3 && n < 2000) {
            fasta += ">" + std::string(70000, 'n') + " long name" + end;
        } else {
            fasta += ">s" + std::to_string(n) + (shape == 4 ? " a > b" : "") + end;
        }
        if (shape == 5) continue;  // no residue
        if (shape == 6) fasta += end;  // a blank line
        const std::size_t length = shape == 7 ? 20000 + random() % 90000 : random() % 700;
        for (std::size_t i = 0; i < length; ++i) {
            fasta += "ACGTN"[random() % 5];
            if (i % 60 == 59) fasta += end;
        }
        fasta += end;
        // A header right at a 64 KiB boundary now and then.
        if (shape == 8) fasta.resize(((fasta.size() >> 16) + 1) << 16, 'A'), fasta += "\n";
    }
    fasta += ">last\nACGTACGGATTACA";
    return fasta;
}

// The runs of `c` on `file`, one at each of kThreadCounts, in that order.
const char* const kThreadCounts[] = {"1", "2", "3", "8"};
std::vector<BatchResult> runAtEveryThreadCount(const ThreadCase& c, const std::string& file,
                                               const std::vector<InputFile>& files) {
    std::vector<BatchResult> runs;
    for (const char* threads : kThreadCounts) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-j", threads, file});
        runs.push_back(runBatch(args, "", files));
    }
    return runs;
}

TEST(BatchThreads, AFileOfManyEntriesWritesTheSameBytesAndMessagesAtEveryThreadCount) {
    const std::vector<InputFile> files = {{"in.fa", manyEntryInput()}};
    const std::vector<ThreadCase> cases = {
        {"tsv, both strands", {"-s", "-p", "GATTA", "-p", "C[AG]T"}, ""},
        {"bed, mismatches", {"-F", "bed", "-m", "1", "-p", "GGATCC"}, ""},
        {"gff3, translated", {"-F", "gff3", "-t", "-s", "-p", "CXXC"}, ""},
        {"records", {"--records", "-p", "TTTTTT"}, ""},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<BatchResult> runs = runAtEveryThreadCount(c, "in.fa", files);
        // Messages that name entries by their number: every name cut, and (where a nameless
        // entry has a row) the first nameless entry with a row.
        EXPECT_NE(runs[0].err.find(": name cut to its first 65536 bytes"), std::string::npos) << runs[0].err;
        if (c.label == std::string("tsv, both strands")) {
            EXPECT_NE(runs[0].err.find(" has no name; written as \".\""), std::string::npos) << runs[0].err;
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(std::string("-j ") + kThreadCounts[i]);
            EXPECT_EQ(runs[i].exitStatus, 0) << runs[i].err;
            EXPECT_TRUE(runs[i].out == runs[0].out) << "output differs from -j 1";
            EXPECT_EQ(runs[i].err, runs[0].err);
        }
    }
}

// Reads of many shapes, FASTQ: four lines a record, qualities that begin with '@' or '+', CR LF,
// blank lines between records and an empty read; from 3 MiB on, reads of two sequence lines
// whose qualities look like two records of four lines ("@A", "BC", "+D", "EF"), and reads longer
// than a window; `faulty`: one record in the middle whose qualities outnumber its bases.
std::string manyReadsInput(bool faulty) {
    std::mt19937 random(7);
    std::string fastq;
    for (int n = 1; fastq.size() < (5u << 20); ++n) {
        const int shape = static_cast<int>(random() % 50);
        const bool late = fastq.size() > (3u << 20);
        const std::string end = shape == 1 ? "\r\n" : "\n";
        const std::size_t length = shape == 2 ? 0 : late && shape == 3 ? 70000 + random() % 9000 : 20 + random() % 280;
        std::string bases;
        std::string qualities;
        for (std::size_t i = 0; i < length; ++i) {
            bases += "ACGTN"[random() % 5];
            qualities += "@+5?I#"[random() % 6];
        }
        fastq += "@read" + std::to_string(n) + (shape == 4 ? " second line" : "") + end;
        if (faulty && n == 9000) {
            fastq += "ACGT" + end + "+" + end + "IIIII" + end;  // one quality too many
            continue;
        }
        if (late && shape == 5) {
            fastq += "AAAA" + end + "AAAA" + end + "+" + end + "@A" + end + "BC" + end + "+D" + end + "EF" + end;
            continue;
        }
        fastq += bases + end + "+" + (shape == 6 ? "read" + std::to_string(n) : "") + end + qualities + end;
        if (shape == 7) fastq += end;  // a blank line
    }
    return fastq;
}

TEST(BatchThreads, AFastqFileOfManyReadsWritesTheSameBytesAndMessagesAtEveryThreadCount) {
    const std::vector<ThreadCase> cases = {
        {"tsv, both strands", {"-s", "-p", "GATTA", "-p", "C[AG]T"}, ""},
        {"gff3, translated", {"-F", "gff3", "-t", "-s", "-p", "CXXC"}, ""},
        {"records", {"--records", "-p", "TTTTTT"}, ""},
    };
    for (const bool faulty : {false, true}) {
        SCOPED_TRACE(faulty ? "a faulty record" : "whole records");
        const std::vector<InputFile> files = {{"in.fq", manyReadsInput(faulty)}};
        for (const ThreadCase& c : cases) {
            SCOPED_TRACE(c.label);
            const std::vector<BatchResult> runs = runAtEveryThreadCount(c, "in.fq", files);
            EXPECT_GT(std::count(runs[0].out.begin(), runs[0].out.end(), '\n'), 100) << "too few rows to tell";
            for (std::size_t i = 0; i < runs.size(); ++i) {
                SCOPED_TRACE(std::string("-j ") + kThreadCounts[i]);
                if (faulty) {
                    EXPECT_EQ(runs[i].err, "kesto10: in.fq: record 9000 (read9000): 5 quality bytes for 4 residues\n");
                    EXPECT_EQ(runs[i].exitStatus, 2);
                } else {
                    EXPECT_EQ(runs[i].err, "");
                    EXPECT_EQ(runs[i].exitStatus, 0);
                }
                EXPECT_TRUE(runs[i].out == runs[0].out) << "output differs from -j 1";
            }
        }
    }
}

}  // namespace

namespace {

// The threads of a run of `args` on a pipe that gives one entry and then stalls, counted once the
// run has written its header (so it has started every thread it will) and waits for more input,
// with the test's CPU affinity (which the run inherits) set to `cpus` meanwhile.
std::size_t threadsWhileWaiting(const std::vector<std::string>& args, const std::vector<int>& cpus) {
    cpu_set_t own, set;
    CPU_ZERO(&own);
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    StalledPipe pipe(8);
    BatchRun run;
    run.args = args;
    run.args.push_back("in.fifo");
    run.setup = pipe.setup("in.fifo", ">a\nACGT\n");
    std::size_t threads = 0;
    run.whileRunning = [&threads](int pid, int outFd) {
        std::string seen;
        char buffer[256];
        while (seen.size() < kTsvHead.size()) {
            const ssize_t n = ::read(outFd, buffer, sizeof buffer);
            if (n <= 0) return;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for ([[maybe_unused]] const auto& task : fs::directory_iterator(tasks)) ++threads;
        ::kill(pid, SIGTERM);
    };
    runBatch(run);
    EXPECT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
    return threads;
}

}  // namespace

// Without -j the run searches on as many threads as the CPUs it may run on (its affinity mask, as
// taskset sets it), not the machine's.
TEST(BatchThreads, TheDefaultCountIsThatOfTheCpusTheProcessMayRunOn) {
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu) {
        if (CPU_ISSET(cpu, &own)) cpus.push_back(cpu);
    }
    if (cpus.size() < 3) GTEST_SKIP() << "fewer than three CPUs to run on";
    const std::vector<std::string> motif = {"-q", "-p", "ACGT"};
    const auto given = [&](int count) {
        std::vector<std::string> args = {"-j", std::to_string(count)};
        args.insert(args.end(), motif.begin(), motif.end());
        return threadsWhileWaiting(args, cpus);
    };
    const std::size_t one = given(1);
    EXPECT_GT(one, 0u);
    EXPECT_EQ(threadsWhileWaiting(motif, {cpus[0]}), one);
    // Three CPUs: as -j 3, unless a CPU quota of the test's cgroup allows fewer.
    const std::size_t three = threadsWhileWaiting(motif, cpus);
    EXPECT_LE(three, given(3));
    EXPECT_GE(three, one);
}

// What is in flight between the searching threads and the writer (rows made and not yet written,
// the hits a search holds) stays within a budget that does not grow with the hits: an entry of
// 20 million A with a hit at every residue, and one of 3 million bases with a hit on both strands
// at each (the rows of the first went over 150 MiB at -j 8, of the second over 300 MiB at -j 2).
// The bounds are twice the budget's target, so that only a pile-up passes them.
TEST(BatchThreads, MemoryStaysWithinItsBudgetHoweverManyHits) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory (its quarantine, its shadow) is not the program's";
#endif
    const std::string n40(40, 'N');
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::vector<Piece> pieces;
        long mostKib;
    } cases[] = {
        {"a hit at every residue, -j 8", {"-j", "8", "-p", "A"}, {{">polyA\n"}, {std::string(60, 'A') + "\n", 333334}}, 128 * 1024},
        {"two hits at every base, -j 2", {"-j", "2", "--iupac", "-s", "-p", n40},
         {{">mixed\n"}, {"ACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCAACGTTGCA\n", 46875}}, 64 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BatchRun run;
        run.args = c.args;
        run.args.insert(run.args.end(), {"-q", "-o", "/dev/null", "in.fa"});
        run.setup = [&](const fs::path& work) { writePieces(work / "in.fa", c.pieces); };
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_GT(r.peakKib, 0);
        EXPECT_LT(r.peakKib, c.mostKib);
    }
}
