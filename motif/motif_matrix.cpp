// The motif compiler: one pass over the motif text, marking cells of the MotifMatrix; and the
// letter rules (case folding, nucleotide codes) it shares with the PROSITE reader.
#include "motif/motif_matrix.h"

#include <array>
#include <cstring>

namespace kesto {

namespace {

// The bases an IUPAC nucleotide code names, one bit each (A 1, C 2, G 4, T 8); 0 for other bytes.
constexpr std::array<std::uint8_t, BYTE_VALUES> NUCLEOTIDE_BASES = [] {
    std::array<std::uint8_t, BYTE_VALUES> table{};
    constexpr std::uint8_t A = 1, C = 2, G = 4, T = 8;
    const struct {
        char code;
        std::uint8_t bases;
    } codes[] = {{'A', A},         {'C', C},         {'G', G},         {'T', T},         {'U', T},
                 {'R', A | G},     {'Y', C | T},     {'S', C | G},     {'W', A | T},     {'K', G | T},
                 {'M', A | C},     {'B', C | G | T}, {'D', A | G | T}, {'H', A | C | T}, {'V', A | C | G},
                 {'N', A | C | G | T}};
    for (const auto& code : codes) {
        table[static_cast<unsigned char>(code.code)] = code.bases;
        // Both cases get the same bases, so "r" in a motif or a text means what "R" does.
        table[static_cast<unsigned char>(code.code - 'A' + 'a')] = code.bases;
    }
    return table;
}();

constexpr char BASE_LETTERS[] = "ACGT";  // bit k of NUCLEOTIDE_BASES is BASE_LETTERS[k]

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Flips bit 5, which separates the ASCII cases: 'A' (0x41) and 'a' (0x61) turn into each other. It
// holds for letters only, so letterBytes tests isLetter before folding any other byte.
unsigned char otherCase(unsigned char c) { return static_cast<unsigned char>(c ^ 0x20); }

void setColumn(MotifMatrix& matrix, int position, std::uint8_t value) {
    for (int byte = 0; byte < BYTE_VALUES; ++byte) matrix.allowed[byte][position] = value;
}

// True when compiling `c` at `position` would write a cell at position `limit` or move beyond it.
bool reachesBeyondTable(unsigned char c, int position, int limit) {
    if (position < limit) return false;
    return c != '[';  // only "[" neither writes a cell nor moves the position
}

void markLetter(MotifMatrix& matrix, int position, unsigned char c, std::uint8_t value, const LetterRules& rules) {
    unsigned char bytes[MAX_LETTER_BYTES];
    const int count = letterBytes(c, rules, bytes);
    for (int b = 0; b < count; ++b) matrix.allowed[bytes[b]][position] = value;
}

}  // namespace

bool isNucleotideCode(unsigned char c) { return NUCLEOTIDE_BASES[c] != 0; }

// Fills `bytes` with what one motif letter allows and returns the count. A nucleotide code is
// spelled out as its bases in both cases, whatever foldCase says: R (A and G) gives A, a, G, g,
// and N gives eight bytes, the most possible.
int letterBytes(unsigned char c, const LetterRules& rules, unsigned char bytes[MAX_LETTER_BYTES]) {
    int count = 0;
    if (rules.nucleotideCodes && NUCLEOTIDE_BASES[c] != 0) {
        for (int k = 0; k < 4; ++k) {
            if ((NUCLEOTIDE_BASES[c] >> k & 1) == 0) continue;
            const unsigned char base = static_cast<unsigned char>(BASE_LETTERS[k]);
            bytes[count++] = base;
            bytes[count++] = otherCase(base);
        }
        return count;
    }
    bytes[count++] = c;
    if (rules.foldCase && isLetter(c)) bytes[count++] = otherCase(c);
    return count;
}

// Turns each column from bytes into codes: a text byte fits only when every base it may stand for
// is allowed. For motif R the allowed bases are 1 | 4 = 5, so text R fits (5 & ~5 is 0) while N
// does not (15 & ~5 is 10). U fits wherever T does. Bytes that are no code are cleared, even under
// X.
void settleNucleotideCodes(MotifMatrix& matrix) {
    for (int k = 0; k < matrix.motifLength; ++k) {
        // The bases are gathered before the column is overwritten below, since both use the same
        // cells.
        std::uint8_t allowedBases = 0;
        for (int b = 0; b < 4; ++b) {
            const unsigned char base = static_cast<unsigned char>(BASE_LETTERS[b]);
            if (matrix.allows(k, base) || matrix.allows(k, otherCase(base))) allowedBases |= static_cast<std::uint8_t>(1 << b);
        }
        for (int byte = 0; byte < BYTE_VALUES; ++byte) {
            const std::uint8_t bases = NUCLEOTIDE_BASES[static_cast<std::size_t>(byte)];
            matrix.allowed[byte][k] = bases != 0 && (bases & ~allowedBases) == 0 ? 1 : 0;
        }
    }
}

CompileResult compileMatrix(const char* text, std::size_t length, MotifMatrix& matrix, const LetterRules& rules,
                            int maxPositions) {
    // Marking mostly sets cells to 1, so the table must start empty, whatever an earlier motif
    // left in it.
    std::memset(matrix.allowed, 0, sizeof matrix.allowed);
    const int limit = maxPositions < MAX_BATCH_MOTIF_POSITIONS ? maxPositions : MAX_BATCH_MOTIF_POSITIONS;
    CompileResult result;
    int position = 0;
    bool openSet = false;
    bool negated = false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (reachesBeyondTable(c, position, limit)) {
            result.cutAtMaxPositions = true;
            break;
        }
        if (c == '[') {
            openSet = true;
        } else if (c == '^') {
            // An excluded set starts full and its letters then clear their cells. The position
            // stays put until "]", so all of the set's letters work on one column.
            setColumn(matrix, position, 1);
            negated = true;
        } else if (c == ']') {
            openSet = false;
            negated = false;
            ++position;
        } else if (c == 'X' || c == '-') {
            setColumn(matrix, position, 1);
            // X leaves out the stop symbol, which an excluded set such as [^P] still allows.
            matrix.allowed[STOP_SYMBOL][position] = 0;
            ++position;
        } else {
            // Only the first such letter is kept, and compiling goes on.
            if (rules.nucleotideCodes && !isNucleotideCode(c) && result.notNucleotideCode < 0) result.notNucleotideCode = c;
            if (!openSet) {
                markLetter(matrix, position, c, 1, rules);
                ++position;
            } else {
                markLetter(matrix, position, c, negated ? 0 : 1, rules);
            }
        }
    }
    matrix.motifLength = position;
    // A set left open by the cut is not reported as unclosed, since its "]" may follow in the text
    // not read.
    result.bracketNotClosed = openSet && !result.cutAtMaxPositions;
    // Needs motifLength, set above, to know which columns to settle.
    if (rules.nucleotideCodes) settleNucleotideCodes(matrix);
    return result;
}

}  // namespace kesto
