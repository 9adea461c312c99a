// Codon translation and the reverse complement, both table-driven.
#include "translation/codon_translator.h"

#include "driver/search_run.h"

namespace kesto {

char translateCodon(const char* codon, std::size_t available) {
    int codes[3] = {BASE_OTHER, BASE_OTHER, BASE_OTHER};
    for (std::size_t i = 0; i < 3 && i < available; ++i) codes[i] = baseIndex(static_cast<unsigned char>(codon[i]));
    return translateCodes(codes[0], codes[1], codes[2]);
}

void reverseComplement(SearchRun& run) {
    const SequenceEntry& entry = run.entry;
    int out = 0;
    for (int i = entry.length - 1; i >= 0; --i) {
        // Written always, kept only when the residue has a complement: no branch per residue.
        char complement = COMPLEMENT[static_cast<unsigned char>(entry.residues[i])];
        run.reverseResidues[out] = complement;
        out += complement != 0;
    }
    run.reverseResidues[out] = 0;
    run.reverseLength = out;
    run.entry.isReverseStrand = true;
}

}  // namespace kesto
