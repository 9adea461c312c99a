// MotifFinder: every start offset at which a compiled motif matches a byte string, in rising order.
//
// Built once per run from the MotifMatrix. It keeps each position's allowed bytes as a 256-bit set,
// each distinct set once (a 20-base motif holds four sets and an index byte a position): what
// allows() reads, a few hundred bytes a motif. The scans need more, the scan tables: per byte value
// one 64-bit word whose bit k says that the byte is allowed at position k (2 KiB). build() makes
// both; buildColumns() the sets alone, for the many motifs of a run whose forms a shared screen finds
// and checks with allows(), and prepareScans() adds the tables to a form that has a scan of its own
// (a finder without them still finds every hit, one start at a time). Two strategies, chosen once:
//  - anchored: when one or two positions allow at most MAX_ANCHOR_BYTES byte values, 32 start offsets
//    at a time are screened with vector compares on those positions (SSE2 or AVX2, see base/simd.h),
//    and only the survivors are checked position by position;
//  - bit-parallel (shift-and): one word of partial-match states, shifted and masked per byte.
// Both give exactly the hits of the plain offset-by-offset test, in the same order.
// With mismatches allowed (findWithMismatches, K of them), a shift-and (in its shift-or form) with
// K + 1 state words: word d holds the partial matches with at most d positions that do not fit.
// A motif of more than 64 positions (the batch mode's, up to 256): the bit-parallel scans run on
// its first 64 positions, the head, and each start the head allows is then checked on the rest, the
// tail, whose masks are kept apart; the head's scan costs what a 64-position motif's does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/simd.h"

#include "motif/motif_matrix.h"

namespace kesto {

inline constexpr int MAX_ANCHORS = 2;
inline constexpr int MAX_ANCHOR_BYTES = 4;
inline constexpr int HEAD_POSITIONS = 64;  // the positions one state word holds

class MotifFinder {
public:
    // The sets and the scan tables.
    void build(const MotifMatrix& matrix);
    // The sets alone (and the anchors): allows(), headMask() and the sets' reads are as after build;
    // the scans work, one start at a time, until prepareScans().
    void buildColumns(const MotifMatrix& matrix);
    // The scan tables, from the sets; nothing when they are there.
    void prepareScans();
    bool scansPrepared() const { return !masks_.empty(); }

    // Calls onHit(start) for each start in 0..length-m where the motif matches, in rising order.
    // Reads text[0..length-1] only. With m = 0 every start 0..length is a hit.
    template <typename OnHit>
    void find(const unsigned char* text, std::size_t length, OnHit&& onHit) const;

    // Whether position k allows the byte.
    bool allows(int position, unsigned char byte) const {
        const std::uint64_t* set = column(position);
        return ((set[byte >> 6] >> (byte & 63)) & 1) != 0;
    }
    // The bytes position k allows: bit b & 63 of word b >> 6 for byte b (four words).
    const std::uint64_t* column(int position) const {
        return sets_.data() + 4 * static_cast<std::size_t>(columnOf_[static_cast<std::size_t>(position)]);
    }
    // How many bytes position k allows.
    int allowedCount(int position) const;
    int length() const { return length_; }

    // Calls onHit(start, mismatches) for each start in 0..length-m at which at most maxMismatches
    // (0 or more) positions of the motif do not fit the text, with the least such count, in rising
    // order. With maxMismatches 0 these are find's hits; a position that allows no byte never fits.
    // Reads text[0..length-1] only.
    template <typename OnHit>
    void findWithMismatches(const unsigned char* text, std::size_t length, int maxMismatches, OnHit&& onHit) const;

    // Bit k (below HEAD_POSITIONS): position k allows the byte.
    std::uint64_t headMask(unsigned char byte) const;

    bool matchesAt(const unsigned char* text, std::size_t start) const {
        if (masks_.empty()) return misfitsFrom(text + start, 0, 0) == 0;
        const std::uint64_t* masks = masks_.data();
        for (int k = 0; k < headLength_; ++k) {
            if (((masks[text[start + k]] >> k) & 1) == 0) return false;
        }
        return length_ <= HEAD_POSITIONS || tailMisfits(text + start, 0) == 0;
    }

private:
    struct Anchor {
        int position = 0;
        int byteCount = 0;
        unsigned char bytes[MAX_ANCHOR_BYTES] = {};
    };

    template <typename OnHit>
    void findShiftAnd(const unsigned char* text, std::size_t length, OnHit& onHit) const;
    template <int Fixed, typename OnHit>
    void findMismatchesShiftAnd(const unsigned char* text, std::size_t length, int maxMismatches, OnHit& onHit) const;
    template <typename OnHit>
    void findAnchored(const unsigned char* text, std::size_t length, OnHit& onHit) const;
    template <typename OnHit>
    void checkStarts(const unsigned char* text, std::size_t from, std::size_t to, OnHit& onHit) const;
    // The starts s, from <= s < to, rising, that both anchors allow, of a text with `starts` starts
    // (to <= starts; from a multiple of 32): the vector screen of the form chosen at run time.
    std::size_t screenStarts(const unsigned char* text, std::size_t starts, std::size_t from, std::size_t to,
                             std::uint32_t* out) const;

    // The positions from..length_-1 that the bytes of `hit` (at the motif's first position) do not
    // fit, counted up to `limit` + 1 (0: whether any).
    int misfitsFrom(const unsigned char* hit, int from, int limit) const {
        int misfits = 0;
        for (int k = from; k < length_; ++k) {
            if (!allows(k, hit[k]) && ++misfits > limit) break;
        }
        return misfits;
    }
    // The tail's (the positions from HEAD_POSITIONS on).
    int tailMisfits(const unsigned char* hit, int limit) const { return misfitsFrom(hit, HEAD_POSITIONS, limit); }
    // Without the scan tables: every start tested on the sets.
    template <typename OnHit>
    void findByColumns(const unsigned char* text, std::size_t length, int maxMismatches, OnHit& onHit) const;

    bool anchorsAllow(const unsigned char* text, std::size_t start) const {
        for (int a = 0; a < anchorCount_; ++a) {
            // An anchor may lie in the tail (a motif of more than HEAD_POSITIONS positions).
            if (!allows(anchors_[a].position, text[start + anchors_[a].position])) return false;
        }
        return true;
    }

    int length_ = 0;
    int headLength_ = 0;           // positions in the head: length_, at most HEAD_POSITIONS
    std::vector<std::uint8_t> columnOf_;  // per position: which set of sets_
    std::vector<std::uint64_t> sets_;     // the distinct sets, four words each
    bool matchesNothing_ = false;  // some position allows no byte at all
    int anchorCount_ = 0;
    Anchor anchors_[MAX_ANCHORS];
    Anchor screen_[MAX_ANCHORS];  // the anchors as screened: two, each padded to anchorWidth_ bytes
    int anchorWidth_ = 0;
    std::vector<std::uint64_t> masks_;  // the scan tables: per byte, its head mask; empty until prepared
};

template <typename OnHit>
void MotifFinder::find(const unsigned char* text, std::size_t length, OnHit&& onHit) const {
    if (length_ == 0) {
        for (std::size_t start = 0; start <= length; ++start) onHit(start);
        return;
    }
    if (matchesNothing_ || length < static_cast<std::size_t>(length_)) return;
    if (masks_.empty()) {
        auto onStart = [&](std::size_t start, int) { onHit(start); };
        findByColumns(text, length, 0, onStart);
        return;
    }
    if (anchorCount_ > 0) {
        findAnchored(text, length, onHit);
    } else {
        findShiftAnd(text, length, onHit);
    }
}

template <typename OnHit>
void MotifFinder::findShiftAnd(const unsigned char* text, std::size_t length, OnHit& onHit) const {
    const std::uint64_t* masks = masks_.data();
    const std::uint64_t last = std::uint64_t{1} << (headLength_ - 1);
    std::uint64_t state = 0;
    if (length_ <= HEAD_POSITIONS) {
        for (std::size_t i = 0; i < length; ++i) {
            state = ((state << 1) | 1) & masks[text[i]];
            if (state & last) onHit(i + 1 - static_cast<std::size_t>(length_));
        }
        return;
    }
    // The head's matches that leave room for the tail, checked on it.
    const std::size_t tail = static_cast<std::size_t>(length_ - HEAD_POSITIONS);
    for (std::size_t i = 0; i + tail < length; ++i) {
        state = ((state << 1) | 1) & masks[text[i]];
        if (state & last) {
            const std::size_t start = i + 1 - HEAD_POSITIONS;
            if (tailMisfits(text + start, 0) == 0) onHit(start);
        }
    }
}

template <typename OnHit>
void MotifFinder::findWithMismatches(const unsigned char* text, std::size_t length, int maxMismatches,
                                     OnHit&& onHit) const {
    if (maxMismatches <= 0 || length_ == 0) {
        find(text, length, [&](std::size_t start) { onHit(start, 0); });
        return;
    }
    if (length < static_cast<std::size_t>(length_)) return;
    if (masks_.empty()) return findByColumns(text, length, maxMismatches, onHit);
    if (length_ > HEAD_POSITIONS) {
        // The head's scan allows what the whole motif does; the tail takes the rest of the count.
        const int headMismatches = maxMismatches < HEAD_POSITIONS ? maxMismatches : HEAD_POSITIONS;
        const std::size_t tail = static_cast<std::size_t>(length_ - HEAD_POSITIONS);
        auto checkTail = [&](std::size_t start, int headMisfits) {
            if (start + static_cast<std::size_t>(length_) > length) return;
            const int misfits = headMisfits + tailMisfits(text + start, maxMismatches - headMisfits);
            if (misfits <= maxMismatches) onHit(start, misfits);
        };
        switch (headMismatches) {
            case 1: return findMismatchesShiftAnd<1>(text, length - tail, 1, checkTail);
            case 2: return findMismatchesShiftAnd<2>(text, length - tail, 2, checkTail);
            case 3: return findMismatchesShiftAnd<3>(text, length - tail, 3, checkTail);
            default: return findMismatchesShiftAnd<0>(text, length - tail, headMismatches, checkTail);
        }
    }
    // Beyond the motif's length every start fits with at most length_ mismatches anyway.
    if (maxMismatches > length_) maxMismatches = length_;
    switch (maxMismatches) {
        case 1: return findMismatchesShiftAnd<1>(text, length, 1, onHit);
        case 2: return findMismatchesShiftAnd<2>(text, length, 2, onHit);
        case 3: return findMismatchesShiftAnd<3>(text, length, 3, onHit);
        default: return findMismatchesShiftAnd<0>(text, length, maxMismatches, onHit);
    }
}

// Shift-or form (a bit is 0 where a partial match lives): miss[d] bit k is 0 when the text's last
// k + 1 bytes fit the motif's first k + 1 positions but for at most d of them. A byte advances
// miss[d] where it fits, and miss[d - 1] (as it was before the byte) where it does not; the shifts
// bring in the 0 of a match beginning at this byte. Fixed > 0: maxMismatches is Fixed, known to the
// compiler (the loop over words unrolls).
template <int Fixed, typename OnHit>
void MotifFinder::findMismatchesShiftAnd(const unsigned char* text, std::size_t length, int maxMismatches,
                                         OnHit& onHit) const {
    const std::uint64_t* masks = masks_.data();
    const int words = Fixed > 0 ? Fixed + 1 : maxMismatches + 1;
    const std::uint64_t last = std::uint64_t{1} << (headLength_ - 1);
    std::uint64_t miss[Fixed > 0 ? Fixed + 1 : HEAD_POSITIONS + 1];
    for (int d = 0; d < words; ++d) miss[d] = ~std::uint64_t{0};
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t misfits = ~masks[text[i]];
        std::uint64_t before = miss[0];
        miss[0] = (miss[0] << 1) | misfits;
        for (int d = 1; d < words; ++d) {
            const std::uint64_t was = miss[d];
            miss[d] = ((was << 1) | misfits) & (before << 1);
            before = was;
        }
        if ((miss[words - 1] & last) == 0) {
            int least = 0;
            while (miss[least] & last) ++least;
            onHit(i + 1 - static_cast<std::size_t>(headLength_), least);
        }
    }
}

template <typename OnHit>
void MotifFinder::findByColumns(const unsigned char* text, std::size_t length, int maxMismatches, OnHit& onHit) const {
    if (matchesNothing_ && maxMismatches == 0) return;
    for (std::size_t start = 0; start + static_cast<std::size_t>(length_) <= length; ++start) {
        const int misfits = misfitsFrom(text + start, 0, maxMismatches);
        if (misfits <= maxMismatches) onHit(start, misfits);
    }
}

template <typename OnHit>
void MotifFinder::findAnchored(const unsigned char* text, std::size_t length, OnHit& onHit) const {
    const std::size_t starts = length - static_cast<std::size_t>(length_) + 1;
#if defined(KESTO10_SSE2)
    // The screen's candidates a chunk at a time, each then checked whole.
    constexpr std::size_t CHUNK = 4096;
    std::uint32_t found[CHUNK];
    for (std::size_t from = 0; from < starts; from += CHUNK) {
        const std::size_t to = starts - from < CHUNK ? starts : from + CHUNK;
        const std::size_t count = screenStarts(text, starts, from, to, found);
        for (std::size_t i = 0; i < count; ++i) {
            if (matchesAt(text, found[i])) onHit(static_cast<std::size_t>(found[i]));
        }
    }
#else
    checkStarts(text, 0, starts, onHit);
#endif
}

template <typename OnHit>
void MotifFinder::checkStarts(const unsigned char* text, std::size_t from, std::size_t to, OnHit& onHit) const {
    for (std::size_t start = from; start < to; ++start) {
        if (anchorsAllow(text, start) && matchesAt(text, start)) onHit(start);
    }
}

}  // namespace kesto
