// Whether the hot loops take 16 bytes at a time (SSE2, part of every x86-64) or one byte at a time.
// Building with -DKESTO10_PLAIN forces the byte-at-a-time loops, which give the same results.
#pragma once

#if defined(__SSE2__) && !defined(KESTO10_PLAIN)
#define KESTO10_SSE2 1
#include <emmintrin.h>
#endif
