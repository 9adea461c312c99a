// Rows put back in order: the reverse frames of translated searches, --unique. Entry operations:
// RowOrder::take, RowOrder::finishEntry.
#include "batch/row_order.h"

#include "search/entry_search.h"

namespace kesto {

RowOrder::RowOrder(const EntrySearchSettings& settings, HitSink& out)
    : out_(out),
      holds_(settings.piecewise && settings.translated && settings.bothStrands),
      unique_(settings.piecewise && settings.translated && settings.unique) {}

void RowOrder::take(const Hit& hit) {
    if (!holds_) {
        pass(hit);
        return;
    }
    Hit& kept = held_.emplace_back(hit);
    kept.textOffset = pool_.size();
    pool_.append(hit.matched);
}

void RowOrder::finishEntry(std::uint64_t entryLength) {
    for (Hit& hit : held_) {
        hit.matched = std::string_view(pool_.data() + hit.textOffset, hit.matched.size());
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
    held_.clear();
    pool_.clear();
}

void RowOrder::pass(const Hit& hit) {
    if (unique_ && !reported_.firstTime(StretchHash{hit.stretch[0], hit.stretch[1]})) return;
    out_.take(hit);
}

}  // namespace kesto
