// The dialogue's compile step. Entry operation: MotifCompiler::compile.
#include "driver/motif_step.h"

#include "driver/console_input.h"
#include "io/output_stream.h"

namespace kesto {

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
