// The batch command line: what each option sets, the one-line usage errors, Help and Version over
// everything, motif files (names, CR LF, blank lines, their errors) and --help as help2man reads it.
#include <gtest/gtest.h>

#include "missing_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "unit_support.h"

namespace kesto {
namespace {

// The options as one line: each motif as [text] or [name=text], the inputs after "<", then every
// field away from its default in option form.
std::string dump(const BatchOptions& o) {
    // The test tables compare this text whole, so the order of the lines below is part of what
    // each row expects; moving one changes the expected strings, however the options were ordered
    // on the command line.
    std::string out;
    for (const GivenMotif& m : o.motifs) {
        // A motif's own limit is unset when negative, so 0 still shows: `<mismatch=0>` gives "<0>"
        // and `<edits=0>` gives "<e0>". Mismatches are looked at first, so a motif holding both
        // would show only them.
        const std::string mismatches = m.mismatches >= 0 ? "<" + std::to_string(m.mismatches) + ">"
                                       : m.edits >= 0    ? "<e" + std::to_string(m.edits) + ">"
                                                         : "";
        // The limit is written as part of the name, so a motif without a name never shows one. A
        // motif named pat2 with limit 1 and text CG becomes "[pat2<1>=CG] ".
        out += "[" + (m.name.empty() ? "" : m.name + mismatches + "=") + m.text + "] ";
    }
    // The "<" is always written, and each input brings its own leading space, so an empty list of
    // inputs would end in a bare "<" and differ from the "< -" of standard input.
    out += "<";
    for (const std::string& input : o.inputs) out += " " + input;
    if (o.translated) out += " -t";
    if (o.allHits) out += " --all-hits";
    if (o.stopFilter) out += " --stop-filter";
    if (o.unique) out += " --unique";
    if (o.bothStrands) out += " -s";
    // Only Bed and Gff3 are spelled out; the default format leaves no trace, which is why `-F tsv`
    // dumps the same as no -F at all.
    if (o.format == OutputFormat::Bed) out += " -F bed";
    if (o.format == OutputFormat::Gff3) out += " -F gff3";
    // An empty path stands for standard output, so `-o -` has to leave this field empty to match
    // its row.
    if (!o.outputPath.empty()) out += " -o " + o.outputPath;
    // Zero can mean "not given" here because the parser refuses `-j 0`.
    if (o.threads != 0) out += " -j " + std::to_string(o.threads);
    if (o.quiet) out += " -q";
    if (o.prosite) out += " --prosite";
    if (o.ignoreCase) out += " -i";
    if (o.iupac) out += " --iupac";
    // Zero is a value a user may give, so -1 is what marks this limit and the next as not given:
    // `-m 0` must show as " -m 0".
    if (o.maxMismatches != -1) out += " -m " + std::to_string(o.maxMismatches);
    if (o.maxEdits != -1) out += " -e " + std::to_string(o.maxEdits);
    if (o.table != 0) out += " -T " + std::to_string(o.table);
    return out;
}

// Turns an outcome into the word that starts an expected line. The switch has no default, so a
// compiler can warn when a new enumerator is not handled.
const char* outcomeName(ParseOutcome outcome) {
    switch (outcome) {
    case ParseOutcome::Run: return "Run";
    case ParseOutcome::Help: return "Help";
    case ParseOutcome::Version: return "Version";
    case ParseOutcome::UsageError: return "UsageError";
    case ParseOutcome::FileError: return "FileError";
    }
    // Reached only by a value outside the cases above; it matches no expected line, so the row
    // fails visibly.
    return "?";
}

// Parses `words` as the arguments after the program's name; "Run: <dump>" or "<outcome>: <message>".
std::string parse(std::vector<std::string> words, BatchOptions* options = nullptr) {
    // The parser takes a `main`-style array of writable strings. `words` is a copy owned by this
    // call, so pointers into it stay good until the function returns.
    std::vector<char*> argv;
    std::string program = "kesto10";
    argv.push_back(program.data());
    for (std::string& word : words) argv.push_back(word.data());
    // As in `main`, a null pointer follows the last argument. It is left out of the count passed
    // below, hence `size() - 1`: for {"-p", "A"} the array has four elements and the count is 3.
    argv.push_back(nullptr);
    BatchOptions parsed;
    parsed.quiet = true;  // must be reset by the parse
    // Like `quiet` above, a value planted to show that a parse starts afresh: if motifs were added
    // to the old ones, LEFTOVER would turn up in every "Run" line.
    parsed.motifs.push_back(GivenMotif{"LEFTOVER", ""});
    const ParseResult result = parseBatchOptions(static_cast<int>(argv.size() - 1), argv.data(), parsed);
    // Copied whatever the outcome, so a caller that passes `options` has to check for itself that
    // the parse gave what it expects.
    if (options) *options = parsed;
    if (result.outcome == ParseOutcome::Run) {
        // A successful parse must leave the message empty. It is checked here because the returned
        // "Run" line carries the dump and would hide a stray message.
        EXPECT_EQ(result.message, "");
        return "Run: " + dump(parsed);
    }
    // Help and Version go this way too; with an empty message they give "Help: " and "Version: ",
    // the space at the end included.
    return std::string(outcomeName(result.outcome)) + ": " + result.message;
}

// Each word is quoted so that empty words and blanks can be seen in a failure: {"-p", ""} reads
// '-p' ''.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "'" : " '") + word + "'";
    return out;
}

// One command line without the program's name, and the exact line `parse` must return for it.
struct Row {
    std::vector<std::string> words;
    std::string expected;
};

// The trace names the command line of a failing row, and EXPECT rather than ASSERT lets the rows
// after it run, so one change in behaviour shows all the rows it touches at once.
void checkRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE("kesto10 " + joined(row.words));
        EXPECT_EQ(parse(row.words), row.expected);
    }
}

// The dump is in a fixed order, so a row that mixes its options differently still expects the same
// sequence. Fields not named in a row are checked as well: any of them away from its default would
// add text.
TEST(BatchOptions, WhatEachOptionSets) {
    checkRows({
        // Defaults: standard input, TSV, nothing else set.
        {{"-p", "N[^P][ST][^P]"}, "Run: [N[^P][ST][^P]] < -"},
        {{"--pattern", "A"}, "Run: [A] < -"},
        {{"--pattern=A"}, "Run: [A] < -"},
        {{"-pA"}, "Run: [A] < -"},
        // Repeated motifs keep their order; operands anywhere (GNU order), "-" among them.
        {{"a.fa", "-p", "B", "-", "--pattern=A", "b.fa"}, "Run: [B] [A] < a.fa - b.fa"},
        // After "--" everything is an operand.
        {{"-p", "A", "--", "-q", "--help", "-"}, "Run: [A] < -q --help -"},
        // A value is the next word whatever it looks like.
        {{"-p", "-q"}, "Run: [-q] < -"},
        {{"-p", "-"}, "Run: [-] < -"},
        // Every flag and value, short, clustered and long.
        {{"-tsqi", "-pC", "-F", "bed", "-o", "out.bed", "-j", "4", "-m", "2", "--all-hits", "--prosite", "--iupac"},
         "Run: [C] < - -t --all-hits -s -F bed -o out.bed -j 4 -q --prosite -i --iupac -m 2"},
        {{"--translated", "--both-strands", "--quiet", "--ignore-case", "--pattern", "C", "--format=gff3",
          "--output=x.gff3", "--threads=1", "--max-mismatches", "0"},
         "Run: [C] < - -t -s -F gff3 -o x.gff3 -j 1 -q -i -m 0"},
        {{"-p", "A", "-F", "tsv"}, "Run: [A] < -"},
        {{"-p", "A", "-e", "2"}, "Run: [A] < - -e 2"},
        {{"--max-edits=0", "-p", "A"}, "Run: [A] < - -e 0"},
        // "gff" is GFF3, as the field's tools name it.
        {{"-p", "A", "-F", "gff"}, "Run: [A] < - -F gff3"},
        {{"-tp", "A", "--stop-filter", "--unique"}, "Run: [A] < - -t --stop-filter --unique"},
        {{"-tp", "A", "--uni", "--stop"}, "Run: [A] < - -t --stop-filter --unique"},
        // Unambiguous abbreviations of long options; an exact name beats a longer one it begins.
        {{"--trans", "--pattern", "A", "--form", "bed", "--all"}, "Run: [A] < - -t --all-hits -F bed"},
        // "-o -" is standard output, as no -o is.
        {{"-p", "A", "-o", "-"}, "Run: [A] < -"},
        // Numbers at the edges of their ranges.
        {{"-p", "A", "-j", "2147483647", "-m", "0"}, "Run: [A] < - -j 2147483647 -m 0"},
    });
}

TEST(BatchOptions, UsageErrorsAreOneLineEach) {
    // Some numbers sit just past a type's range. 2147483648 is one more than a 32-bit int holds,
    // and 4294967298 is 2^32 + 2, which cut to 32 bits would pass for table 2. The few "Run" rows
    // mark what lies right beside an error and must still be accepted.
    checkRows({
        // Unknown options, short, in a cluster, long, with a value; ambiguous and value-less long ones.
        {{"-p", "A", "--foo"}, "UsageError: unknown option '--foo'"},
        {{"-p", "A", "--foo=bar"}, "UsageError: unknown option '--foo'"},
        {{"-p", "A", "-z"}, "UsageError: unknown option '-z'"},
        {{"-p", "A", "-qzt"}, "UsageError: unknown option '-z'"},
        {{"-p", "A", "-P"}, "UsageError: unknown option '-P'"},
        {{"--p", "A"}, "UsageError: option '--p' is ambiguous (--pattern, --pattern-file, --prosite, --ps-scan)"},
        {{"--pat=A"}, "UsageError: option '--pat' is ambiguous (--pattern, --pattern-file)"},
        {{"-p", "A", "--=x"}, "UsageError: unknown option '--=x'"},
        {{"-p", "A", "--quiet=yes"}, "UsageError: option '--quiet' takes no value"},
        {{"-p", "A", "--all-hits="}, "UsageError: option '--all-hits' takes no value"},
        // --all-hits means neither rule.
        {{"-tp", "A", "--all-hits", "--stop-filter"}, "UsageError: --all-hits cannot go with --stop-filter"},
        {{"-tp", "A", "--unique", "--all-hits"}, "UsageError: --all-hits cannot go with --unique"},
        // A missing value, named as written.
        {{"-p"}, "UsageError: option '-p' needs a value"},
        {{"-tp"}, "UsageError: option '-p' needs a value"},
        {{"--pattern"}, "UsageError: option '--pattern' needs a value"},
        {{"-p", "A", "-f"}, "UsageError: option '-f' needs a value"},
        {{"-p", "A", "--threads"}, "UsageError: option '--threads' needs a value"},
        {{"-p", "A", "-m"}, "UsageError: option '-m' needs a value"},
        // Empty motifs and file names.
        {{"-p", ""}, "UsageError: empty motif"},
        {{"--pattern="}, "UsageError: empty motif"},
        {{"-p", "A", "-o", ""}, "UsageError: empty file name for -o"},
        {{"-f", ""}, "UsageError: empty file name for -f"},
        // No motif at all.
        {{}, "UsageError: no motif given (use -p or -f)"},
        {{"-q", "a.fa"}, "UsageError: no motif given (use -p or -f)"},
        {{"--", "-p", "A"}, "UsageError: no motif given (use -p or -f)"},
        // What would break the table's rows.
        {{"-p", "A\tC"}, "UsageError: motif \"A\\tC\" holds a tab, which would break the output's columns"},
        {{"-p", "A\nC"}, "UsageError: motif \"A\\nC\" holds a line break, which would break the output's columns"},
        {{"-p", "AC\r"}, "UsageError: motif \"AC\\r\" holds a line break, which would break the output's columns"},
        // Bad values.
        {{"-p", "A", "-F", "xml"}, "UsageError: bad value for -F: 'xml' (tsv, bed or gff3)"},
        {{"-p", "A", "--format=TSV"}, "UsageError: bad value for --format: 'TSV' (tsv, bed or gff3)"},
        {{"-p", "A", "-F", ""}, "UsageError: bad value for -F: '' (tsv, bed or gff3)"},
        {{"-p", "A", "-j", "x"}, "UsageError: bad number for -j: 'x'"},
        {{"-p", "A", "-j", ""}, "UsageError: bad number for -j: ''"},
        {{"-p", "A", "-j", "2x"}, "UsageError: bad number for -j: '2x'"},
        {{"-p", "A", "-j", " 2"}, "UsageError: bad number for -j: ' 2'"},
        {{"-p", "A", "-j", "+2"}, "UsageError: bad number for -j: '+2'"},
        {{"-p", "A", "-j", "2147483648"}, "UsageError: bad number for -j: '2147483648'"},
        {{"-p", "A", "-j", "0"}, "UsageError: bad number for -j: '0' (1 or more)"},
        {{"-p", "A", "--threads=-3"}, "UsageError: bad number for --threads: '-3' (1 or more)"},
        {{"-p", "A", "-m", "-1"}, "UsageError: bad number for -m: '-1' (0 or more)"},
        {{"-p", "A", "-m", "one"}, "UsageError: bad number for -m: 'one'"},
        {{"-p", "A", "-e", "-1"}, "UsageError: bad number for -e: '-1' (0 or more)"},
        {{"-p", "A", "-e", "1", "--max-edits=2"}, "UsageError: option '--max-edits' given twice"},
        {{"-p", "A", "-e", "1", "-m", "1"}, "UsageError: -e cannot go with -m: a hit has either mismatches or edits"},
        // Single-valued options given twice, even with the same value or after a bad one.
        {{"-p", "A", "-o", "a", "-o", "b"}, "UsageError: option '-o' given twice"},
        {{"-p", "A", "-o", "a", "--output=a"}, "UsageError: option '--output' given twice"},
        {{"-p", "A", "-F", "tsv", "--format", "bed"}, "UsageError: option '--format' given twice"},
        {{"-p", "A", "-j", "1", "-j", "1"}, "UsageError: option '-j' given twice"},
        {{"-p", "A", "-m", "0", "-m", "1"}, "UsageError: option '-m' given twice"},
        {{"-p", "A", "-m", "x", "-m", "1"}, "UsageError: bad number for -m: 'x'"},
        {{"-p", "A", "-T", "2", "--table=2"}, "UsageError: option '--table' given twice"},
        {{"-p", "A", "-T", "7", "-T", "2"}, "UsageError: unknown genetic code for -T: '7' (NCBI's tables 1-6, 9-16, 21-33)"},
        // Genetic codes: NCBI's table numbers only.
        {{"-t", "-p", "A", "-T", "2"}, "Run: [A] < - -t -T 2"},
        {{"-t", "-p", "A", "--table=33", "--table"}, "UsageError: option '--table' needs a value"},
        {{"-p", "A", "--table", "1", "-T", "x"}, "UsageError: option '-T' given twice"},
        {{"-p", "A", "-T1"}, "Run: [A] < - -T 1"},
        {{"-p", "A", "--tab=25"}, "Run: [A] < - -T 25"},
        {{"-p", "A", "-T", "0"}, "UsageError: unknown genetic code for -T: '0' (NCBI's tables 1-6, 9-16, 21-33)"},
        {{"-p", "A", "-T", "8"}, "UsageError: unknown genetic code for -T: '8' (NCBI's tables 1-6, 9-16, 21-33)"},
        {{"-p", "A", "-T", "34"}, "UsageError: unknown genetic code for -T: '34' (NCBI's tables 1-6, 9-16, 21-33)"},
        {{"-p", "A", "--table=-1"}, "UsageError: unknown genetic code for --table: '-1' (NCBI's tables 1-6, 9-16, 21-33)"},
        {{"-p", "A", "-T", "2x"}, "UsageError: unknown genetic code for -T: '2x' (NCBI's tables 1-6, 9-16, 21-33)"},
        {{"-p", "A", "-T", ""}, "UsageError: unknown genetic code for -T: '' (NCBI's tables 1-6, 9-16, 21-33)"},
        {{"-p", "A", "-T", "4294967298"}, "UsageError: unknown genetic code for -T: '4294967298' (NCBI's tables 1-6, 9-16, 21-33)"},
        // Repeatable options and flags are no error.
        {{"-p", "A", "-p", "A", "-tt", "-s", "--both-strands", "-qq"}, "Run: [A] [A] < - -t -s -q"},
        // User text in a message keeps it one line.
        {{"-p", "A", "-F", "x\ny"}, "UsageError: bad value for -F: 'x\\ny' (tsv, bed or gff3)"},
        {{"-p", "A", "-j", "\t1"}, "UsageError: bad number for -j: '\\t1'"},
        {{"-p", "A", "--fo\x01o\r=1"}, "UsageError: unknown option '--fo\\x01o\\r'"},
        {{"-p", "A", "-\x7f"}, "UsageError: unknown option '-\\x7f'"},
        {{"-p", "A", "-f", "no\nsuch"}, "FileError: no\\nsuch: No such file or directory"},
        // The first problem in command-line order is the one told.
        {{"-z", "--foo", "-p", ""}, "UsageError: unknown option '-z'"},
        {{"-p", "", "-z"}, "UsageError: empty motif"},
        {{"-F", "xml", "-o", "a", "-o", "b"}, "UsageError: bad value for -F: 'xml' (tsv, bed or gff3)"},
    });
}

// An error found earlier must not end the search for these two options: `--foo -h` is Help
// although `--foo` is unknown. Nor may a motif file that cannot be opened come before them.
TEST(BatchOptions, HelpAndVersionWinOverEverything) {
    checkRows({
        {{"-h"}, "Help: "},
        {{"--help"}, "Help: "},
        {{"--he"}, "Help: "},
        {{"-V"}, "Version: "},
        {{"--version"}, "Version: "},
        {{"--foo", "-h"}, "Help: "},
        {{"-p", "", "-F", "xml", "--version"}, "Version: "},
        {{"-qh"}, "Help: "},
        {{"-p", "A", "a.fa", "-V"}, "Version: "},
        {{"-f", "/nonexistent/motifs.txt", "--help"}, "Help: "},
        // Of the two, the first given.
        {{"-h", "-V"}, "Help: "},
        {{"-V", "--help"}, "Version: "},
        // After "--" or as a value they are only words.
        {{"-p", "A", "--", "-h"}, "Run: [A] < -h"},
        {{"-p", "--help"}, "Run: [--help] < -"},
    });
}

// A fresh folder for the motif files of one test.
class MotifFiles : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test's body, so no test writes its files
    // without a folder.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
        folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kesto10-options.XXXXXX";
        // `mkdtemp` replaces the X's in place, so from here on `folder_` holds the real path and
        // no longer the template.
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
    }
    void TearDown() override {
        // The files go first because `rmdir` removes only an empty folder. A name written several
        // times is listed several times; the later unlinks find nothing, and their result is not
        // looked at.
        for (const std::string& path : files_) ::unlink(path.c_str());
        ::rmdir(folder_.c_str());
    }

    // Writes `bytes` to `name` in the test's folder and returns the full path. Writing the same
    // name again replaces its content, which the loops over cases rely on; files needed at the
    // same time must have different names.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = folder_ + "/" + name;
        // Binary mode and the explicit length below put the bytes on disk as given, CR LF and zero
        // bytes included.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // Every file made has to be listed here, or `TearDown` could not remove the folder.
        files_.push_back(path);
        return path;
    }

    // Path of the folder, without a slash at its end.
    std::string folder_;
    // Full paths of the files written, in order, with repeats.
    std::vector<std::string> files_;
};

TEST_F(MotifFiles, NamesPlainLinesCrLfAndBlankLines) {
    // `bytes` is the whole content of a motif file, and `expected` is the full line from `parse`.
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;
    };
    // What matters in a file is whether a name has been seen. Before the first one each line is a
    // motif: "A\nB\n" gives [A] [B]. After a name the lines up to the next name are joined with
    // nothing between them: ">b\nC\nD\n" gives [b=CD]. Blank lines and lines starting with "#" are
    // dropped without ending a motif.
    const std::vector<Case> cases = {
        {"names", ">kinase\nCXXC\n>glyco\nN[^P][ST][^P]\n", "Run: [kinase=CXXC] [glyco=N[^P][ST][^P]] < -"},
        {"no names", "CXXC\nN[^P][ST][^P]\n", "Run: [CXXC] [N[^P][ST][^P]] < -"},
        {"lines before the first name one motif each, after a name one motif", "A\nB\n>b\nC\nD\n", "Run: [A] [B] [b=CD] < -"},
        {"a motif wrapped over lines, blank lines between", ">n\nAC\n\nGT\n>m\nC\n", "Run: [n=ACGT] [m=C] < -"},
        {"comments", "# primers\nA\n#>x\n>n\n# wrapped\nC\n#\nG\n", "Run: [A] [n=CG] < -"},
        {"the name is the first word, <mismatch=K> its own -m", "> pat2 <mismatch=1> an example\nCG\n>p <mismatch=0>\nA\n",
         "Run: [pat2<1>=CG] [p<0>=A] < -"},
        {"<edits=K> its own -e", ">fwd <edits=2> primer\nACGTACGT\n>rev <edits=0>\nTTGC\n", "Run: [fwd<e2>=ACGTACGT] [rev<e0>=TTGC] < -"},
        {"a file of EMBOSS's", ">pat1\ncggccctaaccctagcccta\n>pat2 <mismatch=1>\ncg(2)c(3)taac\ncctagc(3)ta\n>pat3\ncggc(2,4)taac(2,5)\n\n",
         "Run: [pat1=cggccctaaccctagcccta] [pat2<1>=cg(2)c(3)taaccctagc(3)ta] [pat3=cggc(2,4)taac(2,5)] < -"},
        {"CR LF", "C\r\n>kinase\r\nCXXC\r\n\r\nN[^P]\r\n", "Run: [C] [kinase=CXXCN[^P]] < -"},
        {"blank lines anywhere, a name's too", "\n\nA\n\n\n>n\n\r\n\nC\n\n", "Run: [A] [n=C] < -"},
        {"no final line end", ">n\nA\nC", "Run: [n=AC] < -"},
        {"no final line end after CR", "A\r", "Run: [A] < -"},
        {"spaces are motif bytes", "> a b\n A \n", "Run: [a= A ] < -"},
        {"a long line", std::string(100000, 'C') + "\n", "Run: [" + std::string(100000, 'C') + "] < -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One file name serves all the cases, since each is parsed before the next one overwrites
        // it.
        const std::string path = file("motifs.txt", c.bytes);
        EXPECT_EQ(parse({"-f", path}), c.expected);
    }
}

TEST_F(MotifFiles, ZeroByteInAMotifIsKept) {
    // The length is given because a string built from the literal alone would end at the zero
    // byte. Four bytes are A, zero, C and the line end; the motif keeps the first three.
    const std::string path = file("zero.txt", std::string("A\0C\n", 4));
    BatchOptions options;
    // The returned line is not needed here; the motif's bytes are compared directly below.
    parse({"-f", path}, &options);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(options.motifs.size(), 1u);
    EXPECT_EQ(options.motifs[0].text, std::string("A\0C", 3));
}

// A file's motifs take the place of its -f among the other motifs, and operands in between do not
// disturb that. Naming one file twice gives its motifs twice.
TEST_F(MotifFiles, MotifsInCommandLineOrder) {
    const std::string one = file("one.txt", ">x\nX1\nX2\n");
    const std::string two = file("two.txt", "Y1\n");
    EXPECT_EQ(parse({"-p", "A", "-f", one, "a.fa", "--pattern=B", "--pattern-file", two, "-pC", "-f", one}),
              "Run: [A] [x=X1X2] [B] [Y1] [C] [x=X1X2] < a.fa");
}

TEST_F(MotifFiles, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;  // after "FileError: PATH: "
    };
    const std::vector<Case> cases = {
        {"a name at the end", "A\n>last\n", "line 2: name \"last\" is not followed by a motif"},
        {"a name before blank lines only", ">n\n\n\r\n", "line 1: name \"n\" is not followed by a motif"},
        {"a name before a name", ">a\n>b\nC\n", "line 1: name \"a\" is not followed by a motif"},
        {"an empty name", "A\n>\nC\n", "line 2: empty name after \">\""},
        {"an empty name, CR LF", ">\r\nC\r\n", "line 1: empty name after \">\""},
        {"a name of blanks", ">  \nC\n", "line 1: empty name after \">\""},
        {"a tab in a wrapped motif", ">n\nA\nC\tD\n", "line 3: motif \"C\\tD\" holds a tab, which would break the output's columns"},
        {"an unknown attribute", ">n <max=1>\nA\n", "line 1: unknown attribute \"<max=1>\" (only <mismatch=K> or <edits=K>)"},
        {"a mismatch that is no number", "A\n>n <mismatch=-1>\nA\n", "line 2: unknown attribute \"<mismatch=-1>\" (only <mismatch=K> or <edits=K>)"},
        {"edits that are no number", ">n <edits=x>\nA\n", "line 1: unknown attribute \"<edits=x>\" (only <mismatch=K> or <edits=K>)"},
        {"edits and mismatches on one line", ">n <edits=1> <mismatch=1>\nACGT\n", "line 1: <mismatch=K> cannot go with <edits=K>"},
        {"a tab in a motif", "A\n\nC\tD\n", "line 3: motif \"C\\tD\" holds a tab, which would break the output's columns"},
        {"a tab in a name", ">a\tb\nC\n", "line 1: name \"a\\tb\" holds a tab, which would break the output's columns"},
        {"a CR inside a line", "A\rB\n", "line 1: motif \"A\\rB\" holds a line break, which would break the output's columns"},
        {"one CR dropped, not two", "A\nC\r\r\n", "line 2: motif \"C\\r\" holds a line break, which would break the output's columns"},
        {"an empty file", "", "no motif in the file"},
        {"blank lines only", "\n\r\n\n", "no motif in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = file("bad.txt", c.bytes);
        // The `-p A` already provides a motif, so this also shows that a file without any is an
        // error in itself and not only when no other motif was given.
        EXPECT_EQ(parse({"-p", "A", "-f", path}), "FileError: " + path + ": " + c.expected);
        // Readable on its own too, with the same message.
        std::vector<GivenMotif> motifs;
        std::string message;
        // Needed for the call; its content is not checked here.
        std::vector<std::string> notes;
        EXPECT_FALSE(readPatternFile(path, motifs, notes, message));
        EXPECT_EQ(message, path + ": " + c.expected);
    }
}

TEST_F(MotifFiles, UnreadableFiles) {
    // Never created, so opening it has to fail.
    const std::string missing = folder_ + "/none.txt";
    EXPECT_EQ(parse({"-f", missing}), "FileError: " + missing + ": No such file or directory");
    // A folder can be opened for reading on Linux and fails only when read, so this covers an
    // error that comes after the opening.
    EXPECT_EQ(parse({"-f", folder_}), "FileError: " + folder_ + ": Is a directory");
    // The first problem is told and no later file is read; a usage error before it wins.
    const std::string bad = file("bad.txt", ">n\n");
    // Three problems in one command line: only the missing file is told, neither the name without
    // a motif in bad.txt nor the unknown option after it.
    EXPECT_EQ(parse({"-f", missing, "-f", bad, "-z"}), "FileError: " + missing + ": No such file or directory");
    EXPECT_EQ(parse({"-z", "-f", missing}), "UsageError: unknown option '-z'");
}

// Standard input in place of descriptor 0 for the life of the object.
class StandardInputFrom {
public:
    // The old descriptor is duplicated before anything replaces it, since `dup2` closes whatever
    // descriptor 0 referred to.
    explicit StandardInputFrom(const std::string& bytes) : saved_(::dup(STDIN_FILENO)) {
        // After `dup2`, descriptor 0 refers to the same open file, so this one can be closed
        // without ending the input.
        int fd = testing::descriptorWith(bytes);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    // Done in a destructor so that standard input comes back on every way out of the scope, a
    // failed ASSERT included.
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    // The duplicate of the original standard input, owned by this object until it is restored.
    int saved_;
};

TEST(BatchOptions, MotifFileOnStandardInput) {
    {
        // Each object has a block of its own, so the first input is put back before the second is
        // set up. Naming x.fa keeps the sequences away from standard input, which would otherwise
        // be implied.
        StandardInputFrom input(">n\nCXXC\nA\n>\n");
        EXPECT_EQ(parse({"-f", "-", "x.fa"}), "FileError: standard input: line 4: empty name after \">\"");
    }
    {
        StandardInputFrom input(">n\r\nCXXC\r\n");
        EXPECT_EQ(parse({"-f", "-", "x.fa"}), "Run: [n=CXXC] < x.fa");
    }
    // The sequences cannot come from the same place, said or implied.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-f", "-"}, std::vector<std::string>{"-f", "-", "a.fa", "-"}}) {
        SCOPED_TRACE(joined(words));
        // A valid motif, so the clash between motifs and sequences is the only thing left to
        // complain about.
        StandardInputFrom input("A\n");
        EXPECT_EQ(parse(words), "UsageError: standard input cannot hold both the motifs (-f -) and the sequences");
    }
}

// --help as help2man turns it into a man page: a synopsis of the two forms, every option with its
// text in OPTIONS, the exit statuses.
TEST(BatchOptions, HelpTextMakesAManPage) {
    const std::string help = usageText();
    ASSERT_TRUE(help.starts_with("Usage: kesto10 [OPTIONS] -p MOTIF [FILE ...]\n"));
    ASSERT_TRUE(help.ends_with("\n"));
    // Walks the text line by line. The check above that it ends in a line end guarantees that
    // `find` succeeds for every `at` inside the text, so `end` is a real position each time.
    for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
        end = help.find('\n', at);
        // No line may be wider than 80 bytes, its line end not counted.
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
    }
    // The checks above need no tool and have run by now; only the rest depends on help2man.
    if (std::system("command -v help2man >/dev/null 2>&1") != 0) KESTO10_MISSING("help2man is not installed (Debian: help2man)");

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kesto10-help.XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string helpFile = folder + "/help.txt";
    const std::string program = folder + "/kesto10";
    const std::string page = folder + "/kesto10.1";
    std::FILE* f = std::fopen(helpFile.c_str(), "wb");
    std::fputs(help.c_str(), f);
    std::fclose(f);
    f = std::fopen(program.c_str(), "wb");
    // help2man learns about a program by running it with --help and --version. This script stands
    // in for the real one: it prints the saved text for the first and a version line for anything
    // else.
    std::fprintf(f, "#!/bin/sh\nif [ \"$1\" = --help ]; then cat '%s'; else echo 'kesto10 1.0.0'; fi\n", helpFile.c_str());
    // Closed before the script is run, because its text may still be in the stream's buffer until
    // then.
    std::fclose(f);
    ::chmod(program.c_str(), 0755);
    const int status = std::system(("help2man -N -o '" + page + "' '" + program + "'").c_str());
    // Both parts are needed: the exit status means something only if the shell ended normally and
    // not by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int fd = ::open(page.c_str(), O_RDONLY);
    std::string man;
    char buffer[4096];
    // Reads until `read` returns 0 at the end of the file or a negative value on an error; either
    // ends the loop.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) man.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The page is in `man` by now, so the files are removed before the checks below, whose ASSERTs
    // would leave the function early.
    for (const char* name : {helpFile.c_str(), program.c_str(), page.c_str()}) ::unlink(name);
    ::rmdir(folder.c_str());

    EXPECT_NE(man.find(".SH SYNOPSIS\n.B kesto10\n"), std::string::npos) << man;
    // The searches for options start from here, so a mention earlier in the page does not count as
    // an entry.
    const std::size_t options = man.find(".SH OPTIONS\n");
    ASSERT_NE(options, std::string::npos) << man;
    // Each option a tagged paragraph of its own (troff writes "-" as "\-").
    for (std::string name : {"pattern", "pattern-file", "translated", "stop-filter", "unique", "all-hits", "both-strands", "format", "output",
                             "threads", "quiet", "prosite", "ignore-case", "iupac", "max-mismatches", "max-edits", "help", "version"}) {
        std::string troff = "\\-\\-";
        // Builds the name as the page spells it: "pattern-file" becomes "\-\-pattern\-file".
        for (char c : name) troff += c == '-' ? std::string("\\-") : std::string(1, c);
        // The font change "\fR" right after the name marks its end; without it, "pattern" would
        // also be found in "pattern-file".
        const std::size_t at = man.find(troff + "\\fR", options);
        ASSERT_NE(at, std::string::npos) << name << "\n" << man;
        // The option's line starts after the nearest line end before the match, and the four
        // characters in front of that must be the tag macro with its line end. The OPTIONS heading
        // comes earlier, so there is always such a line end.
        const std::size_t lineStart = man.rfind('\n', at) + 1;
        EXPECT_EQ(man.substr(lineStart - 4, 4), ".TP\n") << name;
    }
    EXPECT_NE(man.find(".SS \"Exit status:\"", options), std::string::npos) << man;
}

}  // namespace
}  // namespace kesto
