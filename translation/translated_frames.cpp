// The translation of a strand's frames, and the context rules of a translated hit. Entry
// operation: translateFrames.
#include "translation/translated_frames.h"

#include <cstring>

#include "base/simd.h"
#if defined(KESTO10_SSE2)
#include <tmmintrin.h>
#endif

#include "translation/codon_translator.h"

namespace kesto {

namespace {

// A codon index with bit 7 set stands for a codon with some other base, whose letter is worked out
// from its base codes instead (GeneticCode::letters gives 0 for it).
inline constexpr unsigned char OTHER_CODON = 0x80;

#if defined(KESTO10_SSE2)
// Base codes of 16 bytes: A 0, C 1, G 2, T/U 3 in either case; false when any byte is another one.
bool simpleBaseCodes(const unsigned char* bytes, __m128i& codes) {
    const BaseLanes base = classifyBases(bytes);
    const __m128i valid = _mm_or_si128(_mm_or_si128(base.a, base.c), _mm_or_si128(base.g, base.t));
    codes = _mm_or_si128(_mm_and_si128(base.c, _mm_set1_epi8(1)),
                         _mm_or_si128(_mm_and_si128(base.g, _mm_set1_epi8(2)), _mm_and_si128(base.t, _mm_set1_epi8(3))));
    return _mm_movemask_epi8(valid) == 0xFFFF;
}
#endif

// baseCodes[i] for every base (0..5), with BUFFER_SLACK codes of 5 behind the last one.
void computeBaseCodes(const unsigned char* bases, int length, unsigned char* codes) {
    int i = 0;
#if defined(KESTO10_SSE2)
    for (; i + 16 <= length; i += 16) {
        __m128i simple;
        if (simpleBaseCodes(bases + i, simple)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), simple);
        } else {
            for (int k = i; k < i + 16; ++k) codes[k] = BASE_INDEX[bases[k]];
        }
    }
#endif
    for (; i < length; ++i) codes[i] = BASE_INDEX[bases[i]];
    for (int k = 0; k < BUFFER_SLACK; ++k) codes[length + k] = BASE_OTHER;
}

// codonIndexes[i] for every codon start i with i + 3 <= length; true when some codon holds a base
// other than A, C, G, T (and is marked OTHER_CODON).
bool computeCodonIndexes(const unsigned char* codes, int length, unsigned char* indexes) {
    int i = 0;
    unsigned anyOther = 0;
#if defined(KESTO10_SSE2)
    // Codes 4 and 5 are the only ones with bit 2 set; such a codon is marked OTHER_CODON. Codes are
    // below 8, so 16-bit shifts move no bit across a byte.
    const __m128i otherBit = _mm_set1_epi8(4);
    for (; i + 16 <= length; i += 16) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i + 1));
        __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i + 2));
        __m128i index = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(first, 4), _mm_slli_epi16(second, 2)), third);
        __m128i other = _mm_cmpeq_epi8(_mm_and_si128(_mm_or_si128(_mm_or_si128(first, second), third), otherBit), otherBit);
        index = _mm_or_si128(_mm_and_si128(index, _mm_set1_epi8(0x3F)), _mm_and_si128(other, _mm_set1_epi8(static_cast<char>(OTHER_CODON))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indexes + i), index);
        // Only complete codons count: near the end, lanes reach the codes of 5 behind the strand.
        const int complete = length - 2 - i;
        const unsigned lanes = complete >= 16 ? 0xFFFFu : (1u << (complete > 0 ? complete : 0)) - 1;
        anyOther |= static_cast<unsigned>(_mm_movemask_epi8(other)) & lanes;
    }
#endif
    for (; i < length; ++i) {
        unsigned first = codes[i], second = codes[i + 1], third = codes[i + 2];
        bool other = ((first | second | third) & 4) != 0 && i + 3 <= length;
        indexes[i] = other ? OTHER_CODON : static_cast<unsigned char>(((first << 4) | (second << 2) | third) & 0x3F);
        anyOther |= other;
    }
    return anyOther != 0;
}

#if defined(KESTO10_SSE2)
// With SSSE3 (a byte shuffle; nearly every x86-64 has it, and it is asked of the processor at run
// time, see base/simd.h), 48 codon starts at a time: the letters of their indexes by four 16-entry look-ups, then
// dealt out to the three frames by shuffles.
struct Ssse3Tables {
    __m128i deal[3][3];  // [frame][input block]: the lane each lane of a frame comes from
    Ssse3Tables() {
        for (int frame = 0; frame < 3; ++frame) {
            for (int block = 0; block < 3; ++block) {
                alignas(16) unsigned char lanes[16];
                for (int k = 0; k < 16; ++k) {
                    int from = frame + 3 * k;
                    lanes[k] = from / 16 == block ? static_cast<unsigned char>(from % 16) : 0x80;
                }
                deal[frame][block] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
            }
        }
    }
};

// The letters of 16 codon indexes. An OTHER_CODON index keeps bit 7 in its low half, so every
// look-up gives 0 for it.
// `letters`: the code's letters by codon index in four rows of 16.
__attribute__((target("ssse3"))) inline __m128i lettersOf(const __m128i* letters, __m128i index) {
    const __m128i low = _mm_and_si128(index, _mm_set1_epi8(static_cast<char>(0x8F)));
    const __m128i row = _mm_and_si128(_mm_srli_epi16(index, 4), _mm_set1_epi8(0x0F));
    const __m128i row0 = _mm_and_si128(_mm_cmpeq_epi8(row, _mm_setzero_si128()), _mm_shuffle_epi8(letters[0], low));
    const __m128i row1 = _mm_and_si128(_mm_cmpeq_epi8(row, _mm_set1_epi8(1)), _mm_shuffle_epi8(letters[1], low));
    const __m128i row2 = _mm_and_si128(_mm_cmpeq_epi8(row, _mm_set1_epi8(2)), _mm_shuffle_epi8(letters[2], low));
    const __m128i row3 = _mm_and_si128(_mm_cmpeq_epi8(row, _mm_set1_epi8(3)), _mm_shuffle_epi8(letters[3], low));
    return _mm_or_si128(_mm_or_si128(row0, row1), _mm_or_si128(row2, row3));
}

__attribute__((target("ssse3"))) inline __m128i dealFrame(const Ssse3Tables& tables, int frame, __m128i first,
                                                           __m128i second, __m128i third) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, tables.deal[frame][0]),
                                     _mm_shuffle_epi8(second, tables.deal[frame][1])),
                        _mm_shuffle_epi8(third, tables.deal[frame][2]));
}

// The letters of the codon starts from 0 on, 48 at a time, while a block's codons end inside the
// strand. Returns the first codon start it left undone.
__attribute__((target("ssse3"))) int dealLettersSsse3(const unsigned char* indexes, int length, TranslationFrames& frames,
                                                      const GeneticCode& code) {
    static const Ssse3Tables tables;
    __m128i letters[4];
    for (int row = 0; row < 4; ++row) letters[row] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.letters.data() + 16 * row));
    int start = 0;
    int codon = 0;
    // The block's last codon starts at start + 47 and ends at start + 49, inside the strand.
    for (; start + 50 <= length; start += 48, codon += 16) {
        const __m128i* at = reinterpret_cast<const __m128i*>(indexes + start);
        const __m128i first = lettersOf(letters, _mm_loadu_si128(at));
        const __m128i second = lettersOf(letters, _mm_loadu_si128(at + 1));
        const __m128i third = lettersOf(letters, _mm_loadu_si128(at + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frames.letters[0] + codon), dealFrame(tables, 0, first, second, third));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frames.letters[1] + codon), dealFrame(tables, 1, first, second, third));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frames.letters[2] + codon), dealFrame(tables, 2, first, second, third));
    }
    return start;
}
#endif

}  // namespace

bool contextHasStop(const TranslationFrames& frames, int frame, int codon, int motifLength) {
    int firstCodon = codon >= FLANK_LENGTH / 3 ? codon - FLANK_LENGTH / 3 : codon;
    int endCodon = codon + motifLength + FLANK_LENGTH / 3;
    if (endCodon > frames.count[frame]) endCodon = frames.count[frame];
    return endCodon > firstCodon &&
           std::memchr(frames.letters[frame] + firstCodon, STOP_SYMBOL, static_cast<std::size_t>(endCodon - firstCodon));
}

TranslationFrames::TranslationFrames(int capacity) : strandCapacity(capacity) {
    const std::size_t letterRoom = static_cast<std::size_t>(capacity / 3 + 1 + BUFFER_SLACK);
    const std::size_t workRoom = static_cast<std::size_t>(capacity + 2 * BUFFER_SLACK);
    storage_.assign(3 * letterRoom + 2 * workRoom, 0);
    unsigned char* at = storage_.data();
    for (auto& frame : letters) {
        frame = at;
        at += letterRoom;
    }
    baseCodes = at;
    codonIndexes = at + workRoom;
}

void translateFrames(const char* strand, int length, TranslationFrames& frames, const GeneticCode& code) {
    for (int f = 0; f < 3; ++f) frames.count[f] = length >= f ? (length - f) / 3 : 0;
    const unsigned char* codes = frames.baseCodes;
    const unsigned char* indexes = frames.codonIndexes;
    computeBaseCodes(reinterpret_cast<const unsigned char*>(strand), length, frames.baseCodes);
    const bool anyOther = computeCodonIndexes(codes, length, frames.codonIndexes);
    int i = 0;
#if defined(KESTO10_SSE2)
    if (hasVectorForm(VectorForm::Ssse3)) i = dealLettersSsse3(indexes, length, frames, code);
#endif
    int codon = i / 3;
    for (; i + 5 <= length; i += 3, ++codon) {
        frames.letters[0][codon] = static_cast<unsigned char>(code.letters[indexes[i]]);
        frames.letters[1][codon] = static_cast<unsigned char>(code.letters[indexes[i + 1]]);
        frames.letters[2][codon] = static_cast<unsigned char>(code.letters[indexes[i + 2]]);
    }
    for (int frame = 0; i + frame + 3 <= length; ++frame) frames.letters[frame][codon] = static_cast<unsigned char>(code.letters[indexes[i + frame]]);
    if (!anyOther) return;
    // Codons with an undetermined or foreign base, from their base codes.
    for (int start = 0; start + 3 <= length; ++start) {
        if (indexes[start] & OTHER_CODON) {
            frames.letters[start % 3][start / 3] =
                static_cast<unsigned char>(code.ofCodes(codes[start], codes[start + 1], codes[start + 2]));
        }
    }
}

HitContext hitContext(int offset, int motifLength, int strandLength) {
    HitContext context;
    int span = 3 * motifLength;
    int wanted = offset >= FLANK_LENGTH ? span + 2 * FLANK_LENGTH : span + FLANK_LENGTH;
    context.start = offset >= FLANK_LENGTH ? offset - FLANK_LENGTH : offset;
    int available = strandLength - context.start;
    context.length = available < wanted ? available : wanted;
    return context;
}

HitContext contextKey(int offset, int motifLength, int strandLength) {
    HitContext key = hitContext(offset, motifLength, strandLength);
    if (key.length > 3 * motifLength + FLANK_LENGTH) key.length = 3 * motifLength + FLANK_LENGTH;
    return key;
}

}  // namespace kesto
