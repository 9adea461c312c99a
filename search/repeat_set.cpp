// The hash of a reported stretch. Entry operation: hashStretch.
#include "search/repeat_set.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kesto {

StretchHash hashStretch(int motif, const char* bytes, std::size_t length, bool raiseCase) {
    const XXH64_hash_t seed = static_cast<XXH64_hash_t>(motif);
    XXH128_hash_t hash;
    if (!raiseCase) {
        hash = XXH3_128bits_withSeed(bytes, length, seed);
    } else {
        // Raised a piece at a time, so that a stretch of any length needs no allocation.
        XXH3_state_t state;
        XXH3_INITSTATE(&state);
        XXH3_128bits_reset_withSeed(&state, seed);
        char piece[256];
        for (std::size_t at = 0; at < length; at += sizeof piece) {
            const std::size_t count = length - at < sizeof piece ? length - at : sizeof piece;
            for (std::size_t i = 0; i < count; ++i) {
                const char c = bytes[at + i];
                piece[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            XXH3_128bits_update(&state, piece, count);
        }
        hash = XXH3_128bits_digest(&state);
    }
    return StretchHash{hash.low64, hash.high64};
}

}  // namespace kesto
