// DirectScanner: the motif against an entry in its own alphabet, at every start offset.
#pragma once

namespace kesto {

struct SearchRun;

namespace DirectScanner {
// Finds every hit of the compiled motif in the residues (overlapping ones included), counts each in
// both counters, copies the entry to the sequence file before each hit's block when asked, and
// reports the hit. Called only when length >= the motif length.
void scan(SearchRun& run, const char* residues, int length);
}  // namespace DirectScanner

}  // namespace kesto
