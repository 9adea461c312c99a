// Rows put back in order: the reverse frames of translated searches, --unique. Entry operations:
// RowOrder::take, RowOrder::finishEntry.
#include "batch/row_order.h"

#include <algorithm>

#include "search/entry_search.h"

namespace kesto {

RowOrder::RowOrder(const EntrySearchSettings& settings, std::vector<bool> psScan, HitSink& out)
    : out_(out),
      holds_(settings.piecewise && settings.translated && settings.bothStrands),
      unique_(settings.piecewise && settings.translated && settings.unique) {
    // psScan_ is filled only when some motif has the rule in a piecewise run, so that its being
    // empty means "no such rule" wherever it is tested.
    if (settings.piecewise && std::find(psScan.begin(), psScan.end(), true) != psScan.end()) {
        psScan_ = std::move(psScan);
        translated_ = settings.translated;
        // Translated, motif m has slots 6m to 6m+5, three forward frames and then three reverse:
        // motif 2, reverse, frame 1 is slot 2*6+3+1 = 16.
        lastEnd_.assign(psScan_.size() * (translated_ ? 6 : 1), 0);
    }
}

// Expects the rows of a slot by rising start. With a last end of 20, a row at 12 of span 8 ends at
// 20 and is dropped; one at 15 ends at 23, is kept and moves the end to 23.
bool RowOrder::keepsPsScan(const Hit& hit, std::uint64_t start, int frame) {
    const std::size_t strand = hit.reverse ? 3 : 0;
    std::uint64_t& lastEnd = translated_ ? lastEnd_[static_cast<std::size_t>(hit.motif) * 6 + strand + static_cast<std::size_t>(frame)]
                                         : lastEnd_[static_cast<std::size_t>(hit.motif)];
    if (start + hit.span <= lastEnd) return false;
    lastEnd = start + hit.span;
    return true;
}

void RowOrder::take(const Hit& hit) {
    // The rows of the reverse frames wait for the entry's end, which gives their order along their strand.
    if (!psScan_.empty() && psScan_[static_cast<std::size_t>(hit.motif)] && !hit.reverse &&
        !keepsPsScan(hit, hit.forwardStart, translated_ ? static_cast<int>(hit.forwardStart % 3) : 0)) {
        return;
    }
    if (!holds_) {
        pass(hit);
        return;
    }
    Hit& kept = held_.emplace_back(hit);
    // An offset and not a pointer, since pool_ may move as it grows. The cigar follows the matched
    // text directly, so one offset serves both.
    kept.textOffset = pool_.size();
    pool_.append(hit.matched);
    pool_.append(hit.cigar);
}

void RowOrder::finishEntry(std::uint64_t entryLength) {
    for (Hit& hit : held_) {
        hit.matched = std::string_view(pool_.data() + hit.textOffset, hit.matched.size());
        hit.cigar = std::string_view(pool_.data() + hit.textOffset + hit.matched.size(), hit.cigar.size());
        hit.text = hit.matched;
        if (hit.reverse) {
            hit.offset = reverseOffset(entryLength, hit.forwardStart, hit.span);
            hit.frame = static_cast<int>(hit.offset % 3);
        }
        // Must come after the views are rebuilt: until here textOffset was the row's place in
        // pool_.
        hit.textOffset = hit.offset;
    }
    // The PROSITE scan's rule on the reverse frames, along the reverse strand: by rising offset there.
    std::vector<bool> dropped;
    if (!psScan_.empty() && translated_) {
        std::vector<std::size_t> reverse;
        for (std::size_t i = 0; i < held_.size(); ++i) {
            if (held_[i].reverse && psScan_[static_cast<std::size_t>(held_[i].motif)]) reverse.push_back(i);
        }
        // Indexes are sorted and not the rows, which still leave in the order they arrived.
        std::stable_sort(reverse.begin(), reverse.end(), [&](std::size_t a, std::size_t b) { return held_[a].offset < held_[b].offset; });
        dropped.assign(held_.size(), false);
        for (std::size_t i : reverse) dropped[i] = !keepsPsScan(held_[i], held_[i].offset, held_[i].frame);
    }
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (dropped.empty() || !dropped[i]) pass(held_[i]);
    }
    dropEntry();
}

void RowOrder::dropEntry() {
    // Ends start afresh with each entry, so finishEntry is needed even when no row is held.
    // reported_ stays, as --unique spans the run.
    std::fill(lastEnd_.begin(), lastEnd_.end(), 0);
    held_.clear();
    pool_.clear();
}

// Rows dropped by the scan's rule do not get here, so they do not use up a stretch's first time.
void RowOrder::pass(const Hit& hit) {
    if (unique_ && !reported_.firstTime(StretchHash{hit.stretch[0], hit.stretch[1]})) return;
    out_.take(hit);
}

}  // namespace kesto
