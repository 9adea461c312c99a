// The striped 16-bit bound of a profile's best score. Entry operations: buildStripes,
// profileBound, profileBoundIn.
//
// Row j of the matrix (after residue j) is held as vectors of the profile's insert positions in
// striped order. Per row: the match and insert steps (from the row before: its transitions out,
// XM and XI), then the deletion chain (from this row: G, the steps into a deletion, and D itself),
// first segment by segment, then lazily across the lanes until nothing rises, then the row's
// transitions out and its terminations. The same kernel serves both vector forms.
#include "motif/profile_stripes.h"

#include <algorithm>
#include <limits>

namespace kesto {

namespace {

// The arithmetic below saturates, so LOW16 plus a negative score stays at LOW16. It does not
// absorb a positive one: -32768 + 100 gives -32668, still far below an ordinary score.
constexpr std::int16_t LOW16 = std::numeric_limits<std::int16_t>::min();

// Brings a 32-bit profile score into a 16-bit lane: -105 passes unchanged, 40000 becomes 32767,
// and PROFILE_LOW or less becomes LOW16.
std::int16_t narrowed(std::int64_t value) {
    if (value <= PROFILE_LOW) return LOW16;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, LOW16, std::numeric_limits<std::int16_t>::max()));
}

// A sum of profile scores, forbidden when any part is.
std::int64_t sum(std::int32_t a, std::int32_t b) {
    // Either part being forbidden gives exactly PROFILE_LOW, whatever the other adds. The sum is
    // widened to 64 bits first, so two large scores cannot overflow.
    return a <= PROFILE_LOW || b <= PROFILE_LOW ? PROFILE_LOW : std::int64_t{a} + b;
}

#if defined(KESTO10_SSE2)
// The vector operations boundKernel is instantiated with, on eight signed 16-bit lanes. Avx2Words
// must offer the same names with the same meaning, since both forms compile the same kernel text.
struct Sse2Words {
    using V = __m128i;
    static constexpr int W = 8;
    // Unaligned access, because a std::vector of 16-bit values does not promise 16-byte alignment.
    static V load(const std::int16_t* at) { return _mm_loadu_si128(reinterpret_cast<const V*>(at)); }
    static void store(std::int16_t* at, V v) { _mm_storeu_si128(reinterpret_cast<V*>(at), v); }
    static V low() { return _mm_set1_epi16(LOW16); }
    // Must saturate: 32000 + 1000 stays at 32767, where a wrapping add would give -32536 and make
    // a high-scoring sequence look hopeless. scanProfile caps its threshold at 32767 to match.
    static V add(V a, V b) { return _mm_adds_epi16(a, b); }
    static V max(V a, V b) { return _mm_max_epi16(a, b); }
    // Lane k takes lane k - 1; lane 0 the low value.
    static V shiftIn(V a) { return _mm_or_si128(_mm_slli_si128(a, 2), _mm_set_epi16(0, 0, 0, 0, 0, 0, 0, LOW16)); }
    static bool anyGreater(V a, V b) { return _mm_movemask_epi8(_mm_cmpgt_epi16(a, b)) != 0; }
    // Folds the upper lanes onto the lower ones, 8 to 4 to 2 to 1, leaving the maximum in lane 0.
    // The zeros shifted in reach only the upper lanes, so a vector of negative scores still gives
    // a negative result. The cast restores the sign, as the extract zero-extends.
    static std::int16_t largest(V a) {
        a = _mm_max_epi16(a, _mm_srli_si128(a, 8));
        a = _mm_max_epi16(a, _mm_srli_si128(a, 4));
        a = _mm_max_epi16(a, _mm_srli_si128(a, 2));
        return static_cast<std::int16_t>(_mm_extract_epi16(a, 0));
    }
};
#endif

#if defined(KESTO10_AVX2)
// Each member carries the avx2 target attribute, so these intrinsics compile even where the rest
// of the file is built for a lesser instruction set.
struct Avx2Words {
    using V = __m256i;
    static constexpr int W = 16;
    __attribute__((target("avx2"))) static V load(const std::int16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const V*>(at)); }
    __attribute__((target("avx2"))) static void store(std::int16_t* at, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(at), v); }
    __attribute__((target("avx2"))) static V low() { return _mm256_set1_epi16(LOW16); }
    __attribute__((target("avx2"))) static V add(V a, V b) { return _mm256_adds_epi16(a, b); }
    __attribute__((target("avx2"))) static V max(V a, V b) { return _mm256_max_epi16(a, b); }
    __attribute__((target("avx2"))) static V shiftIn(V a) {
        const V lowHalfUp = _mm256_permute2x128_si256(a, a, 0x08);  // [0, a.low]
        // alignr works inside each 128-bit half, so lane 7 would not cross into lane 8 by itself.
        // Pairing each half with lowHalfUp supplies the missing word: lane 7 for the upper half,
        // zero for the lower.
        const V shifted = _mm256_alignr_epi8(a, lowHalfUp, 14);
        // Lane 0 is zero at this point, so the OR simply writes LOW16 there.
        return _mm256_or_si256(shifted, _mm256_set_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LOW16));
    }
    __attribute__((target("avx2"))) static bool anyGreater(V a, V b) { return _mm256_movemask_epi8(_mm256_cmpgt_epi16(a, b)) != 0; }
    __attribute__((target("avx2"))) static std::int16_t largest(V a) {
        __m128i half = _mm_max_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        half = _mm_max_epi16(half, _mm_srli_si128(half, 8));
        half = _mm_max_epi16(half, _mm_srli_si128(half, 4));
        half = _mm_max_epi16(half, _mm_srli_si128(half, 2));
        return static_cast<std::int16_t>(_mm_extract_epi16(half, 0));
    }
};
#endif

#if defined(KESTO10_SSE2)
namespace sse2_form {
#include "motif/profile_stripes_kernel.inc"
}  // namespace sse2_form

std::int32_t boundSse2(const ProfileStripes& st, const std::uint8_t* columns, std::size_t length, std::vector<std::int16_t>& work) {
    return sse2_form::boundKernel<Sse2Words>(st, columns, length, work);
}
#endif

#if defined(KESTO10_AVX2)
// The kernel text is included a second time, in its own namespace, so that this copy is a separate
// template from the SSE2 one. The .inc file must therefore carry no include guard.
KESTO10_AVX2_BEGIN
namespace avx2_form {
#include "motif/profile_stripes_kernel.inc"
}  // namespace avx2_form

std::int32_t boundAvx2(const ProfileStripes& st, const std::uint8_t* columns, std::size_t length, std::vector<std::int16_t>& work) {
    return avx2_form::boundKernel<Avx2Words>(st, columns, length, work);
}
KESTO10_AVX2_END
#endif
}  // namespace

// Lays the scores out in striped order: lane k holds the consecutive positions from k * segments
// on. With length 53 and 8 lanes there are 54 positions in 7 segments; position 9 is lane 1,
// segment 2, so entry 2 * 8 + 1 = 17. A position's successor is in the next segment of the same
// lane, except after the last segment: position 6 ends lane 0 and position 7 starts lane 1, which
// is the step shiftIn serves.
void buildStripes(const Profile& profile, int lanes, ProfileStripes& st) {
    using T = ProfileStripes;
    const int positions = profile.length() + 1;
    st.lanes = lanes;
    st.segments = (positions + lanes - 1) / lanes;
    st.columns = static_cast<int>(profile.alphabet.size()) + 1;
    const std::size_t E = st.entries();
    // Everything starts forbidden, so whatever the loop leaves unset can never start or extend a
    // good path.
    st.match.assign(static_cast<std::size_t>(st.columns) * E, LOW16);
    st.insert.assign(static_cast<std::size_t>(st.columns) * E, LOW16);
    st.tables.assign(static_cast<std::size_t>(T::TABLES) * E, LOW16);
    auto set = [&](T::Table t, std::size_t entry, std::int64_t value) { st.tables[static_cast<std::size_t>(t) * E + entry] = narrowed(value); };
    for (int k = 0; k < lanes; ++k) {
        for (int s = 0; s < st.segments; ++s) {
            const int p = k * st.segments + s;
            // Padding at the end of the last lanes: 54 positions in 56 slots leave 54 and 55
            // without a profile position.
            if (p >= positions) continue;
            const std::size_t entry = static_cast<std::size_t>(s) * lanes + static_cast<std::size_t>(k);
            const ProfileInsert& here = profile.inserts[static_cast<std::size_t>(p)];
            const auto& t = here.transition;
            for (int c = 0; c < st.columns; ++c) {
                st.insert[static_cast<std::size_t>(c) * E + entry] = narrowed(here.insert[static_cast<std::size_t>(c)]);
                // Insert position p is reached by match position p, stored at matches[p - 1].
                // Position 0 has no match before it and keeps LOW16.
                if (p > 0) st.match[static_cast<std::size_t>(c) * E + entry] = narrowed(profile.matches[static_cast<std::size_t>(p - 1)].match[static_cast<std::size_t>(c)]);
            }
            set(T::BEGIN_M_INTERNAL, entry, sum(here.b1, t[FROM_B][TO_M]));
            set(T::BEGIN_M_EXTERNAL, entry, sum(here.b0, t[FROM_B][TO_M]));
            set(T::BEGIN_I_INTERNAL, entry, sum(here.b1, t[FROM_B][TO_I]));
            set(T::BEGIN_I_EXTERNAL, entry, sum(here.b0, t[FROM_B][TO_I]));
            set(T::BEGIN_D_INTERNAL, entry, sum(here.b1, t[FROM_B][TO_D]));
            set(T::BEGIN_D_EXTERNAL, entry, sum(here.b0, t[FROM_B][TO_D]));
            set(T::MM, entry, t[FROM_M][TO_M]);
            set(T::IM, entry, t[FROM_I][TO_M]);
            set(T::DM, entry, t[FROM_D][TO_M]);
            set(T::MI, entry, t[FROM_M][TO_I]);
            set(T::II, entry, t[FROM_I][TO_I]);
            set(T::DI, entry, t[FROM_D][TO_I]);
            set(T::MD, entry, t[FROM_M][TO_D]);
            set(T::ID, entry, t[FROM_I][TO_D]);
            // These two are stored at the position the deletion arrives at, while MD and ID stay
            // at the one it leaves. DD_INTO joins the transition out of p - 1 with the deletion
            // score of p, so extending a chain costs one addition: a DD of 0 and a D of -20 give
            // -20.
            if (p > 0) {
                const std::int32_t deletion = profile.matches[static_cast<std::size_t>(p - 1)].deletion;
                set(T::DELETE_INTO, entry, deletion);
                set(T::DD_INTO, entry, sum(profile.inserts[static_cast<std::size_t>(p - 1)].transition[FROM_D][TO_D], deletion));
            }
            set(T::ME, entry, t[FROM_M][TO_E]);
            set(T::IE, entry, t[FROM_I][TO_E]);
            set(T::DE, entry, t[FROM_D][TO_E]);
            set(T::END_INTERNAL, entry, here.e1);
            set(T::END_EXTERNAL, entry, here.e0);
        }
    }
}

// The stripes must have been built with the lane count of the form that runs, 16 for AVX2 and 8
// for SSE2; nothing here checks it, nor that the processor supports the form. Without AVX2
// compiled in, the form asked for is ignored.
std::int32_t profileBoundIn(VectorForm form, const ProfileStripes& stripes, const std::uint8_t* columns, std::size_t length,
                            std::vector<std::int16_t>& work) {
#if defined(KESTO10_AVX2)
    if (form == VectorForm::Avx2) return boundAvx2(stripes, columns, length, work);
#endif
#if defined(KESTO10_SSE2)
    (void)form;
    return boundSse2(stripes, columns, length, work);
#else
    (void)form;
    (void)stripes;
    (void)columns;
    (void)length;
    (void)work;
    return std::numeric_limits<std::int16_t>::max();  // no bound: every sequence goes to the exact pass
#endif
}

std::int32_t profileBound(const ProfileStripes& narrow, const ProfileStripes& wide, const std::uint8_t* columns,
                          std::size_t length, std::vector<std::int16_t>& work) {
    // The lane test keeps the 16-lane kernel off tables of another width; in that case, or without
    // AVX2, the narrow tables are used.
    if (hasVectorForm(VectorForm::Avx2) && wide.lanes == 16) return profileBoundIn(VectorForm::Avx2, wide, columns, length, work);
    return profileBoundIn(VectorForm::Sse2, narrow, columns, length, work);
}

}  // namespace kesto
