// The PROSITE data file (prosite.dat): its pattern entries, read from the file's text.
//
//     ID   ASN_GLYCOSYLATION; PATTERN.
//     AC   PS00001;
//     DE   N-glycosylation site.
//     PA   N-{P}-[ST]-{P}.
//     CC   /SKIP-FLAG=TRUE;
//     //
//
// Each line is a two-letter code, three blanks and its text; "//" ends an entry. Of each entry the
// reader keeps the ID (name and type), the AC, the DE lines joined by a blank, the PA lines joined
// as they stand (a wrapped pattern is one) and whether a CC line holds "/SKIP-FLAG=TRUE". Other
// codes (DT, DO, DR, PP, ...) are passed over. MATRIX entries (profiles) are kept with their MA
// lines (each with its line number); a block without an ID line made of CC lines alone (the file's
// preamble) is passed over. Pure: no I/O. The patterns and profiles are kept as written: compiling
// them is the caller's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "motif/profile_model.h"

namespace kesto {

struct PrositeEntry {
    std::string accession;    // AC, e.g. "PS00001"
    std::string id;           // the name of the ID line, e.g. "ASN_GLYCOSYLATION"
    std::string description;  // DE
    std::string pattern;      // PA, joined
    bool skipFlag = false;    // CC /SKIP-FLAG=TRUE: a frequent, unspecific pattern
    std::size_t patternLine = 0;  // the line of its first PA line (1-based)
    std::vector<ProfileLine> profileLines;  // a MATRIX entry's MA lines, their text after the code
    bool profile() const { return !profileLines.empty(); }
};

struct PrositeData {
    std::vector<PrositeEntry> patterns;  // in file order
    std::vector<PrositeEntry> profiles;  // the MATRIX entries, in file order
    // Whether each entry, in file order, is a pattern (false) or a profile (true).
    std::vector<bool> order;
};

// True when `bytes` read as a PROSITE data file: the first line that is not empty is "//" or a
// two-letter upper-case code followed by three blanks and some text (a code alone, "CC", is a motif).
bool looksLikePrositeData(std::string_view bytes);

// Reads every entry of `bytes` into `data` (cleared first). False on the first malformed entry,
// with `message` set to "line N: AC: what" (the AC, or "entry without AC"), `data` then holding what
// came before it. Malformed: a line that is neither "//" nor code, three blanks and text; an entry
// without an ID or AC line, or with two; an ID line other than "NAME; TYPE." or of a type other
// than PATTERN or MATRIX; an AC line other than "NAME;"; a PATTERN entry without PA lines, a MATRIX
// entry without MA lines; the file ending inside an entry (no "//" after its last line).
bool readPrositeData(std::string_view bytes, PrositeData& data, std::string& message);

}  // namespace kesto
