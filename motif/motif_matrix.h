// MotifMatrix and MotifCompiler: the motif text becomes, once per run, a table of the byte values
// allowed at each motif position; the scans only index that table afterwards.
//
// Syntax: an ordinary character is a position allowing that byte; "X" or "-" allows every byte but
// "*"; "[...]" is one position allowing the bytes listed, "[^...]" one allowing all bytes but those.
// Bytes compare exactly, with no case folding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto {

class LineReader;
class OutputStream;

inline constexpr int MAX_MOTIF_POSITIONS = 40;
inline constexpr int BYTE_VALUES = 256;
inline constexpr unsigned char STOP_SYMBOL = '*';

struct MotifMatrix {
    std::uint8_t allowed[BYTE_VALUES][MAX_MOTIF_POSITIONS] = {};  // [byte][position]: 1 allowed, 0 not
    std::int32_t motifLength = 0;                                  // positions in use, 0..40

    bool allows(int position, unsigned char byte) const { return allowed[byte][position] != 0; }
};

struct CompileResult {
    bool bracketNotClosed = false;  // a "[" still open at the end of the text
    bool cutAtMaxPositions = false; // the text went beyond MAX_MOTIF_POSITIONS and was cut there
};

// Builds `matrix` from the motif text (explicit length; every byte counts, a zero byte included).
// Pure: writes no console line. A motif of more than 40 positions is cut at the first character that
// would touch position 40 or move beyond it; nothing outside the table is ever written.
CompileResult compileMatrix(const char* text, std::size_t length, MotifMatrix& matrix);

namespace MotifCompiler {
// The run's compile step: builds the matrix and writes "matrixzeroed", the cut warning, the
// unclosed-bracket error and "qlenth:" on the console, then pauses for one character.
void compile(const char* text, std::size_t length, MotifMatrix& matrix, OutputStream& console,
             LineReader& pauseReader);
}  // namespace MotifCompiler

}  // namespace kesto
