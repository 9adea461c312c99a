// LetterCensus: what kinds of letters a stretch of residues holds, for the warnings about options
// that cannot do their work on an input (-t or -s on proteins, PROSITE motifs on lower-case letters)
// and the hints about motifs that cannot match it as meant (batch/run_hints.h). Taken on the first
// residues of each input only, so it costs next to nothing.
#pragma once

#include <cstddef>

namespace kesto {

struct LetterCensus {
    bool notNucleotide = false;  // a letter that is no nucleotide code (A C G T U, the IUPAC codes, X for a masked base)
    bool lowerCase = false;      // a lower-case letter
    bool upperCase = false;      // an upper-case letter
    // Whether the letters are all nucleotide codes, and there is one.
    bool nucleotides() const { return (lowerCase || upperCase) && !notNucleotide; }
    LetterCensus& operator|=(const LetterCensus& more) {
        notNucleotide |= more.notNucleotide;
        lowerCase |= more.lowerCase;
        upperCase |= more.upperCase;
        return *this;
    }
};

inline LetterCensus takeCensus(const char* text, std::size_t length) {
    LetterCensus census;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool lower = c >= 'a' && c <= 'z';
        if (!lower && !(c >= 'A' && c <= 'Z')) continue;
        census.lowerCase |= lower;
        census.upperCase |= !lower;
        switch (lower ? static_cast<char>(c - 'a' + 'A') : c) {
            case 'A': case 'C': case 'G': case 'T': case 'U': case 'N': case 'R': case 'Y': case 'S':
            case 'W': case 'K': case 'M': case 'B': case 'D': case 'H': case 'V': case 'X':
                break;
            default:
                census.notNucleotide = true;
        }
    }
    return census;
}

}  // namespace kesto
