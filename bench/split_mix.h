// SplitMix64: the small seeded generator of the benchmarks' input. The same seed gives the same
// numbers on every platform and library version: every step is plain 64-bit integer arithmetic.
#pragma once

#include <cstdint>

struct SplitMix64 {
    std::uint64_t state;  // starts at the seed; each draw moves it on
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound), by the multiply-shift method (bias below 2^-32 for our bounds).
    std::uint32_t below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
    }
};
