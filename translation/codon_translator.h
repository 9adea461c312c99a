// The genetic codes and the other strand of a nucleotide sequence.
//
// baseIndex reduces a character to a base code; a GeneticCode, built from NCBI's table of 64 letters
// in genetic_codes.inc, gives the one-letter code of three characters (translateCodon); the
// standard code is STANDARD_CODE. reverseComplement makes the other strand by a ReverseStrandRule.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "base/simd.h"

namespace kesto {

// Base codes: A 0, C 1, G 2, T/U 3, N 4, anything else 5; either case.
inline constexpr int BASE_N = 4;
inline constexpr int BASE_OTHER = 5;

constexpr int baseIndexOf(unsigned char c) {
    switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': case 'U': case 'u': return 3;
        case 'N': case 'n': return BASE_N;
        default: return BASE_OTHER;
    }
}

inline constexpr std::array<unsigned char, 256> BASE_INDEX = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(baseIndexOf(static_cast<unsigned char>(c)));
    return table;
}();

inline int baseIndex(unsigned char c) { return BASE_INDEX[c]; }

#if defined(KESTO10_SSE2)
// The rule of baseIndexOf for 16 bytes at once: each field has all bits set in the lanes whose byte
// is that base (either case; t holds T and U), none elsewhere. A lane in no field is another byte.
struct BaseLanes {
    __m128i a, c, g, t, n;
};

// Reads bytes[0..15].
inline BaseLanes classifyBases(const unsigned char* bytes) {
    const __m128i lower = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), _mm_set1_epi8(0x20));
    BaseLanes lanes;
    lanes.a = _mm_cmpeq_epi8(lower, _mm_set1_epi8('a'));
    lanes.c = _mm_cmpeq_epi8(lower, _mm_set1_epi8('c'));
    lanes.g = _mm_cmpeq_epi8(lower, _mm_set1_epi8('g'));
    lanes.t = _mm_or_si128(_mm_cmpeq_epi8(lower, _mm_set1_epi8('t')), _mm_cmpeq_epi8(lower, _mm_set1_epi8('u')));
    lanes.n = _mm_cmpeq_epi8(lower, _mm_set1_epi8('n'));
    return lanes;
}
#endif

// One genetic code: every lookup of a translation by it, all built from its 64 letters in NCBI's
// order (see genetic_codes.inc).
struct GeneticCode {
    int id = 0;
    const char* name = "";
    // Letters by a byte of codon index, (first << 4) | (second << 2) | third with the base codes
    // 0..3; 0 for every byte with bit 6 or 7 set (a codon marked as holding some other base,
    // translated from its base codes instead).
    std::array<char, 256> letters{};
    // Letter of a fourfold-degenerate family (first * 4 + second): the letter of all four of its
    // codons; X where they differ.
    std::array<char, 16> families{};
    // Letters indexed by three 3-bit base codes, (first << 6) | (second << 3) | third.
    std::array<char, 512> lookup{};

    // The letter for three base codes (each 0..5): X when the first or second is no base, the
    // family's letter when only the third is none.
    constexpr char ofCodes(int first, int second, int third) const {
        if (first >= BASE_N || second >= BASE_N) return 'X';
        if (third >= BASE_N) return families[static_cast<std::size_t>(first * 4 + second)];
        return letters[static_cast<std::size_t>(first * 16 + second * 4 + third)];
    }
};

namespace genetic_code_detail {
struct Source {
    int id;
    const char* name;
    const char* ncbiLetters;  // 64 letters, bases in the order T, C, A, G
};
inline constexpr Source SOURCES[] = {
#include "translation/genetic_codes.inc"
};

constexpr GeneticCode build(const Source& source) {
    constexpr int NCBI_POSITION[4] = {2, 1, 3, 0};  // of A, C, G, T in the order T, C, A, G
    GeneticCode code;
    code.id = source.id;
    code.name = source.name;
    for (int i = 0; i < 64; ++i) {
        const int ncbi = NCBI_POSITION[i >> 4] * 16 + NCBI_POSITION[(i >> 2) & 3] * 4 + NCBI_POSITION[i & 3];
        code.letters[static_cast<std::size_t>(i)] = source.ncbiLetters[ncbi];
    }
    for (int family = 0; family < 16; ++family) {
        const char first = code.letters[static_cast<std::size_t>(family * 4)];
        bool same = true;
        for (int third = 1; third < 4; ++third) same = same && code.letters[static_cast<std::size_t>(family * 4 + third)] == first;
        code.families[static_cast<std::size_t>(family)] = same ? first : 'X';
    }
    for (int i = 0; i < 512; ++i) {
        const int first = (i >> 6) & 7, second = (i >> 3) & 7, third = i & 7;
        code.lookup[static_cast<std::size_t>(i)] =
            (first > BASE_OTHER || second > BASE_OTHER || third > BASE_OTHER) ? 'X' : code.ofCodes(first, second, third);
    }
    return code;
}

inline constexpr std::size_t COUNT = sizeof SOURCES / sizeof SOURCES[0];

// Every source line holds 64 letters of amino acids or the stop, and the numbers rise.
constexpr bool wellFormed() {
    for (std::size_t i = 0; i < COUNT; ++i) {
        if (i > 0 && SOURCES[i].id <= SOURCES[i - 1].id) return false;
        int length = 0;
        for (const char* c = SOURCES[i].ncbiLetters; *c != 0; ++c, ++length) {
            if (!((*c >= 'A' && *c <= 'Z') || *c == '*')) return false;
        }
        if (length != 64) return false;
    }
    return true;
}
static_assert(wellFormed(), "translation/genetic_codes.inc: a table is not 64 letters, or the numbers do not rise");
}  // namespace genetic_code_detail

// Every genetic code, by rising table number.
inline constexpr std::array<GeneticCode, genetic_code_detail::COUNT> GENETIC_CODES = [] {
    std::array<GeneticCode, genetic_code_detail::COUNT> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = genetic_code_detail::build(genetic_code_detail::SOURCES[i]);
    return codes;
}();
inline constexpr const GeneticCode& STANDARD_CODE = GENETIC_CODES[0];
static_assert(STANDARD_CODE.id == 1);

// The code of NCBI's table `id`, or nullptr when there is none.
const GeneticCode* findGeneticCode(long id);

// The table numbers there are, as ranges: "1-6, 9-16, 21-33".
std::string knownGeneticCodes();

// Translates the codon at `codon`, of which `available` characters exist (0..); a missing
// character counts as one that is no base. Never reads more than min(3, available) characters.
char translateCodon(const char* codon, std::size_t available, const GeneticCode& code = STANDARD_CODE);

// The complements, the one pairing of residues every strand rule is made from: A, C, G, T, U and
// N in either case, and the IUPAC ambiguity letters R Y S W K M B V D H. `keepCase`: a lower-case
// residue's complement is lower case too (else every complement is upper case); `unpaired`: what
// a byte without a complement becomes.
constexpr std::array<char, 256> complementTable(bool keepCase, char unpaired) {
    std::array<char, 256> table{};
    for (auto& c : table) c = unpaired;
    const char* pairs = "ATCGGCTAUANNRYYRSSWWKMMKBVVBDHHD";
    for (int i = 0; pairs[i] != 0; i += 2) {
        const unsigned char from = static_cast<unsigned char>(pairs[i]);
        table[from] = pairs[i + 1];
        table[from - 'A' + 'a'] = keepCase ? static_cast<char>(pairs[i + 1] - 'A' + 'a') : pairs[i + 1];
    }
    return table;
}

// How a reverse strand is made of the forward residues.
enum class ReverseStrandRule {
    // The dialogue's: complements in upper case; a residue without one is dropped, so the strand
    // may be shorter than the entry.
    DropUnpairedRaiseCase,
    // The batch mode's: every position stands for one forward position, its case kept; a byte
    // without a complement stands as N.
    KeepEveryPosition,
};

// Complement of one residue, upper case, or 0 when the residue is dropped from the reverse strand.
inline constexpr std::array<char, 256> COMPLEMENT = complementTable(false, 0);

// Complement of one residue with its case kept, N for a byte without one.
inline constexpr std::array<char, 256> CASE_KEEPING_COMPLEMENT = complementTable(true, 'N');

// The complement of a base code (0..5, see baseIndexOf): N's is N, and every other byte's is N too,
// which translates as it does.
inline constexpr std::array<unsigned char, 6> COMPLEMENT_CODE = [] {
    std::array<unsigned char, 6> codes{};
    const char* bases = "ACGTN";
    for (int code = 0; code < BASE_N + 1; ++code) codes[static_cast<std::size_t>(code)] = BASE_INDEX[static_cast<unsigned char>(COMPLEMENT[static_cast<unsigned char>(bases[code])])];
    codes[BASE_OTHER] = BASE_N;
    return codes;
}();

// out = the reverse complement of residues[0..length) by `rule`; returns how many bytes it holds
// (length, unless the rule drops residues). `out` has room for length bytes.
std::size_t reverseComplement(const char* residues, std::size_t length, char* out, ReverseStrandRule rule);

// out[0..length) = the reverse complement of residues[0..length), case kept (see above).
inline void reverseComplementKeepingCase(const char* residues, std::size_t length, char* out) {
    reverseComplement(residues, length, out, ReverseStrandRule::KeepEveryPosition);
}

// Whether every residue has a complement (COMPLEMENT), so that the dialogue's reverse strand keeps
// one base for each of them.
bool complementsEveryResidue(const char* residues, std::size_t length);

}  // namespace kesto
