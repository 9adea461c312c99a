// The reference for runs of many motifs: the rows of one EntrySearch per motif, merged in coordinate
// order (forward start, end, motif, strand, frame), against which a run of all the motifs together
// (through the shared screen) is compared. Shared by the unit tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "batch/row_order.h"
#include "search/entry_search.h"
#include "io/fasta_reader.h"
#include "search/hit_sink.h"

namespace kesto::screening {

struct Row {
    int motif;
    bool reverse;
    int frame;
    std::uint64_t forwardStart;
    std::uint64_t offset;
    std::uint64_t span;
    int mismatches;
    std::string matched;
    bool operator==(const Row&) const = default;
};

class RowSink : public HitSink {
public:
    void take(const Hit& hit) override {
        rows.push_back(Row{hit.motif, hit.reverse, hit.frame, hit.forwardStart, hit.offset, hit.span, hit.mismatches,
                           std::string(hit.matched)});
    }
    std::vector<Row> rows;
};

// The one entry `residues` handed to `search` in the windows it asks for, as the reader hands them
// over, and ended: every hit goes to `sink`.
inline void searchEntry(EntrySearch& search, const std::string& residues, HitSink& sink) {
    const std::size_t step = search.windowCapacity() - search.windowOverlap();
    std::string window;
    for (std::uint64_t base = 0;; base += step) {
        const std::size_t length = std::min<std::size_t>(search.windowCapacity(), residues.size() - base);
        window.assign(residues, base, length);
        window.resize(length + BUFFER_SLACK);
        const bool last = base + length == residues.size();
        search.scanWindow(window.data(), length, base, last, sink);
        if (last) break;
    }
    search.finishEntry(residues.size(), sink);
}

// The one entry `residues` of a direct search, its windows searched apart as the -j threads search
// them: in turn by `search` and by another search sharing its motifs, each window's rows put in
// order by a RowOrder on their way to `sink`. `search` is piecewise.
inline void searchEntryPiecewise(EntrySearch& search, const std::vector<bool>& psScan, const std::string& residues,
                                 HitSink& sink) {
    EntrySearchSettings settings;
    settings.piecewise = true;
    RowOrder rows(settings, psScan, sink);
    const std::unique_ptr<EntrySearch> other = search.another();
    EntrySearch* const searches[] = {&search, other.get()};
    const std::size_t step = search.windowCapacity() - search.windowOverlap();
    std::string window;
    for (std::uint64_t base = 0, n = 0;; base += step, ++n) {
        const std::size_t length = std::min<std::size_t>(search.windowCapacity(), residues.size() - base);
        window.assign(residues, base, length);
        window.resize(length + BUFFER_SLACK);
        const bool last = base + length == residues.size();
        searches[n % 2]->scanWindow(window.data(), length, base, last, rows);
        if (last) break;
    }
    rows.finishEntry(residues.size());
}

// The rows of `motifs` on the one entry `residues`; `screened`, when given, gets how many forms the
// shared screen served.
inline std::vector<Row> searchRows(std::vector<SearchMotif> motifs, const EntrySearchSettings& settings,
                                   const std::string& residues, std::size_t* screened = nullptr) {
    EntrySearch search(std::move(motifs), settings);
    if (screened != nullptr) *screened = search.screenedForms();
    RowSink sink;
    searchEntry(search, residues, sink);
    return sink.rows;
}

// One search per motif, their rows merged in coordinate order.
inline std::vector<Row> rowsOneMotifAtATime(const std::vector<SearchMotif>& motifs, const EntrySearchSettings& settings,
                                            const std::string& residues) {
    std::vector<Row> merged;
    for (std::size_t m = 0; m < motifs.size(); ++m) {
        for (Row row : searchRows({motifs[m]}, settings, residues)) {
            row.motif = static_cast<int>(m);
            merged.push_back(std::move(row));
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Row& a, const Row& b) {
        return std::tuple(a.forwardStart, a.span, a.motif, a.reverse, a.frame) <
               std::tuple(b.forwardStart, b.span, b.motif, b.reverse, b.frame);
    });
    return merged;
}

}  // namespace kesto::screening
