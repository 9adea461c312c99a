// The dialogue's scans: the compiled motif against one entry, directly (DirectScanner) or against
// the entry's bases read in three frames (TranslatedScanner), by the search engine (EntrySearch).
// A translated hit is reported when the codons of its context hold no stop and its context key
// has not been reported before in the run.
#pragma once

namespace kesto {

struct SearchRun;

namespace DirectScanner {
// Finds every hit of the compiled motif in the residues (overlapping ones included), counts each in
// both counters, and hands each to the run's sink with its ordinal in the entry. Called only when
// length >= the motif length.
void scan(SearchRun& run, const char* residues, int length);
}  // namespace DirectScanner

namespace TranslatedScanner {
// Scans one strand (the entry's residues, or the reverse strand: run.entry.isReverseStrand says
// which) in frames 0, 1, 2; counts every hit and reports the reportable ones.
void scan(SearchRun& run, const char* strand, int length);

// Scans an entry's residues, and with `bothStrands` its reverse strand after them (the one
// reverseComplement makes): the same as scan on each.
void scanEntry(SearchRun& run, const char* residues, int length, bool bothStrands);
}  // namespace TranslatedScanner

}  // namespace kesto
