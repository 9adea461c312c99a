// Plain reference scans, shared by the scan unit test and the whole-run fuzz target: every offset
// tested position by position, with no masks, anchors or precomputed frames.
//  - referenceHits: the start offsets at which a compiled motif matches a byte string.
//  - referenceMismatchHits: the same with up to K positions that do not fit, and their count.
//  - referenceCodonLetter: a codon's letter read straight from a genetic code's 64 letters in
//    NCBI's order, one codon at a time; referenceStopIn: a context's codons read for a stop.
//  - referenceTranslatedScan: the translated scan of one strand step by step (per offset, translate
//    each codon, copy the context, read it codon by codon for a stop, keep keys in a plain list),
//    writing through the same report functions as the real scan.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "driver/match_report.h"
#include "driver/search_run.h"
#include "motif/motif_matrix.h"
#include "translation/codon_translator.h"

namespace kesto::testing {

inline std::vector<std::size_t> referenceHits(const MotifMatrix& matrix, const std::string& text) {
    std::vector<std::size_t> hits;
    const std::size_t m = static_cast<std::size_t>(matrix.motifLength);
    for (std::size_t s = 0; s + m <= text.size(); ++s) {
        bool hit = true;
        for (std::size_t k = 0; k < m && hit; ++k) hit = matrix.allows(static_cast<int>(k), static_cast<unsigned char>(text[s + k]));
        if (hit) hits.push_back(s);
    }
    return hits;
}

// (start, positions that do not fit) for every start with at most maxMismatches of them.
inline std::vector<std::pair<std::size_t, int>> referenceMismatchHits(const MotifMatrix& matrix, const std::string& text,
                                                                      int maxMismatches) {
    std::vector<std::pair<std::size_t, int>> hits;
    const std::size_t m = static_cast<std::size_t>(matrix.motifLength);
    for (std::size_t s = 0; s + m <= text.size(); ++s) {
        int misses = 0;
        for (std::size_t k = 0; k < m; ++k) {
            if (!matrix.allows(static_cast<int>(k), static_cast<unsigned char>(text[s + k]))) ++misses;
        }
        if (misses <= maxMismatches) hits.emplace_back(s, misses);
    }
    return hits;
}

// The letter of the codon at `codon` (`available` bytes of it exist) by the code whose NCBI letters
// (bases in the order T, C, A, G) are `ncbiLetters`: X when its first or second base is missing or
// no base; when only its third is, the letter all four codons of the first two share, else X.
inline char referenceCodonLetter(const char* ncbiLetters, const char* codon, std::size_t available) {
    auto position = [&](std::size_t i) {
        if (i >= available) return -1;
        switch (codon[i]) {
            case 'T': case 't': case 'U': case 'u': return 0;
            case 'C': case 'c': return 1;
            case 'A': case 'a': return 2;
            case 'G': case 'g': return 3;
            default: return -1;
        }
    };
    const int first = position(0), second = position(1), third = position(2);
    if (first < 0 || second < 0) return 'X';
    const char* row = ncbiLetters + first * 16 + second * 4;
    if (third >= 0) return row[third];
    return row[0] == row[1] && row[1] == row[2] && row[2] == row[3] ? row[0] : 'X';
}

// NCBI's letters of the standard code, the dialogue's.
inline const char* standardNcbiLetters() { return genetic_code_detail::SOURCES[0].ncbiLetters; }

inline bool referenceStopIn(const std::string& context, const char* ncbiLetters = standardNcbiLetters()) {
    for (std::size_t p = 0; p < context.size(); p += 3) {
        if (referenceCodonLetter(ncbiLetters, context.data() + p, context.size() - p) == '*') return true;
    }
    return false;
}

// The translated scan of one strand, step by step, with the reported keys kept in `keys`.
inline void referenceTranslatedScan(SearchRun& run, const std::string& strand, std::vector<std::string>& keys, bool& warned) {
    const int L = static_cast<int>(strand.size());
    const int m = run.matrix.motifLength;
    for (int f = 0; f < 3; ++f) {
        for (int o = f; o + 3 * m <= L; o += 3) {
            bool hit = true;
            for (int j = 0; j < m && hit; ++j) {
                char symbol = referenceCodonLetter(standardNcbiLetters(), strand.data() + o + 3 * j,
                                                   static_cast<std::size_t>(L - o - 3 * j));
                hit = run.matrix.allows(j, static_cast<unsigned char>(symbol));
            }
            if (!hit) continue;
            ++run.motifFoundCount;
            std::string context = o >= 15 ? strand.substr(static_cast<std::size_t>(o - 15), static_cast<std::size_t>(3 * m + 30))
                                           : strand.substr(static_cast<std::size_t>(o), static_cast<std::size_t>(3 * m + 15));
            if (referenceStopIn(context)) continue;
            std::string key = context.substr(0, static_cast<std::size_t>(3 * m + 15));
            bool seen = false;
            for (const std::string& stored : keys) seen = seen || stored == key;
            if (seen) continue;
            if (keys.size() < 200) {
                keys.push_back(key);
            } else if (!warned) {
                warned = true;
                run.console.write("WARNING: more than 200 distinct hits; repeats are no longer suppressed");
                run.console.endLine();
            }
            ++run.entriesReported;
            if (run.options.sequenceFileAnswer) SequenceFileWriter::writeEntry(run, strand.data(), L);
            MatchReport::reportTranslatedHit(run, strand.data(), L, f, o);
        }
    }
}

}  // namespace kesto::testing
