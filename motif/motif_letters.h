// MotifLetters: which letters a compiled motif names, for the hints about motifs that find less
// than their writer meant (a case the input does not have, IUPAC codes read as letters, a protein
// motif on nucleotides); and the regular-expression habits of a motif's text. Entry operations:
// lettersOf, regexHabitsOf.
//
// A position names its letters when it allows fewer than half of the byte values: a letter or a set
// ([ST]). The wildcard X and an excluded set ([^P]) name none: they allow nearly every byte.
#pragma once

#include <string>
#include <string_view>

#include "motif/motif_matrix.h"

namespace kesto {

struct MotifLetters {
    bool upperOnly = false;   // a position names an upper-case letter and not its lower case
    bool lowerOnly = false;   // a position names a lower-case letter and not its upper case
    std::string iupacCodes;      // the IUPAC ambiguity codes named (R Y S W K M B D H V N), upper case, each once
    std::string proteinLetters;  // the letters named that are no nucleotide code (X aside), upper case, each once
};

// The letters the first `matrix.motifLength` positions name.
MotifLetters lettersOf(const MotifMatrix& matrix);

// The characters of a motif in the program's syntax that a regular expression would read as an
// operator ('.', '+', '?', '|', and '{' '}' around a count such as "{2}" or "{2,4}"), each once, in
// the order met; empty when none. Inside a set ("[.]") they are passed over: a set is a set in both.
std::string regexHabitsOf(std::string_view text);

}  // namespace kesto
