// The standard genetic code and the other strand of a nucleotide sequence.
//
// baseIndex reduces a character to a base code; translateCodon gives the one-letter code of three
// characters; reverseComplement fills the run's reverse strand and marks the entry as reversed.
#pragma once

#include <array>
#include <cstddef>

#include "driver/simd.h"

namespace kesto {

struct SearchRun;

// Base codes: A 0, C 1, G 2, T/U 3, N 4, anything else 5; either case.
inline constexpr int BASE_N = 4;
inline constexpr int BASE_OTHER = 5;

// Standard code, indexed first * 16 + second * 4 + third with the base codes 0..3.
inline constexpr char CODON_TABLE[] = "KNKNTTTTRSRSIIMIQHQHPPPPRRRRLLLLEDEDAAAAGGGGVVVV*Y*YSSSS*CWCLFLF";
// Amino acid of a fourfold-degenerate family (first * 4 + second), "X" where the family is not.
inline constexpr char FOURFOLD_TABLE[] = "XTXXXPRLXAGVXSXX";
static_assert(sizeof CODON_TABLE == 64 + 1 && sizeof FOURFOLD_TABLE == 16 + 1);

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

// The letter for three base codes (each 0..5).
constexpr char translateCodes(int first, int second, int third) {
    if (first >= BASE_N || second >= BASE_N) return 'X';
    if (third >= BASE_N) return FOURFOLD_TABLE[first * 4 + second];
    return CODON_TABLE[first * 16 + second * 4 + third];
}

// Codon letters indexed by three 3-bit base codes, (first << 6) | (second << 3) | third.
inline constexpr std::array<char, 512> CODON_LOOKUP = [] {
    std::array<char, 512> table{};
    for (int i = 0; i < 512; ++i) {
        int first = (i >> 6) & 7, second = (i >> 3) & 7, third = i & 7;
        table[i] = (first > BASE_OTHER || second > BASE_OTHER || third > BASE_OTHER)
                       ? 'X'
                       : translateCodes(first, second, third);
    }
    return table;
}();

// Translates the codon at `codon`, of which `available` characters exist (0..); a missing
// character counts as one that is no base. Never reads more than min(3, available) characters.
char translateCodon(const char* codon, std::size_t available);

// Complement of one residue, upper case, or 0 when the residue is dropped from the reverse strand.
// A, C, G, T, U and N in either case, and the IUPAC ambiguity letters R Y S W K M B V D H.
inline constexpr std::array<char, 256> COMPLEMENT = [] {
    std::array<char, 256> table{};
    const char* pairs = "ATCGGCTAUANNRYYRSSWWKMMKBVVBDHHD";
    for (int i = 0; pairs[i] != 0; i += 2) {
        unsigned char from = static_cast<unsigned char>(pairs[i]);
        table[from] = pairs[i + 1];
        table[from - 'A' + 'a'] = pairs[i + 1];
    }
    return table;
}();

// Complement of one residue with its case kept, for strands in which every position stands for one
// forward position: a byte without a complement stands as N.
inline constexpr std::array<char, 256> CASE_KEEPING_COMPLEMENT = [] {
    std::array<char, 256> table{};
    for (auto& c : table) c = 'N';
    const char* pairs = "ATCGGCTAUANNRYYRSSWWKMMKBVVBDHHD";
    for (int i = 0; pairs[i] != 0; i += 2) {
        const unsigned char from = static_cast<unsigned char>(pairs[i]);
        table[from] = pairs[i + 1];
        table[from - 'A' + 'a'] = static_cast<char>(pairs[i + 1] - 'A' + 'a');
    }
    return table;
}();

// out[0..length) = the reverse complement of residues[0..length), case kept (see above).
void reverseComplementKeepingCase(const char* residues, std::size_t length, char* out);

// Fills run.reverseResidues (and its length) from the current entry and sets its strand flag.
void reverseComplement(SearchRun& run);

// Whether every residue has a complement (COMPLEMENT), so that the reverse strand reverseComplement
// makes keeps one base for each of them.
bool complementsEveryResidue(const char* residues, std::size_t length);

}  // namespace kesto
