// TranslatedScanner: a protein motif against one nucleotide strand, read in its three frames.
//
// Every codon of the strand is translated once into TranslationFrames; the motif is then found in
// each frame's letters with the same MotifFinder as the direct scan. A hit is reported when the
// codons of its context (up to five before it, its own, up to five after, in its frame) hold no stop
// and its context key has not been reported before in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/fasta_reader.h"
#include "motif/motif_matrix.h"
#include "translation/codon_translator.h"

namespace kesto {

struct SearchRun;

inline constexpr int MAX_REPORTED_CONTEXTS = 200;
inline constexpr int CONTEXT_SLOT_SIZE = 150;
inline constexpr int MAX_CONTEXT_LENGTH = 3 * MAX_MOTIF_POSITIONS + 30;  // 15 bases on each side
inline constexpr int MAX_CONTEXT_KEY_LENGTH = 3 * MAX_MOTIF_POSITIONS + 15;
static_assert(MAX_CONTEXT_LENGTH <= CONTEXT_SLOT_SIZE && MAX_CONTEXT_KEY_LENGTH < CONTEXT_SLOT_SIZE);

// The context keys of the hits reported so far in the run, at most MAX_REPORTED_CONTEXTS.
struct ReportedContextSet {
    enum class Outcome { New, Seen, Full };

    // New: the key was stored. Seen: an equal key is stored. Full: the key is new but every slot is
    // in use, and nothing was stored. Keys compare byte for byte with their lengths.
    Outcome insertIfNew(const char* key, int length);

    int used = 0;
    bool fullWarningShown = false;
    std::uint64_t hashes[MAX_REPORTED_CONTEXTS] = {};
    int lengths[MAX_REPORTED_CONTEXTS] = {};
    char slots[MAX_REPORTED_CONTEXTS][CONTEXT_SLOT_SIZE] = {};
};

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

namespace TranslatedScanner {
// Scans one strand (the entry's residues, or the reverse strand) in frames 0, 1, 2; counts every
// hit and reports the reportable ones.
void scan(SearchRun& run, const char* strand, int length);

// Scans an entry's residues, and with `bothStrands` its reverse strand after them (made with
// reverseComplement): the same as scan on each. With the codon screen both strands are screened in
// one pass over the residues, and the reverse strand is made and scanned only when a candidate of
// it matches, or when it does not keep a base for every residue.
void scanEntry(SearchRun& run, const char* residues, int length, bool bothStrands);
}  // namespace TranslatedScanner

// The hit context of a hit at `offset`: where it starts in the strand and how long it is.
struct HitContext {
    int start = 0;
    int length = 0;
};
HitContext hitContext(int offset, int motifLength, int strandLength);

// True when a complete codon of the context of the hit at `codon` of `frame`, in that frame, is a
// stop. Those codons run from five before the hit (none when the hit starts within the first 15
// bases of the strand) to five after it; a partial codon cut by the strand's end is never a stop.
bool contextHasStop(const TranslationFrames& frames, int frame, int codon, int motifLength);

}  // namespace kesto
