// Errors and bad input in the batch mode, end to end. Exit status 0 when a row was written, 1 when
// none, 2 on an error; every error one line on standard error naming what and where; inputs that
// cannot be read are said and the others still searched; nothing found is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
using namespace std::string_literals;
namespace fs = std::filesystem;

const std::vector<InputFile> kTwoFiles = {{"a.fa", ">a\nACC\n"}, {"b.fa", ">b\nCCA\n"}};
const std::string kRowA = "a\tCC\t+\t.\t2\t3\tCC\n";
const std::string kRowB = "b\tCC\t+\t.\t1\t2\tCC\n";

// Standard error holds exactly one line, which begins with `start`.
void expectOneLine(const std::string& err, const std::string& start) {
    EXPECT_EQ(err.substr(0, start.size()), start) << err;
    EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1) << "not one line: " << err;
}

// Each case on one thread and on three (the input read and parsed ahead of the search).
template <typename Case>
std::vector<std::pair<Case, std::string>> withThreads(const std::vector<Case>& cases) {
    std::vector<std::pair<Case, std::string>> runs;
    for (const Case& c : cases) {
        for (const char* threads : {"1", "3"}) runs.emplace_back(c, threads);
    }
    return runs;
}

// ---- inputs that cannot be read, are neither FASTA nor FASTQ, or hold a faulty record --------

TEST(BatchBadInput, EachFileHasItsOutcomeAndTheOthersAreStillSearched) {
    struct Case {
        const char* label;
        std::vector<std::string> files;  // the operands, between a.fa and b.fa
        std::vector<InputFile> made;
        std::string errStart;            // empty: nothing on standard error
        bool exact;                      // errStart is the whole of standard error
    };
    std::string binary = "\x7f" "ELF\x02\x01\x01";
    for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 7);
    const std::vector<Case> cases = {
        {"a missing file", {"missing.fa"}, {}, "kesto10: missing.fa: No such file or directory\n", true},
        {"a directory", {"sub"}, {}, "kesto10: sub: Is a directory\n", true},
        {"a link to nowhere", {"dangling.fa"}, {}, "kesto10: dangling.fa: No such file or directory\n", true},
        {"an empty file", {"empty.fa"}, {{"empty.fa", ""}}, "", true},
        {"only empty lines", {"blank.fa"}, {{"blank.fa", "\n\n\r\n"}}, "", true},
        {"binary bytes", {"bin.dat"}, {{"bin.dat", binary}}, "kesto10: bin.dat: ", false},
        {"text without a header line", {"text.fa"}, {{"text.fa", "ACCA\nCCAC\n"}},
         "kesto10: text.fa: neither FASTA nor FASTQ\n", true},
        // A faulty FASTQ record ends its file's reading; it gives no row, though its sequence holds CC.
        {"a FASTQ quality line too long", {"q.fq"}, {{"q.fq", "@r1\nAAA\n+\nIII\n@r2 x\nACC\n+\nIIII\n@r3\nCCC\n+\nIII\n"}},
         "kesto10: q.fq: record 2 (r2): 4 quality bytes for 3 residues\n", true},
        {"a FASTQ record cut in its qualities", {"q.fq"}, {{"q.fq", "@r1\r\nACC\r\n+\r\nII"}},
         "kesto10: q.fq: record 1 (r1): cut short: 2 quality bytes for 3 residues\n", true},
        {"a FASTQ record without its + line", {"q.fq"}, {{"q.fq", "@r1\nAAA\n+\nIII\n@r2\nACC\n"}},
         "kesto10: q.fq: record 2 (r2): cut short: no \"+\" line\n", true},
        {"a line between FASTQ records", {"q.fq"}, {{"q.fq", "@r1\nAAA\n+\nIII\nACC\n@r2\nACC\n+\nIII\n"}},
         "kesto10: q.fq: record 2: a line that does not begin with \"@\" where a record should begin\n", true},
    };
    for (const auto& [c, threads] : withThreads(cases)) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE("-j " + threads);
        BatchRun run;
        run.args = {"-j", threads, "-p", "CC", "a.fa"};
        run.args.insert(run.args.end(), c.files.begin(), c.files.end());
        run.args.push_back("b.fa");
        run.files = kTwoFiles;
        run.files.insert(run.files.end(), c.made.begin(), c.made.end());
        run.setup = [](const fs::path& work) {
            fs::create_directory(work / "sub");
            fs::create_symlink(work / "nowhere" / "x.fa", work / "dangling.fa");
        };
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.out, kTsvHead + kRowA + kRowB);
        EXPECT_TRUE(r.written.empty());
        if (c.errStart.empty()) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exitStatus, 0);
        } else {
            if (c.exact) {
                EXPECT_EQ(r.err, c.errStart);
            }
            expectOneLine(r.err, c.errStart);
            EXPECT_EQ(r.exitStatus, 2);
        }
    }
}

// Files of the field that are not FASTA are named, so that the message points at the fix.
TEST(BatchBadInput, AZipArchiveABamFileAndFlatFilesAreNamed) {
    // A zip archive holding a FASTA file, stored: a local file header, then the file's bytes.
    const std::string zip = std::string("PK\3\4\x0a\0\0\0\0\0", 10) + std::string(16, '\0') + "a.fa" + ">z\nCC\n";
    // BAM is BGZF, gzip members holding "BAM\1", the header's length and its text.
    const std::string bam = gzipMember(std::string("BAM\1\x13\0\0\0@HD\tVN:1.6\tSO:none\n", 27));
    const std::string genbank =
        "LOCUS       NC_001416              48502 bp    DNA     linear   PHG 28-MAR-2018\n"
        "DEFINITION  Escherichia phage Lambda, complete genome.\nORIGIN\n        1 gggcggcgac ctcgcgggtt\n//\n";
    const std::string embl =
        "ID   X56734; SV 1; linear; mRNA; STD; PLN; 1859 BP.\nXX\nSQ   Sequence 1859 BP;\n"
        "     aaacaaacca aatatggatt\n//\n";
    struct Case {
        const char* label;
        std::string bytes;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a zip archive", zip, "a zip archive"},
        {"a BAM file", bam, "a BAM file"},
        {"a GenBank flat file", genbank, "a GenBank flat file"},
        {"a GenBank flat file, gzip-compressed", gzipMember(genbank), "a GenBank flat file"},
        {"an EMBL flat file", embl, "an EMBL flat file"},
        {"an EMBL flat file with CRLF line ends", "ID   X56734; SV 1\r\nXX\r\n", "an EMBL flat file"},
    };
    for (const auto& [c, threads] : withThreads(cases)) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE("-j " + threads);
        const BatchResult r = runBatch({"-j", threads, "-p", "CC", "a.fa", "odd", "b.fa"}, "",
                                       {kTwoFiles[0], {"odd", c.bytes}, kTwoFiles[1]});
        EXPECT_EQ(r.out, kTsvHead + kRowA + kRowB);
        EXPECT_EQ(r.err, "kesto10: odd: " + c.why + "; kesto10 reads FASTA or FASTQ\n");
        EXPECT_EQ(r.exitStatus, 2);
    }
}

TEST(BatchBadInput, NoRowIsExitOneAnErrorIsTwoEvenWithRows) {
    const std::vector<InputFile> files = {{"a.fa", ">a\nACC\n"}, {"empty.fa", ""}};
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {{"-p", "CC", "a.fa"}, kTsvHead + kRowA, 0},
             {{"-p", "GG", "a.fa"}, kTsvHead, 1},
             {{"-p", "CC", "empty.fa"}, kTsvHead, 1},
             {{"-p", "CC", "empty.fa", "a.fa"}, kTsvHead + kRowA, 0},
             {{"-p", "CC", "-F", "bed", "missing.fa"}, "", 2},
             {{"-p", "CC", "a.fa", "missing.fa"}, kTsvHead + kRowA, 2},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const BatchResult r = runBatch(c.args, "", files);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitStatus, c.status);
    }
}

// The head (the TSV header line, GFF3's first line) comes once something is searched: an input that
// opens and reads as FASTA, an empty one included. A run that searched nothing writes nothing.
TEST(BatchBadInput, TheHeadIsWrittenOnceAnInputReadsAsFasta) {
    const std::vector<InputFile> files = {{"a.fa", ">a\nACC\n"}, {"empty.fa", ""}, {"text.fa", "ACCA\n"}};
    const std::string gffHead = "##gff-version 3\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const std::vector<Case> cases = {
        {{"missing.fa"}, "", 2},
        {{"sub"}, "", 2},
        {{"text.fa"}, "", 2},
        {{"missing.fa", "text.fa"}, "", 2},
        {{"-F", "gff3", "missing.fa"}, "", 2},
        {{"empty.fa"}, kTsvHead, 1},
        {{"missing.fa", "empty.fa"}, kTsvHead, 2},
        {{"-F", "gff3", "empty.fa"}, gffHead, 1},
        {{"-F", "gff3", "text.fa", "a.fa"}, gffHead + "a\tkesto10\tsequence_motif\t2\t3\t.\t+\t.\tmotif=CC;matched=CC\n", 2},
        {{"missing.fa", "a.fa"}, kTsvHead + kRowA, 2},
    };
    for (const auto& [c, threads] : withThreads(cases)) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        SCOPED_TRACE("-j " + threads);
        BatchRun run;
        run.args = {"-j", threads, "-p", "CC"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.files = files;
        run.setup = [](const fs::path& work) { fs::create_directory(work / "sub"); };
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitStatus, c.status);
    }
}

// ---- odd FASTA: each has a defined outcome ---------------------------------------------------

TEST(BatchOddFasta, LinesBlanksAndNamesAsTheBatchModeReadsThem) {
    struct Case {
        const char* label;
        std::string fasta;
        std::string motif;
        std::string rows;
    };
    const std::vector<Case> cases = {
        {"empty lines before the first header", "\n\n>a\nACC\n", "CC", kRowA},
        {"no final line end", ">a\nACC", "CC", kRowA},
        {"CR LF line ends", ">a x\r\nAC\r\nC\r\n>b\r\nCCA\r\n", "CC", kRowA + kRowB},
        // Blanks, tabs and CRs inside residue lines are dropped: the hit spans them.
        {"blanks and tabs in residue lines", ">f\nAC GT\tA\r\n C\rC \n", "GTACC", "f\tGTACC\t+\t.\t3\t7\tGTACC\n"},
        // seq_id: the header's first word, before a blank or a tab; blanks before it are passed over.
        {"the first word of the header", ">id1 some description\nCC\n>id2\tdesc\nCC\n> id3\nCC\n", "CC",
         "id1\tCC\t+\t.\t1\t2\tCC\nid2\tCC\t+\t.\t1\t2\tCC\nid3\tCC\t+\t.\t1\t2\tCC\n"},
        {"an entry without residues", ">none\n>a\nACC\n", "CC", kRowA},
        {"a hit across lines", ">a\nA\nC\nC\n", "CC", kRowA},
        // A NUL byte is a byte like any other, in a name and among residues; its complement is N.
        {"NUL bytes", ">n\0a\0me desc\nAC\0GT\0\n"s, "CXG",
         "n\0a\0me\tCXG\t+\t.\t2\t4\tC\0G\n"s + "n\0a\0me\tCXG\t-\t.\t2\t4\tCNG\n"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BatchResult r = runBatch({"-s", "-p", c.motif, "in.fa"}, "", {{"in.fa", c.fasta}});
        EXPECT_EQ(r.out, kTsvHead + c.rows);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
    }
}

TEST(BatchOddFasta, AnEntryWithoutANameIsWrittenAsADotInEveryFormatSaidOnceAFile) {
    // An empty first column is no valid BED nor GFF3. Said for the first nameless entry of each
    // file that gives a row.
    const std::vector<InputFile> files = {{"a.fa", ">x\nACG\n>\nACG\n>\nACG\n"}, {"b.fa", ">\nTTT\n>\t \r\nACG\n"}};
    const std::string said = "kesto10: a.fa: entry 2 has no name; written as \".\"\n"
                             "kesto10: b.fa: entry 2 has no name; written as \".\"\n";
    const auto rows = [](const std::string& x, const std::string& nameless) {
        return x + nameless + nameless + nameless;
    };
    const struct {
        const char* format;
        std::string expected;
    } cases[] = {
        {"tsv", kTsvHead + rows("x\tACG\t+\t.\t1\t3\tACG\n", ".\tACG\t+\t.\t1\t3\tACG\n")},
        {"bed", rows("x\t0\t3\tACG\t0\t+\n", ".\t0\t3\tACG\t0\t+\n")},
        {"gff3", "##gff-version 3\n" + rows("x\tkesto10\tsequence_motif\t1\t3\t.\t+\t.\tmotif=ACG;matched=ACG\n",
                                            ".\tkesto10\tsequence_motif\t1\t3\t.\t+\t.\tmotif=ACG;matched=ACG\n")},
    };
    for (const auto& c : cases) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.format) + " -j " + threads);
            const BatchResult r = runBatch({"-j", threads, "-F", c.format, "-p", "ACG", "a.fa", "b.fa"}, "", files);
            EXPECT_EQ(r.out, c.expected);
            EXPECT_EQ(r.err, said);
            EXPECT_EQ(r.exitStatus, 0);
        }
    }
}

// One run on a file written by pieces (100 MB inputs are never held whole by the test).
BatchResult runOnPieces(const std::vector<std::string>& args, const std::vector<Piece>& pieces) {
    BatchRun run;
    run.args = args;
    run.args.push_back("big.fa");
    run.setup = [&](const fs::path& work) { writePieces(work / "big.fa", pieces); };
    return runBatch(run);
}

TEST(BatchOddFasta, AHeaderLineOf100MB) {
    const std::size_t huge = 100u * 1000 * 1000;
    // The first word itself is 100 MB: seq_id keeps its first 64 KiB, and a warning says so.
    const BatchResult longWord = runOnPieces({"-p", "CC"}, {{">"}, {"n", huge}, {" d\nCC\n"}});
    EXPECT_EQ(longWord.out, kTsvHead + std::string(64 * 1024, 'n') + "\tCC\t+\t.\t1\t2\tCC\n");
    expectOneLine(longWord.err, "kesto10: big.fa: ");
    EXPECT_EQ(longWord.exitStatus, 0);
    // A short first word and a description of 100 MB: nothing to say.
    const BatchResult longText = runOnPieces({"-p", "CC"}, {{">w "}, {"d", huge}, {"\nCC\n"}});
    EXPECT_EQ(longText.out, kTsvHead + "w\tCC\t+\t.\t1\t2\tCC\n");
    EXPECT_EQ(longText.err, "");
    EXPECT_EQ(longText.exitStatus, 0);
}

TEST(BatchOddFasta, AResidueLineOf100MBIsSearchedWhole) {
    // ATGTGG in the middle of 100 MB of A, at 0-based offset 50,000,000 (frame 3); its reverse
    // complement CCACAT in the middle of as many T.
    const std::size_t half = 50u * 1000 * 1000;
    const std::vector<Piece> line = {{">r\n"}, {"A", half}, {"ATGTGG"}, {"A", half}, {"\n"}};
    const BatchResult direct = runOnPieces({"-s", "-p", "TGTG", "-p", "CAC"}, line);
    EXPECT_EQ(direct.out, kTsvHead + "r\tTGTG\t+\t.\t50000002\t50000005\tTGTG\nr\tCAC\t-\t.\t50000003\t50000005\tCAC\n");
    EXPECT_EQ(direct.err, "");
    EXPECT_EQ(direct.exitStatus, 0);
    const BatchResult translated = runOnPieces({"-t", "-s", "-p", "MW"}, line);
    EXPECT_EQ(translated.out, kTsvHead + "r\tMW\t+\t3\t50000001\t50000006\tMW\n");
    EXPECT_EQ(translated.err, "");
    EXPECT_EQ(translated.exitStatus, 0);
}

// ---- the command line ------------------------------------------------------------------------

TEST(BatchUsage, BadCommandLinesAreUsageErrorsThatSearchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the first line of standard error names this
    };
    const std::vector<Case> cases = {
        {{"-x", "-p", "CC", "a.fa"}, "-x"},
        {{"--bogus", "-p", "CC", "a.fa"}, "--bogus"},
        {{"-p", "CC", "a.fa", "--all-hits=yes"}, "--all-hits"},
        {{"-p"}, "-p"},
        {{"a.fa", "--pattern"}, "--pattern"},
        {{"-p", "CC", "a.fa", "-F"}, "-F"},
        {{"-p", "CC", "-F", "xml", "a.fa"}, "xml"},
        {{"-p", "CC", "-F", "bed", "-F", "tsv", "a.fa"}, "-F"},
        {{"-p", "CC", "-o", "x.tsv", "-o", "y.tsv", "a.fa"}, "-o"},
        {{"-p", "CC", "-j", "0", "a.fa"}, "-j"},
        {{"-p", "CC", "-j", "two", "a.fa"}, "two"},
        {{"-p", "CC", "-j", "1", "-j", "1", "a.fa"}, "-j"},
        {{"-p", "", "a.fa"}, "motif"},
        {{"--pattern=", "a.fa"}, "motif"},
        {{"a.fa"}, "motif"},
        {{"-t", "-s"}, "motif"},
        {{"-f", "missing.txt", "a.fa"}, "missing.txt"},
        {{"-f", "empty.txt", "a.fa"}, "empty.txt"},
        {{"-f", "name-only.txt", "a.fa"}, "name-only.txt"},
        {{"-f", "-"}, "standard input"},
        {{"--records", "-c", "-p", "CC", "a.fa"}, "--records cannot go with --count"},
        {{"-F", "bed", "--records", "-p", "CC", "a.fa"}, "option '-F' cannot go with --records"},
        {{"--count", "--format=tsv", "-p", "CC", "a.fa"}, "option '--format' cannot go with --count"},
    };
    const std::vector<InputFile> files = {{"a.fa", ">a\nACC\n"}, {"empty.txt", ""}, {"name-only.txt", ">site\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const BatchResult r = runBatch(c.args, ">s\nCC\n", files);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.written.empty());
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(first.substr(0, 9), "kesto10: ") << r.err;
        EXPECT_NE(first.find(c.named), std::string::npos) << r.err;
    }
}

TEST(BatchUsage, AMotifThatDoesNotCompileAsWrittenIsAnError) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string x257(257, 'X');
    const std::vector<Case> cases = {
        {{"-p", "C[ST"}, "kesto10: motif \"C[ST\": bracket not closed\n"},
        {{"-p", "["}, "kesto10: motif \"[\": bracket not closed\n"},
        // A long motif is shown by its first 60 characters and its length.
        {{"-p", x257}, "kesto10: motif \"" + x257.substr(0, 60) + "...\" (257 characters): more than 256 positions\n"},
        {{"-p", "[]"}, "kesto10: motif \"[]\": position 1 allows nothing\n"},
        {{"-p", "C[]C"}, "kesto10: motif \"C[]C\": position 2 allows nothing\n"},
        // One bad motif among good ones: nothing is searched.
        {{"-p", "CC", "-p", "C[ST"}, "kesto10: motif \"C[ST\": bracket not closed\n"},
        // From a motif file, named or not: the message shows the file, the line (of its name when it
        // has one) and the text.
        {{"-f", "motifs.txt"}, "kesto10: motifs.txt: line 1: motif \"N[^P][ST\": bracket not closed\n"},
        {{"-f", "long.txt"}, "kesto10: long.txt: line 3: motif \"" + std::string(60, 'A') +
                                 "...\" (10000 characters): more than 256 positions\n"},
        // Control bytes of the text are shown escaped, never written to the terminal.
        {{"-f", "controls.txt"}, "kesto10: controls.txt: line 1: motif \"C\\x00\\x1b[31m[\": bracket not closed\n"},
        {{"--prosite", "-p", "C-\x1b[2J"}, "kesto10: motif \"C-\\x1b[2J\": unknown element '\\x1b'\n"},
        // '^' negates a set only right after its '['; anywhere else the motif would be another one
        // than written (the dialogue reads "^A" as any byte, "A^C" as "A, then any byte").
        {{"-p", "^A"}, "kesto10: motif \"^A\": '^' stands only right after '['\n"},
        {{"-p", "A^C"}, "kesto10: motif \"A^C\": '^' stands only right after '['\n"},
        {{"-p", "[A^C]"}, "kesto10: motif \"[A^C]\": '^' stands only right after '['\n"},
        {{"-p", "[^^A]"}, "kesto10: motif \"[^^A]\": '^' stands only right after '['\n"},
        {{"-p", "C[^A]", "-p", "A]^"}, "kesto10: motif \"A]^\": '^' stands only right after '['\n"},
        {{"-p", "^A["}, "kesto10: motif \"^A[\": '^' stands only right after '['\n"},
    };
    const std::vector<InputFile> files = {{"a.fa", ">a\nACC\n"},
                                          {"motifs.txt", ">glyc\nN[^P][ST\n"},
                                          {"long.txt", "CC\n# a screen\n" + std::string(10000, 'A') + "\n"},
                                          {"controls.txt", "C\0\x1b[31m[\n"s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("a.fa");
        const BatchResult r = runBatch(args, "", files);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
    }
    // A '^' right after '[' negates the set, as ever.
    const BatchResult negated = runBatch({"-p", "C[^A]", "a.fa"}, "", files);
    EXPECT_EQ(negated.out, kTsvHead + "a\tC[^A]\t+\t.\t2\t3\tCC\n");
    EXPECT_EQ(negated.exitStatus, 0);
    // 256 positions are whole (the dialogue's motifs keep their 40).
    const BatchResult whole = runBatch({"-p", std::string(256, 'X'), "a.fa"}, "", {{"a.fa", ">a\n" + std::string(256, 'A') + "\n"}});
    EXPECT_EQ(whole.out, kTsvHead + "a\t" + std::string(256, 'X') + "\t+\t.\t1\t256\t" + std::string(256, 'A') + "\n");
    EXPECT_EQ(whole.exitStatus, 0);
}

TEST(BatchUsage, AMotifFileIsReadUpTo64MiB) {
    const std::string refused = ": motif file larger than 64 MiB\n";
    BatchRun run;
    run.files = {{"a.fa", ">a\nACC\n"}};
    run.setup = [](const fs::path& work) {
        // 64 MiB exactly, and one byte more: empty lines, then the motif.
        writePieces(work / "exact.txt", {{"\n", (std::size_t{64} << 20) - 3}, {"CC\n"}});
        writePieces(work / "over.txt", {{"\n", (std::size_t{64} << 20) - 2}, {"CC\n"}});
    };
    run.args = {"-f", "exact.txt", "a.fa"};
    BatchResult r = runBatch(run);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTsvHead + kRowA);
    EXPECT_EQ(r.exitStatus, 0);
    // A file that never ends is refused as soon as it is larger, as is any larger file.
    for (const char* file : {"over.txt", "/dev/zero"}) {
        SCOPED_TRACE(file);
        run.args = {"-p", "CC", "-f", file, "a.fa"};
        r = runBatch(run);
        EXPECT_EQ(r.err, "kesto10: " + std::string(file) + refused);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
    }
    run.args = {"-f", "-", "a.fa"};
    run.setup = nullptr;
    run.input = std::string((std::size_t{64} << 20) + 1, '\n');
    r = runBatch(run);
    EXPECT_EQ(r.err, "kesto10: standard input" + refused);
    EXPECT_EQ(r.exitStatus, 2);
}

TEST(BatchUsage, FileNamesInMessagesShowTheirControlBytesEscaped) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"-p", "CC", "a\x1b]0;x\x07.fa"}, "kesto10: a\\x1b]0;x\\x07.fa: No such file or directory\n"},
        {{"-p", "CC", "-o", "no\x1b[2Jdir/x.tsv", "a.fa"}, "kesto10: no\\x1b[2Jdir/x.tsv: No such file or directory\n"},
        {{"-f", "m\x1b.txt", "a.fa"}, "kesto10: m\\x1b.txt: No such file or directory\n"},
        // UTF-8 names as they are; a byte of no character, or a C1 control, escaped.
        {{"-p", "CC", "\xc3\xa9t\xc3\xa9.fa"}, "kesto10: \xc3\xa9t\xc3\xa9.fa: No such file or directory\n"},
        {{"-p", "CC", "\xff\xc2\x9b.fa"}, "kesto10: \\xff\\xc2\\x9b.fa: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const BatchResult r = runBatch(c.args, "", {{"a.fa", ">a\nACC\n"}});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, 2);
    }
}

// ---- the output ------------------------------------------------------------------------------

TEST(BatchOutputErrors, AnOutputThatCannotBeOpenedOrWritten) {
    const std::vector<InputFile> files = {{"a.fa", ">a\nACC\n"}};
    const auto setup = [](const fs::path& work) { fs::create_directory(work / "sub"); };
    BatchRun run;
    run.files = files;
    run.setup = setup;

    run.args = {"-p", "CC", "-o", "nodir/out.tsv", "a.fa"};
    BatchResult r = runBatch(run);
    EXPECT_EQ(r.err, "kesto10: nodir/out.tsv: No such file or directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_TRUE(r.written.empty());

    run.args = {"-p", "CC", "-o", "sub", "a.fa"};
    r = runBatch(run);
    EXPECT_EQ(r.err, "kesto10: sub: Is a directory\n");
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_TRUE(r.written.empty());

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    // A full disk: a few rows, and rows well over any buffer; said once.
    std::string many = ">m\n";
    for (int i = 0; i < 20000; ++i) many += "ACCA";
    run.files.push_back({"many.fa", many + "\n"});
    for (const auto& [input, threads] : withThreads(std::vector<std::string>{"a.fa", "many.fa"})) {
        SCOPED_TRACE(input + " -j " + threads);
        run.args = {"-j", threads, "-p", "CC", "-o", "/dev/full", input};
        r = runBatch(run);
        expectOneLine(r.err, "kesto10: /dev/full: ");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
    }
}

// 20,000 entries of one row each, and their table (about 300 KB).
struct ManyRows {
    std::string fasta;
    std::string table = kTsvHead;
    ManyRows() {
        for (int i = 0; i < 20000; ++i) {
            const std::string name = "e" + std::to_string(i);
            fasta += ">" + name + "\nCACCA\n";
            table += name + "\tCC\t+\t.\t3\t4\tCC\n";
        }
    }
};

// The whole rows of `table` that fit in `room` bytes: what a failed write must keep of them.
std::string wholeRowsWithin(const std::string& table, std::size_t room) {
    if (room >= table.size()) return table;
    const std::size_t lastEnd = table.rfind('\n', room - 1);
    return lastEnd == std::string::npos ? "" : table.substr(0, lastEnd + 1);
}

TEST(BatchOutputErrors, AFileSizeLimitIsAFailedWriteThatLeavesNoRowCutInHalf) {
    // As `ulimit -f`, SIGXFSZ at its default action; the same as a disk that fills up part way:
    // what stands in the file is the table's start, every whole row that fitted and no row cut in
    // half (not the rows before the last buffer written, 256 KiB), and the failure is said.
    const ManyRows many;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "-p", "CC", "-o", "out.tsv", "in.fa"};
        run.files = {{"in.fa", many.fasta}};
        run.fileSizeLimit = 100000;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "kesto10: out.tsv: write error\n");
        EXPECT_EQ(r.exitStatus, 2);
        ASSERT_EQ(r.written.count("out.tsv"), 1u);
        EXPECT_EQ(r.written.at("out.tsv"), wholeRowsWithin(many.table, 100000));
    }
}

TEST(BatchOutputErrors, AFileSizeLimitKeepsEveryWholeRecordOfRecords) {
    // --records: records of several lines, each kept whole or not at all, every whole one that
    // fitted kept, at every -j.
    std::string fasta;
    std::vector<std::size_t> ends;  // of the records, in the file
    for (int i = 0; i < 3000; ++i) {
        fasta += ">r" + std::to_string(i) + "\nCACCA\nACGTACGTAC\nGT\n";
        ends.push_back(fasta.size());
    }
    const std::size_t limit = 50000;
    const std::size_t kept = *(std::upper_bound(ends.begin(), ends.end(), limit) - 1);
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "--records", "-p", "CC", "-o", "out.fa", "in.fa"};
        run.files = {{"in.fa", fasta}};
        run.fileSizeLimit = static_cast<long>(limit);
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.err, "kesto10: out.fa: write error\n");
        EXPECT_EQ(r.exitStatus, 2);
        ASSERT_EQ(r.written.count("out.fa"), 1u);
        EXPECT_TRUE(r.written.at("out.fa") == fasta.substr(0, kept))
            << r.written.at("out.fa").size() << " bytes kept, not " << kept;
    }
}

TEST(BatchOutputErrors, AFailedAppendKeepsWhatTheFileHeld) {
    // `kesto10 ... >> existing.tsv` on a disk that fills up: the cut back to whole rows stops at
    // the file's old end.
    const ManyRows many;
    std::string old;
    for (int i = 0; i < 100; ++i) old += "an older row " + std::to_string(i) + "\n";
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "-q", "-p", "CC", "in.fa"};
        run.files = {{"in.fa", many.fasta}, {"existing.tsv", old}};
        run.stdoutFile = "existing.tsv";
        run.fileSizeLimit = 100000;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.err, "kesto10: (standard output): write error\n");
        EXPECT_EQ(r.exitStatus, 2);
        ASSERT_EQ(r.written.count("existing.tsv"), 1u);
        const std::string& kept = r.written.at("existing.tsv");
        ASSERT_EQ(kept.substr(0, old.size()), old);
        EXPECT_EQ(kept.substr(old.size()), wholeRowsWithin(many.table, 100000 - old.size()));
    }
}

TEST(BatchOutputErrors, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::string fasta = ">a\nACGACG\n";
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string stdinFile;
        std::string stdoutFile;
        std::string said;
    } cases[] = {
        {"-o naming the input", {"-F", "bed", "-p", "ACG", "-o", "in.fa", "in.fa"}, "", "", "in.fa"},
        {"-o naming the second input", {"-p", "ACG", "-o", "b.fa", "in.fa", "b.fa"}, "", "", "b.fa"},
        {"-o a symbolic link to it", {"-p", "ACG", "-o", "link.fa", "in.fa"}, "", "", "in.fa"},
        {"-o a hard link to it", {"-p", "ACG", "-o", "hard.fa", "in.fa"}, "", "", "in.fa"},
        {"-o naming standard input", {"-p", "ACG", "-o", "in.fa", "-"}, "in.fa", "", "(standard input)"},
        {"-o naming standard input, no operand", {"-p", "ACG", "-o", "in.fa"}, "in.fa", "", "(standard input)"},
        {"standard output appended to the input", {"-p", "A", "in.fa"}, "", "in.fa", "in.fa"},
        // The motif files are read too: an output over one would leave the table in its place.
        {"-o naming the motif file", {"-f", "m.txt", "-o", "m.txt", "in.fa"}, "", "", "m.txt"},
        {"-o a link to the second motif file", {"-p", "A", "-f", "m.txt", "-f", "n.txt", "-o", "n-link.txt", "in.fa"}, "", "", "n.txt"},
        {"standard output appended to the motif file", {"-f", "m.txt", "in.fa"}, "", "m.txt", "m.txt"},
        {"-o naming the motifs read from standard input", {"-f", "-", "-o", "m.txt", "in.fa"}, "m.txt", "", "(standard input)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BatchRun run;
        run.args = c.args;
        run.files = {{"in.fa", fasta}, {"b.fa", fasta}, {"m.txt", "ACG\n"}, {"n.txt", ">n\nCGA\n"}};
        run.setup = [](const fs::path& work) {
            fs::create_symlink("in.fa", work / "link.fa");
            fs::create_symlink("n.txt", work / "n-link.txt");
            fs::create_hard_link(work / "in.fa", work / "hard.fa");
        };
        run.stdinFile = c.stdinFile;
        run.stdoutFile = c.stdoutFile;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.err, "kesto10: " + c.said + ": the output file is also an input\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_TRUE(r.written.empty()) << testing::PrintToString(r.written);
    }
    // Only regular files are the same file: /dev/null as both is a run like any other.
    const BatchResult r = runBatch({"-p", "ACG", "-o", "/dev/null", "/dev/null"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(BatchOutputErrors, OutOfMemoryIsSaidAfterEveryWholeRowMade) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address space limit";
#endif
    // A hundred entries of one row each, then one whose 20 million hits do not fit in 300 MB: a
    // translated search of both strands holds an entry's rows until it ends (its reverse frames
    // count from the end), and AAA is K in every forward frame.
    std::vector<Piece> pieces;
    std::string rows = kTsvHead;
    for (int i = 0; i < 100; ++i) {
        pieces.push_back({">s" + std::to_string(i) + "\nAAA\n"});
        rows += "s" + std::to_string(i) + "\tK\t+\t1\t1\t3\tK\n";
    }
    pieces.push_back({">big\n"});
    pieces.push_back({"A", 20'000'000});
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "-t", "-s", "-p", "K", "big.fa"};
        run.setup = [&](const fs::path& work) { writePieces(work / "big.fa", pieces); };
        run.addressSpaceLimit = 300L * 1024 * 1024;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.out, rows);
        EXPECT_EQ(r.err, "kesto10: out of memory\n");
        EXPECT_EQ(r.exitStatus, 2);
    }
}

TEST(BatchOutputErrors, OutOfMemoryBeforeTheSearchIsSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address space limit";
#endif
    // Memory that runs out while the motif files are read or the motifs compile ends the run with
    // the same line as out of memory during the search, nothing written: a motif file of three
    // million motifs under 100 MB, twenty thousand 6-mers and a PROSITE range of 961 forms under
    // 14 MB (a run of one motif takes some 7 MB).
    std::string millions;
    std::string thousands;
    for (int i = 0; i < 3'000'000; ++i) {
        std::string motif(6, 'A');
        for (int k = 0, n = i; k < 6; ++k, n /= 13) motif[k] = "ACDEFGHIKLMNP"[n % 13];
        millions += motif + "\n";
        if (i < 20'000) thousands += motif + "\n";
    }
    const struct {
        const char* label;
        std::vector<std::string> args;
        long limitMiB;
    } cases[] = {
        {"reading the motif file", {"-f", "millions.txt", "p.fa"}, 100},
        {"compiling a screen", {"-j", "1", "-f", "thousands.txt", "p.fa"}, 14},
        {"compiling a PROSITE range", {"-j", "1", "--prosite", "-p", "C-x(0,30)-C-x(0,30)-C", "p.fa"}, 14},
        {"compiling on many threads", {"--prosite", "-p", "C-x(0,30)-C-x(0,30)-C", "p.fa"}, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BatchRun run;
        run.args = c.args;
        run.args.insert(run.args.begin(), "-q");
        run.files = {{"p.fa", ">p\nCACCAC\n"}, {"millions.txt", millions}, {"thousands.txt", thousands}};
        run.addressSpaceLimit = c.limitMiB * 1024 * 1024;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.err, "kesto10: out of memory\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
    }
}

// Threads that the system will not start (here: each would need a stack of 2 GiB, in an address
// space of 1 GiB): a run that cannot do without one (the thread that reads the input for the
// searching threads) says so and ends; one that can (a file walked in stretches, whose walkers
// the calling thread stands in for; the output written behind) gives its rows as ever. Never an
// abort.
TEST(BatchOutputErrors, AThreadThatCannotBeStartedIsSaidOrDoneWithout) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address space limit";
#endif
    std::string many;
    std::string manyRows = kTsvHead;
    for (int i = 0; i < 40000; ++i) {
        many += ">e" + std::to_string(i) + "\nTTTTTTTTTTTTTTTTTTTT" + (i % 1000 == 0 ? "ACGT" : "") + "\n";
        if (i % 1000 == 0) manyRows += "e" + std::to_string(i) + "\tACGT\t+\t.\t21\t24\tACGT\n";
    }
    ASSERT_GT(many.size(), 1024u * 1024u);  // walked in stretches at -j 2 and more
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string stdinFile;
        std::string out;
        std::string err;
        int exitStatus;
    } cases[] = {
        {"a file of one entry, -j 2", {"-j", "2", "-p", "ACGT", "one.fa"}, "", "", "kesto10: cannot start a thread\n", 2},
        {"standard input, -j 3", {"-j", "3", "-p", "ACGT"}, "one.fa", "", "kesto10: cannot start a thread\n", 2},
        {"a file walked in stretches, -j 4", {"-j", "4", "-p", "ACGT", "many.fa"}, "", manyRows, "", 0},
        {"-j 1", {"-j", "1", "-p", "ACGT", "one.fa"}, "", kTsvHead + "one\tACGT\t+\t.\t3\t6\tACGT\n", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BatchRun run;
        run.args = c.args;
        run.files = {{"one.fa", ">one\nTTACGTTT\n"}, {"many.fa", many}};
        run.stdinFile = c.stdinFile;
        run.stackLimit = 2048L * 1024 * 1024;
        run.addressSpaceLimit = 1024L * 1024 * 1024;
        const BatchResult r = runBatch(run);
        EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
    }
}

TEST(BatchOutputErrors, AnOutputClosedEarlyEndsTheProgramBySigpipeWithoutAMessage) {
    // As `kesto10 ... | head -1`: 400,000 rows in 20,000 entries, the reader gone after the first
    // line.
    std::string many;
    for (int i = 0; i < 20000; ++i) many += ">e" + std::to_string(i) + "\n" + std::string(20, 'A') + "\n";
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "-p", "A", "a.fa"};
        run.files = {{"a.fa", many}};
        run.outputLines = 1;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.signal, SIGPIPE);
        EXPECT_EQ(r.exitStatus, -1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, kTsvHead.size()), kTsvHead);
    }
}

// ---- stop signals ------------------------------------------------------------------------

TEST(BatchSignals, AStopDuringTheLastWriteOutEndsTheProgramByIt) {
    // One entry whose 8,000 rows (about 160 KB) are made after its input is read: they go out at
    // the close alone, into a pipe read only once it is full and the stop is sent.
    std::string rows = kTsvHead;
    for (int p = 1; p <= 8000; ++p) rows += "e\tA\t+\t.\t" + std::to_string(p) + "\t" + std::to_string(p) + "\tA\n";
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "-p", "A", "in.fa"};
        run.files = {{"in.fa", ">e\n" + std::string(8000, 'A') + "\n"}};
        run.whileRunning = [](int pid, int outFd) {
            ASSERT_TRUE(waitUntilPipeFull(outFd));
            ::kill(pid, SIGTERM);
        };
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.signal, SIGTERM);
        EXPECT_EQ(r.out, rows);
        EXPECT_EQ(r.err, "");
    }
}

TEST(BatchSignals, AStopSignalIgnoredFromTheStartStaysIgnored) {
    // `nohup kesto10 ... &` then `kill -HUP`; SIGINT in a shell's background job: the run goes on
    // to its end. The signal comes while the run stands blocked on its full output pipe, half way.
    std::string fasta;
    std::string rows = kTsvHead;
    for (int i = 0; i < 300; ++i) {
        fasta += ">e" + std::to_string(i) + "\n" + std::string(400, 'A') + "\n";
        for (int p = 1; p <= 400; ++p) {
            rows += "e" + std::to_string(i) + "\tA\t+\t.\t" + std::to_string(p) + "\t" + std::to_string(p) + "\tA\n";
        }
    }
    for (int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        BatchRun run;
        run.args = {"-p", "A", "in.fa"};
        run.files = {{"in.fa", fasta}};
        run.ignoredSignals = {signal};
        run.whileRunning = [signal](int pid, int outFd) {
            ASSERT_TRUE(waitUntilPipeFull(outFd));
            ::kill(pid, signal);
        };
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_TRUE(r.out == rows) << r.out.size() << " bytes of " << rows.size();
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

// ---- an input that shrinks while it is read ----------------------------------------------

TEST(BatchBadInput, AnInputCutShortWhileItIsReadIsAReadErrorNeverABusError) {
    // A plain file is read in place (mapped). It is cut while the run stands blocked on its full
    // output pipe, its reading well inside the file: the rows found before, whole, then a read
    // error and exit 2, at every -j (at -j 2 and more the reading thread meets the cut).
    std::string fasta;
    for (int i = 0; fasta.size() < (8u << 20); ++i) fasta += ">e" + std::to_string(i) + "\n" + std::string(60, 'A') + "\n";
    // The rows of the file's first entries, at least `bytes` of them.
    const auto rowsOfStart = [](std::size_t bytes) {
        std::string rows = kTsvHead;
        for (int i = 0; rows.size() < bytes; ++i) {
            for (int p = 1; p <= 60; ++p) {
                rows += "e" + std::to_string(i) + "\tA\t+\t.\t" + std::to_string(p) + "\t" + std::to_string(p) + "\tA\n";
            }
        }
        return rows;
    };
    for (const char* threads : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        fs::path folder;
        BatchRun run;
        run.args = {"-j", threads, "-p", "A", "in.fa"};
        run.files = {{"in.fa", fasta}};
        run.setup = [&folder](const fs::path& workDir) { folder = workDir; };
        run.whileRunning = [&folder](int, int outFd) {
            ASSERT_TRUE(waitUntilPipeFull(outFd));
            fs::resize_file(folder / "in.fa", 100);
        };
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err.rfind("kesto10: in.fa: file truncated while it was read", 0), 0u) << r.err;
        ASSERT_GT(r.out.size(), kTsvHead.size());
        const std::string rows = rowsOfStart(r.out.size());
        EXPECT_TRUE(rows.compare(0, r.out.size(), r.out) == 0 && r.out.back() == '\n')
            << "not whole rows of the file's start: " << r.out.size() << " bytes";
    }
}
