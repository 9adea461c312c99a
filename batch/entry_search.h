// EntrySearch: every motif of a batch run against one entry of any length, taken in windows.
//
// The reader hands the entry over in windows that overlap by what a hit and its context need, so
// memory stays flat however long the entry is; each hit is owned by the one window that holds its
// first base with the margins its context needs. Hits are held until the entry ends, then ordered
// (motif, strand, frame, offset in the strand searched, length), merged where two variants of a
// motif give the same start and end, filtered for repeats with --unique, and handed to the sink in
// that order. Only the held hits and the hashes of reported stretches grow, with the hits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "motif/hit_sink.h"
#include "motif/motif_finder.h"
#include "translation/codon_screen.h"
#include "translation/stretch_memory.h"

namespace kesto {

struct TranslationFrames;

// One fixed-length form of a motif (a motif with ranges has several).
struct MotifVariant {
    MotifFinder finder;
    int length = 0;            // positions
    bool atStart = false;      // bound to the strand's first residue (first complete codon)
    bool atEnd = false;        // bound to the strand's last residue (last complete codon)
};

struct SearchMotif {
    std::vector<MotifVariant> variants;
    int maxMismatches = 0;
};

struct EntrySearchSettings {
    bool translated = false;   // protein motifs against the three frames of each strand
    bool bothStrands = false;  // the reverse complement too
    bool stopFilter = false;   // translated: a hit and five codons on each side hold no stop
    bool unique = false;       // translated: a stretch reported once per motif in the run
};

class EntrySearch {
public:
    EntrySearch(std::vector<SearchMotif> motifs, EntrySearchSettings settings);
    ~EntrySearch();

    // Residues per window and how many of them the next window repeats (a multiple of 3).
    std::size_t windowCapacity() const { return capacity_; }
    std::size_t windowOverlap() const { return overlap_; }

    // Scans one window: `text[0..length)` are the entry's residues from `base` on; `text` has
    // BUFFER_SLACK bytes of room behind. `last`: the entry ends with this window. Windows come in
    // order, each beginning `windowCapacity() - windowOverlap()` residues after the one before.
    void scanWindow(const char* text, std::size_t length, std::uint64_t base, bool last);

    // The entry has ended after `entryLength` residues: its hits, ordered and filtered, go to the
    // sink. The search is then ready for the next entry.
    void finishEntry(std::uint64_t entryLength, HitSink& sink);

    std::uint64_t hitsHeld() const { return held_.size(); }

private:
    struct Held {
        int motif;
        bool reverse;
        std::uint8_t phase;        // forward: offset mod 3; reverse: filled in at the entry's end
        std::uint64_t start;       // forward strand, 0-based
        std::uint32_t span;        // residues covered
        std::uint16_t mismatches;
        std::uint64_t sortOffset;  // offset in the strand searched, filled in at the entry's end
        std::size_t matchedAt;     // in pool_
        std::uint32_t matchedLength;
        StretchHash key;           // translated with --unique: the hash of its stretch
    };

    void scanDirect(const char* text, std::size_t length, std::uint64_t base, bool reverse, bool last);
    // Both strands as asked, from the forward bases `window`; the reverse complement is made only
    // when a motif needs it (see reverseOf).
    void scanTranslated(const char* window, std::size_t length, std::uint64_t base, bool last);
    const char* reverseOf(const char* window, std::size_t length);
    bool owns(std::uint64_t forwardStart, std::uint64_t base, bool last) const;
    void hold(int motif, bool reverse, std::uint64_t start, std::uint32_t span, int mismatches,
              const char* matched, std::size_t matchedLength, const char* key, std::size_t keyLength,
              bool upperKey);

    std::vector<SearchMotif> motifs_;
    EntrySearchSettings settings_;
    int maxLength_ = 0;            // positions of the longest variant
    std::size_t capacity_ = 0;
    std::size_t overlap_ = 0;
    std::size_t lead_ = 0;         // residues of context a hit needs before it
    std::vector<std::vector<CodonScreen>> screens_;  // per motif and variant, translated searches
    std::unique_ptr<TranslationFrames> frames_;
    std::vector<char> reverse_;    // the reverse complement of the current window
    bool reverseMade_ = false;     // reverse_ holds the current window's
    std::vector<Held> held_;
    std::string pool_;
    StretchMemory reported_;       // --unique: the stretches reported in the run, of every motif
};

}  // namespace kesto
