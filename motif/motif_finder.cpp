// Derives the position sets, the per-byte position masks and the anchor positions of a compiled motif.
#include "motif/motif_finder.h"

#include <algorithm>
#include <bit>

#if defined(KESTO10_SSE2)
#include <immintrin.h>
#endif

namespace kesto {

static_assert(MAX_MOTIF_POSITIONS <= HEAD_POSITIONS, "one 64-bit word holds the states of every dialogue motif");

void MotifFinder::build(const MotifMatrix& matrix) {
    buildColumns(matrix);
    prepareScans();
}

// Each position's set gathered from the matrix, and kept once: a position whose set an earlier
// position has shares its index.
void MotifFinder::buildColumns(const MotifMatrix& matrix) {
    length_ = matrix.motifLength;
    headLength_ = length_ < HEAD_POSITIONS ? length_ : HEAD_POSITIONS;
    matchesNothing_ = false;
    anchorCount_ = 0;
    masks_.clear();
    masks_.shrink_to_fit();
    columnOf_.assign(static_cast<std::size_t>(length_), 0);
    sets_.clear();
    // The sets of every position, gathered a byte's row at a time; most rows allow nothing.
    std::vector<std::uint64_t> sets(4 * static_cast<std::size_t>(length_), 0);
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        const std::uint8_t* row = matrix.allowed[byte];
        if (std::all_of(row, row + length_, [](std::uint8_t allowed) { return allowed == 0; })) continue;
        const std::uint64_t bit = std::uint64_t{1} << (byte & 63);
        for (int k = 0; k < length_; ++k) {
            if (row[k] != 0) sets[4 * static_cast<std::size_t>(k) + static_cast<std::size_t>(byte >> 6)] |= bit;
        }
    }
    for (int k = 0; k < length_; ++k) {
        const auto set = sets.begin() + 4 * k;
        std::size_t index = 0;
        while (index < sets_.size() && !std::equal(set, set + 4, sets_.begin() + static_cast<std::ptrdiff_t>(index))) index += 4;
        if (index == sets_.size()) sets_.insert(sets_.end(), set, set + 4);
        columnOf_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(index / 4);
    }
    sets_.shrink_to_fit();
    // Anchors: the positions with the fewest allowed bytes, when few enough to screen cheaply.
    for (int k = 0; k < length_; ++k) {
        Anchor candidate;
        candidate.position = k;
        const int count = allowedCount(k);
        const std::uint64_t* set = column(k);
        for (int word = 0, kept = 0; word < 4 && count <= MAX_ANCHOR_BYTES; ++word) {
            for (std::uint64_t bits = set[word]; bits != 0; bits &= bits - 1) {
                candidate.bytes[kept++] = static_cast<unsigned char>(64 * word + std::countr_zero(bits));
            }
        }
        if (count == 0) {
            matchesNothing_ = true;
            continue;
        }
        if (count > MAX_ANCHOR_BYTES) continue;
        candidate.byteCount = count;
        if (anchorCount_ < MAX_ANCHORS) {
            anchors_[anchorCount_++] = candidate;
            continue;
        }
        // Replace the broader of the two kept anchors when this one is narrower.
        int broader = anchors_[0].byteCount >= anchors_[1].byteCount ? 0 : 1;
        if (count < anchors_[broader].byteCount) anchors_[broader] = candidate;
    }
    // The screen always compares two anchors of the same width: a narrower one repeats its last
    // byte, and a lone anchor is screened twice.
    anchorWidth_ = 0;
    for (int a = 0; a < anchorCount_; ++a) {
        if (anchors_[a].byteCount > anchorWidth_) anchorWidth_ = anchors_[a].byteCount;
    }
    for (int a = 0; a < MAX_ANCHORS && anchorCount_ > 0; ++a) {
        screen_[a] = anchors_[a < anchorCount_ ? a : 0];
        for (int b = screen_[a].byteCount; b < MAX_ANCHOR_BYTES; ++b) screen_[a].bytes[b] = screen_[a].bytes[b - 1];
    }
}

void MotifFinder::prepareScans() {
    if (!masks_.empty()) return;
    std::vector<std::uint64_t> masks(BYTE_VALUES);
    for (int byte = 0; byte < BYTE_VALUES; ++byte) masks[static_cast<std::size_t>(byte)] = headMask(static_cast<unsigned char>(byte));
    masks_ = std::move(masks);
}

int MotifFinder::allowedCount(int position) const {
    const std::uint64_t* set = column(position);
    return std::popcount(set[0]) + std::popcount(set[1]) + std::popcount(set[2]) + std::popcount(set[3]);
}

std::uint64_t MotifFinder::headMask(unsigned char byte) const {
    if (!masks_.empty()) return masks_[byte];
    std::uint64_t mask = 0;
    for (int k = 0; k < headLength_; ++k) mask |= static_cast<std::uint64_t>(allows(k, byte)) << k;
    return mask;
}

#if defined(KESTO10_SSE2)
namespace {

// Both anchors of a screen, each compared with `Width` bytes, broadcast once per call: a step's
// mask has bit i set when start s + i passes both.
template <int Width>
struct Sse2Anchors {
    static constexpr int STEP = 32;
    __m128i wanted[2][Width];
    explicit Sse2Anchors(const unsigned char (*bytes)[MAX_ANCHOR_BYTES]) {
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < Width; ++b) wanted[a][b] = _mm_set1_epi8(static_cast<char>(bytes[a][b]));
        }
    }
    std::uint32_t half(const unsigned char* first, const unsigned char* second) const {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
        __m128i inFirst = _mm_cmpeq_epi8(x, wanted[0][0]), inSecond = _mm_cmpeq_epi8(y, wanted[1][0]);
        for (int b = 1; b < Width; ++b) {
            inFirst = _mm_or_si128(inFirst, _mm_cmpeq_epi8(x, wanted[0][b]));
            inSecond = _mm_or_si128(inSecond, _mm_cmpeq_epi8(y, wanted[1][b]));
        }
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(inFirst, inSecond)));
    }
    std::uint32_t step(const unsigned char* first, const unsigned char* second) const {
        return half(first, second) | (half(first + 16, second + 16) << 16);
    }
};

template <int Width>
struct Avx2Anchors {
    static constexpr int STEP = 32;
    __m256i wanted[2][Width];
    __attribute__((target("avx2"))) explicit Avx2Anchors(const unsigned char (*bytes)[MAX_ANCHOR_BYTES]) {
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < Width; ++b) wanted[a][b] = _mm256_set1_epi8(static_cast<char>(bytes[a][b]));
        }
    }
    __attribute__((target("avx2"))) std::uint32_t step(const unsigned char* first, const unsigned char* second) const {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second));
        __m256i inFirst = _mm256_cmpeq_epi8(x, wanted[0][0]), inSecond = _mm256_cmpeq_epi8(y, wanted[1][0]);
        for (int b = 1; b < Width; ++b) {
            inFirst = _mm256_or_si256(inFirst, _mm256_cmpeq_epi8(x, wanted[0][b]));
            inSecond = _mm256_or_si256(inSecond, _mm256_cmpeq_epi8(y, wanted[1][b]));
        }
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(inFirst, inSecond)));
    }
};

std::uint32_t* takeBits(std::uint32_t bits, std::size_t s, std::uint32_t* out) {
    while (bits != 0) {
        *out++ = static_cast<std::uint32_t>(s + static_cast<std::size_t>(__builtin_ctz(bits)));
        bits &= bits - 1;
    }
    return out;
}

// A step at s reads anchor bytes s + position .. + 31, inside the text while s + 32 <= starts (a
// position is below the motif's length). The starts left at the end: one more step that ends at
// the last start, without those already seen; a text of fewer than 32 starts is left to the caller.
template <typename Anchors>
std::size_t screenWith(const Anchors& anchors, const unsigned char* first, const unsigned char* second,
                       std::size_t starts, std::size_t from, std::size_t to, std::uint32_t* out) {
    constexpr std::size_t STEP = Anchors::STEP;
    std::uint32_t* end = out;
    std::size_t s = from;
    for (; s + STEP <= to; s += STEP) end = takeBits(anchors.step(first + s, second + s), s, end);
    if (s < to && starts >= STEP) {
        const std::size_t last = starts - STEP;  // to == starts here: chunks end on whole steps
        end = takeBits(anchors.step(first + last, second + last) & (~std::uint32_t{0} << (s - last)), last, end);
    }
    return static_cast<std::size_t>(end - out);
}

template <template <int> class Anchors, int Width>
std::size_t screenForm(const unsigned char (*bytes)[MAX_ANCHOR_BYTES], const unsigned char* first,
                       const unsigned char* second, std::size_t starts, std::size_t from, std::size_t to,
                       std::uint32_t* out) {
    const Anchors<Width> anchors(bytes);
    return screenWith(anchors, first, second, starts, from, to, out);
}

template <template <int> class Anchors>
std::size_t screenByWidth(int width, const unsigned char (*bytes)[MAX_ANCHOR_BYTES], const unsigned char* first,
                          const unsigned char* second, std::size_t starts, std::size_t from, std::size_t to,
                          std::uint32_t* out) {
    switch (width) {
        case 1: return screenForm<Anchors, 1>(bytes, first, second, starts, from, to, out);
        case 2: return screenForm<Anchors, 2>(bytes, first, second, starts, from, to, out);
        case 3: return screenForm<Anchors, 3>(bytes, first, second, starts, from, to, out);
        default: return screenForm<Anchors, 4>(bytes, first, second, starts, from, to, out);
    }
}

// Flattened: every step of the loop is inlined into this AVX2 function.
__attribute__((target("avx2"), flatten)) std::size_t screenAvx2(int width, const unsigned char (*bytes)[MAX_ANCHOR_BYTES],
                                                                const unsigned char* first, const unsigned char* second,
                                                                std::size_t starts, std::size_t from, std::size_t to,
                                                                std::uint32_t* out) {
    return screenByWidth<Avx2Anchors>(width, bytes, first, second, starts, from, to, out);
}

}  // namespace

std::size_t MotifFinder::screenStarts(const unsigned char* text, std::size_t starts, std::size_t from, std::size_t to,
                                      std::uint32_t* out) const {
    if (starts < 32) {
        std::uint32_t* end = out;
        for (std::size_t s = from; s < to; ++s) {
            if (anchorsAllow(text, s)) *end++ = static_cast<std::uint32_t>(s);
        }
        return static_cast<std::size_t>(end - out);
    }
    const unsigned char bytes[2][MAX_ANCHOR_BYTES] = {
        {screen_[0].bytes[0], screen_[0].bytes[1], screen_[0].bytes[2], screen_[0].bytes[3]},
        {screen_[1].bytes[0], screen_[1].bytes[1], screen_[1].bytes[2], screen_[1].bytes[3]}};
    const unsigned char* first = text + screen_[0].position;
    const unsigned char* second = text + screen_[1].position;
    if (hasVectorForm(VectorForm::Avx2)) return screenAvx2(anchorWidth_, bytes, first, second, starts, from, to, out);
    return screenByWidth<Sse2Anchors>(anchorWidth_, bytes, first, second, starts, from, to, out);
}
#endif

}  // namespace kesto
