// How dfile.txt is read into entries, seen from outside: each entry below holds the motif "#"
// once, so its hit echo shows the entry's name and its record in seqout.txt its residues.
// Also the progress lines, which follow the entries as they are read.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;
using namespace std::string_literals;

namespace {

const std::string kHashAnswers = answers("rd", "#", "0\n1\n");

struct Entry {
    std::string name;
    std::string residues;  // as stored; shorter than 100 here, so one record line
    int position;          // of the "#"
    std::string lead;
    std::string trail;
};

struct ReaderCase {
    const char* label;
    std::string dfile;
    std::vector<Entry> entries;
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, EntriesAsSearched) {
    const auto& c = GetParam();
    const auto r = runKesto(kHashAnswers, c.dfile);
    std::string console = kBanner + prompts(false) + compiled(1);
    std::string matches = headLines("rd", "#");
    std::string seqout;
    for (const auto& e : c.entries) {
        const auto hit = directHit(e.name, e.position, e.lead, "#", e.trail);
        console += hit.console;
        matches += hit.matches;
        seqout += seqRecord(e.name, false, {e.residues});
    }
    const int n = static_cast<int>(c.entries.size());
    EXPECT_EQ(r.console, console + summaryConsole(n, n, n));
    EXPECT_EQ(r.matches.bytes, matches + summaryFile(n, n, n));
    EXPECT_EQ(r.seqout.bytes, seqout);
    EXPECT_EQ(r.exitStatus, 0);
}

std::vector<ReaderCase> readerCases() {
    const std::vector<Entry> joined = {{"a", "ACG#", 4, "ACG", ""}, {"b", "#T", 1, "", "T"}};
    return {
        {"LinesJoinedUntilTheNextHeader", ">a\nAC\nG#\n>b\n#T\n", joined},
        {"CrLfLineEnds", ">a\r\nAC\r\nG#\r\n>b\r\n#T\r\n", joined},
        {"CarriageReturnsDroppedAnywhere", ">c\rd\nA\rC#\r\r\n", {{"cd", "AC#", 3, "AC", ""}}},
        {"EmptyLinesAddNothing", ">a\n\nAC\n\n#\n\n", {{"a", "AC#", 3, "AC", ""}}},
        // The first line never adds residues; the lines up to the first header form an entry
        // with an empty name.
        {"LinesBeforeTheFirstHeader", "junk#\nAC#\n\n>b\n#\n",
         {{"", "AC#", 3, "AC", ""}, {"b", "#", 1, "", ""}}},
        // Empty entries are passed over, and the entries after them are still read.
        {"FirstLineThenHeader", "junk#\n>b\nA#\n", {{"b", "A#", 2, "A", ""}}},
        {"EmptyEntriesSkipped", ">e1\n>e2\n\n\n>a\n#\n>e3\n>e4\n\n>b\nB#\n>e5\n",
         {{"a", "#", 1, "", ""}, {"b", "B#", 2, "B", ""}}},
        {"CharactersKeptAsRead", ">sp|P12345 some protein\nac gt 12*#\n",
         {{"sp|P12345 some protein", "ac gt 12*#", 10, "ac gt 12*", ""}}},
        {"HeaderOfItsMarkAlone", ">\nAB#\n", {{"", "AB#", 3, "AB", ""}}},
        {"LastLineWithoutNewline", ">a\nAC#", {{"a", "AC#", 3, "AC", ""}}},
        {"ZeroBytesKept", ">z\0z\nA\0#\0\n"s, {{"z\0z"s, "A\0#\0"s, 3, "A\0"s, "\0"s}}},
        {"EmptyFile", "", {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, Reader, ::testing::ValuesIn(readerCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The residue lines of a record in seqout.txt: lines of 100, the last one holding the rest.
std::vector<std::string> hundreds(const std::string& residues) {
    std::vector<std::string> lines;
    for (size_t i = 0; i <= residues.size() / 100; ++i) lines.push_back(residues.substr(i * 100, 100));
    return lines;
}

TEST(Reader, LongLinesAreReadWholeAndEntriesCutAt1500) {
    const std::string longName(600, 'n');
    const std::string c15(15, 'C');
    std::string crlf1499;  // 1499 residues in lines of 100 with CR LF ends
    for (int i = 0; i < 14; ++i) crlf1499 += std::string(100, 'C') + "\r\n";
    crlf1499 += std::string(98, 'C') + "#\r\n";

    const std::string dfile = ">" + longName + "\n#\n" +                                   //
                              ">wide\n" + std::string(699, 'C') + "#\n" +                   //
                              ">e1499\n" + std::string(1498, 'C') + "#\n" +                 //
                              ">e1500\n" + std::string(1499, 'C') + "#\n" +                 //
                              ">e1600\n#" + std::string(999, 'C') + "\n" + std::string(600, 'C') + "\n" +
                              ">huge\n#" + std::string(1999, 'C') + "\n" +                  //
                              ">crlf\r\n" + crlf1499 +                                      //
                              ">next\n#\n";
    const auto r = runKesto(kHashAnswers, dfile);

    const std::string name510(510, 'n');
    const auto h1 = directHit(name510, 1, "", "#", "");
    const auto h2 = directHit("wide", 700, c15, "#", "");
    const auto h3 = directHit("e1499", 1499, c15, "#", "");
    const auto h4 = directHit("e1500", 1500, c15, "#", "");
    const auto h5 = directHit("e1600", 1, "", "#", c15);
    const auto h6 = directHit("huge", 1, "", "#", c15);
    const auto h7 = directHit("crlf", 1499, c15, "#", "");
    const auto h8 = directHit("next", 1, "", "#", "");
    const auto warn = [](const std::string& name) { return "WARNING: sequence" + name + "too long!"; };

    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(1) + h1.console + h2.console +
                             h3.console + warn("e1500") + h4.console + warn("e1600") + h5.console +
                             warn("huge") + h6.console + h7.console + h8.console +
                             summaryConsole(8, 8, 8));
    EXPECT_EQ(r.matches.bytes, headLines("rd", "#") + h1.matches + h2.matches + h3.matches +
                                   h4.matches + h5.matches + h6.matches + h7.matches + h8.matches +
                                   summaryFile(8, 8, 8));
    const std::string cut1500 = "#" + std::string(1499, 'C');
    EXPECT_EQ(r.seqout.bytes,
              seqRecord(name510, false, {"#"}) +
                  seqRecord("wide", false, hundreds(std::string(699, 'C') + "#")) +
                  seqRecord("e1499", false, hundreds(std::string(1498, 'C') + "#")) +
                  seqRecord("e1500", false, hundreds(std::string(1499, 'C') + "#")) +
                  seqRecord("e1600", false, hundreds(cut1500)) +
                  seqRecord("huge", false, hundreds(cut1500)) +
                  seqRecord("crlf", false, hundreds(std::string(1498, 'C') + "#")) +
                  seqRecord("next", false, {"#"}));
    EXPECT_EQ(r.exitStatus, 0);
}

// ---- progress lines ----------------------------------------------------------------------

TEST(Progress, EveryThousandSearchedAndEachSkippedEntryAtAMultiple) {
    // Motif of two positions: "A" entries are too short and skipped, "AC" entries are searched.
    std::string dfile = ">s1\nA\n>s2\nA\n>s3\nA\n";
    for (int i = 1; i <= 999; ++i) dfile += ">e" + std::to_string(i) + "\nAC\n";
    dfile += ">e1000\nWW\n";  // its hit is echoed before its progress line
    dfile += ">t1\nA\n>t2\nA\n";
    for (int i = 1001; i <= 2500; ++i) dfile += ">e" + std::to_string(i) + "\nAC\n";
    dfile += ">u1\nA\n";

    const auto r = runKesto(answers("pg", "WW", "0\n0\n"), dfile);
    const auto hit = directHit("e1000", 1, "", "WW", "");
    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(2) + "0: s1\n0: s2\n0: s3\n" +
                             hit.console + "1000: e1000\n1000: t1\n1000: t2\n2000: e2000\n" +
                             summaryConsole(2500, 1, 1));
    EXPECT_EQ(r.matches.bytes, headLines("pg", "WW") + hit.matches + summaryFile(2500, 1, 1));
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(Progress, NoneForEmptyEntries) {
    // Empty entries are passed over before the length test: no progress line at 0 for them.
    const auto r = runKesto(answers("pg", "WW", "0\n0\n"), ">e1\n>e2\n\n>s\nA\n>a\nAC\n>e3\n");
    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(2) + "0: s\n" + summaryConsole(1, 0, 0));
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
