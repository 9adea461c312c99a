// Vector forms of the hot loops.
//
// Building with -DKESTO10_PLAIN forces the byte-at-a-time loops everywhere. Otherwise SSE2 (part of
// every x86-64) is the base form, and wider forms are chosen at run time from what the processor
// has: SSSE3 (a byte shuffle) and AVX2 (32 bytes a step). Every form gives the same results. The
// environment variable KESTO10_VECTORS (sse2, ssse3 or avx2) caps the form, so that each one can be
// tested on a processor that would pick a wider one; a form the processor lacks is never chosen.
#pragma once

#if defined(__SSE2__) && !defined(KESTO10_PLAIN)
#define KESTO10_SSE2 1
#include <immintrin.h>
#endif

// The AVX2 form only in optimized builds: its loops are compiled for AVX2 (a region of target
// "avx2", or a flattened function of that target) and are checked that way; an unoptimized build
// keeps to SSE2 and SSSE3.
#if defined(KESTO10_SSE2) && defined(__OPTIMIZE__)
#define KESTO10_AVX2 1
#endif

// Every function between KESTO10_AVX2_BEGIN and KESTO10_AVX2_END is compiled for AVX2 (run only
// where the processor has it: see vectorForm).
#if defined(__clang__)
#define KESTO10_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KESTO10_AVX2_END _Pragma("clang attribute pop")
#else
#define KESTO10_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KESTO10_AVX2_END _Pragma("GCC pop_options")
#endif

#include <cstddef>
#include <cstdint>

namespace kesto {

enum class VectorForm { Sse2 = 0, Ssse3 = 1, Avx2 = 2 };

// The form of this process: the widest the processor has, within KESTO10_VECTORS. Read once.
VectorForm vectorForm();

// The form that `processorBest` and the cap `requested` (KESTO10_VECTORS's value, nullptr when
// unset; an unknown value caps nothing) give.
VectorForm chooseVectorForm(VectorForm processorBest, const char* requested);

inline bool hasVectorForm(VectorForm form) { return static_cast<int>(vectorForm()) >= static_cast<int>(form); }

// The name of a form: "sse2", "ssse3", "avx2".
const char* vectorFormName(VectorForm form);

#if defined(KESTO10_SSE2)
// The operations of the two vector forms, under one set of names, so that a loop is written once
// as a template over them. A loop over the AVX2 ones must itself be compiled for AVX2 (its vectors
// cross functions of that target only) and run only when hasVectorForm(VectorForm::Avx2).
struct Sse2Lanes {
    using V = __m128i;
    static constexpr std::size_t WIDTH = 16;
    static V load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const V*>(at)); }
    static void store(unsigned char* at, V v) { _mm_storeu_si128(reinterpret_cast<V*>(at), v); }
    static V set(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V orOf(V a, V b) { return _mm_or_si128(a, b); }
    static V andOf(V a, V b) { return _mm_and_si128(a, b); }
    static V andNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
    template <int Bits>
    static V shiftLeft(V a) { return _mm_slli_epi16(a, Bits); }
    static std::uint32_t bits(V a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
};

struct Avx2Lanes {
    using V = __m256i;
    static constexpr std::size_t WIDTH = 32;
    __attribute__((target("avx2"))) static V load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const V*>(at)); }
    __attribute__((target("avx2"))) static void store(unsigned char* at, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(at), v); }
    __attribute__((target("avx2"))) static V set(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    __attribute__((target("avx2"))) static V eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    __attribute__((target("avx2"))) static V orOf(V a, V b) { return _mm256_or_si256(a, b); }
    __attribute__((target("avx2"))) static V andOf(V a, V b) { return _mm256_and_si256(a, b); }
    __attribute__((target("avx2"))) static V andNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    template <int Bits>
    __attribute__((target("avx2"))) static V shiftLeft(V a) { return _mm256_slli_epi16(a, Bits); }
    __attribute__((target("avx2"))) static std::uint32_t bits(V a) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)); }
};
#endif

}  // namespace kesto
