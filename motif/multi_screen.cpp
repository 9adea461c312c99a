// The multi-motif screen's build: pieces and anchors of each form, their folded spellings, and the
// bitmap and hash table of each anchor length.
#include "motif/multi_screen.h"

#include <algorithm>
#include <array>

namespace kesto {

namespace {

constexpr unsigned char FOLD_BYTE = 0xDF;

// The folded bytes position k of `finder` allows, each once.
int foldedBytes(const MotifFinder& finder, int k, std::array<unsigned char, BYTE_VALUES>& out) {
    std::array<bool, BYTE_VALUES> seen{};
    int count = 0;
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        if (!finder.allows(k, static_cast<unsigned char>(byte))) continue;
        const unsigned char folded = static_cast<unsigned char>(byte) & FOLD_BYTE;
        if (seen[folded]) continue;
        seen[folded] = true;
        out[static_cast<std::size_t>(count++)] = folded;
    }
    return count;
}

// The letters a form's text is taken to have: 4 when every byte its narrow positions allow is an
// IUPAC nucleotide code, else 20 (protein).
int alphabetOf(const MotifFinder& finder, int length) {
    for (int k = 0; k < length; ++k) {
        std::array<unsigned char, BYTE_VALUES> bytes{};
        const int count = foldedBytes(finder, k, bytes);
        if (count > MAX_SCREEN_SPELLINGS) continue;
        for (int b = 0; b < count; ++b) {
            const unsigned char c = bytes[static_cast<std::size_t>(b)];
            if (!isNucleotideCode(c)) return 20;
        }
    }
    return 4;
}

// The most spellings an anchor of `length` positions may have, on `letters` letters: at random it
// must pass at most one start in 16; none shorter than 4 on nucleotides, 3 on protein.
int spellingLimit(int length, int letters) {
    if (length < (letters == 4 ? MIN_SCREEN_ANCHOR : MIN_SCREEN_ANCHOR - 1)) return 0;
    long combinations = 1;
    for (int k = 0; k < length && combinations < 16 * MAX_SCREEN_SPELLINGS; ++k) combinations *= letters;
    return static_cast<int>(std::min<long>(MAX_SCREEN_SPELLINGS, combinations / 16));
}

int log2Above(std::size_t n) {
    int bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    return bits;
}

}  // namespace

int misfitsAt(const MotifFinder& finder, int length, const unsigned char* text, std::size_t start, int limit) {
    int misfits = 0;
    for (int k = 0; k < length && misfits <= limit; ++k) {
        if (!finder.allows(k, text[start + static_cast<std::size_t>(k)])) ++misfits;
    }
    return misfits;
}

bool MultiScreen::add(int id, const MotifFinder& finder, int length, int maxMismatches) {
    if (maxMismatches < 0 || length <= 0) return false;
    const int pieces = maxMismatches + 1;
    // Spellings per position, capped: a product beyond the limit is as bad as any larger one.
    std::vector<int> counts(static_cast<std::size_t>(length));
    std::array<unsigned char, BYTE_VALUES> bytes{};
    for (int k = 0; k < length; ++k) counts[static_cast<std::size_t>(k)] = foldedBytes(finder, k, bytes);
    auto spellingsOf = [&](int from, int anchorLength) {
        long product = 1;
        for (int k = from; k < from + anchorLength; ++k) {
            product = std::min<long>(product * counts[static_cast<std::size_t>(k)], MAX_SCREEN_SPELLINGS + 1);
        }
        return static_cast<int>(product);
    };
    // The longest anchors that every piece can hold, each where it has the fewest spellings.
    Form form;
    form.id = id;
    form.length = length;
    form.finder = &finder;
    const int letters = alphabetOf(finder, length);
    for (int anchorLength = std::min(MAX_SCREEN_ANCHOR, length / pieces); spellingLimit(anchorLength, letters) > 0;
         --anchorLength) {
        form.anchors.clear();
        for (int piece = 0; piece < pieces; ++piece) {
            const int from = piece * length / pieces, to = (piece + 1) * length / pieces;
            int best = from;
            for (int at = from + 1; at + anchorLength <= to; ++at) {
                if (spellingsOf(at, anchorLength) < spellingsOf(best, anchorLength)) best = at;
            }
            if (spellingsOf(best, anchorLength) > spellingLimit(anchorLength, letters)) break;
            form.anchors.push_back(Anchor{best});
        }
        if (static_cast<int>(form.anchors.size()) < pieces) continue;
        form.anchorLength = anchorLength;
        break;
    }
    if (form.anchorLength == 0) return false;

    Group& group = groupOf(form.anchorLength);
    const auto formIndex = static_cast<std::uint32_t>(forms_.size());
    for (std::size_t a = 0; a < form.anchors.size(); ++a) {
        // Every spelling of the anchor: an odometer over its positions' folded bytes.
        const int from = form.anchors[a].offset;
        std::vector<std::array<unsigned char, BYTE_VALUES>> choices(static_cast<std::size_t>(form.anchorLength));
        std::vector<int> sizes(static_cast<std::size_t>(form.anchorLength)), digit(sizes.size(), 0);
        bool none = false;
        for (std::size_t j = 0; j < sizes.size(); ++j) {
            sizes[j] = foldedBytes(finder, from + static_cast<int>(j), choices[j]);
            none = none || sizes[j] == 0;  // a position that allows nothing: the piece never fits whole
        }
        const Target target{formIndex, static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(a)};
        while (!none) {
            std::uint64_t key = 0;
            for (std::size_t j = 0; j < sizes.size(); ++j) {
                key |= std::uint64_t{choices[j][static_cast<std::size_t>(digit[j])]} << (8 * j);
            }
            group.spellings.push_back(Spelling{key, target});
            std::size_t j = 0;
            while (j < sizes.size() && ++digit[j] == sizes[j]) digit[j++] = 0;
            if (j == sizes.size()) break;
        }
    }
    forms_.push_back(std::move(form));
    return true;
}

MultiScreen::Group& MultiScreen::groupOf(int anchorLength) {
    for (Group& group : groups_) {
        if (group.anchorLength == anchorLength) return group;
    }
    Group& group = groups_.emplace_back();
    group.anchorLength = anchorLength;
    group.keyMask = anchorLength >= 8 ? FOLD : FOLD & ((std::uint64_t{1} << (8 * anchorLength)) - 1);
    return group;
}

void MultiScreen::seal() {
    for (Group& group : groups_) {
        std::sort(group.spellings.begin(), group.spellings.end(),
                  [](const Spelling& a, const Spelling& b) { return a.key < b.key; });
        std::size_t keys = 0;
        for (std::size_t i = 0; i < group.spellings.size(); ++i) {
            if (i == 0 || group.spellings[i].key != group.spellings[i - 1].key) ++keys;
        }
        // Half the slots empty, so probes stay short; 16 bitmap bits a key, so that a start that
        // spells no anchor passes the bitmap about once in 16.
        group.slotBits = std::max(4, log2Above(2 * keys));
        group.bitmapBits = std::clamp(log2Above(16 * keys), std::max(group.slotBits, 9), 26);
        group.slots.assign(std::size_t{1} << group.slotBits, Slot{});
        group.bitmap.assign((std::size_t{1} << group.bitmapBits) / 64, 0);
        group.targets.clear();
        const std::size_t slotMask = group.slots.size() - 1;
        for (std::size_t i = 0; i < group.spellings.size();) {
            const std::uint64_t key = group.spellings[i].key;
            const auto first = static_cast<std::uint32_t>(group.targets.size());
            for (; i < group.spellings.size() && group.spellings[i].key == key; ++i) {
                group.targets.push_back(group.spellings[i].target);
            }
            std::size_t s = (key * HASH_FACTOR) >> (64 - group.slotBits);
            while (group.slots[s].count != 0) s = (s + 1) & slotMask;
            group.slots[s] = Slot{key, first, static_cast<std::uint32_t>(group.targets.size()) - first};
            const std::uint64_t bit = (key * HASH_FACTOR) >> (64 - group.bitmapBits);
            group.bitmap[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
        group.spellings = {};
    }
}

bool MultiScreen::fitsWhole(const Form& form, int anchor, const unsigned char* text, std::size_t start) const {
    const int from = form.anchors[static_cast<std::size_t>(anchor)].offset;
    for (int k = from; k < from + form.anchorLength; ++k) {
        if (!form.finder->allows(k, text[start + static_cast<std::size_t>(k)])) return false;
    }
    return true;
}

bool MultiScreen::firstToFit(const Form& form, int anchor, const unsigned char* text, std::size_t start) const {
    if (!fitsWhole(form, anchor, text, start)) return false;
    for (int a = 0; a < anchor; ++a) {
        if (fitsWhole(form, a, text, start)) return false;
    }
    return true;
}

}  // namespace kesto
