// RunHints: the hints of a batch run about motifs that find less than their writer likely meant, each
// one line on standard error and each said at most once a run, whatever the files and entries; -q
// silences them (as it does the notes), never the errors and warnings. The rows and exit status are
// never changed by them. Entry operations: sayMotifHints, takeSample.
//
// The hints, and what each is told by:
// - case: a motif that names upper-case letters only (and not their lower case) on an input whose
//   sample holds lower-case letters (soft-masked sequence), or lower-case letters on upper-case
//   input; not with -i, --iupac, -t (translations have one case), nor --prosite (which has its own
//   warning);
// - IUPAC codes: a motif in the program's syntax that names IUPAC ambiguity codes (N, R, Y, ...) and
//   only nucleotide codes, without --iupac or -t, on an input whose sample is nucleotides (PROSITE
//   patterns are protein patterns: their R and D are arginine and aspartate);
// - protein motif: a motif that names letters that are no nucleotide codes (X aside), without -t, on
//   an input whose sample is nucleotides;
// - regular expression: a motif in the program's syntax whose text holds what a regular expression
//   reads as an operator ('.', "{2}", ...), said before the search.
// A motif warned of as PROSITE notation without --prosite gets no hint besides.
// The motifs' side is counted by the engine (motif/motif_letters.h), the input's by the census of
// the first residues of each input (batch/letter_census.h).
#pragma once

#include <string>
#include <vector>

#include "batch/letter_census.h"
#include "motif/motif_letters.h"

namespace kesto {

struct BatchOptions;

// What the hints know of one motif.
struct MotifHintFacts {
    std::string label;      // how messages name it: its name, or its text (quoted by the message)
    MotifLetters letters;   // of its first form
    std::string regexHabits;  // program syntax only: see regexHabitsOf; empty otherwise
    bool programSyntax = true;  // not PROSITE notation (--prosite, a data file's pattern)
};

class RunHints {
public:
    // `motifs` in the order given; `quiet`: -q, nothing is said.
    RunHints(const BatchOptions& options, std::vector<MotifHintFacts> motifs);

    // The hints told by the motifs alone (regular-expression habits).
    void sayMotifHints();
    // The sample of an input (`shownInput` as messages name it) is complete: the hints it tells.
    void takeSample(const std::string& shownInput, const LetterCensus& sample);

private:
    void say(const std::string& line);

    std::vector<MotifHintFacts> motifs_;
    bool quiet_;
    // Each hint still to be said in this run; false once said or when the options rule it out.
    bool caseHint_;
    bool iupacHint_;
    bool proteinHint_;
    bool regexHint_;
};

}  // namespace kesto
