// Codon translation by a genetic code and the reverse complement, both table-driven.
#include "translation/codon_translator.h"

#include "base/simd.h"

namespace kesto {

const GeneticCode* findGeneticCode(long id) {
    for (const GeneticCode& code : GENETIC_CODES) {
        if (code.id == id) return &code;
    }
    return nullptr;
}

std::string knownGeneticCodes() {
    std::string known;
    for (std::size_t i = 0; i < GENETIC_CODES.size(); ++i) {
        const int id = GENETIC_CODES[i].id;
        const bool follows = i > 0 && GENETIC_CODES[i - 1].id == id - 1;
        const bool followed = i + 1 < GENETIC_CODES.size() && GENETIC_CODES[i + 1].id == id + 1;
        if (follows && followed) continue;
        if (follows) {
            known += "-" + std::to_string(id);
        } else {
            known += (known.empty() ? "" : ", ") + std::to_string(id);
        }
    }
    return known;
}

char translateCodon(const char* codon, std::size_t available, const GeneticCode& code) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const int code = i < available ? baseIndex(static_cast<unsigned char>(codon[i])) : BASE_OTHER;
        index = (index << 3) | static_cast<std::size_t>(code);
    }
    return code.lookup[index];
}

namespace {

#if defined(KESTO10_SSE2)
// The 16 bytes in reverse order: swap the bytes of each 16-bit word, then reverse the eight words.
__m128i reverse16(__m128i bytes) {
    bytes = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
    bytes = _mm_shufflelo_epi16(bytes, 0x1B);
    bytes = _mm_shufflehi_epi16(bytes, 0x1B);
    return _mm_shuffle_epi32(bytes, 0x4E);
}

// The upper-case complements of 16 residues, in reverse order, when all of them are A, C, G, T, U or
// N in either case; false otherwise (the caller then takes them one by one). `keepCase`: each
// complement takes its residue's case bit instead.
bool simpleReverseComplement(const char* residues, __m128i& reversed, bool keepCase = false) {
    const BaseLanes base = classifyBases(reinterpret_cast<const unsigned char*>(residues));
    const __m128i valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(base.a, base.c), _mm_or_si128(base.g, base.t)), base.n);
    if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
    __m128i complement = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(base.a, _mm_set1_epi8('T')), _mm_and_si128(base.c, _mm_set1_epi8('G'))),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(base.g, _mm_set1_epi8('C')), _mm_and_si128(base.t, _mm_set1_epi8('A'))),
                     _mm_and_si128(base.n, _mm_set1_epi8('N'))));
    if (keepCase) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residues));
        complement = _mm_or_si128(complement, _mm_and_si128(bytes, _mm_set1_epi8(0x20)));
    }
    reversed = reverse16(complement);
    return true;
}
#endif

}  // namespace

bool complementsEveryResidue(const char* residues, std::size_t length) {
    std::size_t i = 0;
#if defined(KESTO10_SSE2)
    // Bases and N by the vector test; a block with anything else by the table.
    for (; i + 16 <= length; i += 16) {
        const BaseLanes base = classifyBases(reinterpret_cast<const unsigned char*>(residues + i));
        const __m128i valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(base.a, base.c), _mm_or_si128(base.g, base.t)), base.n);
        if (_mm_movemask_epi8(valid) == 0xFFFF) continue;
        for (std::size_t k = i; k < i + 16; ++k) {
            if (COMPLEMENT[static_cast<unsigned char>(residues[k])] == 0) return false;
        }
    }
#endif
    for (; i < length; ++i) {
        if (COMPLEMENT[static_cast<unsigned char>(residues[i])] == 0) return false;
    }
    return true;
}

std::size_t reverseComplement(const char* residues, std::size_t length, char* out, ReverseStrandRule rule) {
    const bool keepCase = rule == ReverseStrandRule::KeepEveryPosition;
    const std::array<char, 256>& table = keepCase ? CASE_KEEPING_COMPLEMENT : COMPLEMENT;
    std::size_t kept = 0;
    // One residue from the end; written always, kept only when it has a complement.
    auto takeOne = [&](std::size_t i) {
        const char complement = table[static_cast<unsigned char>(residues[i])];
        out[kept] = complement;
        kept += complement != 0;
    };
    std::size_t i = length;  // residues from i on are done
#if defined(KESTO10_SSE2)
    for (; i >= 16; i -= 16) {
        __m128i reversed;
        if (simpleReverseComplement(residues + i - 16, reversed, keepCase)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept), reversed);
            kept += 16;
        } else {
            for (std::size_t k = i; k > i - 16; --k) takeOne(k - 1);
        }
    }
#endif
    for (; i > 0; --i) takeOne(i - 1);
    return kept;
}

}  // namespace kesto
