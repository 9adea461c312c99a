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
    if (settings.piecewise && !settings.translated && std::find(psScan.begin(), psScan.end(), true) != psScan.end()) {
        psScan_ = std::move(psScan);
        lastEnd_.assign(psScan_.size(), 0);
    }
}

void RowOrder::take(const Hit& hit) {
    if (!psScan_.empty() && psScan_[static_cast<std::size_t>(hit.motif)]) {
        std::uint64_t& lastEnd = lastEnd_[static_cast<std::size_t>(hit.motif)];
        if (hit.forwardStart + hit.span <= lastEnd) return;
        lastEnd = hit.forwardStart + hit.span;
    }
    if (!holds_) {
        pass(hit);
        return;
    }
    Hit& kept = held_.emplace_back(hit);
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
        hit.textOffset = hit.offset;
        pass(hit);
    }
    dropEntry();
}

void RowOrder::dropEntry() {
    std::fill(lastEnd_.begin(), lastEnd_.end(), 0);
    held_.clear();
    pool_.clear();
}

void RowOrder::pass(const Hit& hit) {
    if (unique_ && !reported_.firstTime(StretchHash{hit.stretch[0], hit.stretch[1]})) return;
    out_.take(hit);
}

}  // namespace kesto
