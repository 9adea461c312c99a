// TranslationFrames and the rules of a translated hit: a strand's three frames translated once,
// a hit's context (up to five codons before it, its own, up to five after, in its frame), the key
// its repeats are known by, and the stop test on its context. Both ways in take their translated
// hits by these rules.
#pragma once

#include <cstddef>
#include <vector>

#include "io/fasta_reader.h"
#include "motif/motif_matrix.h"
#include "translation/codon_translator.h"

namespace kesto {

// One strand's codons, translated: letters[f][j] is the codon at offset f + 3j. Sized once for
// strands of at most `strandCapacity` bases (the dialogue's entries, or a batch window).
struct TranslationFrames {
    static constexpr int MAX_STRAND_CODONS = MAX_SEQUENCE_LENGTH / 3 + 1;  // codon starts of a frame
    explicit TranslationFrames(int strandCapacity = MAX_SEQUENCE_LENGTH);
    TranslationFrames(const TranslationFrames&) = delete;
    TranslationFrames& operator=(const TranslationFrames&) = delete;

    int strandCapacity = 0;
    unsigned char* letters[3] = {};  // strandCapacity / 3 + 1 codons each, BUFFER_SLACK behind
    int count[3] = {};               // complete codons in each frame
    // Work space of the translation: the base code of each base, and the codon index of each
    // codon start (see translateFrames); strandCapacity + 2 * BUFFER_SLACK bytes each.
    unsigned char* baseCodes = nullptr;
    unsigned char* codonIndexes = nullptr;

private:
    std::vector<unsigned char> storage_;
};

// Translates every complete codon of the strand once, by `code`.
void translateFrames(const char* strand, int length, TranslationFrames& frames, const GeneticCode& code = STANDARD_CODE);

// The hit context of a hit at `offset`: where it starts in the strand and how long it is.
struct HitContext {
    int start = 0;
    int length = 0;
};
HitContext hitContext(int offset, int motifLength, int strandLength);

// The part of the context of a hit at `offset` that its repeats are known by: its first
// 3 * motifLength + FLANK_LENGTH characters (all of them when it is shorter).
HitContext contextKey(int offset, int motifLength, int strandLength);

// True when a complete codon of the context of the hit at `codon` of `frame`, in that frame, is a
// stop. Those codons run from five before the hit (none when the hit starts within the first 15
// bases of the strand) to five after it; a partial codon cut by the strand's end is never a stop.
bool contextHasStop(const TranslationFrames& frames, int frame, int codon, int motifLength);

}  // namespace kesto
