// The dialogue's scans of one entry, on the search engine. Entry operations: DirectScanner::scan,
// TranslatedScanner::scan, TranslatedScanner::scanEntry.
//
// The dialogue is a front-end like the batch mode: its motif is the one motif of an EntrySearch, an
// entry (at most MAX_SEQUENCE_LENGTH residues) is one window, and its report is the sink. Where the
// two ways in differ, the dialogue's plan says so once (dialoguePlan).
#include "driver/dialogue_scans.h"

#include <memory>
#include <utility>
#include <vector>

#include "driver/search_run.h"
#include "search/entry_search.h"
#include "search/repeat_set.h"

namespace kesto {

namespace {

enum SearchKind { DIRECT = 0, ONE_STRAND = 1, BOTH_STRANDS = 2 };

// What the dialogue asks of the engine: translated hits tested for stops and reported once per
// context key, remembered in DIALOGUE_REPEAT_KEYS keys; a reverse strand that drops the residues
// without a complement and raises case; rows in the order searched (strand, frame, offset), each
// carrying the whole strand that the report blocks and the sequence file show.
EntrySearchSettings dialoguePlan(SearchKind kind) {
    EntrySearchSettings plan;
    plan.translated = kind != DIRECT;
    plan.bothStrands = kind == BOTH_STRANDS;
    plan.stopFilter = plan.translated;
    plan.unique = plan.translated;
    plan.reverseRule = ReverseStrandRule::DropUnpairedRaiseCase;
    plan.repeatCapacity = DIALOGUE_REPEAT_KEYS;
    plan.scanOrder = true;
    plan.wholeStrandText = true;
    return plan;
}

// The run's search of that kind, made from its compiled motif when first asked for.
EntrySearch& searchOf(SearchRun& run, SearchKind kind) {
    std::unique_ptr<EntrySearch>& search = run.searches[kind];
    if (!search) {
        MotifVariant variant;
        variant.finder = run.finder;
        variant.length = run.matrix.motifLength;
        std::vector<SearchMotif> motifs(1);
        motifs[0].variants.push_back(std::move(variant));
        search = std::make_unique<EntrySearch>(std::move(motifs), dialoguePlan(kind));
    }
    return *search;
}

// `residues[0..length)` as one window and a whole entry; the run's counters take what it found.
void searchEntry(SearchRun& run, SearchKind kind, const char* residues, int length) {
    EntrySearch& search = searchOf(run, kind);
    const std::uint64_t found = search.hitsFound();
    const std::uint64_t rows = search.rowsReported();
    const auto size = static_cast<std::size_t>(length);
    search.scanWindow(residues, size, 0, true, *run.sink);
    search.finishEntry(size, *run.sink);
    run.motifFoundCount += static_cast<std::int64_t>(search.hitsFound() - found);
    run.entriesReported += static_cast<std::int64_t>(search.rowsReported() - rows);
}

}  // namespace

void DirectScanner::scan(SearchRun& run, const char* residues, int length) {
    searchEntry(run, DIRECT, residues, length);
}

void TranslatedScanner::scan(SearchRun& run, const char* strand, int length) {
    searchEntry(run, ONE_STRAND, strand, length);
}

void TranslatedScanner::scanEntry(SearchRun& run, const char* residues, int length, bool bothStrands) {
    searchEntry(run, bothStrands ? BOTH_STRANDS : ONE_STRAND, residues, length);
}

}  // namespace kesto
