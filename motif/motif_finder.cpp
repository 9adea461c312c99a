// Derives the per-byte position masks and the anchor positions of a compiled motif.
#include "motif/motif_finder.h"

namespace kesto {

static_assert(MAX_MOTIF_POSITIONS <= 64, "one 64-bit word holds the states of every motif position");

void MotifFinder::build(const MotifMatrix& matrix) {
    length_ = matrix.motifLength;
    matchesNothing_ = false;
    anchorCount_ = 0;
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        std::uint64_t mask = 0;
        for (int k = 0; k < length_; ++k) {
            if (matrix.allows(k, static_cast<unsigned char>(byte))) mask |= std::uint64_t{1} << k;
        }
        masks_[byte] = mask;
    }
    // Anchors: the positions with the fewest allowed bytes, when few enough to screen cheaply.
    for (int k = 0; k < length_; ++k) {
        Anchor candidate;
        candidate.position = k;
        int count = 0;
        for (int byte = 0; byte < BYTE_VALUES; ++byte) {
            if (!matrix.allows(k, static_cast<unsigned char>(byte))) continue;
            if (count < MAX_ANCHOR_BYTES) candidate.bytes[count] = static_cast<unsigned char>(byte);
            ++count;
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

}  // namespace kesto
