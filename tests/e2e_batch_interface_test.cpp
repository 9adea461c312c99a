// The batch mode end to end: which way in a command line takes, the options, the three formats,
// the order of the rows and their coordinates on both strands, in both modes. Every expected row is
// worked out by hand from the fixtures below.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Checks a run that should write only on standard output: its bytes, no diagnostic, its status and
// no file created or changed in the working folder.
void expectRows(const BatchResult& r, const std::string& out, int status = 0) {
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, status);
    EXPECT_TRUE(r.written.empty()) << "the run wrote " << r.written.begin()->first;
}

// The arguments with -q in front: the fixtures mix cases and letters on purpose (d2 soft-masked, d3
// of ambiguity codes), which calls for the hints (e2e_batch_hints_test); -q silences only those,
// the notes and the progress line, so that a warning or an error still fails expectRows.
std::vector<std::string> quietly(std::vector<std::string> args) {
    args.insert(args.begin(), "-q");
    return args;
}

// ---- fixtures --------------------------------------------------------------------------------
//
// Nucleotides for translated searches. e1 = ATGCATGGAAC (11 bases), its reverse complement
// GTTCCATGCAT:
//   frame 1: ATG CAT GGA = M H G      frame -1: GTT CCA TGC = V P C
//   frame 2: TGC ATG GAA = C M E      frame -2: TTC CAT GCA = F H A
//   frame 3: GCA TGG AAC = A W N      frame -3: TCC ATG CAT = S M H
// e2 = ATGTGG (on two lines), reverse complement CCACAT:
//   frame 1: ATG TGG = M W    frame 2: TGT = C    frame 3: GTG = V
//   frame -1: CCA CAT = P H   frame -2: CAC = H   frame -3: ACA = T
// No frame holds a stop. The hit of [MH] on frame -1 of e2 (CAT at offset 3, the strand's last three
// bases) has the context key CAT, which the hit on frame -3 of e1 (offset 8, the last three) has
// already had: a repeat, left out with --unique.
const std::string kNucleotides = ">e1 first entry\nATGCATGGAAC\n>e2\nATG\nTGG\n";

const std::string kTranslatedRowsE1 =
    "e1\t[MH]\t+\t1\t1\t3\tM\n"
    "e1\t[MH]\t+\t1\t4\t6\tH\n"
    "e1\t[MH]\t+\t2\t5\t7\tM\n";
const std::string kTranslatedRowW1 = "e1\tW\t+\t3\t6\t8\tW\n";
const std::string kTranslatedRowsE2 = "e2\t[MH]\t+\t1\t1\t3\tM\n";
const std::string kTranslatedRowW2 = "e2\tW\t+\t1\t4\t6\tW\n";

// For direct searches. d1 = CCCAGGG, reverse complement CCCTGGG: CC at forward offsets 0 and 1 and
// at reverse offsets 0 and 1 (forward 6-7 and 5-6); AG at forward 4-5 only. d2 = gaTx: its reverse
// strand is NAtc (case kept, x has no complement). d3: each ambiguity letter in either case, u and n;
// its reverse strand is naacgtANDHBVKMWSRY.
const std::string kDirect = ">d1\nCCCAGGG\n>d2\ngaTx\n>d3\nRYSWKMBVDHNUacgtun\n";
const std::string kReverseD3 = "naacgtANDHBVKMWSRY";

// ---- the rule: no argument is the dialogue, any argument is the batch mode --------------------

TEST(BatchRule, NoArgumentIsTheDialogueWhateverStandardInputHolds) {
    // FASTA text piped in, as `zcat x.gz | kesto10` gives it, answers the dialogue's questions: the
    // first header is the search name, the first residue line the motif, the next line no number.
    const std::string fasta = ">s1 desc\nACGTACGT\n>s2\nacgTTT\n";
    RunResult text = runKesto(fasta, std::nullopt);
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.console, kBanner + "WARNING: cannot open dfile.txt\n" + prompts(false) + compiled(8) +
                                summaryConsole(0, 0, 0));
    EXPECT_EQ(text.matches.bytes, headLines(">s1 desc", "ACGTACGT") + summaryFile(0, 0, 0));

    // Gzip bytes on standard input are answers too, however odd: the dialogue runs on dfile.txt.
    RunResult gzip = runKesto(gzipMember(fasta), fasta);
    EXPECT_EQ(gzip.exitStatus, 0);
    EXPECT_EQ(gzip.console.substr(0, kBanner.size() + 13), kBanner + "search name: ");
    EXPECT_TRUE(gzip.matches.exists);
    EXPECT_EQ(gzip.console.find("seq_id"), std::string::npos);
}

TEST(BatchRule, AnArgumentNeverReadsDfileTxtNorWritesInTheFolder) {
    // dfile.txt is a FIFO without a writer: a program that opened it would wait there for ever.
    BatchRun run;
    run.args = {"-p", "CC"};
    run.input = ">stdin\nACCA\n";
    run.setup = [](const fs::path& work) { ASSERT_EQ(::mkfifo((work / "dfile.txt").c_str(), 0644), 0); };
    expectRows(runBatch(run), kTsvHead + "stdin\tCC\t+\t.\t2\t3\tCC\n");
}

TEST(BatchRule, HelpAndVersionLeaveMatchesTxtAsItIs) {
    const std::vector<InputFile> earlier = {{"matches.txt", "an earlier run\r\n"}, {"dfile.txt", ">a\nCC\n"}};
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"-p", "CC", "-h", "x.fa"}}) {
        SCOPED_TRACE(args[0]);
        const BatchResult r = runBatch(args, "", earlier);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.written.empty());
        const std::string usage = "Usage: kesto10 [OPTIONS] -p MOTIF [FILE ...]\n";
        EXPECT_EQ(r.out.substr(0, usage.size()), usage);
        for (const char* option : {"-p, --pattern", "-f, --pattern-file", "-t, --translated", "-T, --table", "--stop-filter", "--unique", "--all-hits",
                                   "-s, --both-strands", "-F, --format", "-o, --output", "-j, --threads",
                                   "-q, --quiet", "-h, --help", "-V, --version"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
    }
    for (const char* word : {"-V", "--version"}) {
        SCOPED_TRACE(word);
        expectRows(runBatch({word}, "", earlier), "kesto10 2.4.0\n");
    }
}

// ---- inputs: files in turn, standard input, gzip told by its bytes ---------------------------

TEST(BatchInputs, FilesAreSearchedInTurnAndDashIsStandardInput) {
    const std::vector<InputFile> files = {{"a.fa", ">a\nCC\n"}, {"b.fa.txt", gzipMember(">b\nTCC\n")}};
    const std::string stdinFasta = ">s\nACC\n";
    const std::string a = "a\tCC\t+\t.\t1\t2\tCC\n";
    const std::string s = "s\tCC\t+\t.\t2\t3\tCC\n";
    const std::string b = "b\tCC\t+\t.\t2\t3\tCC\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string rows;
    };
    const std::vector<Case> cases = {
        {{"-p", "CC", "a.fa", "-", "b.fa.txt"}, stdinFasta, a + s + b},
        {{"-p", "CC", "b.fa.txt", "a.fa"}, stdinFasta, b + a},
        {{"-p", "CC"}, stdinFasta, s},
        {{"-p", "CC", "-"}, stdinFasta, s},
        {{"-p", "CC"}, gzipMember(stdinFasta), s},  // gzip on standard input too
        {{"a.fa", "-p", "CC"}, "", a},              // options after the files (GNU order)
        {{"-p", "CC", "--", "a.fa"}, "", a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expectRows(runBatch(c.args, c.input, files), kTsvHead + c.rows);
    }
}

// ---- motifs: several -p, motif files with names ----------------------------------------------

TEST(BatchMotifs, SeveralMotifsInOnePassTheirOrderBreaksTies) {
    const std::vector<InputFile> files = {{"d.fa", kDirect},
                                          {"named.txt", "AG\n>site of CC\nC\nC\n"},
                                          {"crlf.txt", ">two As\r\nAA\r\n"}};
    const std::string cc = "d1\tCC\t+\t.\t1\t2\tCC\nd1\tCC\t+\t.\t2\t3\tCC\n";
    const std::string ag = "d1\tAG\t+\t.\t4\t5\tAG\n";
    const std::string site = "d1\tsite\t+\t.\t1\t2\tCC\nd1\tsite\t+\t.\t2\t3\tCC\n";
    struct Case {
        std::vector<std::string> args;
        std::string rows;
    };
    const std::vector<Case> cases = {
        // Coordinates first, whatever the motifs' order.
        {{"-p", "CC", "-p", "AG", "d.fa"}, cc + ag},
        {{"-p", "AG", "-p", "CC", "d.fa"}, cc + ag},
        {{"--pattern=AG", "--pattern", "CC", "d.fa"}, cc + ag},
        // At the same start and end, the motifs in the order given.
        {{"-p", "CC", "-p", "C[CG]", "d.fa"},
         "d1\tCC\t+\t.\t1\t2\tCC\nd1\tC[CG]\t+\t.\t1\t2\tCC\nd1\tCC\t+\t.\t2\t3\tCC\nd1\tC[CG]\t+\t.\t2\t3\tCC\n"},
        {{"-p", "C[CG]", "-p", "CC", "d.fa"},
         "d1\tC[CG]\t+\t.\t1\t2\tCC\nd1\tCC\t+\t.\t1\t2\tCC\nd1\tC[CG]\t+\t.\t2\t3\tCC\nd1\tCC\t+\t.\t2\t3\tCC\n"},
        // A name (the first word of its line) labels its motif's hits, wrapped over lines; a motif
        // before any name is labelled by its text.
        {{"-f", "named.txt", "d.fa"}, site + ag},
        {{"-p", "AG", "--pattern-file=named.txt", "d.fa"}, site + ag + ag},
        // The same motif twice is searched twice.
        {{"-p", "AG", "-p", "AG", "d.fa"}, ag + ag},
        // CR LF line ends in a motif file; the entry holds no AA.
        {{"-f", "crlf.txt", "-p", "AG", "d.fa"}, ag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expectRows(runBatch(quietly(c.args), "", files), kTsvHead + c.rows);
    }
}

TEST(BatchMotifs, AMotifTextOfAnyLengthUpTo40Positions) {
    // 40 positions written in 878 characters, far over the dialogue's 99.
    std::string motif = "[ACDEFGHIKLMNPQRSTVW]";
    for (int k = 1; k < 39; ++k) motif += "[ACDEFGHIKLMNPQRSTVWY]";
    motif += "[ACDEFGHIKLMNPQRSTVW]";
    const std::string residues = "Y" + std::string(40, 'A') + "Y";
    expectRows(runBatch(quietly({"-p", motif, "p.fa"}), "", {{"p.fa", ">p\n" + residues + "\n"}}),
               kTsvHead + "p\t" + motif + "\t+\t.\t2\t41\t" + std::string(40, 'A') + "\n");
}

// ---- direct mode: both strands, case and the byte without a complement ------------------------

TEST(BatchDirect, RowsGoByEntryThenStartEndMotifAndStrand) {
    const std::vector<InputFile> files = {{"d.fa", kDirect}};
    expectRows(runBatch(quietly({"-p", "CC", "-p", "AG", "d.fa"}), "", files),
               kTsvHead + "d1\tCC\t+\t.\t1\t2\tCC\nd1\tCC\t+\t.\t2\t3\tCC\nd1\tAG\t+\t.\t4\t5\tAG\n");
    // The reverse strand's rows among the forward ones, by their start on the forward strand.
    expectRows(runBatch(quietly({"-s", "-p", "CC", "-p", "AG", "-p", "NAtc", "-p", kReverseD3, "d.fa"}), "", files),
               kTsvHead +
                   "d1\tCC\t+\t.\t1\t2\tCC\n"
                   "d1\tCC\t+\t.\t2\t3\tCC\n"
                   "d1\tAG\t+\t.\t4\t5\tAG\n"
                   "d1\tCC\t-\t.\t5\t6\tCC\n"
                   "d1\tCC\t-\t.\t6\t7\tCC\n"
                   "d2\tNAtc\t-\t.\t1\t4\tNAtc\n"
                   "d3\t" + kReverseD3 + "\t-\t.\t1\t18\t" + kReverseD3 + "\n");
    // The long form, and the option after the file.
    expectRows(runBatch(quietly({"--pattern", "NAtc", "d.fa", "--both-strands"}), "", files),
               kTsvHead + "d2\tNAtc\t-\t.\t1\t4\tNAtc\n");
}

// ---- translated mode: frames, both strands, stop filter, repeats -------------------------------

TEST(BatchTranslated, RowsGoByEntryThenStartEndMotifStrandAndFrame) {
    const std::vector<InputFile> files = {{"n.fa", kNucleotides}};
    expectRows(runBatch({"-t", "-p", "[MH]", "-p", "W", "n.fa"}, "", files),
               kTsvHead + kTranslatedRowsE1 + kTranslatedRowW1 + kTranslatedRowsE2 + kTranslatedRowW2);
    // Both strands: each reverse row among the forward ones by its start on the forward strand.
    const std::string e1 =
        "e1\t[MH]\t+\t1\t1\t3\tM\n"
        "e1\t[MH]\t-\t-3\t1\t3\tH\n"
        "e1\t[MH]\t+\t1\t4\t6\tH\n"
        "e1\t[MH]\t-\t-3\t4\t6\tM\n"
        "e1\t[MH]\t+\t2\t5\t7\tM\n"
        "e1\t[MH]\t-\t-2\t5\t7\tH\n"
        "e1\tW\t+\t3\t6\t8\tW\n";
    // Every hit by default, and with --all-hits.
    for (const char* every : {"-t", "--all-hits"}) {
        expectRows(runBatch({"-t", "-s", every, "-p", "[MH]", "-p", "W", "n.fa"}, "", files),
                   kTsvHead + e1 +
                       "e2\t[MH]\t+\t1\t1\t3\tM\n"
                       "e2\t[MH]\t-\t-1\t1\t3\tH\n"
                       "e2\t[MH]\t-\t-2\t3\t5\tH\n"
                       "e2\tW\t+\t1\t4\t6\tW\n");
    }
    // With --unique the repeated stretch CAT is reported once in the run.
    expectRows(runBatch({"--translated", "--both-strands", "--unique", "-p", "[MH]", "-p", "W", "n.fa"}, "", files),
               kTsvHead + e1 +
                   "e2\t[MH]\t+\t1\t1\t3\tM\n"
                   "e2\t[MH]\t-\t-2\t3\t5\tH\n"
                   "e2\tW\t+\t1\t4\t6\tW\n");
}

TEST(BatchTranslated, StopFilterAndRepeatSuppression) {
    struct Case {
        const char* label;
        std::string fasta;
        std::string motif;
        std::string ruledRows;  // --stop-filter --unique
        std::string everyRows;   // the default: every hit
        bool repeat;            // the rows differ by the repeat rule alone, else by the stop rule alone
    };
    // Fillers chosen so that no other frame, on either strand, holds an M.
    const std::string fourAla = "GCCGCCGCCGCC";
    const std::string fourGly = "GGGGGGGGGGGG";
    const std::vector<Case> cases = {
        {"a stop right after the hit", ">a\nATGTAA\n", "M", "", "a\tM\t+\t1\t1\t3\tM\n", false},
        {"a stop five codons after it", ">a\nATG" + fourAla + "TGA\n", "M", "", "a\tM\t+\t1\t1\t3\tM\n", false},
        {"a stop six codons after it", ">a\nATG" + fourAla + "GCC" + "TAG\n", "M", "a\tM\t+\t1\t1\t3\tM\n",
         "a\tM\t+\t1\t1\t3\tM\n", false},
        {"a stop five codons before it", ">a\nTAA" + fourGly + "ATG\n", "M", "", "a\tM\t+\t1\t16\t18\tM\n", false},
        {"a stop in another frame", ">a\nATGATAA\n", "M", "a\tM\t+\t1\t1\t3\tM\n", "a\tM\t+\t1\t1\t3\tM\n", false},
        // A stretch met again, in the same entry or a later one, is reported the first time only.
        {"the same stretch in two entries", ">a\nATGAAA\n>b\nATGAAA\n", "M", "a\tM\t+\t1\t1\t3\tM\n",
         "a\tM\t+\t1\t1\t3\tM\nb\tM\t+\t1\t1\t3\tM\n", true},
        // Keys as the dialogue makes them: the forward strand as read, the reverse one in upper case.
        // b's reverse strand is atg, its key ATG; c's forward ATG repeats it; a's atg does not.
        {"keys keep the forward case and raise the reverse one", ">a\natg\n>b\ncat\n>c\nATG\n", "M",
         "a\tM\t+\t1\t1\t3\tM\nb\tM\t-\t-1\t1\t3\tM\n",
         "a\tM\t+\t1\t1\t3\tM\nb\tM\t-\t-1\t1\t3\tM\nc\tM\t+\t1\t1\t3\tM\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<InputFile> files = {{"n.fa", c.fasta}};
        const auto run = [&](std::vector<std::string> rules, const std::string& rows) {
            SCOPED_TRACE(rules.empty() ? "every hit" : rules.front() + (rules.size() > 1 ? " " + rules.back() : ""));
            rules.insert(rules.end(), {"-t", "-s", "-p", c.motif, "n.fa"});
            expectRows(runBatch(rules, "", files), kTsvHead + rows, rows.empty() ? 1 : 0);
        };
        run({"--stop-filter", "--unique"}, c.ruledRows);
        run({}, c.everyRows);
        run({"--stop-filter"}, c.repeat ? c.everyRows : c.ruledRows);
        run({"--unique"}, c.repeat ? c.ruledRows : c.everyRows);
    }
}

// -T N: the codons' letters, the stops of --stop-filter and the families of an undetermined third
// base all follow NCBI's table N.
TEST(BatchTranslated, TheGeneticCodeGivesLettersStopsAndFamilies) {
    struct Case {
        const char* label;
        std::string fasta;
        std::vector<std::string> args;  // before the file
        std::string rows;
    };
    const std::vector<Case> cases = {
        // TGA: a stop by the standard code, W by table 2; AGA: R by the standard code, a stop by 2.
        {"TGA by default", ">a\nATGTGA\n", {"-t", "-p", "MW"}, ""},
        {"TGA by table 1", ">a\nATGTGA\n", {"-t", "-T", "1", "-p", "MW"}, ""},
        {"TGA by table 2", ">a\nATGTGA\n", {"-t", "-T", "2", "-p", "MW"}, "a\tMW\t+\t1\t1\t6\tMW\n"},
        {"TGA by table 25", ">a\nATGTGA\n", {"-t", "--table=25", "-p", "MG"}, "a\tMG\t+\t1\t1\t6\tMG\n"},
        {"AGA after M, filtered, table 1", ">b\nATGAGA\n", {"-t", "--stop-filter", "-p", "M"}, "b\tM\t+\t1\t1\t3\tM\n"},
        {"AGA after M, filtered, table 2", ">b\nATGAGA\n", {"-t", "--stop-filter", "-T", "2", "-p", "M"}, ""},
        {"AGA after M, every hit, table 2", ">b\nATGAGA\n", {"-t", "-T", "2", "-p", "M"}, "b\tM\t+\t1\t1\t3\tM\n"},
        {"TGA after M, filtered, table 4", ">b\nATGTGA\n", {"-t", "--stop-filter", "-T", "4", "-p", "M"}, "b\tM\t+\t1\t1\t3\tM\n"},
        // CTN: L by the standard code, T by table 3 (CTT, CTC, CTA, CTG all T), X by 26 (CTG is A).
        {"CTN by table 1", ">c\nCTNCCN\n", {"-t", "-p", "LP"}, "c\tLP\t+\t1\t1\t6\tLP\n"},
        {"CTN by table 3", ">c\nCTNCCN\n", {"-t", "-T", "3", "-p", "TP"}, "c\tTP\t+\t1\t1\t6\tTP\n"},
        {"CTN by table 26", ">c\nCTNCCN\n", {"-t", "-T", "26", "-p", "[LA]P"}, ""},
        // The reverse strand reads by the same table: TCACAT is ATG TGA backwards.
        {"reverse strand, table 5", ">d\nTCACAT\n", {"-t", "-s", "-T", "5", "-p", "MW"}, "d\tMW\t-\t-1\t1\t6\tMW\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        args.push_back("n.fa");
        expectRows(runBatch(args, "", {{"n.fa", c.fasta}}), kTsvHead + c.rows, c.rows.empty() ? 1 : 0);
    }
    // Without -t the code changes nothing, and says so.
    const BatchResult direct = runBatch({"-T", "2", "-p", "TGA", "n.fa"}, "", {{"n.fa", ">a\nATGTGA\n"}});
    EXPECT_EQ(direct.out, kTsvHead + "a\tTGA\t+\t.\t4\t6\tTGA\n");
    EXPECT_EQ(direct.err, "kesto10: --table does nothing without -t\n");
    EXPECT_EQ(direct.exitStatus, 0);
    const BatchResult unknown = runBatch({"-t", "-T", "7", "-p", "M", "n.fa"}, "", {{"n.fa", ">a\nATG\n"}});
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "kesto10: unknown genetic code for -T: '7' (NCBI's tables 1-6, 9-16, 21-33)\n");
    EXPECT_EQ(unknown.exitStatus, 2);
}

TEST(BatchTranslated, TheMemoryOfReportedStretchesIsPerRunAndPerMotif) {
    // Both motifs hit the same stretch: each reports it once.
    expectRows(runBatch({"-t", "--unique", "-p", "M", "-p", "[MW]", "n.fa"}, "", {{"n.fa", ">a\nATGAAA\n>b\nATGAAA\n"}}),
               kTsvHead + "a\tM\t+\t1\t1\t3\tM\na\t[MW]\t+\t1\t1\t3\tM\n");
    // The stretch met again in the next file is a repeat too; without --unique it is a hit there too.
    const std::vector<InputFile> twice = {{"a.fa", ">a\nATGAAA\n"}, {"b.fa", ">b\nATGAAA\n"}};
    expectRows(runBatch({"-t", "--unique", "-p", "M", "a.fa", "b.fa"}, "", twice), kTsvHead + "a\tM\t+\t1\t1\t3\tM\n");
    expectRows(runBatch({"-t", "-p", "M", "a.fa", "b.fa"}, "", twice),
               kTsvHead + "a\tM\t+\t1\t1\t3\tM\nb\tM\t+\t1\t1\t3\tM\n");
}

TEST(BatchTranslated, MoreThan200DistinctStretchesAreAllReported) {
    // 300 entries, each a distinct stretch: the dialogue's limit of 200 does not apply.
    std::string fasta;
    std::string rows;
    for (int i = 0; i < 300; ++i) {
        // i in binary, A for 0 and C for 1: no T nor G after ATGG, so no other M and no stop.
        std::string tail;
        for (int k = i; k > 0 || tail.empty(); k /= 2) tail += "AC"[k % 2];
        const std::string name = "e" + std::to_string(i);
        fasta += ">" + name + "\nATGG" + tail + "\n";
        rows += name + "\tM\t+\t1\t1\t3\tM\n";
    }
    const BatchResult r = runBatch({"-t", "--unique", "-p", "M", "n.fa"}, "", {{"n.fa", fasta}});
    expectRows(r, kTsvHead + rows);
}

// ---- the three formats, -o, -q --------------------------------------------------------------

TEST(BatchFormats, BedIsZeroBasedHalfOpenOnTheForwardStrand) {
    const std::vector<InputFile> files = {{"n.fa", kNucleotides}};
    const std::string bed =
        "e1\t0\t3\t[MH]\t0\t+\n"
        "e1\t0\t3\t[MH]\t0\t-\n"
        "e1\t3\t6\t[MH]\t0\t+\n"
        "e1\t3\t6\t[MH]\t0\t-\n"
        "e1\t4\t7\t[MH]\t0\t+\n"
        "e1\t4\t7\t[MH]\t0\t-\n"
        "e1\t5\t8\tW\t0\t+\n"
        "e2\t0\t3\t[MH]\t0\t+\n"
        "e2\t0\t3\t[MH]\t0\t-\n"
        "e2\t2\t5\t[MH]\t0\t-\n"
        "e2\t3\t6\tW\t0\t+\n";
    expectRows(runBatch(quietly({"-t", "-s", "--all-hits", "-F", "bed", "-p", "[MH]", "-p", "W", "n.fa"}), "", files), bed);
    expectRows(runBatch(quietly({"-F", "bed", "-p", "CC", "-s", "d.fa"}), "", {{"d.fa", kDirect}}),
               "d1\t0\t2\tCC\t0\t+\nd1\t1\t3\tCC\t0\t+\nd1\t4\t6\tCC\t0\t-\nd1\t5\t7\tCC\t0\t-\n");
    // No hit: BED has no header, the output is empty.
    expectRows(runBatch(quietly({"--format=bed", "-p", "GGGG", "d.fa"}), "", {{"d.fa", kDirect}}), "", 1);
}

TEST(BatchFormats, Gff3FeaturesWithTheirAttributesEscaped) {
    const std::string head = "##gff-version 3\n";
    const std::string tail = "\tkesto10\tsequence_motif\t";
    expectRows(runBatch(quietly({"-F", "gff3", "-t", "-s", "--unique", "-p", "[MH]", "n.fa"}), "", {{"n.fa", kNucleotides}}),
               head +
                   "e1" + tail + "1\t3\t.\t+\t.\tmotif=[MH];matched=M;frame=1\n"
                   "e1" + tail + "1\t3\t.\t-\t.\tmotif=[MH];matched=H;frame=-3\n"
                   "e1" + tail + "4\t6\t.\t+\t.\tmotif=[MH];matched=H;frame=1\n"
                   "e1" + tail + "4\t6\t.\t-\t.\tmotif=[MH];matched=M;frame=-3\n"
                   "e1" + tail + "5\t7\t.\t+\t.\tmotif=[MH];matched=M;frame=2\n"
                   "e1" + tail + "5\t7\t.\t-\t.\tmotif=[MH];matched=H;frame=-2\n"
                   "e2" + tail + "1\t3\t.\t+\t.\tmotif=[MH];matched=M;frame=1\n"
                   "e2" + tail + "3\t5\t.\t-\t.\tmotif=[MH];matched=H;frame=-2\n");
    // A motif that is also GFF3 syntax, in an entry whose seq_id needs escapes too: in the program's
    // syntax every one of its characters is a literal.
    const std::string fasta = ">s%1,2 description\nAAx(2,4);a=bAA\n";
    const std::vector<InputFile> files = {{"g.fa", fasta}};
    expectRows(runBatch(quietly({"-F", "gff3", "-p", "x(2,4);a=b", "g.fa"}), "", files),
               head + "s%251%2C2" + tail + "3\t12\t.\t+\t.\tmotif=x(2%2C4)%3Ba%3Db;matched=x(2%2C4)%3Ba%3Db\n");
    expectRows(runBatch(quietly({"-p", "x(2,4);a=b", "g.fa"}), "", files),
               kTsvHead + "s%1,2\tx(2,4);a=b\t+\t.\t3\t12\tx(2,4);a=b\n");
    expectRows(runBatch(quietly({"-F", "bed", "-p", "x(2,4);a=b", "g.fa"}), "", files), "s%1,2\t2\t12\tx(2,4);a=b\t0\t+\n");
    // No hit: only the pragma.
    expectRows(runBatch(quietly({"-F", "gff3", "-p", "CCCC", "g.fa"}), "", files), head, 1);
}

TEST(BatchFormats, TsvIsTheDefaultAndAnEmptyTableKeepsItsHeader) {
    const std::vector<InputFile> files = {{"d.fa", kDirect}};
    expectRows(runBatch(quietly({"-F", "tsv", "-p", "AG", "d.fa"}), "", files), kTsvHead + "d1\tAG\t+\t.\t4\t5\tAG\n");
    expectRows(runBatch(quietly({"-p", "GGGG", "d.fa"}), "", files), kTsvHead, 1);
}

TEST(BatchOutput, DashOWritesTheSameBytesToAFile) {
    const std::vector<InputFile> files = {{"d.fa", kDirect}, {"old.tsv", "an earlier table, longer than the new one\n"}};
    const std::string rows = kTsvHead + "d1\tAG\t+\t.\t4\t5\tAG\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "out.tsv", "-p", "AG", "d.fa"}, {"--output=out.tsv", "-p", "AG", "d.fa"}}) {
        SCOPED_TRACE(args[0]);
        const BatchResult r = runBatch(quietly(args), "", files);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.written, (std::map<std::string, std::string>{{"out.tsv", rows}}));
    }
    // An existing file is replaced whole; "-o -" is standard output.
    const BatchResult replaced = runBatch(quietly({"-o", "old.tsv", "-p", "AG", "d.fa"}), "", files);
    EXPECT_EQ(replaced.written, (std::map<std::string, std::string>{{"old.tsv", rows}}));
    expectRows(runBatch(quietly({"-o", "-", "-p", "AG", "d.fa"}), "", files), rows);
}

TEST(BatchOutput, QuietRepeatedFlagsAndThreadsChangeNoRow) {
    const std::vector<InputFile> files = {{"n.fa", kNucleotides}};
    const std::string rows = kTsvHead + kTranslatedRowsE1 + kTranslatedRowsE2;
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"-q", "-t", "-p", "[MH]", "n.fa"},
             {"--quiet", "-t", "-p", "[MH]", "n.fa"},
             {"-q", "-q", "-t", "-t", "-p", "[MH]", "n.fa"},
             {"-qt", "-p[MH]", "n.fa"},
             {"-j", "1", "-t", "-p", "[MH]", "n.fa"},
             {"--threads=2", "-t", "-p", "[MH]", "n.fa"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        expectRows(runBatch(args, "", files), rows);
    }
}

TEST(BatchProgress, OnATerminalOneLineClearedAtTheEndAndNothingWithQuiet) {
    // Enough input for the line to be shown while the search runs.
    std::string fasta;
    for (int i = 0; i < 20000; ++i) fasta += ">e" + std::to_string(i) + "\n" + std::string(1000, 'A') + "\n";
    BatchRun run;
    run.args = {"-p", "CC", "big.fa"};
    run.files = {{"big.fa", fasta}};
    run.errorOnTerminal = true;
    const BatchResult shown = runBatch(run);
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_EQ(shown.out, kTsvHead);
    EXPECT_EQ(shown.err.find('\n'), std::string::npos) << "the progress is one line rewritten in place";
    // What stands after the last carriage return, terminal controls aside, is an empty line.
    const std::size_t lastReturn = shown.err.rfind('\r');
    if (lastReturn != std::string::npos) {
        std::string rest = shown.err.substr(lastReturn + 1);
        for (const char* control : {"\033[K", "\033[2K", "\033[0K"}) {
            for (std::size_t at; (at = rest.find(control)) != std::string::npos;) rest.erase(at, std::string(control).size());
        }
        EXPECT_EQ(rest, "") << "the progress line is not cleared at the end";
    }
    run.args.insert(run.args.begin(), "-q");
    const BatchResult quiet = runBatch(run);
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.err, "");
}

TEST(BatchProgress, RowsAndMessagesOnTheSameTerminalNeverGlueToIt) {
    // Rows written while the line stands (a few buffers of them), and a warning half way.
    std::string fasta;
    std::string rows;
    const std::string longName(70000, 'x');
    for (int i = 0; i < 20000; ++i) {
        const std::string name = i == 10000 ? longName : "e" + std::to_string(i);
        fasta += ">" + name + "\n" + std::string(500, 'C') + "GAATTC" + std::string(494, 'C') + "\n";
        rows += (i == 10000 ? longName.substr(0, 65536) : name) + "\tGAATTC\t+\t.\t501\t506\tGAATTC\n";
    }
    BatchRun run;
    run.args = {"-p", "GAATTC", "big.fa"};
    run.files = {{"big.fa", fasta}};
    run.outputOnTerminal = true;
    const BatchResult r = runBatch(run);
    EXPECT_EQ(r.exitStatus, 0);
    // Each drawing of the line is taken away ("\r" and a clear) before anything else reaches the terminal.
    const std::regex drawn("\r\033\\[Kkesto10: big\\.fa: [0-9.]+ of [0-9.]+ MiB, [0-9]+ entries, [0-9]+ hits");
    std::string rest;
    std::size_t from = 0;
    int drawings = 0;
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), drawn); it != std::sregex_iterator(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position());
        const std::size_t end = at + static_cast<std::size_t>(it->length());
        ++drawings;
        EXPECT_EQ(r.err.compare(end, 4, "\r\033[K"), 0) << "glued to the line: " << testing::PrintToString(r.err.substr(end, 40));
        rest += r.err.substr(from, at - from);
        from = end;
    }
    rest += r.err.substr(from);
    EXPECT_GT(drawings, 0);
    for (std::size_t at; (at = rest.find("\r\033[K")) != std::string::npos;) rest.erase(at, 4);
    // What is left is the table and the warning, on a line of its own.
    const std::string warning = "kesto10: big.fa: entry 10001: name cut to its first 65536 bytes\n";
    const std::size_t at = rest.find(warning);
    ASSERT_NE(at, std::string::npos) << testing::PrintToString(rest.substr(0, 200));
    EXPECT_TRUE(at == 0 || rest[at - 1] == '\n');
    rest.erase(at, warning.size());
    EXPECT_TRUE(rest == kTsvHead + rows) << "the rows on the terminal differ from the table";
}

}  // namespace
