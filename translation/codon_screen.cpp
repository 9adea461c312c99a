// The codon screen of a translated search. Entry operations: CodonScreen::build, screenPart,
// translatedMatchAt, translatedMatchOnReverseAt, contextHasStopInBases.
#include "translation/codon_screen.h"

#include <algorithm>
#include <cstring>

#include "driver/search_run.h"
#include "translation/codon_translator.h"


namespace kesto {

namespace {

// An anchor: a motif position and the codons it allows there, as a bit set of base codes per base.
struct Anchor {
    int position = 0;
    unsigned allowed[3] = {};
};

// Whether position k qualifies as an anchor (see the header), and its codons.
bool anchorAt(const MotifFinder& finder, int k, Anchor& anchor) {
    // A codon holding a byte other than A, C, G, T/U translates to X, or, when only its third byte
    // is such, to its family's letter: the position qualifies only when it allows neither.
    if (finder.allows(k, 'X')) return false;
    int pairs = 0;
    anchor.position = k;
    for (int first = 0; first < 4; ++first) {
        for (int second = 0; second < 4; ++second) {
            if (finder.allows(k, static_cast<unsigned char>(translateCodes(first, second, BASE_N)))) return false;
            unsigned thirds = 0;
            for (int third = 0; third < 4; ++third) {
                if (finder.allows(k, static_cast<unsigned char>(translateCodes(first, second, third)))) thirds |= 1u << third;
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
unsigned char reverseLetterAt(const char* forward, std::size_t length, std::size_t offset, int k) {
    static constexpr int COMPLEMENT_CODE[6] = {3, 2, 1, 0, BASE_N, BASE_N};
    const auto* codon = reinterpret_cast<const unsigned char*>(forward) + (length - 1 - offset - 3 * static_cast<std::size_t>(k));
    return static_cast<unsigned char>(translateCodes(COMPLEMENT_CODE[baseIndex(codon[0])], COMPLEMENT_CODE[baseIndex(codon[-1])],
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
constexpr std::size_t PART_ROOM = SCREEN_PART + 3 * MAX_MOTIF_POSITIONS + 128;

#if defined(KESTO10_SSE2)
// codes[i] for i < count, a whole step at a time (the bytes read past count lie inside the part's
// bases or its copy); returns false when some code of [0, valid) is 0x40.
template <typename L>
bool codesOf(const unsigned char* bases, std::size_t count, std::size_t valid, unsigned char* codes) {
    using V = typename L::V;
    const V caseBit = L::set(0x20);
    typename L::V other = L::set(0);
    for (std::size_t i = 0; i < count; i += L::WIDTH) {
        const V lower = L::orOf(L::load(bases + i), caseBit);
        const V a = L::eq(lower, L::set('a')), c = L::eq(lower, L::set('c')), g = L::eq(lower, L::set('g'));
        const V t = L::orOf(L::eq(lower, L::set('t')), L::eq(lower, L::set('u')));
        const V base = L::orOf(L::orOf(a, c), L::orOf(g, t));
        const V code = L::orOf(L::orOf(L::andOf(c, L::set(1)), L::andOf(g, L::set(2))),
                               L::orOf(L::andOf(t, L::set(3)), L::andNot(base, L::set(0x40))));
        L::store(codes + i, code);
        if (i + L::WIDTH <= valid) other = L::orOf(other, L::andNot(base, L::set(0xFF)));
    }
    bool none = L::bits(other) == 0;
    for (std::size_t i = valid / L::WIDTH * L::WIDTH; i < valid; ++i) none = none && codes[i] != 0x40;
    return none;
}

// indexes[i] for i < count from codes[i .. i + 2] (codes exist to count + WIDTH + 1).
template <typename L>
void indexesOf(const unsigned char* codes, std::size_t count, unsigned char* indexes) {
    using V = typename L::V;
    const V low = L::set(3), otherBit = L::set(0x40);
    for (std::size_t i = 0; i < count; i += L::WIDTH) {
        const V first = L::load(codes + i), second = L::load(codes + i + 1), third = L::load(codes + i + 2);
        // The shifts move no bit across a byte: each field holds at most 0x30 after them.
        const V index = L::orOf(L::orOf(L::template shiftLeft<4>(L::andOf(first, low)), L::template shiftLeft<2>(L::andOf(second, low))),
                                L::andOf(third, low));
        const V other = L::eq(L::andOf(L::orOf(L::orOf(first, second), third), otherBit), otherBit);
        L::store(indexes + i, L::orOf(index, L::andOf(other, L::set(NOT_A_CODON))));
    }
}

std::uint32_t* takeBits(std::uint32_t bits, std::size_t s, std::uint32_t* out) {
    while (bits != 0) {
        *out++ = static_cast<std::uint32_t>(s + static_cast<std::size_t>(__builtin_ctz(bits)));
        bits &= bits - 1;
    }
    return out;
}

// The starts of [0, count) of the part (its indexes from the part's first start) that pass the
// probe, `Width` codons compared per anchor; the last step's lanes past count are dropped.
template <typename L, int Width>
std::size_t probeStarts(const ScreenProbe& probe, const unsigned char* indexes, std::size_t count, std::size_t from,
                        std::uint32_t* out) {
    using V = typename L::V;
    V wanted[2][Width];
    for (int a = 0; a < 2; ++a) {
        for (int k = 0; k < Width; ++k) wanted[a][k] = L::set(probe.codons[a][k]);
    }
    const unsigned char* first = indexes + probe.at[0];
    const unsigned char* second = indexes + probe.at[1];
    std::uint32_t* end = out;
    for (std::size_t s = 0; s < count; s += L::WIDTH) {
        const V x = L::load(first + s), y = L::load(second + s);
        V inFirst = L::eq(x, wanted[0][0]), inSecond = L::eq(y, wanted[1][0]);
        for (int k = 1; k < Width; ++k) {
            inFirst = L::orOf(inFirst, L::eq(x, wanted[0][k]));
            inSecond = L::orOf(inSecond, L::eq(y, wanted[1][k]));
        }
        std::uint32_t bits = L::bits(L::andOf(inFirst, inSecond));
        if (count - s < L::WIDTH) bits &= (std::uint32_t{1} << (count - s)) - 1;
        end = takeBits(bits, from + s, end);
    }
    return static_cast<std::size_t>(end - out);
}

template <typename L>
std::size_t probeStartsOf(const ScreenProbe& probe, const unsigned char* indexes, std::size_t count, std::size_t from,
                          std::uint32_t* out) {
    switch (probe.width) {
        case 1: return probeStarts<L, 1>(probe, indexes, count, from, out);
        case 2: return probeStarts<L, 2>(probe, indexes, count, from, out);
        default: return probeStarts<L, 4>(probe, indexes, count, from, out);
    }
}

// One part in one form. Its bases are read in whole steps: directly while the steps stay inside the
// strand, else from a copy of the part's bases [from, to + span - 1) with zeros behind (no base).
template <typename L>
ScreenCounts screenPartWith(const ScreenProbe& forward, const ScreenProbe* reverse, const unsigned char* bases,
                            std::size_t length, std::size_t from, std::size_t to, std::uint32_t* forwardOut,
                            std::uint32_t* reverseOut, bool& basesOnly) {
    const std::size_t count = to - from;
    const std::size_t span = static_cast<std::size_t>(forward.span);
    const std::size_t used = count + span - 1;
    // A probe step reads indexes below count + span + WIDTH; indexesOf makes them a step at a time
    // from the codes two further on.
    const std::size_t indexed = (count + span + 2 * L::WIDTH - 1) / L::WIDTH * L::WIDTH;
    const std::size_t coded = indexed + L::WIDTH;
    alignas(32) unsigned char codes[PART_ROOM];
    alignas(32) unsigned char indexes[PART_ROOM];
    alignas(32) unsigned char copy[PART_ROOM];
    const unsigned char* source = bases + from;
    if (from + coded > length) {
        std::memset(copy, 0, coded);
        std::memcpy(copy, source, used);
        source = copy;
    }
    basesOnly = codesOf<L>(source, coded, used, codes) && basesOnly;
    indexesOf<L>(codes, indexed, indexes);
    ScreenCounts counts;
    counts.forward = probeStartsOf<L>(forward, indexes, count, from, forwardOut);
    if (reverse) counts.reverse = probeStartsOf<L>(*reverse, indexes, count, from, reverseOut);
    return counts;
}

// Flattened: every step of the loops is inlined into this AVX2 function.
__attribute__((target("avx2"), flatten)) ScreenCounts screenPartAvx2(const ScreenProbe& forward, const ScreenProbe* reverse,
                                                                     const unsigned char* bases, std::size_t length,
                                                                     std::size_t from,
                                                                     std::size_t to, std::uint32_t* forwardOut,
                                                                     std::uint32_t* reverseOut, bool& basesOnly) {
    return screenPartWith<Avx2Lanes>(forward, reverse, bases, length, from, to, forwardOut, reverseOut, basesOnly);
}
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

void CodonScreen::build(const MotifFinder& finder, int motifLength) {
    // The two anchors that allow the fewest third bases.
    Anchor best[2];
    int bestCount[2] = {5, 5};
    for (int k = 0; k < motifLength; ++k) {
        Anchor anchor;
        if (!anchorAt(finder, k, anchor)) continue;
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
    int allowedCodons[MAX_MOTIF_POSITIONS] = {};
    checkCount_ = 0;
    for (int k = 0; k < motifLength; ++k) {
        for (int codon = 0; codon < 6 * 6 * 6; ++codon) {
            allowedCodons[k] += finder.allows(k, static_cast<unsigned char>(translateCodes(codon / 36, codon / 6 % 6, codon % 6)));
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
        return screenPartAvx2(forward, reverse, bases, length, from, to, forwardOut, reverseOut, basesOnly);
    }
    return screenPartWith<Sse2Lanes>(forward, reverse, bases, length, from, to, forwardOut, reverseOut, basesOnly);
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
        return static_cast<unsigned char>(translateCodon(strand + offset + 3 * static_cast<std::size_t>(k), 3));
    }, letters);
}

bool CodonScreen::matchesOnReverseAt(const MotifFinder& finder, const char* forward, std::size_t length, std::size_t offset,
                                     unsigned char* letters) const {
    return matchesBy(finder, [&](int k) { return reverseLetterAt(forward, length, offset, k); }, letters);
}

bool translatedMatchAt(const MotifFinder& finder, int motifLength, const char* strand, std::size_t offset,
                       unsigned char* letters) {
    for (int k = 0; k < motifLength; ++k) {
        const unsigned char letter = static_cast<unsigned char>(translateCodon(strand + offset + 3 * static_cast<std::size_t>(k), 3));
        letters[k] = letter;
        if (!finder.allows(k, letter)) return false;
    }
    return true;
}

bool translatedMatchOnReverseAt(const MotifFinder& finder, int motifLength, const char* forward, std::size_t length,
                                std::size_t offset, unsigned char* letters) {
    for (int k = 0; k < motifLength; ++k) {
        const unsigned char letter = reverseLetterAt(forward, length, offset, k);
        letters[k] = letter;
        if (!finder.allows(k, letter)) return false;
    }
    return true;
}

bool contextHasStopInBases(const char* strand, std::size_t length, std::size_t offset, int motifLength) {
    const std::size_t from = offset >= static_cast<std::size_t>(FLANK_LENGTH) ? offset - FLANK_LENGTH : offset;
    std::size_t to = offset + 3 * static_cast<std::size_t>(motifLength) + FLANK_LENGTH;
    if (to > length) to = length;
    for (std::size_t codon = from; codon + 3 <= to; codon += 3) {
        if (translateCodon(strand + codon, 3) == '*') return true;
    }
    return false;
}

}  // namespace kesto
