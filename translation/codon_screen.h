// CodonScreen: where a protein motif can hit a nucleotide strand, found on the bases themselves.
//
// A motif position that allows few amino acids allows few codons of the run's genetic code (by the
// standard code C only TGC and TGT, H only CAC and CAT). When such a position's codons share their
// first two bases, every strand offset whose codons there are not among them is no hit in any
// frame, so the strand is screened for them 16 or 32 offsets at a time (by the vector form, see
// base/simd.h) with compares on the bases, and only the offsets that pass are translated and
// checked. With the two most selective such positions a selective motif leaves about one offset in
// a thousand. A position qualifies only when no codon holding another byte (N, an ambiguity letter,
// anything) can translate to a letter it allows, so the screen passes every true hit.
//
// The reverse strand is screened on the forward bases: codon k (bases XYZ) of a hit at offset o of
// the reverse strand stands on the forward strand as the complements of Z, Y, X, 3 * (motifLength -
// 1 - k) bases after the hit's first forward base, L - o - 3 * motifLength. This holds where the
// reverse strand keeps one base for each forward byte (the batch mode's strands, and a dialogue
// entry of bases only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.h"
#include "motif/motif_finder.h"
#include "translation/codon_translator.h"

namespace kesto {

// One direction's two anchor codons as the screen compares them: the codon index ((first << 4) |
// (second << 2) | third, base codes A 0, C 1, G 2, T/U 3) of the three bases at `at[a]` from a
// hit's first base on the strand screened must be one of `codons[a]` (the last repeated to four).
struct ScreenProbe {
    int at[2] = {0, 0};
    int span = 0;                   // bases of a hit: 3 * motifLength
    int width = 1;                  // codons compared per anchor: 1, 2 or 4
    unsigned char codons[2][4] = {};
};

// Codon indexes of a strand, a part at a time: index[i] is the index of bases i, i + 1, i + 2, with
// bit 7 set when one of them is no base (not A, C, G, T or U in either case) or lies past the end.
inline constexpr unsigned char NOT_A_CODON = 0x80;

// The screen of one part of a strand: the candidate starts s, from <= s < to, rising, of each probe
// (forward, and reverse when not nullptr), written to out[0] and out[1]; returns their counts.
// `length`: the strand's; to <= length - span + 1 for both probes (they have the same span).
// `basesOnly` is cleared when some byte of [from, to + span - 1) is no base.
struct ScreenCounts {
    std::size_t forward = 0;
    std::size_t reverse = 0;
};
inline constexpr std::size_t SCREEN_PART = 2048;  // starts per part
ScreenCounts screenPart(const ScreenProbe& forward, const ScreenProbe* reverse, const unsigned char* bases,
                        std::size_t length, std::size_t from, std::size_t to, std::uint32_t* forwardOut, std::uint32_t* reverseOut,
                        bool& basesOnly);

class CodonScreen {
public:
    // From the finder of a compiled motif of `motifLength` positions, whose codons translate by
    // `code` (kept by reference); usable() says whether some position qualifies.
    void build(const MotifFinder& finder, int motifLength, const GeneticCode& code = STANDARD_CODE);
    bool usable() const { return usable_; }

    // Calls onForward(offset) for each offset o, 0 <= o <= length - 3 * motifLength, rising, whose
    // anchor codons are allowed on `strand`; with `reverse`, onReverse(offset) the same for the
    // reverse strand of `strand` (its reverse complement, base for base), read on these bases:
    // offsets of the reverse strand, falling. Reads strand[0..length) only, in one pass. Returns
    // whether every byte is a base (A, C, G, T or U in either case).
    template <typename OnForward, typename OnReverse>
    bool find(const char* strand, std::size_t length, bool reverse, OnForward&& onForward, OnReverse&& onReverse) const;

    template <typename OnForward>
    void find(const char* strand, std::size_t length, OnForward&& onForward) const {
        find(strand, length, false, onForward, [](std::size_t) {});
    }

    // translatedMatchAt and translatedMatchOnReverseAt (below) of the screen's motif, with the same
    // outcome and letters: the positions that refuse the most codons are tried first, and the
    // letters are made whole only for a match.
    bool matchesAt(const MotifFinder& finder, const char* strand, std::size_t offset, unsigned char* letters) const;
    bool matchesOnReverseAt(const MotifFinder& finder, const char* forward, std::size_t length, std::size_t offset,
                            unsigned char* letters) const;

private:
    template <typename LetterAt>
    bool matchesBy(const MotifFinder& finder, LetterAt&& letterAt, unsigned char* letters) const;

    bool usable_ = false;
    const GeneticCode* code_ = &STANDARD_CODE;
    int motifLength_ = 0;
    ScreenProbe forward_;
    ScreenProbe reverse_;
    int checkCount_ = 0;                       // positions that refuse some codon, most refusing first
    int checkOrder_[MAX_BATCH_MOTIF_POSITIONS] = {};
};

// The translation of the `motifLength` codons at `offset` into `letters`, and whether the finder's
// motif matches them. Stops at the first position that does not match (letters after it unset).
bool translatedMatchAt(const MotifFinder& finder, int motifLength, const char* strand, std::size_t offset,
                       unsigned char* letters, const GeneticCode& code = STANDARD_CODE);

// The same at `offset` of the reverse strand of forward[0..length), read on the forward bases (see
// above): a byte that is not a base stands as N there.
bool translatedMatchOnReverseAt(const MotifFinder& finder, int motifLength, const char* forward, std::size_t length,
                                std::size_t offset, unsigned char* letters, const GeneticCode& code = STANDARD_CODE);

// The stop test of a hit's context, on the strand's bases: true when a complete codon of the hit's
// frame from 15 bases before it (none when it starts within the strand's first 15) to 15 after it
// is a stop. Agrees with contextHasStop on the translated frames.
bool contextHasStopInBases(const char* strand, std::size_t length, std::size_t offset, int motifLength,
                           const GeneticCode& code = STANDARD_CODE);

template <typename OnForward, typename OnReverse>
bool CodonScreen::find(const char* strand, std::size_t length, bool reverse, OnForward&& onForward,
                       OnReverse&& onReverse) const {
    const std::size_t span = static_cast<std::size_t>(forward_.span);
    bool basesOnly = true;
    if (length < span) return basesOnly;
    const std::size_t starts = length - span + 1;
    const auto* bases = reinterpret_cast<const unsigned char*>(strand);
    std::uint32_t found[2][SCREEN_PART];
    for (std::size_t from = 0; from < starts; from += SCREEN_PART) {
        const std::size_t to = starts - from < SCREEN_PART ? starts : from + SCREEN_PART;
        const ScreenCounts counts = screenPart(forward_, reverse ? &reverse_ : nullptr, bases, length, from, to, found[0], found[1], basesOnly);
        for (std::size_t i = 0; i < counts.forward; ++i) onForward(static_cast<std::size_t>(found[0][i]));
        for (std::size_t i = 0; i < counts.reverse; ++i) onReverse(length - span - found[1][i]);
    }
    return basesOnly;
}

}  // namespace kesto
