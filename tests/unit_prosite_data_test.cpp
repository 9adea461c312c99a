// The PROSITE data file's reader: the real excerpts that Debian ships (emboss-test's prosite.dat,
// pftools' example entries), a preamble and line ends, and hand-made malformed entries, each named
// by its AC and line.
#include <gtest/gtest.h>

#include "missing_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/prosite_data.h"

namespace kesto {
namespace {

// The file's bytes; empty when it is missing (the test is then skipped, or failed once the install step has run).
std::string fileBytes(const std::string& path) {
    // Binary mode keeps CR LF pairs and every other byte as stored, so the reader under test sees
    // the real line ends. A file that cannot be opened yields no characters, and str() then
    // returns an empty string. A file of zero length gives the same result, so callers cannot tell
    // the two apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A macro because it declares a constant, named by its first argument, in the test's own scope. It
// expands to two statements without a block around them, so it cannot be the body of an unbraced
// if, and a name can be used once per scope. The path is evaluated twice.
#define NEED_FILE(bytes, path, package)                                                      \
    const std::string bytes = fileBytes(path);                                               \
    if (bytes.empty()) {                                                                     \
        KESTO10_MISSING(path << " is missing (Debian: " << package << ")");                 \
    }

struct Expected {
    std::string accession;
    std::string id;
    std::string pattern;
    // Counted from 1 over the whole file, at the entry's first PA line, even when the pattern runs
    // over several.
    std::size_t line;
};

// Compares by position, so the expected list must stand in file order. It has to return void,
// because ASSERT_EQ leaves the function with a bare return; that stops a short list from being
// indexed past its end.
void expectPatterns(const PrositeData& data, const std::vector<Expected>& expected) {
    ASSERT_EQ(data.patterns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PrositeEntry& entry = data.patterns[i];
        EXPECT_EQ(entry.accession, expected[i].accession);
        EXPECT_EQ(entry.id, expected[i].id);
        EXPECT_EQ(entry.pattern, expected[i].pattern);
        EXPECT_EQ(entry.patternLine, expected[i].line);
        // Entries checked here must carry no skip flag; one that does needs its own checks, as
        // PS00001 has below.
        EXPECT_FALSE(entry.skipFlag);
    }
}

TEST(PrositeData, EmbossExcerptGivesSevenPatternsAndCountsFourProfiles) {
    NEED_FILE(bytes, "/usr/share/EMBOSS/test/data/prosite.dat", "emboss-test");
    ASSERT_TRUE(looksLikePrositeData(bytes));
    PrositeData data;
    std::string message;
    ASSERT_TRUE(readPrositeData(bytes, data, message)) << message;
    EXPECT_EQ(data.profiles.size(), 4u);
    expectPatterns(data, {
        {"PS00237", "G_PROTEIN_RECEP_F1_1",
         "[GSTALIVMFYWC]-[GSTANCPDE]-{EDPKRH}-x(2)-[LIVMNQGA]-x(2)-[LIVMFT]-[GSTANC]-[LIVMFYWSTAC]-[DENH]-R-[FYWCSH]-x(2)-[LIVM].", 5},
        {"PS00649", "G_PROTEIN_RECEP_F2_1", "C-x(3)-[FYWLIV]-D-x(3,4)-C-[FW]-x(2)-[STAGV]-x(8,9)-C-[PF].", 1196},
        {"PS00650", "G_PROTEIN_RECEP_F2_2", "Q-G-[LMFCA]-[LIVMFT]-[LIV]-x-[LIVFST]-[LIF]-[VFYH]-C-[LFY]-x-N-x(2)-V.", 1233},
        {"PS00979", "G_PROTEIN_RECEP_F3_1", "[LV]-x-N-[LIVM](2)-x-L-F-x-I-[PA]-Q-[LIVM]-[STA]-x-[STA](3)-[STAN].", 1784},
        {"PS00980", "G_PROTEIN_RECEP_F3_2", "C-C-[FYW]-x-C-x(2)-C-x(4)-[FYW]-x(2,4)-[DN]-x(2)-[STAH]-C-x(2)-C.", 1805},
        {"PS00981", "G_PROTEIN_RECEP_F3_3", "F-N-E-[STA]-K-x-I-[STAG]-F-[ST]-M.", 1826},
        {"PS00238", "OPSIN", "[LIVMFWAC]-[PSGAC]-x(3)-[SAC]-K-[STALIMR]-[GSACPNV]-[STACP]-x(2)-[DENF]-[AP]-x(2)-[IY].", 2159},
    });
    EXPECT_EQ(data.patterns[0].description, "G-protein coupled receptors family 1 signature.");
}

TEST(PrositeData, PftoolsExampleGivesItsPatternAndPassesOverItsProfile) {
    NEED_FILE(bytes, "/usr/share/doc/pftools/examples/PS00741_PS50010.dat", "pftools");
    PrositeData data;
    std::string message;
    ASSERT_TRUE(readPrositeData(bytes, data, message)) << message;
    // The profile entry is kept in its own list, so it must not appear among the patterns compared
    // next.
    EXPECT_EQ(data.profiles.size(), 1u);
    expectPatterns(data, {{"PS00741", "DH_1",
                           "[LM]-x(2)-[LIVMFYWGS]-[LI]-x(2)-[PEQ]-[LIVMRF]-x(2)-[LIVM]-x-[KRS]-x(2)-[LT]-x-[LIVM]-x-[DEQN]-[LIVM]-x(3)-[STM].",
                           5}});
}

TEST(PrositeData, PreambleSkipFlagDescriptionAndLineEnds) {
    // The real file begins with a block of CC lines; CR LF line ends, trailing blanks, empty lines
    // and codes the reader passes over (DT, DO, 3D) change nothing.
    const std::string bytes =
        "CC   *** PROSITE ***\r\n"
        "CC   a preamble\r\n"
        "//\r\n"
        "\r\n"
        "ID   ASN_GLYCOSYLATION; PATTERN.  \r\n"
        "AC   PS00001;\r\n"
        "DT   01-APR-1990 CREATED.\r\n"
        "DE   N-glycosylation\r\n"
        "DE   site.\r\n"
        "PA   N-{P}-[ST]-\r\n"
        "PA   {P}.\r\n"
        "CC   /SITE=1,carbohydrate;\r\n"
        "CC   /SKIP-FLAG=TRUE;\r\n"
        "3D   1ABC;\r\n"
        "DO   PDOC00001;\r\n"
        "//\r\n";
    ASSERT_TRUE(looksLikePrositeData(bytes));
    PrositeData data;
    std::string message;
    ASSERT_TRUE(readPrositeData(bytes, data, message)) << message;
    // The preamble block also ends with "//", yet yields no entry and no complaint about a missing
    // AC or ID.
    ASSERT_EQ(data.patterns.size(), 1u);
    const PrositeEntry& entry = data.patterns[0];
    EXPECT_EQ(entry.accession, "PS00001");
    EXPECT_EQ(entry.id, "ASN_GLYCOSYLATION");
    // Two DE lines are joined with one blank, since they are running text.
    EXPECT_EQ(entry.description, "N-glycosylation site.");
    // PA lines are joined with nothing between them: "N-{P}-[ST]-" and "{P}." make one pattern.
    EXPECT_EQ(entry.pattern, "N-{P}-[ST]-{P}.");
    EXPECT_EQ(entry.patternLine, 10u);
    EXPECT_TRUE(entry.skipFlag);
    EXPECT_EQ(data.profiles.size(), 0u);
}

TEST(PrositeData, MalformedEntriesAreNamedByAcAndLine) {
    const std::string good = "ID   RGD; PATTERN.\nAC   PS00016;\nPA   R-G-D.\n//\n";
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {good + "ID   X; PATTERN.\nPA   A.\n//\n", "line 5: entry without AC: no AC line"},
        {good + "AC   PS00002;\nPA   A.\n//\n", "line 5: PS00002: no ID line"},
        {good + "ID   X; PATTERN.\nAC   PS00002;\n//\n", "line 5: PS00002: PATTERN entry without PA lines"},
        {good + "ID   X; RULE.\nAC   PS00002;\nPA   A.\n//\n", "line 5: PS00002: unknown entry type RULE (PATTERN or MATRIX)"},
        {good + "ID   X PATTERN.\nAC   PS00002;\nPA   A.\n//\n", "line 5: PS00002: ID line is not \"NAME; TYPE.\""},
        {good + "ID   X; PATTERN\nAC   PS00002;\nPA   A.\n//\n", "line 5: PS00002: ID line is not \"NAME; TYPE.\""},
        {good + "ID   X; PATTERN.\nID   Y; PATTERN.\nAC   PS00002;\nPA   A.\n//\n", "line 6: PS00002: two ID lines"},
        {good + "ID   X; PATTERN.\nAC   PS00002;\nAC   PS00003;\nPA   A.\n//\n", "line 7: PS00002: two AC lines"},
        {good + "ID   X; PATTERN.\nAC   PS00002\nPA   A.\n//\n", "line 6: PS00002: AC line is not \"NAME;\""},
        {good + "ID   X; PATTERN.\nAC   PS 2;\nPA   A.\n//\n", "line 6: entry without AC: AC line is not \"NAME;\""},
        {good + "ID   X; PATTERN.\nAC   ;\nPA   A.\n//\n", "line 6: entry without AC: AC line is not \"NAME;\""},
        {good + "ID   X; PATTERN.\nAC   PS00002;\nPA  A.\n//\n", "line 7: PS00002: not a line of a PROSITE data file (a two-letter code and three blanks)"},
        {good + "ID   X; PATTERN.\nAC   PS00002;\nPA   A.\n", "line 7: PS00002: the file ends inside the entry (no \"//\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        PrositeData data;
        std::string message;
        // One malformed entry refuses the whole file, although the entry before it is good.
        EXPECT_FALSE(readPrositeData(c.bytes, data, message));
        EXPECT_EQ(message, c.message);
    }
}

TEST(PrositeData, ToldByItsFirstLine) {
    struct Case {
        const char* bytes;
        bool data;
    };
    // The first line that is not empty decides: it must be "//", or a code, three blanks and some
    // content. So "CC" alone stays a sequence pattern, "ID  X" has a blank too few, and "CC"
    // followed by blanks alone has no content. A line of digits such as "33   x" does not count as
    // a code either.
    const Case cases[] = {
        {"ID   X; PATTERN.\n", true}, {"\n\nCC   preamble\n", true}, {"//\n", true},
        {">name\nN[^P][ST][^P]\n", false}, {"N[^P][ST][^P]\n", false}, {"CXXC\n", false},
        {"ID  X; PATTERN.\n", false}, {"", false}, {"33   x\n", false}, {"\n\nCC\n", false}, {"AG\n>site\nCC\n", false},
        {"CC   \n", false},
    };
    // The bytes are printed on failure because the cases carry no names.
    for (const Case& c : cases) EXPECT_EQ(looksLikePrositeData(c.bytes), c.data) << c.bytes;
}

}  // namespace
}  // namespace kesto
