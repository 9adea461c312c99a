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
#include <cstring>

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
#if defined(KESTO10_SSE2)
    // Bytes are folded before they are compared: (b | 0x20) & ~1 takes either case and U as T. It
    // also lets some other bytes pass (@ and ` as A, B as C, F as G), which the check behind the
    // screen then refuses; no base is refused.
    const __m128i fold = _mm_set1_epi8(static_cast<char>(~1));
    const __m128i caseBit = _mm_set1_epi8(0x20);
    auto load = [&](const unsigned char* at) {
        return _mm_and_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), caseBit), fold);
    };
    __m128i first[2], second[2], third[2][4];
    std::size_t at[2] = {0, 0};
    for (int a = 0; a < 2; ++a) {
        const Anchor& anchor = anchors_[a < anchorCount_ ? a : 0];
        first[a] = _mm_set1_epi8(static_cast<char>(anchor.first & ~1));
        second[a] = _mm_set1_epi8(static_cast<char>(anchor.second & ~1));
        unsigned char wanted[4];
        int n = 0;
        for (int b = 0; b < 4; ++b) {
            if ((anchor.thirds >> b) & 1) wanted[n++] = static_cast<unsigned char>("acgt"[b] & ~1);
        }
        for (int k = 0; k < 4; ++k) third[a][k] = _mm_set1_epi8(static_cast<char>(wanted[k < n ? k : n - 1]));
        at[a] = 3 * static_cast<std::size_t>(anchor.position);
    }
    auto anchorBits = [&](int a, const unsigned char* codon) {
        const __m128i x0 = load(codon), x1 = load(codon + 1), x2 = load(codon + 2);
        const __m128i thirdOk = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x2, third[a][0]), _mm_cmpeq_epi8(x2, third[a][1])),
                                             _mm_or_si128(_mm_cmpeq_epi8(x2, third[a][2]), _mm_cmpeq_epi8(x2, third[a][3])));
        return _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(x0, first[a]), _mm_cmpeq_epi8(x1, second[a])), thirdOk);
    };
    // A step reads bases up to offset + 15 + 3 * (motifLength - 1) + 2, inside the strand while
    // offset + 16 <= starts; the last, shorter step reads a copy of the strand's end.
    unsigned char tail[16 + 3 * MAX_MOTIF_POSITIONS + 16];
    for (std::size_t offset = 0; offset < starts; offset += 16) {
        const unsigned char* from = bases + offset;
        unsigned lanes = 0xFFFFu;
        if (offset + 16 > starts) {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, from, length - offset);
            from = tail;
            lanes = (1u << (starts - offset)) - 1;
        }
        const __m128i both = _mm_and_si128(anchorBits(0, from + at[0]), anchorBits(1, from + at[1]));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(both)) & lanes;
        while (bits != 0) {
            const std::size_t candidate = offset + static_cast<std::size_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            if (passes(bases, candidate)) onCandidate(candidate);
        }
    }
#else
    for (std::size_t offset = 0; offset < starts; ++offset) {
        if (passes(bases, offset)) onCandidate(offset);
    }
#endif
}

}  // namespace kesto
