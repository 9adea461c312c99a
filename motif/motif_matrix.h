// MotifMatrix and its compiler: the motif text becomes, once per run, a table of the byte values
// allowed at each motif position; the scans only index that table afterwards.
//
// Syntax: an ordinary character is a position allowing that byte; "X" or "-" allows every byte but
// "*"; "[...]" is one position allowing the bytes listed, "[^...]" one allowing all bytes but those.
// Bytes compare exactly, with no case folding, unless LetterRules say otherwise (batch mode's -i
// and --iupac; the dialogue always compiles with the default rules). The dialogue's motifs hold at
// most 40 positions, the batch mode's at most 256: the table has room for 256.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto {

inline constexpr int MAX_MOTIF_POSITIONS = 40;         // the dialogue's motifs
inline constexpr int FLANK_LENGTH = 15;  // context characters on each side of a hit
inline constexpr int MAX_BATCH_MOTIF_POSITIONS = 256;  // the batch mode's, and the table's room
inline constexpr int BYTE_VALUES = 256;
inline constexpr unsigned char STOP_SYMBOL = '*';

struct MotifMatrix {
    std::uint8_t allowed[BYTE_VALUES][MAX_BATCH_MOTIF_POSITIONS] = {};  // [byte][position]: 1 allowed, 0 not
    std::int32_t motifLength = 0;  // positions in use, 0..40 (the dialogue), 0..256 (the batch mode)

    bool allows(int position, unsigned char byte) const { return allowed[byte][position] != 0; }
};

// What the letters of a motif stand for. By default a byte stands for itself alone.
//  - foldCase: a letter stands for itself in either case, in a set and in an excluded set alike
//    (so "[^P]" excludes P and p).
//  - nucleotideCodes: an IUPAC nucleotide code (A C G T U R Y S W K M B D H V N, either case; U
//    is T) stands for the bases it names, and once every position is marked each position allows
//    exactly the codes, in either case, whose bases it allows all of (settleNucleotideCodes): a
//    sequence N fits only a position allowing every base, a sequence R one allowing A and G. Bytes
//    that are no nucleotide code (X, -, digits) fit no position.
struct LetterRules {
    bool foldCase = false;
    bool nucleotideCodes = false;
};

inline constexpr int MAX_LETTER_BYTES = 8;  // bytes one letter may stand for (N: ACGT, acgt)

// The bytes the motif letter `c` stands for under `rules`, into bytes[0..count); returns count
// (at least 1: a byte that is no letter, or no nucleotide code, stands for itself).
int letterBytes(unsigned char c, const LetterRules& rules, unsigned char bytes[MAX_LETTER_BYTES]);

// True for the letters of the IUPAC nucleotide codes, U included, in either case.
bool isNucleotideCode(unsigned char c);

// The nucleotide-code rule applied to positions 0..matrix.motifLength-1, marked with the bases
// (A, C, G, T in either case) they allow: see LetterRules::nucleotideCodes.
void settleNucleotideCodes(MotifMatrix& matrix);

struct CompileResult {
    bool bracketNotClosed = false;  // a "[" still open at the end of the text
    bool cutAtMaxPositions = false; // the text went beyond maxPositions and was cut there
    int notNucleotideCode = -1;     // with nucleotideCodes: the first motif byte that is neither a
                                    // nucleotide code nor "[", "]", "^", "X", "-"; else -1
};

// Builds `matrix` from the motif text (explicit length; every byte counts, a zero byte included).
// Pure: writes no console line. A motif of more than `maxPositions` (at most
// MAX_BATCH_MOTIF_POSITIONS) is cut at the first character that would touch position maxPositions
// or move beyond it; nothing outside the table is ever written.
CompileResult compileMatrix(const char* text, std::size_t length, MotifMatrix& matrix,
                            const LetterRules& rules = {}, int maxPositions = MAX_MOTIF_POSITIONS);

}  // namespace kesto
