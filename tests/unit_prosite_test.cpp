// The PROSITE reader: patterns against a compact dump of the forms they spell out, and the error
// line of each kind of fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "motif/prosite.h"

namespace kesto {
namespace {

// A printable byte stands for itself and the rest become an escape, so byte 0 reads \x00 and byte
// 0xff reads \xff. Failed comparisons then stay readable, even for positions that hold control
// bytes.
std::string shownByte(int byte) {
    if (byte >= 0x20 && byte < 0x7f) return std::string(1, static_cast<char>(byte));
    // Two characters of prefix, two hex digits and the terminator make five for a byte from 0 to
    // 255; snprintf would cut longer text to the buffer.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    return escape;
}

// One position: the byte it allows; "[..]" for several; "x" for every byte but "*"; "{..}" for
// every byte but those listed; "?" for every byte.
std::string dumpPosition(const MotifMatrix& matrix, int position) {
    // Both lists grow in byte order, so a dump doesn't depend on the order in the pattern: {PG}
    // comes out as {*GP}, and upper case stands before lower case.
    std::string allowed, refused;
    int allowedCount = 0;
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        const bool allows = matrix.allows(position, static_cast<unsigned char>(byte));
        (allows ? allowed : refused) += shownByte(byte);
        allowedCount += allows ? 1 : 0;
    }
    // These tests go from the most special to the general. A position that refuses nothing or only
    // '*' must be caught first, or it would fall through to the braces at the end. One that allows
    // nothing would come out as "[]".
    if (refused.empty()) return "?";
    if (refused == "*") return "x";
    if (allowedCount == 1) return allowed;
    // The shorter list is the one shown. {P} refuses only '*' and P, so nearly all byte values are
    // allowed and it is dumped by what it refuses; [ST] allows two and is dumped by what it
    // allows.
    if (allowedCount <= BYTE_VALUES / 2) return "[" + allowed + "]";
    return "{" + refused + "}";
}

// A form: "<" when bound to the start, its positions, ">" when bound to the end.
std::string dumpForm(const FixedMotif& form) {
    std::string text = form.atStart ? "<" : "";
    for (int k = 0; k < form.matrix.motifLength; ++k) text += dumpPosition(form.matrix, k);
    return text + (form.atEnd ? ">" : "");
}

// What one reading gave, with the forms already dumped as text so that rows compare as plain
// strings. The error is kept beside them for tests to print or check.
struct Read {
    bool ok = false;
    std::vector<std::string> forms;
    std::string error;
};

// The pattern goes in by pointer and length, so a null byte inside it is read like another
// character. Forms keep the reader's order and their duplicates, because the tests compare whole
// lists.
Read read(const std::string& pattern, LetterRules rules = {}) {
    std::vector<FixedMotif> forms;
    Read result;
    result.ok = readProsite(pattern.data(), pattern.size(), rules, forms, result.error);
    for (const FixedMotif& form : forms) result.forms.push_back(dumpForm(form));
    return result;
}

// The expected forms are in the reader's order, equal ones repeated.
struct FormsRow {
    std::string pattern;
    std::vector<std::string> forms;
};

// In A-x(0,1)-C-x(1,2) the first range stays at 0 while the last runs through 1 and 2, then moves
// to 1, which gives ACx, ACxx, AxCx, AxCxx. A bracket with an anchor counts as two choices, the
// anchor first: [<M]-x(1,2)-[S>] has 2 * 2 * 2 = 8 forms.
TEST(PrositeReader, PatternsSpellOutTheirForms) {
    const std::vector<FormsRow> rows = {
        // Elements, with and without dashes; lower case reads as upper case.
        {"N-{P}-[ST]-{P}", {"N{*P}[ST]{*P}"}},
        {"N{P}[ST]{P}", {"N{*P}[ST]{*P}"}},
        {"n-{p}-[st]-x", {"N{*P}[ST]x"}},
        {"-C--X-", {"Cx"}},
        {"C-x(2)-C.", {"CxxC"}},
        {"[DE](2)-H-{PG}", {"[DE][DE]H{*GP}"}},
        // Ranges: every count from the least up, the last element turning fastest.
        {"C-x(2,4)-C", {"CxxC", "CxxxC", "CxxxxC"}},
        {"A-x(0,1)-C-x(1,2)", {"ACx", "ACxx", "AxCx", "AxCxx"}},
        {"x(1,2)-x(1,2)", {"xx", "xxx", "xxx", "xxxx"}},  // counted before equal forms merge
        // Anchors, and "this element or the strand's start / end".
        {"<M-x(0,1)-[ST]", {"<M[ST]", "<Mx[ST]"}},
        {"K-D-E-L>", {"KDEL>"}},
        {"K-D-E-L>.", {"KDEL>"}},
        {"<A>", {"<A>"}},
        {"F-P-[G>]", {"FP>", "FPG"}},
        {"[<M]-K", {"<K", "MK"}},
        {"[<M]-x(1,2)-[S>]", {"<x>", "<xS", "<xx>", "<xxS", "Mx>", "MxS", "Mxx>", "MxxS"}},
        {"x(40)", {std::string(40, 'x')}},
    };
    for (const FormsRow& row : rows) {
        SCOPED_TRACE("pattern '" + row.pattern + "'");
        const Read result = read(row.pattern);
        // A refused pattern ends the whole test here with its error line, while a wrong list of
        // forms lets the later rows run.
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.forms, row.forms);
    }
}

// x(0,39) has 40 repeat counts and its longest form is 1 + 39 = 40 positions. Three ranges of ten
// counts give 10 * 10 * 10 = 1000 forms, exactly the most that are accepted; the error table has
// the same pattern with an eleventh count, 1100 forms, and expects a refusal.
TEST(PrositeReader, ReachesFortyPositionsAndAThousandForms) {
    struct Limit {
        std::string pattern;
        std::size_t forms;
        int longest;
    };
    const std::vector<Limit> rows = {
        {"A-x(0,39)", 40, 40},
        {"x(1,10)-x(1,10)-x(1,10)", 1000, 30},
    };
    for (const Limit& row : rows) {
        SCOPED_TRACE("pattern '" + row.pattern + "'");
        std::vector<FixedMotif> forms;
        std::string error;
        const bool ok = readProsite(row.pattern.data(), row.pattern.size(), LetterRules{}, forms, error);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(forms.size(), row.forms);
        int longest = 0;
        // std::max needs both arguments of one type, hence the cast.
        for (const FixedMotif& form : forms) longest = std::max(longest, static_cast<int>(form.matrix.motifLength));
        EXPECT_EQ(longest, row.longest);
    }
}

struct ErrorRow {
    std::string pattern;
    std::string error;
};

TEST(PrositeReader, FaultsAreOneLineEach) {
    // The texts are compared whole, so a change of wording in the reader must be made here too.
    // The pattern with a null byte is built with its length, since a plain literal would end at
    // the null. In C-x(30,256) the 257 is 1 + 256, the longest form. Each x(60000) is within the
    // count that can be held, but their sum of 120000 is not, so the line says "more than 100000".
    const std::vector<ErrorRow> rows = {
        // Unknown elements.
        {"C-1", "unknown element '1'"},
        {"C-*", "unknown element '*'"},
        {"C x", "unknown element ' '"},
        {std::string("C\0", 2), "unknown element '\\x00'"},
        {"C-[S*]", "unknown element '*' inside brackets"},
        {"[Sx]", "'x' inside brackets"},
        {"{P[A]}", "'[' inside braces"},
        // Brackets and braces.
        {"C-[ST", "bracket not closed"},
        {"C-{P", "brace not closed"},
        {"C-ST]", "unbalanced ']'"},
        {"C}", "unbalanced '}'"},
        {"A-[]", "empty brackets"},
        {"A-{}", "empty braces"},
        // Ranges.
        {"C-x(4,2)-C", "reversed range (4,2)"},
        {"C-x(-1)-C", "negative range (-1)"},
        {"C-x(2,-3)-C", "negative range (2,-3)"},
        {"A-x(0)", "empty range (0)"},
        {"x(0,0)-A", "empty range (0,0)"},
        {"x(2", "bad range '(2': (n) or (n,m) expected"},
        {"x(2;3)-A", "bad range '(2;3)': (n) or (n,m) expected"},
        {"x(2,)", "bad range '(2,)': (n) or (n,m) expected"},
        {"x()", "bad range '()': (n) or (n,m) expected"},
        {"x( 2)", "bad range '( 2)': (n) or (n,m) expected"},
        {"x(2,3,4)", "bad range '(2,3,4)': (n) or (n,m) expected"},
        {"x(", "bad range '(': (n) or (n,m) expected"},
        {"(2)", "range without an element"},
        {"A-(2)", "range without an element"},
        // Anchors out of place.
        {"A-<C", "'<' only at the start"},
        {"A>-C", "'>' only at the end"},
        {"A.C", "text after the final '.'"},
        {"A-[C>]-D", "'>' inside brackets only in the last element"},
        {"A-[<C]", "'<' inside brackets only in the first element"},
        {"<[<C]-A", "'<' both before and inside the first element"},
        {"A-[C>]>", "'>' both inside and after the last element"},
        {"A-[C>D]", "'>' inside brackets out of place"},
        {"{<C}-A", "'<' inside braces out of place"},
        {"[C>](2)", "an element with '<' or '>' inside its brackets takes no range"},
        // Nothing to match.
        {"", "no element"},
        {"<>.", "no element"},
        {"x(0,1)", "a form without any position"},
        {"[C>]", "a form without any position"},
        // Beyond the limits.
        {"x(257)", "more than 256 positions (up to 257)"},
        {"C-x(30,256)", "more than 256 positions (up to 257)"},
        // A count too large to hold is said as such, not as the cap it is read up to.
        {"x(100000)", "more than 256 positions (up to 100000)"},
        {"x(100001)", "more than 256 positions (up to more than 100000)"},
        {"x(99999999999)", "more than 256 positions (up to more than 100000)"},
        {"x(99999999999999999999)", "more than 256 positions (up to more than 100000)"},
        {"x(60000)-x(60000)", "more than 256 positions (up to more than 100000)"},
        {std::string(257, 'A'), "more than 256 positions"},
        {"x(1,10)-x(1,10)-x(1,11)", "more than 1000 fixed-length forms"},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE("pattern '" + row.pattern + "'");
        // The list starts with one form in it, so the check below that it is empty shows that a
        // refused pattern clears what the caller had. With an empty list that check would pass
        // without the reader doing anything.
        std::vector<FixedMotif> forms(1);
        std::string error;
        EXPECT_FALSE(readProsite(row.pattern.data(), row.pattern.size(), LetterRules{}, forms, error));
        EXPECT_EQ(error, row.error);
        EXPECT_TRUE(forms.empty());
    }
}

TEST(PrositeReader, LetterRulesApplyToEveryKindOfElement) {
    // The first flag lets a letter match in both cases, the second reads letters as nucleotide
    // codes. They are set by position, so the order of the fields matters. Without the first, a
    // lower-case pattern letter matches upper case only.
    const LetterRules foldCase{true, false};
    const LetterRules nucleotides{true, true};
    struct Row {
        std::string pattern;
        LetterRules rules;
        std::string form;
    };
    // R stands for A or G, so it allows A, G and R itself. {R} leaves C and T, which also admits U
    // and Y but not M, as M includes A. N and x allow all sixteen letters in both cases, and here
    // x takes no other byte, unlike x in a protein pattern.
    const std::vector<Row> rows = {
        {"N-{P}-[st]-x", foldCase, "[Nn]{*Pp}[STst]x"},
        // Nucleotide codes: a position allows each code whose bases it allows all of.
        {"G-A-N-T-C", nucleotides,
         "[Gg][Aa][ABCDGHKMNRSTUVWYabcdghkmnrstuvwy][TUtu][Cc]"},
        {"R-{R}-x", nucleotides, "[AGRagr][CTUYctuy][ABCDGHKMNRSTUVWYabcdghkmnrstuvwy]"},
        {"[AG]-u", nucleotides, "[AGRagr][TUtu]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("pattern '" + row.pattern + "'");
        const Read result = read(row.pattern, row.rules);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.forms, std::vector<std::string>{row.form});
    }
    // Both patterns are well formed and fail only by the nucleotide rules: E is no base code, and
    // leaving out N leaves no base.
    EXPECT_EQ(read("G-A-E", nucleotides).error, "'E' is not a nucleotide code");
    EXPECT_EQ(read("G-{N}", nucleotides).error, "\"{N}\" allows nothing");
}

}  // namespace
}  // namespace kesto
