// The dialogue from end to end: banner, prompts, the two readers of standard input, the head
// lines of matches.txt, the motif compiler's console lines, the summary.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;
using namespace std::string_literals;

namespace {

struct AnswerCase {
    const char* label;
    std::string input;
};

class PlainRun : public ::testing::TestWithParam<AnswerCase> {};

// One entry too short to be searched (a progress line at 0), one with a hit, one without.
const std::string kPlainDfile = ">short\nGAAT\n>one\nCCGAATTCGG\n>two\nTTTTTTTT\n";

TEST_P(PlainRun, DirectSearchFromBannerToSummary) {
    const auto r = runKesto(GetParam().input, kPlainDfile);
    const auto hit = directHit("one", 3, "CC", "GAATTC", "GG");
    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(6) + "0: short\n" + hit.console +
                             summaryConsole(2, 1, 1));
    ASSERT_TRUE(r.matches.exists);
    EXPECT_EQ(r.matches.bytes, headLines("my  search 1", "GAATTC") + hit.matches + summaryFile(2, 1, 1));
    ASSERT_TRUE(r.seqout.exists);
    EXPECT_EQ(r.seqout.bytes, "");
    // New output files: read and write for everyone, less the umask of 022.
    EXPECT_EQ(r.matches.permissions, 0644u);
    EXPECT_EQ(r.seqout.permissions, 0644u);
    EXPECT_EQ(r.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, PlainRun,
    ::testing::Values(AnswerCase{"LF", "my  search 1\nGAATTC\n0\n0\n\n\n"},
                      AnswerCase{"CRLF", "my  search 1\r\nGAATTC\r\n0\r\n0\r\n\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- the mode, reverse-strand and sequence-file answers ----------------------------------

struct DialogueCase {
    const char* label;
    std::string numbers;  // what is typed after the motif line, before the two pause lines
    bool translated;
    bool bothStrands;
    bool sequenceFile;
};

class Dialogue : public ::testing::TestWithParam<DialogueCase> {};

// "p" holds the letter M (a direct hit of the motif M); "n" holds ATG at its start on both
// strands (its reverse complement is ATGGCAT).
const std::string kDialogueDfile = ">p\nMKV\n>n\nATGCCAT\n";

TEST_P(Dialogue, AnswersChooseModeStrandsAndSequenceFile) {
    const auto& c = GetParam();
    const auto r = runKesto("dlg\nM\n" + c.numbers + "\n\n", kDialogueDfile);

    std::string console = kBanner + prompts(c.translated) + compiled(1);
    std::string matches = headLines("dlg", "M", c.bothStrands);
    std::string seqout;
    int found = 0;
    if (!c.translated) {
        const auto hit = directHit("p", 1, "", "M", "KV");
        console += hit.console;
        matches += hit.matches;
        if (c.sequenceFile) seqout += seqRecord("p", false, {"MKV"});
        found = 1;
    } else {
        const auto fwd = translatedHit("n", false, 0, 0, "ATGCCAT", "MP");
        console += fwd.console;
        matches += fwd.matches;
        if (c.sequenceFile) seqout += seqRecord("n", false, {"ATGCCAT"});
        found = 1;
        if (c.bothStrands) {
            const auto rev = translatedHit("n", true, 0, 0, "ATGGCAT", "MA");
            console += rev.console;
            matches += rev.matches;
            if (c.sequenceFile) seqout += seqRecord("n", true, {"ATGGCAT"});
            found = 2;
        }
    }
    EXPECT_EQ(r.console, console + summaryConsole(2, found, found));
    EXPECT_EQ(r.matches.bytes, matches + summaryFile(2, found, found));
    ASSERT_TRUE(r.seqout.exists);
    EXPECT_EQ(r.seqout.bytes, seqout);
    EXPECT_EQ(r.exitStatus, 0);
}

// A failed numeric answer (2 or a letter) stops the number reader: the later prompts are written
// without a wait, so the "1" typed next is taken by the first pause, not as the sequence-file answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, Dialogue,
    ::testing::Values(
        DialogueCase{"Direct", "0\n0\n", false, false, false},
        DialogueCase{"DirectWithSequenceFile", "0\n1\n", false, false, true},
        DialogueCase{"TranslatedBothStrands", "1\n1\n0\n", true, true, false},
        DialogueCase{"AllAnswersOnOneLine", "1 1 1\n", true, true, true},
        DialogueCase{"ReverseAnswerTwo", "1\n2\n0\n", true, false, false},
        DialogueCase{"ReverseAnswerWithSign", "1\n+1\n0\n", true, true, false},
        DialogueCase{"ModeTwo", "2\n1\n", false, false, false},
        DialogueCase{"LetterAtModePrompt", "y\n1\n", false, false, false},
        DialogueCase{"LetterAtReversePrompt", "1\nx\n1\n", true, false, false},
        DialogueCase{"EmptyLinesAtNumericPrompts", "\n\n0\n\n \t\n1\n", false, false, true},
        // Once read as 0: the line buffer kept only the zeros.
        DialogueCase{"ModeOneAfter4096Zeros", std::string(4096, '0') + "1\n1\n0\n", true, true, false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- standard input ending early ---------------------------------------------------------

struct EarlyEndCase {
    const char* label;
    std::string input;
    std::string name;
    std::string motif;
    bool translated;
    bool bothStrands;
    std::vector<HitText> hits;
    std::string seqout;
};

class EarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

const std::string kEarlyDfile = ">t\nTGC\n";

TEST_P(EarlyEnd, MissingAnswersKeepTheirDefaultsAndPausesPass) {
    const auto& c = GetParam();
    const auto r = runKesto(c.input, kEarlyDfile);
    std::string console = kBanner + prompts(c.translated) + compiled(static_cast<int>(c.motif.size()));
    std::string matches = headLines(c.name, c.motif, c.bothStrands);
    for (const auto& h : c.hits) {
        console += h.console;
        matches += h.matches;
    }
    const int n = static_cast<int>(c.hits.size());
    EXPECT_EQ(r.console, console + summaryConsole(1, n, n));
    EXPECT_EQ(r.matches.bytes, matches + summaryFile(1, n, n));
    EXPECT_EQ(r.seqout.bytes, c.seqout);
    EXPECT_EQ(r.exitStatus, 0);
}

std::vector<EarlyEndCase> earlyEndCases() {
    // The empty motif has no positions: every offset of TGC, 0 to 3, is a hit.
    const std::vector<HitText> everyOffset = {
        directHit("t", 1, "", "", "TGC", 1), directHit("t", 2, "T", "", "GC", 2),
        directHit("t", 3, "TG", "", "C", 3), directHit("t", 4, "TGC", "", "", 4)};
    const std::vector<HitText> directC = {directHit("t", 3, "TG", "C", "")};
    const std::vector<HitText> translatedC = {translatedHit("t", false, 0, 0, "TGC", "C")};
    return {
        {"NothingTyped", "", "", "", false, false, everyOffset, ""},
        {"AfterName", "nm\n", "nm", "", false, false, everyOffset, ""},
        {"AfterMotif", "nm\nC\n", "nm", "C", false, false, directC, ""},
        {"AfterMode", "nm\nC\n1\n", "nm", "C", true, false, translatedC, ""},
        {"AfterReverseAnswer", "nm\nC\n1\n1\n", "nm", "C", true, true, translatedC, ""},
        {"AfterSequenceAnswer", "nm\nC\n0\n1\n", "nm", "C", false, false, directC,
         seqRecord("t", false, {"TGC"})},
        {"AfterFirstPause", "nm\nC\n0\n1\n\n", "nm", "C", false, false, directC,
         seqRecord("t", false, {"TGC"})},
    };
}

INSTANTIATE_TEST_SUITE_P(Stages, EarlyEnd, ::testing::ValuesIn(earlyEndCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- long answers ------------------------------------------------------------------------

struct LongAnswerCase {
    const char* label;
    std::string name;
    std::string motif;
    std::string nameShown;     // the head line
    std::string motifShown;    // after "Motif:"
    std::string afterName;     // console right after the name line is read
    std::string afterMotif;    // console right after the motif line is read
    int length;
};

class LongAnswers : public ::testing::TestWithParam<LongAnswerCase> {};

TEST_P(LongAnswers, NameAndMotifAreCutWithAWarning) {
    const auto& c = GetParam();
    const auto r = runKesto(answers(c.name, c.motif, "0\n0\n"), ""s);
    EXPECT_EQ(r.console, kBanner + "search name: " + c.afterName + "motif ? :" + c.afterMotif +
                             "option(0=P->P or N->N;1=P->N):Generate Sequence File?(1=yes)" +
                             compiled(c.length) + summaryConsole(0, 0, 0));
    EXPECT_EQ(r.matches.bytes, headLines(c.nameShown, c.motifShown) + summaryFile(0, 0, 0));
    EXPECT_EQ(r.exitStatus, 0);
}

std::vector<LongAnswerCase> longAnswerCases() {
    const std::string name511(511, 'n');
    std::string set33;  // 33 one-letter sets: 99 characters, 33 positions
    for (int i = 0; i < 33; ++i) set33 += "[A]";
    const std::string nameCut = "WARNING: search name cut to 511 characters\n";
    const std::string motifCut = "WARNING: motif cut to 99 characters\n";
    return {
        {"FitsBoth", name511, set33, name511, set33, "", "", 33},
        {"NameOneTooLong", name511 + "z", "A", name511, "A", nameCut, "", 1},
        {"NameMuchTooLong", name511 + std::string(300, 'z'), "A", name511, "A", nameCut, "", 1},
        // The hundredth character would make a 34th position; the cut motif has 33.
        {"MotifOneTooLong", "nm", set33 + "C", "nm", set33, "", motifCut, 33},
    };
}

INSTANTIATE_TEST_SUITE_P(Cuts, LongAnswers, ::testing::ValuesIn(longAnswerCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the motif compiler's console lines --------------------------------------------------

struct CompileCase {
    const char* label;
    std::string motif;
    int length;
    std::string between;  // lines between "matrixzeroed" and "qlenth:"
};

class CompilerLines : public ::testing::TestWithParam<CompileCase> {};

TEST_P(CompilerLines, LengthAndMessages) {
    const auto& c = GetParam();
    const auto r = runKesto(answers("c", c.motif, "0\n0\n"), ""s);
    EXPECT_EQ(r.console, kBanner + prompts(false) + compiled(c.length, c.between) +
                             summaryConsole(0, 0, 0));
    EXPECT_EQ(r.matches.bytes, headLines("c", c.motif) + summaryFile(0, 0, 0));
}

std::vector<CompileCase> compileCases() {
    const std::string unclosed = "ERROR: bracket not closed in query motif\n";
    const std::string cut40 = "WARNING: motif cut to 40 positions\n";
    const std::string a40(40, 'A');
    return {
        {"Plain", "GAATTC", 6, ""},
        {"Sets", "N[^P][ST]", 3, ""},
        {"Wildcards", "C-X-C", 5, ""},
        {"CaretOutsideSet", "A^B", 2, ""},
        {"CaretThenSet", "^A[BC]", 2, ""},
        {"LoneCloser", "A]B", 3, ""},
        {"EmptySet", "[]", 1, ""},
        {"WildcardInsideSet", "[AX]", 2, ""},
        {"DoubleOpener", "[[A]", 1, ""},
        {"Blank", "A B", 3, ""},
        {"Empty", "", 0, ""},
        {"UnclosedAfterTwo", "GG[AB", 2, unclosed},
        {"UnclosedAlone", "[AB", 0, unclosed},
        {"FortyPositions", std::string(40, 'X'), 40, ""},
        {"FortyOnePositions", std::string(41, 'X'), 40, cut40},
        {"SetMemberAtForty", a40 + "[B", 40, cut40},
        {"CloserAtForty", a40 + "]", 40, cut40},
        {"CaretAtForty", a40 + "^", 40, cut40},
        // An opener writes no cell and does not move: it is compiled, and left open.
        {"OpenerAtForty", a40 + "[", 40, unclosed},
    };
}

INSTANTIATE_TEST_SUITE_P(Motifs, CompilerLines, ::testing::ValuesIn(compileCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
