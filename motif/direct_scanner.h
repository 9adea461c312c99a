// DirectScanner: the motif against an entry in its own alphabet, at every start offset.
#pragma once

namespace kesto {

struct SearchRun;

namespace DirectScanner {
// Finds every hit of the compiled motif in the residues (overlapping ones included), counts each in
// both counters, and hands each to the run's sink with its ordinal in the entry. Called only when
// length >= the motif length.
void scan(SearchRun& run, const char* residues, int length);
}  // namespace DirectScanner

}  // namespace kesto
