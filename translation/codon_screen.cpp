// The codon screen of a translated search. Entry operations: CodonScreen::build, screenPart,
// translatedMatchAt, translatedMatchOnReverseAt, contextHasStopInBases.
#include "translation/codon_screen.h"

#include <algorithm>
#include <cstring>

#include "translation/codon_translator.h"


namespace kesto {

namespace {

// An anchor: a motif position and the codons it allows there, as a bit set of base codes per base.
struct Anchor {
    int position = 0;
    unsigned allowed[3] = {};
};

// Whether position k qualifies as an anchor (see the header), and its codons.
bool anchorAt(const MotifFinder& finder, const GeneticCode& code, int k, Anchor& anchor) {
    // A codon holding a byte other than A, C, G, T/U translates to X, or, when only its third byte
    // is such, to its family's letter: the position qualifies only when it allows neither.
    if (finder.allows(k, 'X')) return false;
    int pairs = 0;
    anchor.position = k;
    for (int first = 0; first < 4; ++first) {
        for (int second = 0; second < 4; ++second) {
            if (finder.allows(k, static_cast<unsigned char>(code.ofCodes(first, second, BASE_N)))) return false;
            unsigned thirds = 0;
            for (int third = 0; third < 4; ++third) {
                if (finder.allows(k, static_cast<unsigned char>(code.ofCodes(first, second, third)))) thirds |= 1u << third;
            }
            if (thirds == 0) continue;
            ++pairs;
            anchor.allowed[0] = 1u << first;
            anchor.allowed[1] = 1u << second;
            anchor.allowed[2] = thirds;
        }
    }
    // One pair of first bases only, so that three compares tell the codon; a position that allows
    // no codon at all matches nothing and is left to the full scan.
    return pairs == 1;
}

// The letter of codon k of a hit at `offset` of the reverse strand of forward[0..length), on the
// forward bases: complemented codes (A T, C G; N and every other byte N, which translates as they do).
unsigned char reverseLetterAt(const GeneticCode& code, const char* forward, std::size_t length, std::size_t offset, int k) {
    const auto* codon = reinterpret_cast<const unsigned char*>(forward) + (length - 1 - offset - 3 * static_cast<std::size_t>(k));
    return static_cast<unsigned char>(code.ofCodes(COMPLEMENT_CODE[baseIndex(codon[0])], COMPLEMENT_CODE[baseIndex(codon[-1])],
                                                     COMPLEMENT_CODE[baseIndex(codon[-2])]));
}

// The probe of the anchors on one strand: forward, or the reverse strand read on the forward bases.
ScreenProbe probeOf(const Anchor* anchors, int count, int motifLength, bool reverse) {
    ScreenProbe probe;
    probe.span = 3 * motifLength;
    int widest = 1;
    for (int a = 0; a < 2; ++a) {
        const Anchor& anchor = anchors[a < count ? a : 0];  // a single anchor stands in for the second
        probe.at[a] = 3 * (reverse ? motifLength - 1 - anchor.position : anchor.position);
        int n = 0;
        for (int first = 0; first < 4; ++first) {
            for (int second = 0; second < 4; ++second) {
                for (int third = 0; third < 4; ++third) {
                    if (!((anchor.allowed[0] >> first) & anchor.allowed[1] >> second & anchor.allowed[2] >> third & 1)) continue;
                    // Reversed, the codon's bases stand in the other order, complemented.
                    const int index = reverse ? ((3 - third) << 4) | ((3 - second) << 2) | (3 - first)
                                              : (first << 4) | (second << 2) | third;
                    probe.codons[a][n++] = static_cast<unsigned char>(index);
                }
            }
        }
        for (int k = n; k < 4; ++k) probe.codons[a][k] = probe.codons[a][n - 1];
        widest = n > widest ? n : widest;
    }
    probe.width = widest <= 2 ? widest : 4;
    return probe;
}

// A part's work space: the codes of its bases and the indexes of its codons, with room for the
// widest step past the last start.
constexpr std::size_t PART_ROOM = SCREEN_PART + 3 * MAX_BATCH_MOTIF_POSITIONS + 128;

#if defined(KESTO10_SSE2)
// Writes the starts of the set bits of `bits`, from start `s` on; returns the new end of `out`.
std::uint32_t* takeBits(std::uint32_t bits, std::size_t s, std::uint32_t* out) {
    while (bits != 0) {
        *out++ = static_cast<std::uint32_t>(s + static_cast<std::size_t>(__builtin_ctz(bits)));
        bits &= bits - 1;
    }
    return out;
}

namespace sse2form {
#include "translation/codon_screen_forms.inc"
}  // namespace sse2form

// The same loops, every function of them compiled for AVX2 (run only where the processor has it).
KESTO10_AVX2_BEGIN
namespace avx2form {
#include "translation/codon_screen_forms.inc"
}  // namespace avx2form
KESTO10_AVX2_END
#endif

#if !defined(KESTO10_SSE2)
// The base code of a byte (A 0, C 1, G 2, T/U 3, either case), 0x40 for any other.
unsigned char baseCodeOf(unsigned char byte) {
    const int code = baseIndex(byte);
    return static_cast<unsigned char>(code <= 3 ? code : 0x40);
}

// The index of three base codes, NOT_A_CODON set when one of them is 0x40.
unsigned char codonIndexOf(unsigned char first, unsigned char second, unsigned char third) {
    const unsigned char other = static_cast<unsigned char>(((first | second | third) & 0x40) << 1);
    return static_cast<unsigned char>(((first & 3) << 4) | ((second & 3) << 2) | (third & 3) | other);
}

// The byte-at-a-time form.
std::size_t plainProbeStarts(const ScreenProbe& probe, const unsigned char* bases, std::size_t from, std::size_t to,
                             std::uint32_t* out) {
    std::uint32_t* end = out;
    for (std::size_t s = from; s < to; ++s) {
        bool passes = true;
        for (int a = 0; a < 2 && passes; ++a) {
            const unsigned char* codon = bases + s + static_cast<std::size_t>(probe.at[a]);
            const unsigned char index = codonIndexOf(baseCodeOf(codon[0]), baseCodeOf(codon[1]), baseCodeOf(codon[2]));
            passes = false;
            for (int k = 0; k < 4; ++k) passes = passes || index == probe.codons[a][k];
        }
        if (passes) *end++ = static_cast<std::uint32_t>(s);
    }
    return static_cast<std::size_t>(end - out);
}

ScreenCounts plainScreenPart(const ScreenProbe& forward, const ScreenProbe* reverse, const unsigned char* bases,
                             std::size_t from, std::size_t to, std::uint32_t* forwardOut, std::uint32_t* reverseOut,
                             bool& basesOnly) {
    const std::size_t end = to + static_cast<std::size_t>(forward.span) - 1;
    for (std::size_t i = from; i < end && basesOnly; ++i) basesOnly = baseCodeOf(bases[i]) != 0x40;
    ScreenCounts counts;
    counts.forward = plainProbeStarts(forward, bases, from, to, forwardOut);
    if (reverse) counts.reverse = plainProbeStarts(*reverse, bases, from, to, reverseOut);
    return counts;
}
#endif

}  // namespace

void CodonScreen::build(const MotifFinder& finder, int motifLength, const GeneticCode& code) {
    code_ = &code;
    // The two anchors that allow the fewest third bases.
    Anchor best[2];
    int bestCount[2] = {5, 5};
    for (int k = 0; k < motifLength; ++k) {
        Anchor anchor;
        if (!anchorAt(finder, code, k, anchor)) continue;
        const int count = __builtin_popcount(anchor.allowed[2]);
        const int worse = bestCount[0] >= bestCount[1] ? 0 : 1;
        if (count < bestCount[worse]) {
            best[worse] = anchor;
            bestCount[worse] = count;
        }
    }
    Anchor kept[2];
    int count = 0;
    for (int a = 0; a < 2; ++a) {
        if (bestCount[a] <= 4) kept[count++] = best[a];
    }
    usable_ = count > 0;
    if (!usable_) return;
    motifLength_ = motifLength;
    // The order of the exact test: by the codons (of A, C, G, T, and with N or another byte) each
    // position allows, fewest first; a position that allows every one of them is left out.
    int allowedCodons[MAX_BATCH_MOTIF_POSITIONS] = {};
    checkCount_ = 0;
    for (int k = 0; k < motifLength; ++k) {
        for (int codon = 0; codon < 6 * 6 * 6; ++codon) {
            allowedCodons[k] += finder.allows(k, static_cast<unsigned char>(code.ofCodes(codon / 36, codon / 6 % 6, codon % 6)));
        }
        if (allowedCodons[k] < 6 * 6 * 6) checkOrder_[checkCount_++] = k;
    }
    std::stable_sort(checkOrder_, checkOrder_ + checkCount_, [&](int a, int b) { return allowedCodons[a] < allowedCodons[b]; });
    forward_ = probeOf(kept, count, motifLength, false);
    reverse_ = probeOf(kept, count, motifLength, true);
}

ScreenCounts screenPart(const ScreenProbe& forward, const ScreenProbe* reverse, const unsigned char* bases,
                        std::size_t length, std::size_t from, std::size_t to, std::uint32_t* forwardOut, std::uint32_t* reverseOut,
                        bool& basesOnly) {
#if defined(KESTO10_SSE2)
    if (hasVectorForm(VectorForm::Avx2)) {
        return avx2form::screenPartWith<Avx2Lanes>(forward, reverse, bases, length, from, to, forwardOut, reverseOut, basesOnly);
    }
    return sse2form::screenPartWith<Sse2Lanes>(forward, reverse, bases, length, from, to, forwardOut, reverseOut, basesOnly);
#else
    (void)length;
    return plainScreenPart(forward, reverse, bases, from, to, forwardOut, reverseOut, basesOnly);
#endif
}

template <typename LetterAt>
bool CodonScreen::matchesBy(const MotifFinder& finder, LetterAt&& letterAt, unsigned char* letters) const {
    for (int i = 0; i < checkCount_; ++i) {
        if (!finder.allows(checkOrder_[i], letterAt(checkOrder_[i]))) return false;
    }
    for (int k = 0; k < motifLength_; ++k) letters[k] = letterAt(k);
    return true;
}

bool CodonScreen::matchesAt(const MotifFinder& finder, const char* strand, std::size_t offset, unsigned char* letters) const {
    return matchesBy(finder, [&](int k) {
        return static_cast<unsigned char>(translateCodon(strand + offset + 3 * static_cast<std::size_t>(k), 3, *code_));
    }, letters);
}

bool CodonScreen::matchesOnReverseAt(const MotifFinder& finder, const char* forward, std::size_t length, std::size_t offset,
                                     unsigned char* letters) const {
    return matchesBy(finder, [&](int k) { return reverseLetterAt(*code_, forward, length, offset, k); }, letters);
}

bool translatedMatchAt(const MotifFinder& finder, int motifLength, const char* strand, std::size_t offset,
                       unsigned char* letters, const GeneticCode& code) {
    for (int k = 0; k < motifLength; ++k) {
        const unsigned char letter = static_cast<unsigned char>(translateCodon(strand + offset + 3 * static_cast<std::size_t>(k), 3, code));
        letters[k] = letter;
        if (!finder.allows(k, letter)) return false;
    }
    return true;
}

bool translatedMatchOnReverseAt(const MotifFinder& finder, int motifLength, const char* forward, std::size_t length,
                                std::size_t offset, unsigned char* letters, const GeneticCode& code) {
    for (int k = 0; k < motifLength; ++k) {
        const unsigned char letter = reverseLetterAt(code, forward, length, offset, k);
        letters[k] = letter;
        if (!finder.allows(k, letter)) return false;
    }
    return true;
}

bool contextHasStopInBases(const char* strand, std::size_t length, std::size_t offset, int motifLength,
                           const GeneticCode& code) {
    const std::size_t from = offset >= static_cast<std::size_t>(FLANK_LENGTH) ? offset - FLANK_LENGTH : offset;
    std::size_t to = offset + 3 * static_cast<std::size_t>(motifLength) + FLANK_LENGTH;
    if (to > length) to = length;
    for (std::size_t codon = from; codon + 3 <= to; codon += 3) {
        if (translateCodon(strand + codon, 3, code) == STOP_SYMBOL) return true;
    }
    return false;
}

}  // namespace kesto
