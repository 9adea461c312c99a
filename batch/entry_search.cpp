// The batch mode's search of one entry. Entry operations: scanWindow, finishEntry.
//
// Windows: the first begins at the entry's first residue; each next one begins windowCapacity() -
// windowOverlap() residues later (a multiple of 3, so codon phases stay those of the entry). A hit
// belongs to the window whose part [lead, capacity - overlap + lead) holds its first forward base
// (the first window from 0, the last to the end): there every base of its context lies inside the
// window, on both strands, and on the strand searched its offset is below FLANK_LENGTH only where
// the window begins that strand too.
#include "batch/entry_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/fasta_reader.h"
#include "driver/search_run.h"
#include "translation/codon_screen.h"
#include "translation/codon_translator.h"
#include "translation/translated_scanner.h"

namespace kesto {

namespace {

// Residues per direct window: large, so that the overlap is a small part of each.
constexpr std::size_t DIRECT_WINDOW = 3 * 21845;  // 65535
// Translated windows: their frames and the window itself stay in the processor's caches.
constexpr std::size_t TRANSLATED_WINDOW = 3 * 5461;  // 16383

}  // namespace

EntrySearch::EntrySearch(std::vector<SearchMotif> motifs, EntrySearchSettings settings)
    : motifs_(std::move(motifs)), settings_(settings) {
    for (const SearchMotif& motif : motifs_) {
        for (const MotifVariant& variant : motif.variants) maxLength_ = std::max(maxLength_, variant.length);
    }
    if (settings_.translated) {
        for (const SearchMotif& motif : motifs_) {
            screens_.emplace_back(motif.variants.size());
            for (std::size_t v = 0; v < motif.variants.size(); ++v) {
                screens_.back()[v].build(motif.variants[v].finder, motif.variants[v].length, *settings_.code);
            }
        }
        capacity_ = TRANSLATED_WINDOW;
        lead_ = FLANK_LENGTH;
        overlap_ = static_cast<std::size_t>(3 * maxLength_ + 2 * FLANK_LENGTH);
        frames_ = std::make_unique<TranslationFrames>(static_cast<int>(capacity_));
    } else {
        capacity_ = DIRECT_WINDOW;
        lead_ = 0;
        // The next window repeats the residues a hit owned here may still cover, rounded up to
        // whole codons so that both kinds of window keep the entry's phases.
        overlap_ = static_cast<std::size_t>(maxLength_ > 0 ? maxLength_ - 1 : 0);
        overlap_ = (overlap_ + 2) / 3 * 3;
    }
    if (settings_.bothStrands) reverse_.resize(capacity_ + BUFFER_SLACK);
    for (const SearchMotif& motif : motifs_) {
        if (motif.variants.size() > 1) latestAt_.assign(2 * capacity_, 0);
    }
}

EntrySearch::~EntrySearch() = default;

bool EntrySearch::owns(std::uint64_t forwardStart, std::uint64_t base, bool last) const {
    const std::uint64_t from = base == 0 ? 0 : base + lead_;
    if (forwardStart < from) return false;
    if (last) return true;
    return forwardStart < base + (capacity_ - overlap_) + lead_;
}

void EntrySearch::scanWindow(const char* text, std::size_t length, std::uint64_t base, bool last, HitSink& sink) {
    reverseMade_ = false;
    forgetWindow();
    windowBase_ = base;
    windowFirst_ = held_.size();
    if (settings_.translated) {
        scanTranslated(text, length, base, last);
    } else {
        scanWindowDirect(text, length, base, last);
    }
    // Every hit this window owns starts before any hit of a later window: they are final now,
    // unless the reverse frames wait for the entry's length.
    if (!holdsToTheEnd()) emitHeld(0, sink);
}

void EntrySearch::scanWindowDirect(const char* text, std::size_t length, std::uint64_t base, bool last) {
    scanDirect(text, length, base, false, last);
    if (settings_.bothStrands) scanDirect(reverseOf(text, length), length, base, true, last);
}

const char* EntrySearch::reverseOf(const char* window, std::size_t length) {
    if (!reverseMade_) reverseComplementKeepingCase(window, length, reverse_.data());
    reverseMade_ = true;
    return reverse_.data();
}

void EntrySearch::scanDirect(const char* text, std::size_t length, std::uint64_t base, bool reverse, bool last) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t m = 0; m < motifs_.size(); ++m) {
        const int maxMismatches = motifs_[m].maxMismatches;
        for (const MotifVariant& variant : motifs_[m].variants) {
            const std::size_t span = static_cast<std::size_t>(variant.length);
            variant.finder.findWithMismatches(bytes, length, maxMismatches, [&](std::size_t at, int mismatches) {
                const std::uint64_t start = reverse ? base + length - at - span : base + at;
                if (!owns(start, base, last)) return;
                // Bound to the first residue of the strand searched, or to its last.
                const bool atForwardStart = start == 0;
                const bool atForwardEnd = last && start + span == base + length;
                if (variant.atStart && !(reverse ? atForwardEnd : atForwardStart)) return;
                if (variant.atEnd && !(reverse ? atForwardStart : atForwardEnd)) return;
                hold(static_cast<int>(m), reverse, start, static_cast<std::uint32_t>(span), mismatches, text + at, span,
                     nullptr, 0, false);
            });
        }
    }
}

void EntrySearch::scanTranslated(const char* window, std::size_t length, std::uint64_t base, bool last) {
    const bool filter = settings_.stopFilter;
    const bool keyed = settings_.unique;
    const bool both = settings_.bothStrands;
    int framesOf = -1;  // the strand the frames hold (0 forward, 1 reverse), made only for a motif the screen cannot serve
    unsigned char letters[MAX_MOTIF_POSITIONS];
    // Motifs the screen serves take both strands in one pass; the others forward first, then reverse,
    // so that each strand is translated once.
    for (int pass = 0; pass < (both ? 2 : 1); ++pass) {
        for (std::size_t m = 0; m < motifs_.size(); ++m) {
            for (std::size_t v = 0; v < motifs_[m].variants.size(); ++v) {
                const MotifVariant& variant = motifs_[m].variants[v];
                const int positions = variant.length;
                const int maxMismatches = motifs_[m].maxMismatches;
                const std::size_t span = static_cast<std::size_t>(3 * positions);
                // A hit at `at` of the strand `text` in this window, its letters `matched`.
                auto take = [&](bool reverse, const char* text, std::size_t at, const unsigned char* matched, int mismatches,
                                auto&& hasStop) {
                    const std::uint64_t start = reverse ? base + length - at - span : base + at;
                    if (!owns(start, base, last)) return;
                    // Bound to the first complete codon of its frame, or to the last one.
                    const bool atForwardStart = start < 3;
                    const bool atForwardEnd = last && start + span + 3 > base + length;
                    if (variant.atStart && !(reverse ? atForwardEnd : atForwardStart)) return;
                    if (variant.atEnd && !(reverse ? atForwardStart : atForwardEnd)) return;
                    if (filter && hasStop()) return;
                    const HitContext context = hitContext(static_cast<int>(at), positions, static_cast<int>(length));
                    const int keyLength = std::min(context.length, 3 * positions + FLANK_LENGTH);
                    hold(static_cast<int>(m), reverse, start, static_cast<std::uint32_t>(span), mismatches,
                         reinterpret_cast<const char*>(matched), static_cast<std::size_t>(positions),
                         keyed ? text + context.start : nullptr, keyed ? static_cast<std::size_t>(keyLength) : 0,
                         reverse);
                };
                auto takeScreened = [&](bool reverse, const char* text, std::size_t at) {
                    take(reverse, text, at, letters, 0, [&] { return contextHasStopInBases(text, length, at, positions, *settings_.code); });
                };
                const CodonScreen& screen = screens_[m][v];
                if (screen.usable() && maxMismatches == 0) {
                    if (pass == 1) continue;
                    // The reverse strand is screened and checked on the forward bases, and made only
                    // for a candidate that matches.
                    screen.find(
                        window, length, both,
                        [&](std::size_t at) {
                            if (screen.matchesAt(variant.finder, window, at, letters)) takeScreened(false, window, at);
                        },
                        [&](std::size_t at) {
                            if (screen.matchesOnReverseAt(variant.finder, window, length, at, letters)) {
                                takeScreened(true, reverseOf(window, length), at);
                            }
                        });
                    continue;
                }
                const bool reverse = pass == 1;
                const char* text = reverse ? reverseOf(window, length) : window;
                TranslationFrames& frames = *frames_;
                if (framesOf != pass) translateFrames(text, static_cast<int>(length), frames, *settings_.code);
                framesOf = pass;
                for (int frame = 0; frame < 3; ++frame) {
                    if (static_cast<int>(length) < frame) continue;
                    const unsigned char* frameLetters = frames.letters[frame];
                    variant.finder.findWithMismatches(frameLetters, static_cast<std::size_t>(frames.count[frame]), maxMismatches,
                                                      [&](std::size_t codon, int mismatches) {
                        const int codonAt = static_cast<int>(codon);
                        take(reverse, text, static_cast<std::size_t>(frame) + 3 * codon, frameLetters + codon, mismatches,
                             [&] { return contextHasStop(frames, frame, codonAt, positions); });
                    });
                }
            }
        }
    }
}

void EntrySearch::hold(int motif, bool reverse, std::uint64_t start, std::uint32_t span, int mismatches,
                       const char* matched, std::size_t matchedLength, const char* key, std::size_t keyLength,
                       bool upperKey) {
    Held held{};
    if (!latestAt_.empty()) {
        const std::size_t slot = slotOf(start, reverse);
        if (Held* alike = heldAlike(motif, slot, span)) {
            alike->mismatches = std::min(alike->mismatches, static_cast<std::uint16_t>(mismatches));
            return;
        }
        held.sameStart = latestAt_[slot];
        latestAt_[slot] = held_.size() + 1;
    }
    held.motif = motif;
    held.reverse = reverse;
    held.start = start;
    held.span = span;
    held.mismatches = static_cast<std::uint16_t>(mismatches);
    held.matchedAt = pool_.size();
    held.matchedLength = static_cast<std::uint32_t>(matchedLength);
    pool_.append(matched, matchedLength);
    if (key != nullptr) held.key = hashStretch(motif, key, keyLength, upperKey);
    held_.push_back(held);
}

// The hit of `motif` held in this window at `slot` with `span` residues, from another of its
// variants; nullptr when none (always for a motif of one variant: it finds each start once).
EntrySearch::Held* EntrySearch::heldAlike(int motif, std::size_t slot, std::uint32_t span) {
    if (motifs_[static_cast<std::size_t>(motif)].variants.size() < 2) return nullptr;
    for (std::size_t link = latestAt_[slot]; link != 0; link = held_[link - 1].sameStart) {
        Held& other = held_[link - 1];
        if (other.motif == motif && other.span == span) return &other;
    }
    return nullptr;
}

// Empties the slots the current window's hits took, so that the next window starts with none.
void EntrySearch::forgetWindow() {
    if (latestAt_.empty()) return;
    for (std::size_t i = windowFirst_; i < held_.size(); ++i) latestAt_[slotOf(held_[i].start, held_[i].reverse)] = 0;
}

void EntrySearch::finishEntry(std::uint64_t entryLength, HitSink& sink) {
    emitHeld(entryLength, sink);
}

// The hits held go to the sink in coordinate order: forward start, end, motif, strand, frame.
// `entryLength`: known at the entry's end only (0 before), where the reverse frames need it.
void EntrySearch::emitHeld(std::uint64_t entryLength, HitSink& sink) {
    forgetWindow();
    mostHeld_ = std::max<std::uint64_t>(mostHeld_, held_.size());
    const bool translated = settings_.translated;
    for (Held& held : held_) {
        // Before the entry's end only forward offsets are known (see holdsToTheEnd).
        held.sortOffset = !held.reverse ? held.start : entryLength > 0 ? reverseOffset(entryLength, held.start, held.span) : 0;
        held.phase = translated ? static_cast<std::uint8_t>(held.sortOffset % 3) : 0;
    }
    std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.span != b.span) return a.span < b.span;
        if (a.motif != b.motif) return a.motif < b.motif;
        if (a.reverse != b.reverse) return !a.reverse;
        return a.phase < b.phase;
    });
    const bool keyed = translated && settings_.unique;
    const bool suppress = keyed && !settings_.piecewise;
    for (const Held& held : held_) {
        if (suppress && !reported_.firstTime(held.key)) continue;
        Hit hit;
        hit.motif = held.motif;
        hit.reverse = held.reverse;
        hit.frame = translated ? held.phase : -1;
        hit.forwardStart = held.start;
        hit.offset = held.sortOffset;
        hit.span = held.span;
        hit.mismatches = held.mismatches;
        hit.matched = std::string_view(pool_.data() + held.matchedAt, held.matchedLength);
        hit.text = hit.matched;
        hit.textOffset = hit.offset;
        if (keyed) hit.stretch = {held.key.low, held.key.high};
        sink.take(hit);
    }
    held_.clear();
    pool_.clear();
    windowFirst_ = 0;
}

void EntrySearch::dropEntry() {
    forgetWindow();
    held_.clear();
    pool_.clear();
    windowFirst_ = 0;
}

}  // namespace kesto
