// The motif compiler: one pass over the motif text, marking cells of the MotifMatrix.
#include "motif/motif_matrix.h"

#include <cstring>

#include "driver/console_input.h"
#include "driver/output_stream.h"

namespace kesto {

namespace {

void setColumn(MotifMatrix& matrix, int position, std::uint8_t value) {
    for (int byte = 0; byte < BYTE_VALUES; ++byte) matrix.allowed[byte][position] = value;
}

// True when compiling `c` at `position` would write a cell at position 40 or move beyond 40.
bool reachesBeyondTable(unsigned char c, int position) {
    if (position < MAX_MOTIF_POSITIONS) return false;
    return c != '[';  // only "[" neither writes a cell nor moves the position
}

}  // namespace

CompileResult compileMatrix(const char* text, std::size_t length, MotifMatrix& matrix) {
    std::memset(matrix.allowed, 0, sizeof matrix.allowed);
    CompileResult result;
    int position = 0;
    bool openSet = false;
    bool negated = false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (reachesBeyondTable(c, position)) {
            result.cutAtMaxPositions = true;
            break;
        }
        if (c == '[') {
            openSet = true;
        } else if (c == '^') {
            setColumn(matrix, position, 1);
            negated = true;
        } else if (c == ']') {
            openSet = false;
            negated = false;
            ++position;
        } else if (c == 'X' || c == '-') {
            setColumn(matrix, position, 1);
            matrix.allowed[STOP_SYMBOL][position] = 0;
            ++position;
        } else if (!openSet) {
            matrix.allowed[c][position] = 1;
            ++position;
        } else {
            matrix.allowed[c][position] = negated ? 0 : 1;
        }
    }
    matrix.motifLength = position;
    result.bracketNotClosed = openSet && !result.cutAtMaxPositions;
    return result;
}

void MotifCompiler::compile(const char* text, std::size_t length, MotifMatrix& matrix,
                            OutputStream& console, LineReader& pauseReader) {
    // The table is cleared before "matrixzeroed" and built after it; compileMatrix does both at
    // once, which writes the same lines in the same order.
    CompileResult result = compileMatrix(text, length, matrix);
    console.write("matrixzeroed");
    console.endLine();
    if (result.cutAtMaxPositions) {
        console.write("WARNING: motif cut to 40 positions");
        console.endLine();
    }
    if (result.bracketNotClosed) {
        console.write("ERROR: bracket not closed in query motif");
        console.endLine();
    }
    console.write("qlenth:");
    console.writeNumber(matrix.motifLength);
    console.endLine();
    pauseReader.pause();
}

}  // namespace kesto
