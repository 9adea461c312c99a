// CodonScreen: where a protein motif can hit a nucleotide strand, found on the bases themselves.
//
// A motif position that allows few amino acids allows few codons: C only TGC and TGT, H only CAC
// and CAT. When such a position's codons share their first two bases, every strand offset whose
// codons there are not among them is no hit in any frame, so the strand is screened for them 16
// offsets at a time with compares on the bases, and only the offsets that pass are translated and
// checked. With the two most selective such positions a selective motif leaves about one offset in
// a thousand. A position qualifies only when no codon holding another byte (N, an ambiguity
// letter, anything) can translate to a letter it allows, so the screen passes every true hit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/simd.h"
#include "motif/motif_finder.h"

namespace kesto {

class CodonScreen {
public:
    // From the finder of a compiled motif of `motifLength` positions; usable() says whether some
    // position qualifies.
    void build(const MotifFinder& finder, int motifLength);
    bool usable() const { return anchorCount_ > 0; }

    // Calls onCandidate(offset) for each offset o, 0 <= o <= length - 3 * motifLength, rising, whose
    // anchor codons are allowed. Reads strand[0..length) only.
    template <typename OnCandidate>
    void find(const char* strand, std::size_t length, OnCandidate&& onCandidate) const;

private:
    struct Anchor {
        int position = 0;               // motif position
        unsigned char first = 0;        // lower-case first base ('t' also stands for 'u')
        unsigned char second = 0;
        unsigned thirds = 0;            // bit b: third base code b (A 0, C 1, G 2, T/U 3) allowed
    };

    bool passes(const unsigned char* bases, std::size_t at) const;

    int motifLength_ = 0;
    int anchorCount_ = 0;
    Anchor anchors_[2];
};

// The translation of the `motifLength` codons at `offset` into `letters`, and whether the finder's
// motif matches them. Stops at the first position that does not match (letters after it unset).
bool translatedMatchAt(const MotifFinder& finder, int motifLength, const char* strand, std::size_t offset,
                       unsigned char* letters);

// The stop test of a hit's context, on the strand's bases: true when a complete codon of the hit's
// frame from 15 bases before it (none when it starts within the strand's first 15) to 15 after it
// is a stop. Agrees with contextHasStop on the translated frames.
bool contextHasStopInBases(const char* strand, std::size_t length, std::size_t offset, int motifLength);

template <typename OnCandidate>
void CodonScreen::find(const char* strand, std::size_t length, OnCandidate&& onCandidate) const {
    const std::size_t span = static_cast<std::size_t>(3 * motifLength_);
    if (length < span) return;
    const std::size_t starts = length - span + 1;
    const auto* bases = reinterpret_cast<const unsigned char*>(strand);
    std::size_t offset = 0;
#if defined(KESTO10_SSE2)
    struct Lanes {
        __m128i first, second, firstU, secondU;  // wanted bytes; the U variants only where T is
        bool firstIsT, secondIsT;
        unsigned thirds;
        std::size_t at;  // bases of the anchor's codon from the offset
    };
    Lanes lanes[2];
    for (int a = 0; a < anchorCount_; ++a) {
        const Anchor& anchor = anchors_[a];
        lanes[a] = {_mm_set1_epi8(static_cast<char>(anchor.first)), _mm_set1_epi8(static_cast<char>(anchor.second)),
                    _mm_set1_epi8('u'), _mm_set1_epi8('u'), anchor.first == 't', anchor.second == 't',
                    anchor.thirds, static_cast<std::size_t>(3 * anchor.position)};
    }
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i letterA = _mm_set1_epi8('a'), letterC = _mm_set1_epi8('c'), letterG = _mm_set1_epi8('g'),
                  letterT = _mm_set1_epi8('t'), letterU = _mm_set1_epi8('u');
    auto base = [&](const unsigned char* at) {
        return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), caseBit);
    };
    auto laneBits = [&](const Lanes& l, const unsigned char* at) {
        const __m128i x0 = base(at), x1 = base(at + 1), x2 = base(at + 2);
        __m128i m0 = _mm_cmpeq_epi8(x0, l.first);
        if (l.firstIsT) m0 = _mm_or_si128(m0, _mm_cmpeq_epi8(x0, l.firstU));
        __m128i m1 = _mm_cmpeq_epi8(x1, l.second);
        if (l.secondIsT) m1 = _mm_or_si128(m1, _mm_cmpeq_epi8(x1, l.secondU));
        __m128i m2 = _mm_setzero_si128();
        if (l.thirds & 1) m2 = _mm_or_si128(m2, _mm_cmpeq_epi8(x2, letterA));
        if (l.thirds & 2) m2 = _mm_or_si128(m2, _mm_cmpeq_epi8(x2, letterC));
        if (l.thirds & 4) m2 = _mm_or_si128(m2, _mm_cmpeq_epi8(x2, letterG));
        if (l.thirds & 8) m2 = _mm_or_si128(m2, _mm_or_si128(_mm_cmpeq_epi8(x2, letterT), _mm_cmpeq_epi8(x2, letterU)));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(m0, m1), m2)));
    };
    // A step reads bases up to offset + 15 + 3 * (motifLength - 1) + 2 + 15, inside the strand while
    // offset + 16 <= starts.
    for (; offset + 16 <= starts; offset += 16) {
        unsigned bits = laneBits(lanes[0], bases + offset + lanes[0].at);
        if (bits != 0 && anchorCount_ > 1) bits &= laneBits(lanes[1], bases + offset + lanes[1].at);
        while (bits != 0) {
            onCandidate(offset + static_cast<std::size_t>(__builtin_ctz(bits)));
            bits &= bits - 1;
        }
    }
#endif
    for (; offset < starts; ++offset) {
        if (passes(bases, offset)) onCandidate(offset);
    }
}

}  // namespace kesto
