// RowOrder: the rules that span the windows of an entry or the whole run, applied to the rows as
// they come back in input order, between the search (EntrySearch, piecewise) and the format.
//
// Every window's hits arrive ordered and after those of the window before. A translated search of
// the reverse strand holds the entry's rows until its end, where the entry's length numbers their
// frames; --unique lets through the first row of each stretch (per motif) in the run, in the order
// the rows are written; a row of a motif with the PROSITE scan's reporting that ends no later than
// the last one let through of its motif in the entry is dropped (each window drops those inside
// its own, so what reaches here is only what an earlier window covers); in a translated search, of
// its motif in the same frame, along the strand searched (the reverse frames' rows, held to the
// entry's end, by their offset on the reverse strand). Whatever searched the
// windows, and on however many threads, the rows that leave here are the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/hit_sink.h"
#include "search/repeat_set.h"

namespace kesto {

struct EntrySearchSettings;

class RowOrder : public HitSink {
public:
    // `psScan`: by motif, whether it has the PROSITE scan's reporting.
    RowOrder(const EntrySearchSettings& settings, std::vector<bool> psScan, HitSink& out);

    // A hit of the current entry, in order.
    void take(const Hit& hit) override;
    // The entry ended after `entryLength` residues: the rows it holds leave.
    void finishEntry(std::uint64_t entryLength);
    // The entry is given up: the rows it holds are forgotten.
    void dropEntry();
    // Whether every hit leaves as it comes, none held nor dropped (no rule of this run spans windows).
    bool passesEveryHit() const { return !holds_ && !unique_ && psScan_.empty(); }

private:
    void pass(const Hit& hit);
    // The PROSITE scan's rule: whether `hit`, at `start` of its strand in `frame` (0 in direct runs),
    // ends beyond the last one kept of its motif there; notes its end if so.
    bool keepsPsScan(const Hit& hit, std::uint64_t start, int frame);

    HitSink& out_;
    bool holds_;   // translated, both strands: rows wait for the entry's end
    bool unique_;
    std::vector<bool> psScan_;  // piecewise runs only; else empty
    bool translated_ = false;   // psScan: kept by motif and frame
    // psScan: by motif (and strand and frame, translated: 6 a motif), the end of its last row in the
    // entry along its strand; 0: none
    std::vector<std::uint64_t> lastEnd_;
    std::vector<Hit> held_;  // their `matched` in pool_, at textOffset until the entry's end
    std::string pool_;
    RepeatSet reported_;
};

}  // namespace kesto
