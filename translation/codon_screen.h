// CodonScreen: where a protein motif can hit a nucleotide strand, found on the bases themselves.
//
// A motif position that allows few amino acids allows few codons: C only TGC and TGT, H only CAC
// and CAT. When such a position's codons share their first two bases, every strand offset whose
// codons there are not among them is no hit in any frame, so the strand is screened for them 16 or
// 32 offsets at a time (by the vector form, see driver/simd.h) with compares on the bases, and only
// the offsets that pass are translated and checked. With the two most selective such positions a
// selective motif leaves about one offset in a thousand. A position qualifies only when no codon
// holding another byte (N, an ambiguity letter, anything) can translate to a letter it allows, so
// the screen passes every true hit.
//
// The reverse strand is screened on the forward bases: codon k (bases XYZ) of a hit at offset o of
// the reverse strand stands on the forward strand as the complements of Z, Y, X, 3 * (motifLength -
// 1 - k) bases after the hit's first forward base, L - o - 3 * motifLength. This holds where the
// reverse strand keeps one base for each forward byte (the batch mode's strands, and a dialogue
// entry of bases only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/simd.h"
#include "motif/motif_finder.h"

namespace kesto {

// One direction's two anchor codons as the screen compares them: the bytes at `at[a] + slot` from a
// hit's first base on the strand screened. Bytes are folded before they are compared ((b | 0x20) &
// ~1 takes either case and U as T; it lets a few other bytes pass, which the exact test refuses).
struct ScreenProbe {
    int at[2] = {0, 0};
    int span = 0;                       // bases of a hit: 3 * motifLength
    int setSlot = 2;                    // the slot of several bases: 2 forward, 0 reverse
    unsigned char fixed[2][3] = {};     // folded byte of each slot but setSlot
    unsigned char set[2][4] = {};       // folded bytes of setSlot, the last repeated to four
    unsigned allowed[2][3] = {};        // exact test: bit b, base code b (A 0, C 1, G 2, T/U 3)
};

// The candidate starts s, from <= s < to, rising, whose anchors pass the folded compares; bases
// [from, to + span) must lie inside the strand. Writes at most to - from offsets to `out`.
std::size_t screenStarts(const ScreenProbe& probe, const unsigned char* bases, std::size_t from, std::size_t to,
                         std::uint32_t* out);

class CodonScreen {
public:
    // From the finder of a compiled motif of `motifLength` positions; usable() says whether some
    // position qualifies.
    void build(const MotifFinder& finder, int motifLength);
    bool usable() const { return usable_; }

    // Calls onCandidate(offset) for each offset o, 0 <= o <= length - 3 * motifLength, rising, whose
    // anchor codons are allowed. Reads strand[0..length) only.
    template <typename OnCandidate>
    void find(const char* strand, std::size_t length, OnCandidate&& onCandidate) const {
        findStarts(forward_, strand, length, [&](std::size_t start) { onCandidate(start); });
    }

    // The same for the reverse strand of `forward` (its reverse complement, base for base), read on
    // the forward bases: offsets of the reverse strand, falling.
    template <typename OnCandidate>
    void findOnReverse(const char* forward, std::size_t length, OnCandidate&& onCandidate) const {
        const std::size_t span = static_cast<std::size_t>(reverse_.span);
        findStarts(reverse_, forward, length, [&](std::size_t start) { onCandidate(length - start - span); });
    }

private:
    template <typename OnStart>
    void findStarts(const ScreenProbe& probe, const char* strand, std::size_t length, OnStart&& onStart) const;

    bool usable_ = false;
    ScreenProbe forward_;
    ScreenProbe reverse_;
};

// The translation of the `motifLength` codons at `offset` into `letters`, and whether the finder's
// motif matches them. Stops at the first position that does not match (letters after it unset).
bool translatedMatchAt(const MotifFinder& finder, int motifLength, const char* strand, std::size_t offset,
                       unsigned char* letters);

// The same at `offset` of the reverse strand of forward[0..length), read on the forward bases (see
// above): a byte that is not a base stands as N there.
bool translatedMatchOnReverseAt(const MotifFinder& finder, int motifLength, const char* forward, std::size_t length,
                                std::size_t offset, unsigned char* letters);

// The stop test of a hit's context, on the strand's bases: true when a complete codon of the hit's
// frame from 15 bases before it (none when it starts within the strand's first 15) to 15 after it
// is a stop. Agrees with contextHasStop on the translated frames.
bool contextHasStopInBases(const char* strand, std::size_t length, std::size_t offset, int motifLength);

// Whether every anchor of `probe` allows the bases at `start`, by the base codes.
bool probePasses(const ScreenProbe& probe, const unsigned char* bases, std::size_t start);

template <typename OnStart>
void CodonScreen::findStarts(const ScreenProbe& probe, const char* strand, std::size_t length, OnStart&& onStart) const {
    const std::size_t span = static_cast<std::size_t>(probe.span);
    if (length < span) return;
    const std::size_t starts = length - span + 1;
    const auto* bases = reinterpret_cast<const unsigned char*>(strand);
    constexpr std::size_t CHUNK = 2048;
    std::uint32_t found[CHUNK];
    for (std::size_t from = 0; from < starts; from += CHUNK) {
        const std::size_t to = starts - from < CHUNK ? starts : from + CHUNK;
        const std::size_t count = screenStarts(probe, bases, from, to, found);
        for (std::size_t i = 0; i < count; ++i) {
            if (probePasses(probe, bases, found[i])) onStart(found[i]);
        }
    }
}

}  // namespace kesto
