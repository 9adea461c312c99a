// The codon screen of a translated search. Entry operations: CodonScreen::build, screenStarts,
// probePasses, translatedMatchAt, translatedMatchOnReverseAt, contextHasStopInBases.
#include "translation/codon_screen.h"

#include <cstring>

#include "driver/search_run.h"
#include "translation/codon_translator.h"

#if defined(KESTO10_SSE2)
#include <immintrin.h>
#endif

namespace kesto {

namespace {

constexpr unsigned char BASE_LETTERS[4] = {'a', 'c', 'g', 't'};

// An anchor: a motif position and the codons it allows there, as a bit set of base codes per base.
struct Anchor {
    int position = 0;
    unsigned allowed[3] = {};
};

// The complement of a bit set of base codes (A 0 <-> T 3, C 1 <-> G 2).
unsigned complementCodes(unsigned codes) {
    unsigned out = 0;
    for (int b = 0; b < 4; ++b) {
        if ((codes >> b) & 1) out |= 1u << (3 - b);
    }
    return out;
}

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

// The folded byte of each base code in `codes`, in rising order, the last repeated to fill `out`.
void foldedBytes(unsigned codes, unsigned char* out, int size) {
    int n = 0;
    for (int b = 0; b < 4; ++b) {
        if ((codes >> b) & 1) out[n++] = static_cast<unsigned char>(BASE_LETTERS[b] & ~1);
    }
    for (int k = n; k < size; ++k) out[k] = out[n - 1];
}

// The probe of the anchors on one strand: forward, or the reverse strand read on the forward bases.
ScreenProbe probeOf(const Anchor* anchors, int count, int motifLength, bool reverse) {
    ScreenProbe probe;
    probe.span = 3 * motifLength;
    probe.setSlot = reverse ? 0 : 2;
    for (int a = 0; a < 2; ++a) {
        const Anchor& anchor = anchors[a < count ? a : 0];  // a single anchor stands in for the second
        for (int slot = 0; slot < 3; ++slot) {
            // Reversed, the codon's bases come in the other order, complemented.
            probe.allowed[a][slot] = reverse ? complementCodes(anchor.allowed[2 - slot]) : anchor.allowed[slot];
        }
        probe.at[a] = 3 * (reverse ? motifLength - 1 - anchor.position : anchor.position);
        for (int slot = 0; slot < 3; ++slot) {
            if (slot == probe.setSlot) {
                foldedBytes(probe.allowed[a][slot], probe.set[a], 4);
            } else {
                foldedBytes(probe.allowed[a][slot], &probe.fixed[a][slot], 1);
            }
        }
    }
    return probe;
}

#if defined(KESTO10_SSE2)
// The vector forms: bit i of a step's mask says that start s + i passes both anchors' folded
// compares. `Slot` is the probe's setSlot. A step reads bases s + at + slot .. + width - 1, below s +
// span + width - 2: inside the strand while s + width <= to.

// The probe's bytes broadcast to every lane, once per call.
struct Sse2Probe {
    static constexpr int WIDTH = 16;
    int at[2];
    __m128i fixed[2][3], set[2][4];
    explicit Sse2Probe(const ScreenProbe& probe) {
        for (int a = 0; a < 2; ++a) {
            at[a] = probe.at[a];
            for (int slot = 0; slot < 3; ++slot) fixed[a][slot] = _mm_set1_epi8(static_cast<char>(probe.fixed[a][slot]));
            for (int k = 0; k < 4; ++k) set[a][k] = _mm_set1_epi8(static_cast<char>(probe.set[a][k]));
        }
    }
    template <int Slot>
    std::uint32_t step(const unsigned char* from) const {
        const __m128i caseBit = _mm_set1_epi8(0x20), fold = _mm_set1_epi8(static_cast<char>(~1));
        __m128i both = _mm_set1_epi8(-1);
        for (int a = 0; a < 2; ++a) {
            for (int slot = 0; slot < 3; ++slot) {
                const __m128i x = _mm_and_si128(
                    _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at[a] + slot)), caseBit), fold);
                const __m128i ok = slot != Slot ? _mm_cmpeq_epi8(x, fixed[a][slot])
                                                : _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, set[a][0]), _mm_cmpeq_epi8(x, set[a][1])),
                                                               _mm_or_si128(_mm_cmpeq_epi8(x, set[a][2]), _mm_cmpeq_epi8(x, set[a][3])));
                both = _mm_and_si128(both, ok);
            }
        }
        return static_cast<std::uint32_t>(_mm_movemask_epi8(both));
    }
};

struct Avx2Probe {
    static constexpr int WIDTH = 32;
    int at[2];
    __m256i fixed[2][3], set[2][4];
    __attribute__((target("avx2"))) explicit Avx2Probe(const ScreenProbe& probe) {
        for (int a = 0; a < 2; ++a) {
            at[a] = probe.at[a];
            for (int slot = 0; slot < 3; ++slot) fixed[a][slot] = _mm256_set1_epi8(static_cast<char>(probe.fixed[a][slot]));
            for (int k = 0; k < 4; ++k) set[a][k] = _mm256_set1_epi8(static_cast<char>(probe.set[a][k]));
        }
    }
    template <int Slot>
    __attribute__((target("avx2"))) std::uint32_t step(const unsigned char* from) const {
        const __m256i caseBit = _mm256_set1_epi8(0x20), fold = _mm256_set1_epi8(static_cast<char>(~1));
        __m256i both = _mm256_set1_epi8(-1);
        for (int a = 0; a < 2; ++a) {
            for (int slot = 0; slot < 3; ++slot) {
                const __m256i x = _mm256_and_si256(
                    _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at[a] + slot)), caseBit), fold);
                const __m256i ok =
                    slot != Slot ? _mm256_cmpeq_epi8(x, fixed[a][slot])
                                 : _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, set[a][0]), _mm256_cmpeq_epi8(x, set[a][1])),
                                                   _mm256_or_si256(_mm256_cmpeq_epi8(x, set[a][2]), _mm256_cmpeq_epi8(x, set[a][3])));
                both = _mm256_and_si256(both, ok);
            }
        }
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
    }
};

// Writes the starts of the set bits of `bits`, from start `s` on; returns the new end of `out`.
std::uint32_t* takeBits(std::uint32_t bits, std::size_t s, std::uint32_t* out) {
    while (bits != 0) {
        *out++ = static_cast<std::uint32_t>(s + static_cast<std::size_t>(__builtin_ctz(bits)));
        bits &= bits - 1;
    }
    return out;
}

// The steps of a form's width over [from, to); the last, shorter one reads a copy of the bases it
// may reach, zeros behind them (a zero byte passes no compare).
template <typename Lanes, int Slot>
std::size_t screenWith(const Lanes& lanes, int span, const unsigned char* bases, std::size_t from, std::size_t to,
                       std::uint32_t* out) {
    constexpr int WIDTH = Lanes::WIDTH;
    std::uint32_t* end = out;
    std::size_t s = from;
    for (; s + WIDTH <= to; s += WIDTH) end = takeBits(lanes.template step<Slot>(bases + s), s, end);
    if (s < to) {
        unsigned char tail[WIDTH + 3 * MAX_MOTIF_POSITIONS + WIDTH] = {};
        std::memcpy(tail, bases + s, to - s + static_cast<std::size_t>(span) - 1);
        const std::uint32_t valid = static_cast<std::uint32_t>((std::uint64_t{1} << (to - s)) - 1);
        end = takeBits(lanes.template step<Slot>(tail) & valid, s, end);
    }
    return static_cast<std::size_t>(end - out);
}

template <typename Lanes>
std::size_t screenForm(const ScreenProbe& probe, const unsigned char* bases, std::size_t from, std::size_t to,
                       std::uint32_t* out) {
    const Lanes lanes(probe);
    return probe.setSlot == 2 ? screenWith<Lanes, 2>(lanes, probe.span, bases, from, to, out)
                              : screenWith<Lanes, 0>(lanes, probe.span, bases, from, to, out);
}
// Flattened: every step of the loop is inlined into this AVX2 function.
__attribute__((target("avx2"), flatten)) std::size_t screenAvx2(const ScreenProbe& probe, const unsigned char* bases,
                                                       std::size_t from, std::size_t to, std::uint32_t* out) {
    return screenForm<Avx2Probe>(probe, bases, from, to, out);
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
    forward_ = probeOf(kept, count, motifLength, false);
    reverse_ = probeOf(kept, count, motifLength, true);
}

std::size_t screenStarts(const ScreenProbe& probe, const unsigned char* bases, std::size_t from, std::size_t to,
                         std::uint32_t* out) {
#if defined(KESTO10_SSE2)
    if (hasVectorForm(VectorForm::Avx2)) return screenAvx2(probe, bases, from, to, out);
    return screenForm<Sse2Probe>(probe, bases, from, to, out);
#else
    std::uint32_t* end = out;
    for (std::size_t s = from; s < to; ++s) {
        if (probePasses(probe, bases, s)) *end++ = static_cast<std::uint32_t>(s);
    }
    return static_cast<std::size_t>(end - out);
#endif
}

bool probePasses(const ScreenProbe& probe, const unsigned char* bases, std::size_t start) {
    for (int a = 0; a < 2; ++a) {
        const unsigned char* codon = bases + start + static_cast<std::size_t>(probe.at[a]);
        for (int slot = 0; slot < 3; ++slot) {
            const int code = baseIndex(codon[slot]);
            if (code > 3 || ((probe.allowed[a][slot] >> code) & 1) == 0) return false;
        }
    }
    return true;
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
    // Base codes complemented: A T, C G, N and every other byte N (which translates as they do).
    static constexpr int COMPLEMENT_CODE[6] = {3, 2, 1, 0, BASE_N, BASE_N};
    const auto* bases = reinterpret_cast<const unsigned char*>(forward);
    const std::size_t last = length - 1 - offset;  // the forward position of the hit's first base
    for (int k = 0; k < motifLength; ++k) {
        const unsigned char* codon = bases + last - 3 * static_cast<std::size_t>(k);
        const unsigned char letter = static_cast<unsigned char>(
            translateCodes(COMPLEMENT_CODE[baseIndex(codon[0])], COMPLEMENT_CODE[baseIndex(codon[-1])], COMPLEMENT_CODE[baseIndex(codon[-2])]));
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
