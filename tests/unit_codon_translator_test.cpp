// Codon translation by every genetic code, the fast codon table, frame translation and the reverse
// complement.
#include <gtest/gtest.h>

#include "missing_support.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "driver/search_run.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"
#include "reference_scans.h"

namespace kesto {
namespace {

using namespace std::string_literals;

// The codon goes with the string's own size, so strings shorter than three bytes and strings with
// a NUL inside reach the translation at their real length. No code is named, so the default one
// applies, which the tests below take as the standard code.
char translate(const std::string& codon) { return translateCodon(codon.data(), codon.size()); }

TEST(CodonTranslator, StandardCodeByRows) {
    // Rows: first and second base; columns: third base A C G T, then an undetermined third base.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"AA", "KNKNX"}, {"AC", "TTTTT"}, {"AG", "RSRSX"}, {"AT", "IIMIX"}, {"CA", "QHQHX"}, {"CC", "PPPPP"},
        {"CG", "RRRRR"}, {"CT", "LLLLL"}, {"GA", "EDEDX"}, {"GC", "AAAAA"}, {"GG", "GGGGG"}, {"GT", "VVVVV"},
        {"TA", "*Y*YX"}, {"TC", "SSSSS"}, {"TG", "*CWCX"}, {"TT", "LFLFX"},
    };
    for (const auto& [pair, letters] : rows) {
        for (int third = 0; third < 5; ++third) {
            // The subscript binds before the plus, so one character of the literal is appended to
            // the pair, not the whole literal.
            std::string codon = pair + "ACGTN"[third];
            SCOPED_TRACE(codon);
            EXPECT_EQ(translate(codon), letters[static_cast<std::size_t>(third)]);
        }
    }
}

TEST(CodonTranslator, CaseRnaAndUndeterminedBases) {
    // A missing third base counts like an undetermined one: GC gives A, TA gives X. An ambiguity
    // letter there is not narrowed down either: taR can only mean TAA or TAG, both stops, and
    // still gives X. The NUL case needs its explicit length 3, because the bare literal would end
    // at the NUL and repeat the GC case.
    const std::vector<std::pair<std::string, char>> cases = {
        {"ATG", 'M'}, {"atg", 'M'}, {"AUG", 'M'}, {"aug", 'M'}, {"TAA", '*'}, {"TAG", '*'}, {"TGA", '*'},
        {"UAA", '*'}, {"uga", '*'}, {"GCN", 'A'}, {"GCn", 'A'}, {"GCR", 'A'}, {"GC ", 'A'}, {"GC-", 'A'},
        {"GC", 'A'}, {"TAN", 'X'}, {"TA", 'X'}, {"NTG", 'X'}, {"ANG", 'X'}, {"1TG", 'X'}, {"A G", 'X'},
        {"A", 'X'}, {"", 'X'}, {std::string("GC\0", 3), 'A'}, {"NNN", 'X'}, {"taR", 'X'},
    };
    for (const auto& [codon, letter] : cases) {
        SCOPED_TRACE("codon '" + codon + "'");
        EXPECT_EQ(translate(codon), letter);
    }
}

// The first base runs through all 256 byte values, the other two through eight samples each of
// both cases, U, ambiguity letters and foreign bytes, which makes 256 * 8 * 8 = 16384 codons.
TEST(CodonTranslator, FastTableAgreesWithTranslation) {
    for (int a = 0; a < 256; ++a) {
        // The braced list needs a single element type for the loop to deduce, hence the int{...}
        // around each letter beside the plain numbers.
        for (int b : {int{'A'}, int{'c'}, int{'G'}, int{'u'}, int{'N'}, int{'R'}, int{'*'}, 0}) {
            for (int c : {int{'a'}, int{'C'}, int{'g'}, int{'T'}, int{'n'}, int{'Y'}, int{' '}, 200}) {
                char codon[3] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                // The table index packs three base indices of three bits each, the first base
                // highest: indices 1, 2 and 3 would give 64 + 16 + 3 = 83. Each index must stay
                // below 8 or it would spill into its neighbour's bits. The casts to unsigned char
                // keep bytes from 128 up from turning negative.
                int index = (baseIndex(static_cast<unsigned char>(a)) << 6) | (baseIndex(static_cast<unsigned char>(b)) << 3) |
                            baseIndex(static_cast<unsigned char>(c));
                ASSERT_EQ(STANDARD_CODE.lookup[static_cast<std::size_t>(index)], translateCodon(codon, 3)) << a << " " << b << " " << c;
            }
        }
    }
}

TEST(CodonTranslator, FramesHoldEveryCompleteCodon) {
    std::vector<std::string> strands = {"", "A", "AT", "ATG", "ATGC", "ATGCATGCATGAxNNtaaUGAc", std::string(1500, 'G')};
    // Strands of every length up to a few 16-byte blocks, pure and mixed, so that every block
    // boundary of the translation meets an undetermined or foreign base.
    std::mt19937 random(5);
    for (int length = 0; length < 100; ++length) {
        // The s suffix makes the NUL at the end of the last alphabet part of the string, so NUL
        // bytes are drawn into the strands too.
        for (const std::string& alphabet : {"ACGT"s, "acgtuACGTUTAA"s, "ACGTN"s, "ACGTACGTACGTACGTRx\0"s}) {
            std::string strand(static_cast<std::size_t>(length), 'A');
            // Taking the raw generator output modulo the size gives the same strands with every
            // standard library, which the library's distributions do not promise. The draws form
            // one sequence, so a change to an alphabet or a length alters all strands after it.
            for (char& c : strand) c = alphabet[random() % alphabet.size()];
            strands.push_back(strand);
        }
    }
    for (const std::string& strand : strands) {
        SCOPED_TRACE(strand);
        auto frames = std::make_unique<TranslationFrames>();
        translateFrames(strand.data(), static_cast<int>(strand.size()), *frames);
        for (int f = 0; f < 3; ++f) {
            std::string expected;
            // Frame f starts at base f and leaves out an incomplete codon at the end: ATGC holds
            // one codon in frames 0 and 1 and none in frame 2. The test is written as o + 3 <=
            // size because size - 3 would wrap around for strands shorter than three bases.
            for (std::size_t o = static_cast<std::size_t>(f); o + 3 <= strand.size(); o += 3) expected += translate(strand.substr(o, 3));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames->letters[f]), static_cast<std::size_t>(frames->count[f])), expected);
        }
    }
}

// The 64 codons in NCBI's order: TTT, TTC, TTA, TTG, TCT, ... GGG.
std::vector<std::string> ncbiCodons() {
    std::vector<std::string> codons;
    // The third base changes fastest, so a codon stands at 16 * first + 4 * second + third with T,
    // C, A, G as 0 to 3: ATG is at 32 + 0 + 3 = 35. Looping over a std::string rather than a bare
    // literal keeps the literal's closing NUL out of the bases.
    for (char first : "TCAG"s) for (char second : "TCAG"s) for (char third : "TCAG"s) codons.push_back({first, second, third});
    return codons;
}

TEST(GeneticCodes, TablesDifferFromTheStandardCodeAsPublished) {
    // NCBI's lists of the differences from the standard code, table by table.
    const std::map<int, std::map<std::string, char>> differences = {
        {1, {}}, {2, {{"AGA", '*'}, {"AGG", '*'}, {"ATA", 'M'}, {"TGA", 'W'}}},
        {3, {{"ATA", 'M'}, {"CTT", 'T'}, {"CTC", 'T'}, {"CTA", 'T'}, {"CTG", 'T'}, {"TGA", 'W'}}},
        {4, {{"TGA", 'W'}}}, {5, {{"AGA", 'S'}, {"AGG", 'S'}, {"ATA", 'M'}, {"TGA", 'W'}}},
        {6, {{"TAA", 'Q'}, {"TAG", 'Q'}}}, {9, {{"AAA", 'N'}, {"AGA", 'S'}, {"AGG", 'S'}, {"TGA", 'W'}}},
        {10, {{"TGA", 'C'}}}, {11, {}}, {12, {{"CTG", 'S'}}},
        {13, {{"AGA", 'G'}, {"AGG", 'G'}, {"ATA", 'M'}, {"TGA", 'W'}}},
        {14, {{"AAA", 'N'}, {"AGA", 'S'}, {"AGG", 'S'}, {"TAA", 'Y'}, {"TGA", 'W'}}},
        {15, {{"TAG", 'Q'}}}, {16, {{"TAG", 'L'}}},
        {21, {{"TGA", 'W'}, {"ATA", 'M'}, {"AGA", 'S'}, {"AGG", 'S'}, {"AAA", 'N'}}},
        {22, {{"TCA", '*'}, {"TAG", 'L'}}}, {23, {{"TTA", '*'}}},
        {24, {{"AGA", 'S'}, {"AGG", 'K'}, {"TGA", 'W'}}}, {25, {{"TGA", 'G'}}}, {26, {{"CTG", 'A'}}},
        {27, {{"TAG", 'Q'}, {"TAA", 'Q'}, {"TGA", 'W'}}}, {28, {{"TAA", 'Q'}, {"TAG", 'Q'}, {"TGA", 'W'}}},
        {29, {{"TAA", 'Y'}, {"TAG", 'Y'}}}, {30, {{"TAA", 'E'}, {"TAG", 'E'}}},
        {31, {{"TGA", 'W'}, {"TAG", 'E'}, {"TAA", 'E'}}}, {32, {{"TAG", 'W'}}},
        {33, {{"TAA", 'Y'}, {"TGA", 'W'}, {"AGA", 'S'}, {"AGG", 'K'}}},
    };
    // The loop below only looks up the ids listed here, so this count is what catches a table
    // added to GENETIC_CODES without an entry in the list.
    ASSERT_EQ(GENETIC_CODES.size(), differences.size());
    for (const auto& [id, changed] : differences) {
        SCOPED_TRACE("table " + std::to_string(id));
        const GeneticCode* code = findGeneticCode(id);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->id, id);
        for (const std::string& codon : ncbiCodons()) {
            const auto it = changed.find(codon);
            // Codons outside a table's list must equal the standard code, so an unintended change
            // fails as well as a missing one. In table 2, ATA is expected as M from the list and
            // ATG as M from the standard code.
            EXPECT_EQ(translateCodon(codon.data(), 3, *code), it != changed.end() ? it->second : translate(codon)) << codon;
        }
    }
    // These are the gaps between the known ids, the values just outside both ends, and one too
    // large for 32 bits, whose low 32 bits are all zero.
    for (long id : {0L, -1L, 7L, 8L, 17L, 20L, 34L, 1L << 40}) EXPECT_EQ(findGeneticCode(id), nullptr) << id;
    EXPECT_EQ(knownGeneticCodes(), "1-6, 9-16, 21-33");
}

// EMBOSS's genetic code files (Debian: emboss-data) hold tables 1 to 23: each "AAs =" line must
// be our translation of the 64 codons in NCBI's order.
TEST(GeneticCodes, EqualEmbossFiles) {
    const std::string folder = "/usr/share/EMBOSS/data/";
    if (!std::ifstream(folder + "EGC.1")) {
        KESTO10_MISSING("EMBOSS's genetic codes are not installed (Debian: emboss-data)");
    }
    int compared = 0;
    for (const GeneticCode& code : GENETIC_CODES) {
        std::ifstream file(folder + "EGC." + std::to_string(code.id));
        if (!file) {
            // A missing file is accepted only for tables above 23; for a lower id it fails the
            // test instead of being passed over.
            EXPECT_GT(code.id, 23) << "EMBOSS has table " << code.id;
            continue;
        }
        std::string line, letters;
        while (std::getline(file, line)) {
            // The search starts after the three letters of the key and skips blanks and the equals
            // sign, leaving the amino acids alone. Without such a line, letters stays empty and
            // the comparison with our 64 letters fails.
            if (line.rfind("AAs", 0) == 0) letters = line.substr(line.find_first_not_of(" =", 3));
        }
        std::string ours;
        for (const std::string& codon : ncbiCodons()) ours += translateCodon(codon.data(), 3, code);
        EXPECT_EQ(ours, letters) << "table " << code.id;
        ++compared;
    }
    // Ids 1-6, 9-16 and 21-23 make 6 + 8 + 3 = 17 tables, so the test cannot pass by comparing too
    // few files.
    EXPECT_EQ(compared, 17);
}

TEST(GeneticCodes, UndeterminedThirdBaseTakesTheTablesFamily) {
    // The answer depends on the whole family of four in that table. In table 5, AGA and AGG are S
    // like AGC and AGT, so AGN is S; in table 13 they are G, the family is split and AGN is X.
    const std::vector<std::tuple<int, std::string, char>> cases = {
        {1, "CTN", 'L'}, {3, "CTN", 'T'}, {3, "ctr", 'T'}, {26, "CTN", 'X'},  // 26: CTG is A
        {1, "TCN", 'S'}, {22, "TCN", 'X'},                                    // 22: TCA is a stop
        {1, "AGN", 'X'}, {5, "AGN", 'S'}, {9, "AGY", 'S'}, {13, "AGN", 'X'}, {2, "TGN", 'X'},
        {11, "GGN", 'G'}, {25, "GGN", 'G'}, {4, "TGN", 'X'}, {2, "NGG", 'X'}, {2, "ANA", 'X'},
    };
    for (const auto& [id, codon, letter] : cases) {
        SCOPED_TRACE(std::to_string(id) + " " + codon);
        EXPECT_EQ(translateCodon(codon.data(), 3, *findGeneticCode(id)), letter);
    }
}

// Every code's frames against the codon-by-codon reading of its source letters.
TEST(GeneticCodes, FramesOfEveryTableEqualCodonByCodonReference) {
    std::mt19937 random(6);
    std::vector<std::string> strands;
    // The lengths lie around 16 and 32 complete codons per frame: 47 bases hold 15 in each frame,
    // 48 hold 16, 15 and 15, 50 hold 16 in each, and 98 hold 32 in each.
    for (int length : {0, 2, 3, 47, 48, 50, 51, 98, 99, 100, 160}) {
        for (const std::string& alphabet : {"ACGT"s, "acgtuTGATAAAGA"s, "ACGTN"s, "ACGTACGTRYx\0"s}) {
            std::string strand(static_cast<std::size_t>(length), 'A');
            for (char& c : strand) c = alphabet[random() % alphabet.size()];
            strands.push_back(strand);
        }
    }
    // One buffer serves all tables and strands, so each call must set counts and letters afresh.
    // The strands of 160 bases that end one table are followed by the empty strand of the next,
    // where a leftover count would show.
    auto frames = std::make_unique<TranslationFrames>();
    for (std::size_t t = 0; t < GENETIC_CODES.size(); ++t) {
        const GeneticCode& code = GENETIC_CODES[t];
        // SOURCES and GENETIC_CODES are read with the same index, so their entries must stay in
        // the same order. The expected letters come from the source string, not from the tables
        // under test.
        const char* source = genetic_code_detail::SOURCES[t].ncbiLetters;
        for (const std::string& strand : strands) {
            SCOPED_TRACE("table " + std::to_string(code.id) + " " + strand);
            translateFrames(strand.data(), static_cast<int>(strand.size()), *frames, code);
            for (int f = 0; f < 3; ++f) {
                std::string expected;
                for (std::size_t o = static_cast<std::size_t>(f); o + 3 <= strand.size(); o += 3) {
                    expected += testing::referenceCodonLetter(source, strand.data() + o, 3);
                }
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(frames->letters[f]), static_cast<std::size_t>(frames->count[f])), expected);
            }
        }
    }
}

// Runs one strand through a fresh SearchRun and also checks, on each call, that the strand flag is
// set and that a NUL follows the last residue. The copy has no bounds check, so the residues must
// fit the entry's buffer.
std::string reverseOf(const std::string& residues) {
    auto run = std::make_unique<SearchRun>(-1);
    std::copy(residues.begin(), residues.end(), run->entry.residues);
    run->entry.length = static_cast<int>(residues.size());
    run->entry.isReverseStrand = false;
    reverseComplement(*run);
    EXPECT_TRUE(run->entry.isReverseStrand);
    EXPECT_EQ(run->reverseResidues[run->reverseLength], 0);
    return std::string(run->reverseResidues, static_cast<std::size_t>(run->reverseLength));
}

TEST(ReverseComplement, ComplementsAndDrops) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACGTN", "NACGT"}, {"acgtn", "NACGT"}, {"AXG", "CT"}, {"A", "T"}, {"", ""},
        {"AUG", "CAT"}, {"aug", "CAT"},                                   // U pairs with A
        {"RYSWKMBVDH", "DHBVKMWSRY"}, {"rYswkmbvdh", "DHBVKMWSRY"},       // ambiguity letters
        {"A1 -*XEFIJLOPQZ\0G"s, "CT"},                                        // everything else is dropped
        {std::string(16, 'u'), std::string(16, 'A')},  // fuzz finding: the 16-residue path paired U with T
    };
    for (const auto& [residues, reverse] : cases) {
        SCOPED_TRACE(residues);
        EXPECT_EQ(reverseOf(residues), reverse);
    }
    EXPECT_EQ(reverseOf(std::string(1500, 'A')), std::string(1500, 'T'));
    // Every length over a few 16-residue blocks, pure and mixed with letters that are dropped or
    // complemented one by one, against the residue-by-residue rule.
    std::mt19937 random(3);
    for (int length = 0; length < 120; ++length) {
        for (const std::string& alphabet : {"ACGTN"s, "acgtnuU"s, "ACGTACGTACGTRYx-"s, "ACGTACGTACGT\0"s}) {
            std::string residues(static_cast<std::size_t>(length), 'A');
            for (char& c : residues) c = alphabet[random() % alphabet.size()];
            std::string expected;
            for (auto at = residues.rbegin(); at != residues.rend(); ++at) {
                // A zero in COMPLEMENT marks a byte that is dropped, so the expected strand can be
                // shorter than the input. The cast keeps the index from going negative.
                char complement = COMPLEMENT[static_cast<unsigned char>(*at)];
                if (complement != 0) expected += complement;
            }
            ASSERT_EQ(reverseOf(residues), expected) << residues;
        }
    }
    // A NUL inside the strand is dropped like other foreign bytes and does not end the reading:
    // the G behind it still gives the leading C.
    EXPECT_EQ(reverseOf(std::string("A\0G", 3)), "CT");
}

// The batch mode's reverse strand: one position per forward position, case kept, N for a byte
// without a complement.
TEST(ReverseComplement, KeepingCase) {
    auto reverseKeeping = [](const std::string& residues) {
        // The output has 16 bytes of room beyond the result, and the resize below cuts them off,
        // so whatever is written there is not compared. The filler makes a position left unwritten
        // show up as a question mark.
        std::string out(residues.size() + 16, '?');
        reverseComplementKeepingCase(residues.data(), residues.size(), out.data());
        out.resize(residues.size());
        return out;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACGTN", "NACGT"}, {"acgtn", "nacgt"}, {"aCgT", "AcGt"}, {"AUg", "cAT"}, {"uuu", "aaa"},
        {"AXG", "CNT"}, {"A1 -*\0G"s, "CNNNNNT"}, {"RYSWKMBVDH", "DHBVKMWSRY"}, {"ry", "ry"},
        {std::string(16, 'u'), std::string(16, 'a')}, {std::string(17, 'g'), std::string(17, 'c')},
    };
    for (const auto& [residues, reverse] : cases) {
        SCOPED_TRACE(residues);
        EXPECT_EQ(reverseKeeping(residues), reverse);
    }
    std::mt19937 random(4);
    for (int length = 0; length < 120; ++length) {
        for (const std::string& alphabet : {"ACGTN"s, "acgtnuU"s, "ACGTACGTacgtRYx-"s, "ACGTACGTACGT\0\xff"s}) {
            std::string residues(static_cast<std::size_t>(length), 'A');
            for (char& c : residues) c = alphabet[random() % alphabet.size()];
            std::string expected;
            for (auto at = residues.rbegin(); at != residues.rend(); ++at) {
                // Nothing is dropped here, so the result is as long as the input and position i
                // answers to position size - 1 - i. Without the cast, the byte 0xff from the last
                // alphabet would index the table at -1 where char is signed.
                expected += CASE_KEEPING_COMPLEMENT[static_cast<unsigned char>(*at)];
            }
            ASSERT_EQ(reverseKeeping(residues), expected) << residues;
        }
    }
}

}  // namespace
}  // namespace kesto
