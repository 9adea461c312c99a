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

// The kernel's AVX2 instance is flattened into an AVX2 function (boundAvx2), so that no 256-bit
// vector ever crosses a call: GCC's note on the ABI of such calls does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kesto {

namespace {

constexpr std::int16_t LOW16 = std::numeric_limits<std::int16_t>::min();

std::int16_t narrowed(std::int64_t value) {
    if (value <= PROFILE_LOW) return LOW16;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, LOW16, std::numeric_limits<std::int16_t>::max()));
}

// A sum of profile scores, forbidden when any part is.
std::int64_t sum(std::int32_t a, std::int32_t b) {
    return a <= PROFILE_LOW || b <= PROFILE_LOW ? PROFILE_LOW : std::int64_t{a} + b;
}

#if defined(KESTO10_SSE2)
struct Sse2Words {
    using V = __m128i;
    static constexpr int W = 8;
    static V load(const std::int16_t* at) { return _mm_loadu_si128(reinterpret_cast<const V*>(at)); }
    static void store(std::int16_t* at, V v) { _mm_storeu_si128(reinterpret_cast<V*>(at), v); }
    static V low() { return _mm_set1_epi16(LOW16); }
    static V add(V a, V b) { return _mm_adds_epi16(a, b); }
    static V max(V a, V b) { return _mm_max_epi16(a, b); }
    // Lane k takes lane k - 1; lane 0 the low value.
    static V shiftIn(V a) { return _mm_or_si128(_mm_slli_si128(a, 2), _mm_set_epi16(0, 0, 0, 0, 0, 0, 0, LOW16)); }
    static bool anyGreater(V a, V b) { return _mm_movemask_epi8(_mm_cmpgt_epi16(a, b)) != 0; }
    static std::int16_t largest(V a) {
        a = _mm_max_epi16(a, _mm_srli_si128(a, 8));
        a = _mm_max_epi16(a, _mm_srli_si128(a, 4));
        a = _mm_max_epi16(a, _mm_srli_si128(a, 2));
        return static_cast<std::int16_t>(_mm_extract_epi16(a, 0));
    }
};
#endif

#if defined(KESTO10_AVX2)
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
        const V shifted = _mm256_alignr_epi8(a, lowHalfUp, 14);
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
template <typename Ops>
inline void deletionChain(const ProfileStripes& st, const std::int16_t* g, std::int16_t* d) {
    using V = typename Ops::V;
    const int S = st.segments;
    constexpr int W = Ops::W;
    const std::int16_t* into = st.table(ProfileStripes::DELETE_INTO);
    const std::int16_t* chain = st.table(ProfileStripes::DD_INTO);
    V before = Ops::low();
    V gBefore = Ops::shiftIn(Ops::load(g + static_cast<std::size_t>(S - 1) * W));
    for (int s = 0; s < S; ++s) {
        const std::size_t at = static_cast<std::size_t>(s) * W;
        const V value = Ops::max(Ops::add(gBefore, Ops::load(into + at)), Ops::add(before, Ops::load(chain + at)));
        Ops::store(d + at, value);
        before = value;
        gBefore = Ops::load(g + at);
    }
    // The chain across the lanes: from each lane's last segment into the next lane's first.
    for (;;) {
        V carried = Ops::shiftIn(Ops::load(d + static_cast<std::size_t>(S - 1) * W));
        for (int s = 0; s < S; ++s) {
            const std::size_t at = static_cast<std::size_t>(s) * W;
            const V candidate = Ops::add(carried, Ops::load(chain + at));
            const V current = Ops::load(d + at);
            if (!Ops::anyGreater(candidate, current)) return;
            carried = Ops::max(current, candidate);
            Ops::store(d + at, carried);
        }
    }
}

template <typename Ops>
inline std::int32_t boundKernel(const ProfileStripes& st, const std::uint8_t* columns, std::size_t length,
                                std::vector<std::int16_t>& work) {
    using V = typename Ops::V;
    using T = ProfileStripes;
    const int S = st.segments;
    constexpr int W = Ops::W;
    const std::size_t E = st.entries();
    work.resize(6 * E);
    std::int16_t* m = work.data();
    std::int16_t* ins = m + E;
    std::int16_t* d = ins + E;
    std::int16_t* g = d + E;
    std::int16_t* xm = g + E;
    std::int16_t* xi = xm + E;
    const std::int16_t* tMM = st.table(T::MM);
    const std::int16_t* tIM = st.table(T::IM);
    const std::int16_t* tDM = st.table(T::DM);
    const std::int16_t* tMI = st.table(T::MI);
    const std::int16_t* tII = st.table(T::II);
    const std::int16_t* tDI = st.table(T::DI);
    const std::int16_t* tMD = st.table(T::MD);
    const std::int16_t* tID = st.table(T::ID);
    const std::int16_t* tME = st.table(T::ME);
    const std::int16_t* tIE = st.table(T::IE);
    const std::int16_t* tDE = st.table(T::DE);
    // The transitions out of the row just made, with the begins of `bm` and `bi` folded in.
    auto transitionsOut = [&](const std::int16_t* bm, const std::int16_t* bi) {
        for (int s = 0; s < S; ++s) {
            const std::size_t at = static_cast<std::size_t>(s) * W;
            const V vm = Ops::load(m + at), vi = Ops::load(ins + at), vd = Ops::load(d + at);
            Ops::store(xm + at, Ops::max(Ops::max(Ops::load(bm + at), Ops::add(vm, Ops::load(tMM + at))),
                                         Ops::max(Ops::add(vi, Ops::load(tIM + at)), Ops::add(vd, Ops::load(tDM + at)))));
            Ops::store(xi + at, Ops::max(Ops::max(Ops::load(bi + at), Ops::add(vm, Ops::load(tMI + at))),
                                         Ops::max(Ops::add(vi, Ops::load(tII + at)), Ops::add(vd, Ops::load(tDI + at)))));
        }
    };
    // Row 0: no residue yet, deletions from the external begins alone.
    for (std::size_t at = 0; at < E; at += W) {
        Ops::store(m + at, Ops::low());
        Ops::store(ins + at, Ops::low());
        Ops::store(g + at, Ops::load(st.table(T::BEGIN_D_EXTERNAL) + at));
    }
    deletionChain<Ops>(st, g, d);
    transitionsOut(st.table(T::BEGIN_M_EXTERNAL), st.table(T::BEGIN_I_EXTERNAL));
    V best = Ops::low();
    const std::int16_t* beginD = st.table(T::BEGIN_D_INTERNAL);
    for (std::size_t j = 1; j <= length; ++j) {
        const std::size_t column = columns[j - 1];
        const std::int16_t* matchRow = st.match.data() + column * E;
        const std::int16_t* insertRow = st.insert.data() + column * E;
        V xmBefore = Ops::shiftIn(Ops::load(xm + static_cast<std::size_t>(S - 1) * W));
        for (int s = 0; s < S; ++s) {
            const std::size_t at = static_cast<std::size_t>(s) * W;
            const V vm = Ops::add(xmBefore, Ops::load(matchRow + at));
            const V vi = Ops::add(Ops::load(xi + at), Ops::load(insertRow + at));
            xmBefore = Ops::load(xm + at);
            Ops::store(m + at, vm);
            Ops::store(ins + at, vi);
            Ops::store(g + at, Ops::max(Ops::load(beginD + at), Ops::max(Ops::add(vm, Ops::load(tMD + at)), Ops::add(vi, Ops::load(tID + at)))));
        }
        deletionChain<Ops>(st, g, d);
        const std::int16_t* closing = st.table(j == length ? T::END_EXTERNAL : T::END_INTERNAL);
        for (int s = 0; s < S; ++s) {
            const std::size_t at = static_cast<std::size_t>(s) * W;
            const V vm = Ops::load(m + at), vi = Ops::load(ins + at), vd = Ops::load(d + at);
            const V end = Ops::max(Ops::add(vm, Ops::load(tME + at)), Ops::max(Ops::add(vi, Ops::load(tIE + at)), Ops::add(vd, Ops::load(tDE + at))));
            best = Ops::max(best, Ops::add(end, Ops::load(closing + at)));
        }
        transitionsOut(st.table(T::BEGIN_M_INTERNAL), st.table(T::BEGIN_I_INTERNAL));
    }
    return Ops::largest(best);
}

std::int32_t boundSse2(const ProfileStripes& st, const std::uint8_t* columns, std::size_t length, std::vector<std::int16_t>& work) {
    return boundKernel<Sse2Words>(st, columns, length, work);
}
#endif

#if defined(KESTO10_AVX2)
// Flattened: every step of the kernel is inlined into this AVX2 function.
__attribute__((target("avx2"), flatten)) std::int32_t boundAvx2(const ProfileStripes& st, const std::uint8_t* columns,
                                                                std::size_t length, std::vector<std::int16_t>& work) {
    return boundKernel<Avx2Words>(st, columns, length, work);
}
#endif

}  // namespace

void buildStripes(const Profile& profile, int lanes, ProfileStripes& st) {
    using T = ProfileStripes;
    const int positions = profile.length() + 1;
    st.lanes = lanes;
    st.segments = (positions + lanes - 1) / lanes;
    st.columns = static_cast<int>(profile.alphabet.size()) + 1;
    const std::size_t E = st.entries();
    st.match.assign(static_cast<std::size_t>(st.columns) * E, LOW16);
    st.insert.assign(static_cast<std::size_t>(st.columns) * E, LOW16);
    st.tables.assign(static_cast<std::size_t>(T::TABLES) * E, LOW16);
    auto set = [&](T::Table t, std::size_t entry, std::int64_t value) { st.tables[static_cast<std::size_t>(t) * E + entry] = narrowed(value); };
    for (int k = 0; k < lanes; ++k) {
        for (int s = 0; s < st.segments; ++s) {
            const int p = k * st.segments + s;
            if (p >= positions) continue;
            const std::size_t entry = static_cast<std::size_t>(s) * lanes + static_cast<std::size_t>(k);
            const ProfileInsert& here = profile.inserts[static_cast<std::size_t>(p)];
            const auto& t = here.transition;
            for (int c = 0; c < st.columns; ++c) {
                st.insert[static_cast<std::size_t>(c) * E + entry] = narrowed(here.insert[static_cast<std::size_t>(c)]);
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
    if (hasVectorForm(VectorForm::Avx2) && wide.lanes == 16) return profileBoundIn(VectorForm::Avx2, wide, columns, length, work);
    return profileBoundIn(VectorForm::Sse2, narrow, columns, length, work);
}

}  // namespace kesto
