// The edit search's checks: the stretches ending at a candidate end measured back from it, rules
// (b) and (c) of the best local matches, and the alignment written as a CIGAR. Entry operation:
// EditFinder::find (the header's template), which calls decideEnd at each end the scan names.
#include "motif/edit_finder.h"

#include <algorithm>

#include "base/simd.h"

namespace kesto {

// Prepares the motif as one bit mask per byte value and measures stretches of text against it by
// edit distance. build must come first, since the checks ask those masks which positions a byte
// fits. decideEnd measures the stretches back from one end, then puts the candidates through
// innerClear and outerClear, which relies on leastHolding. The plain recurrences share
// scratch.rows as a rolling column and refill it on entry, so its contents don't outlast the next
// call; decideEnd keeps its distances in scratch.column instead. cigar works on a whole matrix,
// because it must walk back through it.
void EditFinder::build(const MotifFinder& finder, int length) {
    length_ = length;
    // Rounded up to whole words: 64 positions take one, 65 take two. A length of 0 still gets one
    // word, so the table is never empty.
    words_ = static_cast<std::size_t>((length + 63) / 64);
    if (words_ == 0) words_ = 1;
    peq_.assign(BYTE_VALUES * words_, 0);
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        for (int k = 0; k < length; ++k) {
            if (finder.allows(k, static_cast<unsigned char>(byte))) {
                // Position 70, for example, is bit 6 of the byte's word 1.
                peq_[static_cast<std::size_t>(byte) * words_ + static_cast<std::size_t>(k >> 6)] |= std::uint64_t{1} << (k & 63);
            }
        }
    }
}

namespace {

std::uint16_t least3(int a, int b, int c) { return static_cast<std::uint16_t>(std::min({a, b, c})); }

}  // namespace

// A motif of more than 64 positions: the plain recurrence, a column per residue, its top row 0.
void EditFinder::findEndsPlain(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch,
                               std::vector<std::size_t>& ends, std::size_t from) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    // Before any residue is read, matching the first k positions means k of them are missing, at a
    // cost of k.
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t i = from; i < length; ++i) {
        // The column is updated in place, so diag carries the previous column's value for row k -
        // 1, which has already been overwritten. c[0] stays 0 throughout, which lets a stretch
        // begin at any residue for free.
        int diag = c[0];
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        // Ends are exclusive, hence i + 1. They are only gathered here: decideEnd refills
        // scratch.rows, the column this loop still needs.
        if (c[static_cast<std::size_t>(m)] <= maxEdits) ends.push_back(i + 1);
    }
}

// Four stretches side by side, each lane's state in registers of its own.
void EditFinder::anyWithinFour(const unsigned char* const* texts, std::size_t span, int maxEdits, bool* any) const {
    // The bit of the last motif position, whose row holds the score. The masks are read below as
    // peq_[byte], one word per byte value, so this holds only for motifs of up to 64 positions.
    const int shift = length_ - 1;
    const unsigned char* t0 = texts[0];
    const unsigned char* t1 = texts[1];
    const unsigned char* t2 = texts[2];
    const unsigned char* t3 = texts[3];
    std::uint64_t pv0 = ~std::uint64_t{0}, pv1 = pv0, pv2 = pv0, pv3 = pv0, mv0 = 0, mv1 = 0, mv2 = 0, mv3 = 0;
    int s0 = length_, s1 = length_, s2 = length_, s3 = length_;
    int least0 = s0, least1 = s0, least2 = s0, least3 = s0;
    auto step = [&](std::uint64_t& pv, std::uint64_t& mv, int& score, int& least, unsigned char byte) {
        myersStep(peq_[byte], shift, pv, mv, score);
        // The score covers only stretches ending at the current residue, so the least over the
        // whole span has to be kept.
        least = std::min(least, score);
    };
    for (std::size_t t = 0; t < span; ++t) {
        step(pv0, mv0, s0, least0, t0[t]);
        step(pv1, mv1, s1, least1, t1[t]);
        step(pv2, mv2, s2, least2, t2[t]);
        step(pv3, mv3, s3, least3, t3[t]);
    }
    any[0] = least0 <= maxEdits;
    any[1] = least1 <= maxEdits;
    any[2] = least2 <= maxEdits;
    any[3] = least3 <= maxEdits;
}

#if defined(KESTO10_AVX2)
namespace {

KESTO10_AVX2_BEGIN
// The same as anyWithinFour on eight stretches, four 64-bit lanes a vector, two vectors.
void anyWithinEightAvx2(const std::uint64_t* peq, const unsigned char* const* t, std::size_t span, int length,
                        int maxEdits, bool* any) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i limit = _mm256_set1_epi64x(maxEdits);
    const __m128i shift = _mm_cvtsi32_si128(length - 1);
    __m256i pv[2] = {ones, ones}, mv[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    __m256i score[2] = {_mm256_set1_epi64x(length), _mm256_set1_epi64x(length)};
    __m256i hit[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (std::size_t at = 0; at < span; ++at) {
        for (int v = 0; v < 2; ++v) {
            // Vector v holds stretches 4v to 4v + 3.
            const unsigned char* const* q = t + 4 * v;
            // The intrinsic takes its highest lane first, so q[0] lands in lane 0 and the results
            // read back in the order of the stretches.
            const __m256i eq = _mm256_set_epi64x(static_cast<long long>(peq[q[3][at]]), static_cast<long long>(peq[q[2][at]]),
                                                 static_cast<long long>(peq[q[1][at]]), static_cast<long long>(peq[q[0][at]]));
            const __m256i xv = _mm256_or_si256(eq, mv[v]);
            const __m256i xh = _mm256_or_si256(
                _mm256_xor_si256(_mm256_add_epi64(_mm256_and_si256(eq, pv[v]), pv[v]), pv[v]), eq);
            // andnot with all ones serves as a bitwise not, here and below.
            __m256i ph = _mm256_or_si256(mv[v], _mm256_andnot_si256(_mm256_or_si256(xh, pv[v]), ones));
            __m256i mh = _mm256_and_si256(pv[v], xh);
            score[v] = _mm256_sub_epi64(_mm256_add_epi64(score[v], _mm256_and_si256(_mm256_srl_epi64(ph, shift), one)),
                                        _mm256_and_si256(_mm256_srl_epi64(mh, shift), one));
            // The shift brings a 0 into the lowest bit: the top row is 0 in every column, so no
            // horizontal delta enters from it.
            ph = _mm256_slli_epi64(ph, 1);
            mh = _mm256_slli_epi64(mh, 1);
            pv[v] = _mm256_or_si256(mh, _mm256_andnot_si256(_mm256_or_si256(xv, ph), ones));
            mv[v] = _mm256_and_si256(ph, xv);
            // The comparison offers only greater-than, so "within the limit" is its negation.
            // Or-ing keeps a lane set once any residue has brought it within.
            hit[v] = _mm256_or_si256(hit[v], _mm256_andnot_si256(_mm256_cmpgt_epi64(score[v], limit), ones));
        }
    }
    for (int v = 0; v < 2; ++v) {
        // The aligned store needs a 32-byte boundary.
        alignas(32) std::uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), hit[v]);
        for (int l = 0; l < 4; ++l) any[4 * v + l] = lanes[l] != 0;
    }
}
KESTO10_AVX2_END

}  // namespace
#endif

void EditFinder::anyWithinEach(const unsigned char* text, const std::size_t* from, std::size_t count, std::size_t span,
                               int maxEdits, bool* any) const {
    // Lanes past `count` scan the first stretch again, unread.
    const unsigned char* texts[EDIT_CHECKS];
    for (std::size_t c = 0; c < EDIT_CHECKS; ++c) texts[c] = text + from[c < count ? c : 0];
#if defined(KESTO10_AVX2)
    // Results are written in whole groups of lanes, eight here and four or eight below, whatever
    // the count. So `any` needs room for EDIT_CHECKS entries even when fewer stretches are asked
    // about.
    if (hasVectorForm(VectorForm::Avx2)) return anyWithinEightAvx2(peq_.data(), texts, span, length_, maxEdits, any);
#endif
    anyWithinFour(texts, span, maxEdits, any);
    if (count > 4) anyWithinFour(texts + 4, span, maxEdits, any + 4);
}

int EditFinder::distance(const unsigned char* text, std::size_t start, std::size_t end, int limit,
                         EditScratch& scratch) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t i = start; i < end; ++i) {
        int diag = c[0];
        // The top row grows with each residue, so skipping letters at the front costs edits and
        // the distance is that of the whole stretch from `start`. The cap keeps the count within
        // 16 bits.
        c[0] = static_cast<std::uint16_t>(std::min<std::size_t>(i + 1 - start, 0xFFFF));
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
    }
    return std::min<int>(c[static_cast<std::size_t>(m)], limit + 1);
}

// The stretches ending at `end`: measured back from it (the motif read from its last position,
// the text from end - 1 down), each then tried against rules (b) and (c).
void EditFinder::decideEnd(const unsigned char* text, std::size_t length, std::size_t end, int maxEdits,
                           EditScratch& scratch, std::vector<std::pair<std::size_t, int>>& hits) const {
    const int m = length_;
    // A stretch longer than this has more than maxEdits letters too many. With m = 10 and maxEdits
    // = 2, lengths 8 to 12 can qualify.
    const std::size_t longest = std::min(end, static_cast<std::size_t>(m + maxEdits));
    std::vector<std::uint16_t>& column = scratch.column;  // column[l]: distance of text[end - l..end)
    // maxEdits + 1 stands for "too far" in every entry; entry 0, the empty stretch, keeps it.
    column.assign(longest + 1, static_cast<std::uint16_t>(maxEdits + 1));
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t l = 1; l <= longest; ++l) {
        const unsigned char byte = text[end - l];
        int diag = c[0];
        // Counting every residue ties the stretch to `end`: none next to it can be skipped for
        // free.
        c[0] = static_cast<std::uint16_t>(l);
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            // Row k stands for the last k positions: with m = 10, row 1 tests position 9 and row
            // 10 tests position 0.
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(m - k, byte) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        column[l] = std::min<std::uint16_t>(c[static_cast<std::size_t>(m)], static_cast<std::uint16_t>(maxEdits + 1));
    }
    // At least 1, because find turns away maxEdits >= length_; otherwise the subtraction could go
    // below zero and wrap.
    const std::size_t shortest = static_cast<std::size_t>(m - maxEdits);
    for (std::size_t l = longest; l >= shortest && l > 0; --l) {
        const int edits = column[l];
        if (edits > maxEdits) continue;
        // (b) at this end: a later start, as close or closer.
        bool inner = true;
        // An equal distance is enough to rule out the longer stretch: with 2 edits at both l = 9
        // and l = 8, l = 9 is dropped.
        for (std::size_t shorter = l - 1; shorter >= shortest && shorter > 0 && inner; --shorter) inner = column[shorter] > edits;
        if (!inner) continue;
        const std::size_t start = end - l;
        // These two checks refill scratch.rows, which is no longer needed here; the distances they
        // are judged by are in scratch.column.
        if (!innerClear(text, start, end, edits, scratch)) continue;
        if (!outerClear(text, length, start, end, edits, maxEdits, scratch)) continue;
        hits.emplace_back(start, edits);
    }
    std::reverse(hits.begin(), hits.end());
}

// The stretches inside [start, end) that end before `end`: the plain recurrence from `start`, any
// start at or after it (top row 0).
bool EditFinder::innerClear(const unsigned char* text, std::size_t start, std::size_t end, int edits,
                            EditScratch& scratch) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    // Stops one residue short, since decideEnd has already compared the stretches that share this
    // end. For [20, 30) the ends tested are 21 to 29.
    for (std::size_t i = start; i + 1 < end; ++i) {
        int diag = c[0];
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        if (c[static_cast<std::size_t>(m)] <= edits) return false;
    }
    return true;
}

// A stretch that holds [start, end) and is closer than `edits` (at most maxEdits) is shorter than
// the motif's length + maxEdits, so it lies in [end - m - maxEdits, start + m + maxEdits).
bool EditFinder::outerClear(const unsigned char* text, std::size_t length, std::size_t start, std::size_t end,
                            int edits, int maxEdits, EditScratch& scratch) const {
    // Nothing can be closer than an exact match.
    if (edits == 0) return true;
    const std::size_t reach = static_cast<std::size_t>(length_ + maxEdits);
    // Held at 0 near the start of the text, where the unsigned subtraction would wrap.
    const std::size_t from = end > reach ? end - reach : 0;
    const std::size_t to = std::min(length, start + reach);
    // A larger stretch begins earlier or ends later, so two searches cover every case: the first
    // requires a start before `start`, the second an end after `end`. With the limit at edits - 1,
    // a result equal to `edits` means nothing closer was found. The bounds tested first also keep
    // start - 1 from wrapping.
    if (start > from && leastHolding(text, from, to, start - 1, end, edits - 1, scratch) < edits) return false;
    return !(end < to && leastHolding(text, from, to, start, end + 1, edits - 1, scratch) < edits);
}

int EditFinder::leastHolding(const unsigned char* text, std::size_t from, std::size_t to, std::size_t lastStart,
                             std::size_t firstEnd, int limit, EditScratch& scratch) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    // Remains limit + 1 when no stretch comes within the limit.
    int least = limit + 1;
    for (std::size_t i = from; i < to; ++i) {
        int diag = c[0];
        // Row 0 after residue i: the residues since the latest start allowed, each a letter the
        // motif lacks.
        c[0] = static_cast<std::uint16_t>(i + 1 > lastStart ? std::min<std::size_t>(i + 1 - lastStart, 0xFFFF) : 0);
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        // Earlier columns are computed all the same, since later ones build on them, but their
        // ends come too soon to count.
        if (i + 1 >= firstEnd) least = std::min<int>(least, c[static_cast<std::size_t>(m)]);
    }
    return least;
}

int EditFinder::cigar(const unsigned char* text, std::size_t start, std::size_t end, EditScratch& scratch,
                      std::string& out) const {
    const std::size_t m = static_cast<std::size_t>(length_);
    const std::size_t n = end - start;
    const std::size_t width = n + 1;
    std::vector<std::uint16_t>& d = scratch.matrix;  // d[k * width + l]: motif's first k against the first l residues
    d.assign((m + 1) * width, 0);
    // Against none of the motif, every residue is an extra letter; the first column likewise
    // counts every position as missing.
    for (std::size_t l = 0; l <= n; ++l) d[l] = static_cast<std::uint16_t>(l);
    for (std::size_t k = 1; k <= m; ++k) {
        d[k * width] = static_cast<std::uint16_t>(k);
        for (std::size_t l = 1; l <= n; ++l) {
            const int cost = allows(static_cast<int>(k - 1), text[start + l - 1]) ? 0 : 1;
            d[k * width + l] = least3(d[(k - 1) * width + l - 1] + cost, d[k * width + l - 1] + 1, d[(k - 1) * width + l] + 1);
        }
    }
    std::string ops;  // from the end
    std::size_t k = m, l = n;
    // Walks from the full alignment back to the empty one, at each step taking a move that
    // accounts for the value `here`. The order of the tests settles ties.
    while (k > 0 || l > 0) {
        const int here = d[k * width + l];
        if (k > 0 && l > 0) {
            const bool fits = allows(static_cast<int>(k - 1), text[start + l - 1]);
            if (here == d[(k - 1) * width + l - 1] + (fits ? 0 : 1)) {
                ops.push_back(fits ? '=' : 'X');
                --k;
                --l;
                continue;
            }
        }
        if (l > 0 && here == d[k * width + l - 1] + 1) {
            ops.push_back('I');
            --l;
            continue;
        }
        // k is above 0 here: in row 0 each value is one more than its left neighbour, so the
        // insertion test has already taken that case.
        ops.push_back('D');
        --k;
    }
    // The operations were gathered from the end, so reading them backwards restores text order:
    // "==X=" is written as 1=1X2=.
    for (std::size_t at = ops.size(); at > 0;) {
        const char op = ops[at - 1];
        std::size_t run = 0;
        while (at > 0 && ops[at - 1] == op) {
            ++run;
            --at;
        }
        out += std::to_string(run);
        out.push_back(op);
    }
    return d[m * width + n];
}

}  // namespace kesto
