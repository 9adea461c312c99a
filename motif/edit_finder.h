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
#include <algorithm>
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
    std::vector<std::size_t> ends[4];   // the ends each lane of the scan names (EDIT_LANES)
};

// The bit-parallel scan runs this many parts of a long text side by side: each step of one part
// waits on the step before, so interleaved parts fill the processor's idle cycles.
inline constexpr int EDIT_LANES = 4;
inline constexpr std::size_t EDIT_LANES_FROM = 4096;  // residues: a shorter text is one part
inline constexpr std::size_t EDIT_CHECKS = 8;  // candidate stretches anyWithinEach takes at once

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

    // Whether some stretch of text[0..length) lies within maxEdits of the motif (the scan alone,
    // for candidates: most are turned away by it).
    bool anyWithin(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch) const {
        bool any = false;
        auto onEnd = [&](std::size_t) { any = true; };
        if (length_ <= HEAD_POSITIONS && length < EDIT_LANES_FROM) {
            findEnds(text, length, maxEdits, scratch, onEnd);
            return any;
        }
        return true;  // long motifs and long texts: left to find
    }

    // anyWithin for `count` (at most EDIT_CHECKS) stretches of `span` residues each, text[from[c]..
    // from[c] + span), scanned side by side (in vectors where the processor has AVX2): any[c] says
    // whether stretch c holds one within maxEdits. The motif holds at most 64 positions.
    void anyWithinEach(const unsigned char* text, const std::size_t* from, std::size_t count, std::size_t span, int maxEdits,
                       bool* any) const;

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
    void anyWithinFour(const unsigned char* const* texts, std::size_t span, int maxEdits, bool* any) const;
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

// One column of Myers' bit-vector over a motif of shift + 1 positions: `eq` the positions that
// allow the column's byte, (pv, mv) the column's vertical deltas, `score` the last row's value.
inline void myersStep(std::uint64_t eq, int shift, std::uint64_t& pv, std::uint64_t& mv, int& score) {
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    score += static_cast<int>((ph >> shift) & 1) - static_cast<int>((mh >> shift) & 1);
    ph <<= 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
}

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
    // everywhere (a stretch may begin at any residue), so no carry enters at row 0. The score is
    // the last row's value: the least distance of a stretch ending here.
    const int shift = length_ - 1;
    auto step = [&](std::uint64_t& pv, std::uint64_t& mv, int& score, unsigned char byte) {
        myersStep(peq_[byte], shift, pv, mv, score);
    };
    if (length < EDIT_LANES_FROM) {
        std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
        int score = length_;
        for (std::size_t i = 0; i < length; ++i) {
            step(pv, mv, score, text[i]);
            if (score <= maxEdits) onEnd(i + 1);
        }
        return;
    }
    // Lanes side by side, each naming the ends of its own part of the text; each begins its scan
    // the motif's length + K residues before its part (a stretch ending in the part within K edits
    // begins no earlier), so that its scores there are below K + 1 exactly where the whole scan's are.
    // Each lane's state lives in registers of its own while all four step together; then each
    // lane finishes alone.
    static_assert(EDIT_LANES == 4, "four lanes, each its own registers");
    const std::size_t warm = static_cast<std::size_t>(length_ + maxEdits);
    const std::size_t part = (length + EDIT_LANES - 1) / EDIT_LANES;
    std::size_t from[EDIT_LANES], begin[EDIT_LANES], steps[EDIT_LANES];
    std::size_t together = length;
    for (int l = 0; l < EDIT_LANES; ++l) {
        from[l] = std::min(length, part * static_cast<std::size_t>(l));
        const std::size_t to = std::min(length, from[l] + part);
        begin[l] = from[l] > warm ? from[l] - warm : 0;
        steps[l] = to - begin[l];
        together = std::min(together, steps[l]);
        scratch.ends[l].clear();
    }
    struct Lane {
        std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
        int score = 0;
    };
    Lane a, b, c, d;
    a.score = b.score = c.score = d.score = length_;
    const unsigned char* t0 = text + begin[0];
    const unsigned char* t1 = text + begin[1];
    const unsigned char* t2 = text + begin[2];
    const unsigned char* t3 = text + begin[3];
    auto note = [&](int l, const Lane& lane, std::size_t t) {
        if (lane.score <= maxEdits && begin[l] + t >= from[l]) scratch.ends[l].push_back(begin[l] + t + 1);
    };
    for (std::size_t t = 0; t < together; ++t) {
        step(a.pv, a.mv, a.score, t0[t]);
        step(b.pv, b.mv, b.score, t1[t]);
        step(c.pv, c.mv, c.score, t2[t]);
        step(d.pv, d.mv, d.score, t3[t]);
        if (a.score <= maxEdits || b.score <= maxEdits || c.score <= maxEdits || d.score <= maxEdits) {
            note(0, a, t);
            note(1, b, t);
            note(2, c, t);
            note(3, d, t);
        }
    }
    Lane* lanes[EDIT_LANES] = {&a, &b, &c, &d};
    for (int l = 0; l < EDIT_LANES; ++l) {
        Lane& lane = *lanes[l];
        for (std::size_t t = together; t < steps[l]; ++t) {
            step(lane.pv, lane.mv, lane.score, text[begin[l] + t]);
            note(l, lane, t);
        }
    }
    for (int l = 0; l < EDIT_LANES; ++l) {
        for (std::size_t end : scratch.ends[l]) onEnd(end);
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
