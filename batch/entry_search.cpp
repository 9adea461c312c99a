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
                screens_.back()[v].build(motif.variants[v].finder, motif.variants[v].length);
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
}

EntrySearch::~EntrySearch() = default;

bool EntrySearch::owns(std::uint64_t forwardStart, std::uint64_t base, bool last) const {
    const std::uint64_t from = base == 0 ? 0 : base + lead_;
    if (forwardStart < from) return false;
    if (last) return true;
    return forwardStart < base + (capacity_ - overlap_) + lead_;
}

void EntrySearch::scanWindow(const char* text, std::size_t length, std::uint64_t base, bool last) {
    reverseMade_ = false;
    if (settings_.translated) {
        scanTranslated(text, length, base, last);
        return;
    }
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
                    take(reverse, text, at, letters, 0, [&] { return contextHasStopInBases(text, length, at, positions); });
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
                if (framesOf != pass) translateFrames(text, static_cast<int>(length), frames);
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

void EntrySearch::finishEntry(std::uint64_t entryLength, HitSink& sink) {
    const bool translated = settings_.translated;
    for (Held& held : held_) {
        held.sortOffset = held.reverse ? entryLength - held.start - held.span : held.start;
        held.phase = translated ? static_cast<std::uint8_t>(held.sortOffset % 3) : 0;
    }
    std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        if (a.motif != b.motif) return a.motif < b.motif;
        if (a.reverse != b.reverse) return !a.reverse;
        if (a.phase != b.phase) return a.phase < b.phase;
        if (a.sortOffset != b.sortOffset) return a.sortOffset < b.sortOffset;
        if (a.span != b.span) return a.span < b.span;
        return a.mismatches < b.mismatches;
    });
    const bool suppress = translated && settings_.unique;
    const Held* previous = nullptr;
    for (const Held& held : held_) {
        // Variants of one motif that give the same start and end are one hit.
        if (previous && previous->motif == held.motif && previous->reverse == held.reverse &&
            previous->sortOffset == held.sortOffset && previous->span == held.span) {
            continue;
        }
        previous = &held;
        if (suppress && !reported_.firstTime(held.key)) continue;
        Hit hit;
        hit.motif = held.motif;
        hit.reverse = held.reverse;
        hit.frame = translated ? held.phase : -1;
        hit.offset = held.sortOffset;
        hit.span = held.span;
        hit.mismatches = held.mismatches;
        hit.matched = std::string_view(pool_.data() + held.matchedAt, held.matchedLength);
        hit.text = hit.matched;
        hit.textOffset = hit.offset;
        sink.take(hit);
    }
    held_.clear();
    pool_.clear();
}

}  // namespace kesto
