// The batch mode: the program run with command-line arguments. Entry operation: runBatch.
#pragma once

#include <string>

#include "batch/batch_options.h"
#include "motif/motif_letters.h"
#include "search/entry_search.h"

namespace kesto {

// The motif as the search takes it, compiled under the motif options of `options` (--prosite, -i,
// --iupac, -m); false with `message` (one line naming the motif, without the "kesto10: " prefix)
// when it does not compile as written or -m reaches its length. `letters`, when given, gets the
// letters its first form names (motif/motif_letters.h).
bool compileMotif(const GivenMotif& given, const BatchOptions& options, SearchMotif& motif, std::string& message,
                  MotifLetters* letters = nullptr);

// Parses the command line, searches every input and writes the table. Returns the exit status:
// 0 when at least one row was written, 1 when none, 2 on any error (after what could be done).
int runBatch(int argc, char* const* argv);

}  // namespace kesto
