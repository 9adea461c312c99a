// Hit and HitSink: the one way hits leave the scans.
//
// A scan decides what is a hit and hands each one it reports to a sink; the sink only writes (the
// dialogue's report blocks and sequence file, a batch table) or holds it. Sinks never scan.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesto {

// The scores of a profile's hit (motif/profile_scan.h).
struct HitScore {
    std::int32_t raw = 0;       // raw score
    double normalized = 0;      // normalised score (the raw one when the profile has no normalisation)
    int level = 0;              // the highest cut-off level reached
    int profileFirst = 0;       // the first and last match positions aligned (1-based)
    int profileLast = 0;
    int profileLength = 0;      // the profile's match positions
};

struct Hit {
    int motif = 0;                // index of the motif among the run's motifs (0 in the dialogue)
    bool reverse = false;         // found on the reverse strand
    int frame = -1;               // -1 in a direct search; else 0..2, the offset modulo 3
    std::uint64_t offset = 0;     // 0-based offset of the hit's first residue in the strand searched
                                  // (the batch search's rows of the reverse strand that leave before
                                  // the entry's end: 0, unknown yet; forwardStart holds their place)
    std::uint64_t forwardStart = 0;  // the batch search: 0-based start on the forward strand
    std::uint64_t span = 0;       // residues of the strand the hit covers (3 per codon if translated)
    int mismatches = 0;           // positions of the motif the hit does not fit; an edit search's
                                  // (-e): the hit's edits
    std::string_view cigar;       // an edit search's: the alignment against the motif (=, X, I, D)
    std::uint64_t ordinal = 0;    // 1-based number of the row among its entry's rows
    std::string_view matched;     // the letters that matched: residues, or translated letters
    std::string_view text;        // the part of the strand searched that holds the hit (the whole
                                  // strand when the plan asks for it: the dialogue's)
    std::uint64_t textOffset = 0; // strand offset of text[0]
    // The batch search, when another puts its rows in order (--unique): the hash of the hit's stretch.
    std::array<std::uint64_t, 2> stretch{};
    const HitScore* score = nullptr;  // a profile's hit: its scores; nullptr for a pattern's
};

class HitSink {
public:
    virtual ~HitSink() = default;
    virtual void take(const Hit& hit) = 0;
    // The memory of reported stretches is full (a bounded repeat set): from the hit taken next on,
    // a new stretch is reported without being kept, so its repeats are reported too. Told once,
    // before that hit.
    virtual void repeatsNoLongerSuppressed() {}
};

// A sink whose rows are each made of a hit and its entry's name alone may make them as text where
// the hit is found, on any thread, to be written later in their place.
class RowMaker {
public:
    virtual ~RowMaker() = default;
    // Appends the row of `hit`, of the entry named `seqId` as read, to `rows`: whole lines.
    virtual void appendRow(std::string& rows, std::string_view seqId, const Hit& hit) const = 0;
};

}  // namespace kesto
