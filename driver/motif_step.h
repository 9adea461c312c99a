// The dialogue's compile step: the motif compiled by compileMatrix, with the console lines that
// tell how it went and the pause after them.
#pragma once

#include <cstddef>

#include "motif/motif_matrix.h"

namespace kesto {

class LineReader;
class OutputStream;

namespace MotifCompiler {
// The run's compile step: builds the matrix and writes "matrixzeroed", the cut warning, the
// unclosed-bracket error and "qlenth:" on the console, then pauses for one character.
void compile(const char* text, std::size_t length, MotifMatrix& matrix, OutputStream& console,
             LineReader& pauseReader);
}  // namespace MotifCompiler

}  // namespace kesto
