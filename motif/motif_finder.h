// MotifFinder: every start offset at which a compiled motif matches a byte string, in rising order.
//
// Built once per run from the MotifMatrix. Per byte value it keeps one 64-bit word whose bit k says
// that the byte is allowed at position k. Two strategies, chosen once:
//  - anchored: when one or two positions allow at most MAX_ANCHOR_BYTES byte values, 16 start offsets
//    at a time are screened with SSE2 compares on those positions, and only the survivors are checked
//    position by position;
//  - bit-parallel (shift-and): one word of partial-match states, shifted and masked per byte.
// Both give exactly the hits of the plain offset-by-offset test, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "motif/motif_matrix.h"

namespace kesto {

inline constexpr int MAX_ANCHORS = 2;
inline constexpr int MAX_ANCHOR_BYTES = 4;

class MotifFinder {
public:
    void build(const MotifMatrix& matrix);

    int motifLength() const { return length_; }

    // Calls onHit(start) for each start in 0..length-m where the motif matches, in rising order.
    // Reads text[0..length-1] only. With m = 0 every start 0..length is a hit.
    template <typename OnHit>
    void find(const unsigned char* text, std::size_t length, OnHit&& onHit) const;

    bool matchesAt(const unsigned char* text, std::size_t start) const {
        for (int k = 0; k < length_; ++k) {
            if (((masks_[text[start + k]] >> k) & 1) == 0) return false;
        }
        return true;
    }

private:
    struct Anchor {
        int position = 0;
        int byteCount = 0;
        unsigned char bytes[MAX_ANCHOR_BYTES] = {};
    };

    template <typename OnHit>
    void findShiftAnd(const unsigned char* text, std::size_t length, OnHit& onHit) const;
    template <typename OnHit>
    void findAnchored(const unsigned char* text, std::size_t length, OnHit& onHit) const;

    bool anchorsAllow(const unsigned char* text, std::size_t start) const {
        for (int a = 0; a < anchorCount_; ++a) {
            if (((masks_[text[start + anchors_[a].position]] >> anchors_[a].position) & 1) == 0) return false;
        }
        return true;
    }

    int length_ = 0;
    bool matchesNothing_ = false;  // some position allows no byte at all
    int anchorCount_ = 0;
    Anchor anchors_[MAX_ANCHORS];
    std::uint64_t masks_[BYTE_VALUES] = {};
};

template <typename OnHit>
void MotifFinder::find(const unsigned char* text, std::size_t length, OnHit&& onHit) const {
    if (length_ == 0) {
        for (std::size_t start = 0; start <= length; ++start) onHit(start);
        return;
    }
    if (matchesNothing_ || length < static_cast<std::size_t>(length_)) return;
    if (anchorCount_ > 0) {
        findAnchored(text, length, onHit);
    } else {
        findShiftAnd(text, length, onHit);
    }
}

template <typename OnHit>
void MotifFinder::findShiftAnd(const unsigned char* text, std::size_t length, OnHit& onHit) const {
    const std::uint64_t last = std::uint64_t{1} << (length_ - 1);
    std::uint64_t state = 0;
    for (std::size_t i = 0; i < length; ++i) {
        state = ((state << 1) | 1) & masks_[text[i]];
        if (state & last) onHit(i + 1 - static_cast<std::size_t>(length_));
    }
}

template <typename OnHit>
void MotifFinder::findAnchored(const unsigned char* text, std::size_t length, OnHit& onHit) const {
    const std::size_t starts = length - static_cast<std::size_t>(length_) + 1;
    std::size_t start = 0;
#if defined(__SSE2__)
    // A block of 16 starts reads text[start + position .. start + position + 15], which lies inside
    // the text while start + 16 <= starts, since position <= m - 1.
    __m128i wanted[MAX_ANCHORS][MAX_ANCHOR_BYTES];
    for (int a = 0; a < anchorCount_; ++a) {
        for (int b = 0; b < anchors_[a].byteCount; ++b) {
            wanted[a][b] = _mm_set1_epi8(static_cast<char>(anchors_[a].bytes[b]));
        }
    }
    for (; start + 16 <= starts; start += 16) {
        __m128i survivors = _mm_set1_epi8(-1);
        for (int a = 0; a < anchorCount_; ++a) {
            __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + start + anchors_[a].position));
            __m128i any = _mm_cmpeq_epi8(window, wanted[a][0]);
            for (int b = 1; b < anchors_[a].byteCount; ++b) {
                any = _mm_or_si128(any, _mm_cmpeq_epi8(window, wanted[a][b]));
            }
            survivors = _mm_and_si128(survivors, any);
        }
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(survivors));
        while (bits != 0) {
            std::size_t candidate = start + static_cast<std::size_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            if (matchesAt(text, candidate)) onHit(candidate);
        }
    }
#endif
    for (; start < starts; ++start) {
        if (anchorsAllow(text, start) && matchesAt(text, start)) onHit(start);
    }
}

}  // namespace kesto
