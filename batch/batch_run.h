// The batch mode: the program run with command-line arguments. Entry operation: runBatch.
#pragma once

namespace kesto {

// Parses the command line, searches every input and writes the table. Returns the exit status:
// 0 when at least one row was written, 1 when none, 2 on any error (after what could be done).
int runBatch(int argc, char* const* argv);

}  // namespace kesto
