// EditFinder: the stretches of a byte string within K edits of a compiled motif (-e K), as best
// local matches, and the alignment (CIGAR) of each.
//
// An edit is a substitution, a letter of the text that the motif lacks, or a motif position missing
// from the text, each counting 1; a position matches any byte it allows at no cost. Of the
// stretches within K edits, those reported are the best local matches: a stretch S at distance d
// is one when (a) d <= K, (b) every stretch inside S is further than d from the motif, and (c) no
// stretch that holds S is closer than d. They hold between motif length - K and + K residues, their
// first and last residues match, and deciding one reads at most 2K residues on each side of it.
//
// The scan: a bit-parallel edit-distance pass (Myers' bit-vector over the positions' byte sets, one
// 64-bit word for a motif of up to 64 positions; a column of the plain recurrence, cut where it
// exceeds K, for a longer one) names every end at which some stretch lies within K; at each such end
// the stretches ending there are measured back from it, and rules (b) and (c) decided on the
// residues around it. Every candidate is then rare in real data, and the scan costs one word
// operation sequence per residue.
//
// Built once per run from the motif's MotifFinder; read only while searching, so several threads
// may share one, each with an EditScratch of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "motif/motif_finder.h"

namespace kesto {

// What one search thread's edit scans write while they work.
struct EditScratch {
    std::vector<std::uint16_t> column;  // the stretches ending at one end, by start
    std::vector<std::uint16_t> rows;    // a column of the plain recurrence
    std::vector<std::uint16_t> matrix;  // a whole alignment (CIGAR)
};

class EditFinder {
public:
    // `finder`: the motif's form, of `length` positions (1..MAX_BATCH_MOTIF_POSITIONS).
    void build(const MotifFinder& finder, int length);
    int length() const { return length_; }

    // Calls onHit(start, end, edits) for every best local match within maxEdits (0 <= maxEdits <
    // length()) of text[0..length): [start, end), by rising end and, at one end, rising start. Reads
    // text[0..length) only.
    template <typename OnHit>
    void find(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch, OnHit&& onHit) const;

    // The alignment of text[start..end) against the motif at its least distance, in SAM's extended
    // CIGAR (=, X, I, D), appended to `out`; returns the distance. Of the alignments at that
    // distance, the one chosen read from the end takes, at each step, a match or substitution where
    // one lies on a least path, else a letter the motif lacks (I), else a missing position (D): gaps
    // sit as near the stretch's start as they can.
    int cigar(const unsigned char* text, std::size_t start, std::size_t end, EditScratch& scratch, std::string& out) const;

    // The edit distance of text[start..end) to the motif, counted up to limit + 1 (a plain
    // recurrence: for tests and the checks of candidates).
    int distance(const unsigned char* text, std::size_t start, std::size_t end, int limit, EditScratch& scratch) const;

private:
    bool allows(int position, unsigned char byte) const {
        return ((peq_[static_cast<std::size_t>(byte) * words_ + static_cast<std::size_t>(position >> 6)] >> (position & 63)) & 1) != 0;
    }
    // Calls onEnd(end) for each end 1..length at which some stretch is within maxEdits.
    template <typename OnEnd>
    void findEnds(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch, OnEnd& onEnd) const;
    void findEndsPlain(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch,
                       std::vector<std::size_t>& ends, std::size_t from) const;
    // The stretches decided at `end`: those ending there that rules (a) to (c) keep, appended to
    // `hits` as (start, edits).
    void decideEnd(const unsigned char* text, std::size_t length, std::size_t end, int maxEdits, EditScratch& scratch,
                   std::vector<std::pair<std::size_t, int>>& hits) const;
    // Rule (b): no stretch inside [start, end) within `edits`.
    bool innerClear(const unsigned char* text, std::size_t start, std::size_t end, int edits, EditScratch& scratch) const;
    // Rule (c): no stretch of text[0..length) that holds [start, end) closer than `edits`.
    bool outerClear(const unsigned char* text, std::size_t length, std::size_t start, std::size_t end, int edits,
                    int maxEdits, EditScratch& scratch) const;
    // The least distance of a stretch that begins at or before `lastStart` and ends at or after
    // `firstEnd` within text[from..to), counted up to limit + 1.
    int leastHolding(const unsigned char* text, std::size_t from, std::size_t to, std::size_t lastStart,
                     std::size_t firstEnd, int limit, EditScratch& scratch) const;

    int length_ = 0;
    std::size_t words_ = 0;            // words of peq_ per byte value
    std::vector<std::uint64_t> peq_;   // bit k of word k / 64: position k allows the byte
};

template <typename OnEnd>
void EditFinder::findEnds(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch,
                          OnEnd& onEnd) const {
    if (length_ > HEAD_POSITIONS) {
        std::vector<std::size_t> ends;
        findEndsPlain(text, length, maxEdits, scratch, ends, 0);
        for (std::size_t end : ends) onEnd(end);
        return;
    }
    // Myers' bit-vector: vertical deltas of the column (positive pv, negative mv); the top row is 0
    // everywhere (a stretch may begin at any residue), so no carry enters at row 0.
    const std::uint64_t last = std::uint64_t{1} << (length_ - 1);
    std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
    int score = length_;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t eq = peq_[text[i]];
        const std::uint64_t xv = eq | mv;
        const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        std::uint64_t ph = mv | ~(xh | pv);
        std::uint64_t mh = pv & xh;
        if (ph & last) {
            ++score;
        } else if (mh & last) {
            --score;
        }
        ph <<= 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
        if (score <= maxEdits) onEnd(i + 1);
    }
}

template <typename OnHit>
void EditFinder::find(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch,
                      OnHit&& onHit) const {
    if (length_ == 0 || maxEdits < 0 || maxEdits >= length_) return;
    std::vector<std::pair<std::size_t, int>> hits;
    auto onEnd = [&](std::size_t end) {
        hits.clear();
        decideEnd(text, length, end, maxEdits, scratch, hits);
        for (const auto& [start, edits] : hits) onHit(start, end, edits);
    };
    findEnds(text, length, maxEdits, scratch, onEnd);
}

}  // namespace kesto
