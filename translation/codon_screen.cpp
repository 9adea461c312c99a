// The codon screen of a translated search. Entry operations: CodonScreen::build, find (in the
// header), translatedMatchAt, contextHasStopInBases.
#include "translation/codon_screen.h"

#include "driver/search_run.h"
#include "translation/codon_translator.h"

namespace kesto {

namespace {

constexpr unsigned char BASE_LETTERS[4] = {'a', 'c', 'g', 't'};

// The lower-case letter of a byte, U read as T.
unsigned char foldedBase(unsigned char c) {
    const unsigned char lower = static_cast<unsigned char>(c | 0x20);
    return lower == 'u' ? 't' : lower;
}

}  // namespace

void CodonScreen::build(const MotifFinder& finder, int motifLength) {
    motifLength_ = motifLength;
    anchorCount_ = 0;
    Anchor best[2];
    int bestCount[2] = {5, 5};  // allowed third bases of the kept anchors (fewer is better)
    for (int k = 0; k < motifLength; ++k) {
        // A codon holding a byte other than A, C, G, T/U translates to X, or, when only its third
        // byte is such, to its family's letter: the position qualifies only when it allows neither.
        bool qualifies = !finder.allows(k, 'X');
        int pairs = 0;
        Anchor anchor;
        anchor.position = k;
        for (int first = 0; first < 4 && qualifies; ++first) {
            for (int second = 0; second < 4 && qualifies; ++second) {
                if (finder.allows(k, static_cast<unsigned char>(translateCodes(first, second, BASE_N)))) qualifies = false;
                unsigned thirds = 0;
                for (int third = 0; third < 4; ++third) {
                    if (finder.allows(k, static_cast<unsigned char>(translateCodes(first, second, third)))) thirds |= 1u << third;
                }
                if (thirds == 0) continue;
                ++pairs;
                anchor.first = BASE_LETTERS[first];
                anchor.second = BASE_LETTERS[second];
                anchor.thirds = thirds;
            }
        }
        // One pair of first bases only, so that three compares tell the codon; a position that
        // allows no codon at all matches nothing and is left to the full scan.
        if (!qualifies || pairs != 1) continue;
        const int count = __builtin_popcount(anchor.thirds);
        const int worse = bestCount[0] >= bestCount[1] ? 0 : 1;
        if (count < bestCount[worse]) {
            best[worse] = anchor;
            bestCount[worse] = count;
        }
    }
    for (int a = 0; a < 2; ++a) {
        if (bestCount[a] <= 4) anchors_[anchorCount_++] = best[a];
    }
}

bool CodonScreen::passes(const unsigned char* bases, std::size_t offset) const {
    for (int a = 0; a < anchorCount_; ++a) {
        const Anchor& anchor = anchors_[a];
        const unsigned char* codon = bases + offset + 3 * static_cast<std::size_t>(anchor.position);
        if (foldedBase(codon[0]) != anchor.first || foldedBase(codon[1]) != anchor.second) return false;
        const int third = baseIndex(codon[2]);
        if (third > 3 || ((anchor.thirds >> third) & 1) == 0) return false;
    }
    return true;
}

bool translatedMatchAt(const MotifFinder& finder, int motifLength, const char* strand, std::size_t offset,
                       unsigned char* letters) {
    for (int k = 0; k < motifLength; ++k) {
        const unsigned char letter = static_cast<unsigned char>(translateCodon(strand + offset + 3 * static_cast<std::size_t>(k), 3));
        letters[k] = letter;
        if (!finder.allows(k, letter)) return false;
    }
    return true;
}

bool contextHasStopInBases(const char* strand, std::size_t length, std::size_t offset, int motifLength) {
    const std::size_t from = offset >= static_cast<std::size_t>(FLANK_LENGTH) ? offset - FLANK_LENGTH : offset;
    std::size_t to = offset + 3 * static_cast<std::size_t>(motifLength) + FLANK_LENGTH;
    if (to > length) to = length;
    for (std::size_t codon = from; codon + 3 <= to; codon += 3) {
        if (translateCodon(strand + codon, 3) == '*') return true;
    }
    return false;
}

}  // namespace kesto
