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
#include <emmintrin.h>
#endif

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

}  // namespace kesto
