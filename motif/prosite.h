// The PROSITE reader: a pattern in PROSITE notation becomes every fixed-length motif it allows.
//
//     N-{P}-[ST]-{P}    C-x(2,4)-C    <M-x(0,2)-[ST]    K-D-E-L>    F-[GSTV]-P-R-L-[G>].
//
// Elements, separated by "-" or not: a letter (one residue; lower case reads as upper case), "x"
// or "X" (any residue but "*"), "[..]" (any of the letters listed), "{..}" (any residue but those
// listed and "*"), each optionally followed by "(n)" (n times) or "(n,m)" (n to m times, n may be
// 0). "<" before the first element binds the motif to the strand's start, ">" after the last to its
// end; "<" as the first thing inside the brackets of the first element, or ">" as the last thing
// inside those of the last, means "this element, or else the start (end) there". A final "." is
// allowed. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "motif/motif_matrix.h"

namespace kesto {

inline constexpr int MAX_PROSITE_FORMS = 1000;

// The positions whose origin FixedMotif::listed records: one 64-bit word.
inline constexpr int LISTED_POSITIONS = 64;

// One fixed-length form of a pattern.
struct FixedMotif {
    MotifMatrix matrix;     // 1..256 positions
    bool atStart = false;   // bound to the strand's first residue
    bool atEnd = false;     // bound to the strand's last residue
    // Bit k: position k (below LISTED_POSITIONS) comes from a letter or a set "[..]" (not "x", not "{..}").
    std::uint64_t listed = 0;
};

// Reads the pattern `text[0..length)` with the letter rules `rules` into `forms` (cleared first):
// every combination of repeat counts, in the order of an odometer whose last element turns
// fastest, from the least counts up (an element "[<..]" or "[..>]" counts 0 for "absent, so bound",
// then 1). Forms are counted before equal ones are merged. Returns true on success; false with
// `error` set to one line saying why (without the pattern itself, for the caller to name it), e.g.
// "reversed range (4,2)", and `forms` empty. Errors: an unknown element, an unbalanced bracket or
// brace, a bad, negative, reversed or empty range, "<" or ">" out of place, an element that allows
// nothing, a form without any position, more than 256 positions, more than 1000 forms; with
// nucleotide codes, a letter that is none.
bool readProsite(const char* text, std::size_t length, const LetterRules& rules, std::vector<FixedMotif>& forms,
                 std::string& error);

}  // namespace kesto
