// The dialogue's scans of one entry. Entry operations: DirectScanner::scan,
// TranslatedScanner::scanEntry.
#include "driver/dialogue_scans.h"

#include "driver/match_report.h"
#include "driver/search_run.h"
#include "search/repeat_set.h"
#include "translation/codon_screen.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"

namespace kesto {

void DirectScanner::scan(SearchRun& run, const char* residues, int length) {
    Hit hit;
    hit.span = static_cast<std::uint64_t>(run.matrix.motifLength);
    hit.text = std::string_view(residues, static_cast<std::size_t>(length));
    run.finder.find(reinterpret_cast<const unsigned char*>(residues), static_cast<std::size_t>(length),
                    [&](std::size_t start) {
                        ++hit.ordinal;
                        ++run.entriesReported;
                        ++run.motifFoundCount;
                        hit.offset = start;
                        hit.matched = hit.text.substr(start, hit.span);
                        run.sink->take(hit);
                    });
}


namespace {

// A hit at `offset` of `frame` on `strand` whose letters are `letters`: counted, tested, and
// reported when it may be.
template <typename HasStop>
void takeHit(SearchRun& run, const char* strand, int length, int frame, int offset, const unsigned char* letters,
             HasStop&& hasStop) {
    const int m = run.matrix.motifLength;
    ++run.motifFoundCount;
    if (hasStop()) return;
    const HitContext key = contextKey(offset, m, length);
    switch (run.reportedContexts.offer(hashStretch(0, strand + key.start, static_cast<std::size_t>(key.length), false))) {
        case RepeatSet::Outcome::Seen:
            return;
        case RepeatSet::Outcome::New:
            break;
        case RepeatSet::Outcome::Full:  // reported, its key not kept
            if (!run.repeatsFullWarned) {
                run.repeatsFullWarned = true;
                MatchReport::warnContextsFull(run);
            }
            break;
    }
    ++run.entriesReported;
    Hit hit;
    hit.span = static_cast<std::uint64_t>(3 * m);
    hit.text = std::string_view(strand, static_cast<std::size_t>(length));
    hit.reverse = run.entry.isReverseStrand;
    hit.frame = frame;
    hit.offset = static_cast<std::uint64_t>(offset);
    hit.matched = std::string_view(reinterpret_cast<const char*>(letters), static_cast<std::size_t>(m));
    run.sink->take(hit);
}

// The screen's candidates of one strand, by frame, each frame's rising.
struct Candidates {
    int offsets[3][TranslationFrames::MAX_STRAND_CODONS];
    int count[3] = {0, 0, 0};
    void add(std::size_t offset) { offsets[offset % 3][count[offset % 3]++] = static_cast<int>(offset); }
};

// The hits among the candidates of `strand`, frame by frame, each frame's by rising offset.
void takeCandidates(SearchRun& run, const char* strand, int length, const Candidates& candidates) {
    const int m = run.matrix.motifLength;
    unsigned char letters[MAX_MOTIF_POSITIONS];
    for (int frame = 0; frame < 3; ++frame) {
        for (int c = 0; c < candidates.count[frame]; ++c) {
            const int offset = candidates.offsets[frame][c];
            if (!run.screen.matchesAt(run.finder, strand, static_cast<std::size_t>(offset), letters)) continue;
            takeHit(run, strand, length, frame, offset, letters, [&] {
                return contextHasStopInBases(strand, static_cast<std::size_t>(length), static_cast<std::size_t>(offset), m);
            });
        }
    }
}

}  // namespace

void TranslatedScanner::scan(SearchRun& run, const char* strand, int length) {
    const int m = run.matrix.motifLength;
    if (run.screen.usable()) {
        Candidates candidates;
        run.screen.find(strand, static_cast<std::size_t>(length), [&](std::size_t offset) { candidates.add(offset); });
        takeCandidates(run, strand, length, candidates);
        return;
    }
    translateFrames(strand, length, run.frames);
    for (int frame = 0; frame < 3; ++frame) {
        if (length < frame) continue;  // not even an empty codon fits
        const unsigned char* letters = run.frames.letters[frame];
        run.finder.find(letters, static_cast<std::size_t>(run.frames.count[frame]), [&](std::size_t found) {
            const int codon = static_cast<int>(found);
            takeHit(run, strand, length, frame, frame + 3 * codon, letters + codon,
                    [&] { return contextHasStop(run.frames, frame, codon, m); });
        });
    }
}

void TranslatedScanner::scanEntry(SearchRun& run, const char* residues, int length, bool bothStrands) {
    if (!run.screen.usable()) {
        scan(run, residues, length);
        if (!bothStrands) return;
        reverseComplement(run);
        scan(run, run.reverseResidues, run.reverseLength);
        return;
    }
    const auto size = static_cast<std::size_t>(length);
    Candidates candidates;
    bool reverseMatches = false;
    unsigned char letters[MAX_MOTIF_POSITIONS];
    const bool basesOnly = run.screen.find(residues, size, bothStrands, [&](std::size_t offset) { candidates.add(offset); },
                                           [&](std::size_t offset) {
        reverseMatches = reverseMatches || run.screen.matchesOnReverseAt(run.finder, residues, size, offset, letters);
    });
    takeCandidates(run, residues, length, candidates);
    if (!bothStrands) return;
    // The reverse strand's candidates tell only where it keeps a base for every residue.
    if (!reverseMatches && (basesOnly || complementsEveryResidue(residues, size))) return;
    reverseComplement(run);
    scan(run, run.reverseResidues, run.reverseLength);
}

}  // namespace kesto
