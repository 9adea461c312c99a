// The Snakemake workflow of workflow/, end to end: each plain input searched in 4 shards that
// kesto10 cuts itself (--shard K/4), by `snakemake -j 2`, merged; the merged file is compared byte
// for byte with one kesto10 run over the same inputs with the same options, odd inputs included.
// Also: a failed shard fails the workflow, names the input and leaves no merged file; the options a
// sharded run cannot take, and an output that is a file the run reads, are refused before any job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// `text` as a shell word.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// `text` as a YAML single-quoted scalar.
std::string yamlText(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

struct Workflow {
    std::string options;              // kesto10's options, shell words
    std::vector<std::string> inputs;  // relative to the folder or absolute
    std::string output;
    std::string kesto10 = KESTO10_BINARY;
    int shards = 4;
};

struct WorkflowResult {
    int status = -1;
    std::string log;  // snakemake's standard output and error
};

// Writes the config of `w` into `dir` and runs the workflow there with -j 2.
WorkflowResult runWorkflow(const fs::path& dir, const Workflow& w) {
    std::string config = "inputs:\n";
    for (const std::string& input : w.inputs) config += "  - " + yamlText(input) + "\n";
    config += "options: " + yamlText(w.options) + "\nshards: " + std::to_string(w.shards) +
              "\noutput: " + yamlText(w.output) + "\nkesto10: " + yamlText(w.kesto10) + "\n";
    writeFile(dir / "run.yaml", config);
    WorkflowResult r;
    r.log = runShell("cd " + shellWord(dir.string()) + " && snakemake -s " + shellWord(KESTO10_WORKFLOW) +
                         " -j 2 --configfile run.yaml 2>&1",
                     r.status);
    return r;
}

// One kesto10 run over the inputs of `w`, in `dir`: its standard output, and its exit status.
std::string runOnce(const fs::path& dir, const Workflow& w, int& status) {
    std::string command = "cd " + shellWord(dir.string()) + " && " + shellWord(KESTO10_BINARY) + " " + w.options;
    for (const std::string& input : w.inputs) command += " " + shellWord(input);
    return runShell(command + " 2>/dev/null", status);
}

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The first line where `a` and `b` differ, for a failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t line = static_cast<std::size_t>(std::count(a.begin(), a.begin() + static_cast<long>(at), '\n')) + 1;
    return "first difference on line " + std::to_string(line) + " (byte " + std::to_string(at) + " of " +
           std::to_string(a.size()) + " and " + std::to_string(b.size()) + ")";
}

// The slices of the shared data the searches run on, made once in a folder of their own.
class WorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KESTO10_NEED_TOOL("snakemake", "snakemake");
        KESTO10_NEED_TOOL("bgzip", "tabix");
        KESTO10_NEED_DATA(dolphin, "protein_tursiops_ensembl.fa.gz");
        KESTO10_NEED_DATA(fly, "nuc_dm3_upstream2000.fa.gz");
        KESTO10_NEED_DATA(lambda, "nuc_lambda_phage_genome.fa.gz");
        KESTO10_NEED_DATA(ecoli, "nuc_ecoli_MG1655_genome.fa.gz");
        lambda_ = lambda.string();
        ecoli_ = ecoli.string();
        int status = 0;
        // The first 2000 and 300 entries, as they stand.
        runShell("cd " + shellWord(dir_.path().string()) + " && gzip -dc " + shellWord(dolphin.string()) +
                     " | awk '/^>/ { n++ } n <= 2000' > dolphin.fa && gzip -dc " + shellWord(fly.string()) +
                     " | awk '/^>/ { n++ } n <= 300' | gzip > fly.fa.gz",
                 status);
        ASSERT_EQ(status, 0) << "slicing the shared data failed";
    }

    // Runs `w` through the workflow and once, and expects the same bytes (after bgzip's when the
    // output ends in .gz), from a run of several entries and rows.
    void expectSameAsOneRun(const Workflow& w) {
        int status = -1;
        const std::string once = runOnce(dir_.path(), w, status);
        ASSERT_EQ(status, 0) << "the one run found nothing: " << w.options;
        ASSERT_GE(lineCount(once), 20u) << w.options;

        const WorkflowResult r = runWorkflow(dir_.path(), w);
        ASSERT_EQ(r.status, 0) << r.log;
        const fs::path merged = dir_.path() / w.output;
        const std::string bytes = w.output.ends_with(".gz") ? gunzipFile(merged) : readFileBytes(merged);
        EXPECT_TRUE(bytes == once) << w.options << ": " << firstDifference(bytes, once);
        EXPECT_FALSE(fs::exists(dir_.path() / (w.output + ".shards"))) << "the shards were not removed";
    }

    TempDir dir_;
    std::string lambda_;
    std::string ecoli_;
};

// Direct searches of 2000 dolphin proteins, plain FASTA: about 500 entries per shard.
TEST_F(WorkflowTest, DirectSearchesMergeToTheBytesOfOneRun) {
    const std::vector<Workflow> cases = {
        {"--prosite -p 'N-{P}-[ST]-{P}' -p 'C-x(2)-C-x(3)-H'", {"dolphin.fa"}, "sites.tsv"},
        {"-F bed -i -p wgr -p KDEL", {"dolphin.fa"}, "sites.bed"},
        {"-F gff3 -m 1 -p MKKLL", {"dolphin.fa"}, "sites.gff3"},
    };
    for (const Workflow& w : cases) {
        SCOPED_TRACE(w.output);
        expectSameAsOneRun(w);
    }
}

// Translated searches of both strands, every hit: 300 fly regions (gzip: searched whole, in one job)
// and the E. coli genome, one record for 4 shards (three of them empty, whose searches find no row
// and exit 1).
TEST_F(WorkflowTest, TranslatedSearchesMergeToTheBytesOfOneRun) {
    const std::vector<Workflow> cases = {
        {"-t -s --all-hits -p CXXC", {"fly.fa.gz", ecoli_}, "frames.tsv"},
        {"-t -s --all-hits -F bed -p MKK -p WW", {"fly.fa.gz", ecoli_}, "frames.bed"},
        {"-t -s --all-hits -F gff3 --prosite -p 'C-x(2)-C'", {"fly.fa.gz", ecoli_}, "frames.gff3"},
    };
    for (const Workflow& w : cases) {
        SCOPED_TRACE(w.output);
        expectSameAsOneRun(w);
    }
}

// An output ending in .gz is BGZF: its rows decompress to one run's bytes, and tabix indexes it
// (a direct search for one motif on one strand, whose rows stand by position within each sequence).
TEST_F(WorkflowTest, GzipOutputIsBgzfThatTabixIndexes) {
    const Workflow gff{"-F gff3 -p 'N[^P][ST]'", {"dolphin.fa"}, "sites.gff3.gz"};
    expectSameAsOneRun(gff);
    const Workflow bed{"-F bed -i -p TATAAA", {lambda_, "fly.fa.gz"}, "boxes.bed.gz"};
    expectSameAsOneRun(bed);
    int status = -1;
    const std::string log = runShell("cd " + shellWord(dir_.path().string()) +
                                         " && tabix -p gff sites.gff3.gz && tabix -p bed boxes.bed.gz && "
                                         "tabix sites.gff3.gz ENSTTRP00000000095 | wc -l 2>&1",
                                     status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log, "0\n") << "tabix found no row of the first entry";
}

// A shard whose search fails (exit 2) fails the workflow: no merged file, the message in its log.
// One made to fail by a wrapper of kesto10 on its third shard; one whose input holds a faulty
// FASTQ record in its last shard, said with the input's name.
TEST_F(WorkflowTest, AFailedShardFailsTheWorkflowAndLeavesNoMergedFile) {
    writeFile(dir_.path() / "failing-kesto10",
              "#!/bin/sh\n"
              "for last; do :; done\n"
              "case \" $* \" in *' 3/4 '*) echo 'kesto10: made to fail' >&2; exit 2;; esac\n"
              "exec " + shellWord(KESTO10_BINARY) + " \"$@\"\n");
    fs::permissions(dir_.path() / "failing-kesto10", fs::perms::owner_all);
    struct Case {
        Workflow w;
        std::string message;  // in snakemake's output and in the log of a failed shard
    };
    std::string fastq;
    for (int i = 0; i < 400; ++i) fastq += "@r" + std::to_string(i) + "\nACGTACGT\n+\nIIIIIIII\n";
    fastq += "@bad\nACGT\n+\nIIIIII\n@last\nACGT\n+\nIIII\n";
    writeFile(dir_.path() / "bad.fq", fastq);
    const std::vector<Case> cases = {
        {{"-p KDEL", {"dolphin.fa"}, "wrapped.tsv", (dir_.path() / "failing-kesto10").string()},
         "kesto10: made to fail"},
        // 10,327 bytes: the last shard begins at the first record from byte 7745 on, r303, so the
        // faulty record is its 98th (records are counted within the shard, which the message names).
        {{"-p ACGT", {"bad.fq"}, "bad.tsv"}, "kesto10: bad.fq (shard 4/4): record 98 (bad): 6 quality bytes for 4 residues"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w.output);
        const WorkflowResult r = runWorkflow(dir_.path(), c.w);
        EXPECT_NE(r.status, 0) << r.log;
        EXPECT_FALSE(fs::exists(dir_.path() / c.w.output)) << "a merged file after a failed shard";
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        bool logged = false;
        const fs::path logs = dir_.path() / (c.w.output + ".logs");
        if (fs::exists(logs)) {
            for (const auto& entry : fs::recursive_directory_iterator(logs)) {
                logged |= entry.is_regular_file() && readFileBytes(entry.path()).find(c.message) != std::string::npos;
            }
        }
        EXPECT_TRUE(logged) << "no shard's log holds the message";
    }
}

// A shard's warnings stay in its job's log; the workflow still succeeds with one run's bytes.
TEST_F(WorkflowTest, WarningsStayInTheShardsLogs) {
    writeFile(dir_.path() / "long-name.fa",
              ">a\nMKKLL\n>b\nMKK\n>" + std::string(70000, 'n') + "\nAMKK\n>d\nMKKMKK\n>e\nMK\n");
    const Workflow w{"-p MKK", {"long-name.fa"}, "long-name.tsv"};
    int status = -1;
    const std::string once = runOnce(dir_.path(), w, status);
    ASSERT_EQ(status, 0);
    const WorkflowResult r = runWorkflow(dir_.path(), w);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(readFileBytes(dir_.path() / w.output) == once);
    // 5 entries, the third of 70 KB: the first shard holds the first three, the next two none, the
    // last the other two. The message names the input and the shard, and counts within the shard.
    const std::string log = readFileBytes(dir_.path() / "long-name.tsv.logs/0/part_001.log");
    EXPECT_EQ(log, "kesto10: long-name.fa (shard 1/4): entry 3: name cut to its first 65536 bytes\n");
}

// What a tool that splits files would change comes back as one run writes it: nameless entries
// (">" alone, with residues and without), FASTQ records of several lines (qualities that begin with
// '@' among them), --records of a file whose lines end in CR LF; kesto10 named by a path with a blank.
TEST_F(WorkflowTest, OddInputsMergeToTheBytesOfOneRun) {
    std::string nameless;
    std::string multiLine;
    std::string crLf;
    for (int i = 0; i < 400; ++i) {
        nameless += i % 3 == 0 ? ">\n" : i % 3 == 1 ? ">\nMKKLL\n" : ">e" + std::to_string(i) + "\nAMKK\n";
        multiLine += "@m" + std::to_string(i) + "\nACGT\nTTACGA\n+\n@III\n" + std::string(6, '@') + "\n";
        crLf += ">c" + std::to_string(i) + " a description\r\nMKKL\r\nLMKK\r\n";
    }
    writeFile(dir_.path() / "nameless.fa", nameless);
    writeFile(dir_.path() / "multi.fq", multiLine);
    writeFile(dir_.path() / "crlf.fa", crLf);
    const fs::path tools = dir_.path() / "my tools";
    fs::create_directories(tools);
    fs::copy_file(KESTO10_BINARY, tools / "kesto10");
    fs::permissions(tools / "kesto10", fs::perms::owner_all);
    const std::vector<Workflow> cases = {
        {"-p MKK", {"nameless.fa"}, "nameless.tsv"},
        {"-F bed -p TTAC", {"multi.fq"}, "multi.bed"},
        {"--records -p MKK", {"crlf.fa"}, "crlf.fa.out", (tools / "kesto10").string()},
        {"-c -p K", {"nameless.fa", "multi.fq", "crlf.fa"}, "counts.tsv", (tools / "kesto10").string()},
    };
    for (const Workflow& w : cases) {
        SCOPED_TRACE(w.output);
        expectSameAsOneRun(w);
    }
}

// An output that is a file the run reads (an input, a link to one, a motif file) is refused before
// any job: the file keeps its bytes.
TEST_F(WorkflowTest, AnOutputThatIsAnInputIsRefused) {
    writeFile(dir_.path() / "motifs.txt", "MKK\n");
    fs::create_symlink("dolphin.fa", dir_.path() / "link.fa");
    const std::string dolphin = readFileBytes(dir_.path() / "dolphin.fa");
    const std::vector<Workflow> cases = {
        {"-p MKK", {"dolphin.fa"}, "dolphin.fa"},
        {"-p MKK", {"dolphin.fa"}, "link.fa"},
        {"-f motifs.txt", {"dolphin.fa"}, "motifs.txt"},
    };
    for (const Workflow& w : cases) {
        SCOPED_TRACE(w.output);
        const WorkflowResult r = runWorkflow(dir_.path(), w);
        EXPECT_NE(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("config key `output`: " + w.output + " is also a file the run reads"), std::string::npos)
            << r.log;
    }
    EXPECT_TRUE(readFileBytes(dir_.path() / "dolphin.fa") == dolphin);
    EXPECT_EQ(readFileBytes(dir_.path() / "motifs.txt"), "MKK\n");
}

// What a shard cannot take is refused with a message before any job runs: nothing is written.
TEST_F(WorkflowTest, OptionsOfTheWholeRunAreRefusedBeforeAnyJob) {
    struct Case {
        std::string options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"-p MKK --unique", "--unique"},
        {"-p MKK -o rows.tsv", "the workflow writes `output`"},
        {"-p MKK --out=rows.tsv", "the workflow writes `output`"},
        {"-p MKK other.fa", "options name files (other.fa)"},
        {"-f - -p MKK", "standard input"},
        {"-p 'N[^P'", "kesto10 refuses the options"},
        {"-p MKK --shard 1/2", "the workflow's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const WorkflowResult r = runWorkflow(dir_.path(), {c.options, {"dolphin.fa"}, "refused.tsv"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_FALSE(fs::exists(dir_.path() / "refused.tsv"));
        EXPECT_FALSE(fs::exists(dir_.path() / "refused.tsv.shards"));
        EXPECT_FALSE(fs::exists(dir_.path() / "refused.tsv.logs"));
    }
}

}  // namespace
