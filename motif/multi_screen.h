// MultiScreen: the anchors of many motif forms found together, in one pass over a byte string.
//
// A form given to the screen brings anchors: runs of up to 16 consecutive positions that allow few
// bytes each (their lengths rounded down to a few steps, so that the anchors fall into few tables).
// A form searched with K mismatches is cut into K + 1 disjoint pieces with one anchor each: a
// start where at most K positions do not fit has a piece that fits whole, so its anchor fits too.
// A protein form whose narrow positions are split by wide ones (C-x(2)-C-x(3)-H) gets gapped
// anchors instead: two narrow positions up to MAX_PAIR_GAP apart, found by one table of every
// (gap, byte, byte) and a pass per gap in use. A form searched without mismatches also keeps a few
// of its narrowest other positions as a filter, tested before a start is handed over. An anchor of
// consecutive positions is spelled out as every string its positions allow, each byte folded to one
// case (bit 0x20 cleared), so that case-blind letters and nucleotide codes add no spellings; the
// spellings of all anchors of one length go into one table, keyed by a 64-bit mix of their bytes. A
// pass per table reads the text's q-grams, folded and mixed the same way, tests a bitmap and then the
// table, and hands each candidate (form, start) to the caller, who checks it against the form's own
// finder (a key may stand for more than one spelling: the screen only narrows the starts down). A start reaches the caller once per form:
// from the first of its anchors that fits there.
//
// Seeds that allow a misfit: when many forms are screened (expectForms) and a form's K + 1 pieces
// would be short (a 20-base form with K = 3 gets four pieces of 5 bases, and 4^5 keys are too few
// for 100,000 forms: nearly every start would be handed over), the form is cut into fewer pieces
// P, M of which allow one misfit each (P + M = K + 1): a start where at most K positions do not fit
// has a piece that fits but for the misfits its piece allows. An anchor that allows a misfit is
// spelled A times, once with each of its positions left out of the key (the byte there is masked
// off, whatever it is: an N or any other byte of the text fits the left-out position); each
// left-out position is a table and a pass of its own, shared by every form whose anchors are that
// long. Such a start is handed over from the table of its anchor's first misfit (the anchor's
// first position when it has none).
//
// The finders given to add must stay in place, unchanged, while the screen is used.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "motif/motif_finder.h"

namespace kesto {

inline constexpr int MAX_SCREEN_ANCHOR = 16;  // positions of an anchor: two 64-bit loads of the text
inline constexpr int MIN_SCREEN_ANCHOR = 4;   // on nucleotides (3 on protein): shorter anchors pass too
                                              // many starts to be worth it
inline constexpr int MAX_SCREEN_SPELLINGS = 64;
inline constexpr int MAX_PAIR_GAP = 15;       // positions between the two of a gapped anchor, at most
inline constexpr int SCREEN_FILTERS = 8;      // positions a form without mismatches tests after its anchor, at most

// How many positions of `finder`'s form (of `length` positions) do not fit text[start..), counted
// up to limit + 1.
int misfitsAt(const MotifFinder& finder, int length, const unsigned char* text, std::size_t start, int limit);

struct FoldedColumn;  // the folded bytes one position allows (multi_screen.cpp)

class MultiScreen {
public:
    // Takes form `id` (its finder and length; `maxMismatches` positions may not fit) when it has an
    // anchor worth screening in each of its pieces; false otherwise, and the form keeps its own pass.
    // `noX`: bit k, a sequence X (either case) at position k never makes the form hand a start
    // over, though its finder allows it there (the caller drops such hits: X is spelled in no anchor
    // and fits no filter at k).
    bool add(int id, const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX = 0) {
        return addForm(id, finder, length, maxMismatches, noX, false);
    }
    // Takes form `id` searched with `maxEdits` edits: K + 1 pieces, each to fit whole, and no
    // sketch (an insertion or a deletion shifts the bytes after it, so neither a piece that allows a
    // misfit nor the sketch's test of the start holds). Its starts are those of its pieces' places.
    bool addForEdits(int id, const MotifFinder& finder, int length, int maxEdits) {
        return addForm(id, finder, length, maxEdits, 0, true);
    }

    // The share of random protein starts that add would let the form hand over (its anchors and
    // filters fitting, each residue drawn from 20 alike), or 1 when it would not take it; nothing
    // is added. A sequence X that a position allows is not counted.
    static double passRate(const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX = 0);

    // How many forms the caller means to add: with many, the forms searched with mismatches may take
    // anchors that allow a misfit (see above). 0 (the default): every anchor fits whole.
    void expectForms(std::size_t forms) {
        expected_ = forms;
        forms_.reserve(forms);
        sketches_.reserve(forms);
    }

    // Builds the tables: after the last add, before the first find.
    void seal();

    bool empty() const { return forms_.empty(); }
    std::size_t formCount() const { return forms_.size(); }
    // The passes find makes over a text: a table each, and one per gap of the gapped anchors.
    std::size_t passes() const { return groups_.size() + static_cast<std::size_t>(std::popcount(pairs_.gaps)); }

    // Calls onCandidate(id, start) for each start of text[0..length) at which an anchor of form `id`
    // fits, the whole form lying inside the text; once per form and start, in no set order.
    template <typename OnCandidate>
    void find(const unsigned char* text, std::size_t length, OnCandidate&& onCandidate) const;

private:
    struct Anchor {
        int offset = 0;  // the anchor's first position in its form
        int gap = 0;     // a gapped anchor: its second position is offset + gap; 0: consecutive positions
        int misfits = 0; // consecutive positions: how many of them may not fit (0 or 1)
    };
    struct Form {
        int id = 0;
        int length = 0;
        int anchorLength = 0;  // consecutive anchors: their positions; gapped ones: 2
        const MotifFinder* finder = nullptr;
        std::uint64_t noX = 0;        // see add
        std::vector<Anchor> anchors;  // one per piece, in piece order
        std::vector<int> filters;     // positions tested after the anchor, narrowest first
        std::vector<std::uint32_t> filterLetters;  // of each: lettersOf its bytes
    };
    // A target carries its form's first filter, so that most starts are turned away before the
    // form is read.
    struct Target {
        std::uint32_t form;      // index in forms_
        std::uint16_t offset;    // the anchor's first position in its form
        std::uint8_t anchor;     // index among the form's anchors (at most K + 1 <= 256 of them)
        std::uint8_t sketchMisfits = NO_SKETCH;  // the form's mismatches, when sketches_ holds its sketch
        std::uint16_t length;    // the form's positions
        std::uint16_t filterAt = 0;  // its first filter's position (0 with no filter)
        std::uint32_t letters = ~std::uint32_t{0};  // lettersOf the bytes there (every one with no filter)
    };
    // A form of at most 32 positions, each allowing one of A, C, G, T (either case), is sketched:
    // two bits a position, the bits 2 and 1 of its letter (A 0, C 1, T 2, G 3, the same in either
    // case). A start is turned away, before its form is read, when more of the text's bytes than
    // the form's mismatches differ from the sketch there: a byte that fits has the bits of the
    // position's letter.
    static constexpr std::uint8_t NO_SKETCH = 0xFF;
    static constexpr int SKETCH_POSITIONS = 32;
    static std::uint64_t sketchOfBytes(const unsigned char* bytes, int length) {
        std::uint64_t sketch = 0;
        for (int k = 0; k < length; ++k) sketch |= std::uint64_t{(bytes[k] >> 1) & 3u} << (2 * k);
        return sketch;
    }
    bool sketchFits(const Target& target, const unsigned char* text, std::size_t start) const {
        if (target.sketchMisfits == NO_SKETCH) return true;
        const std::uint64_t differ = sketchOfBytes(text + start, target.length) ^ sketches_[target.form];
        return std::popcount((differ | differ >> 1) & 0x5555555555555555ull) <= target.sketchMisfits;
    }
    // Bit b & 31 of each byte b allowed: a test that lets through every byte allowed (and a few
    // more, which the exact test turns away), read from a word of the form's own.
    static bool lettersAllow(std::uint32_t letters, unsigned char byte) { return ((letters >> (byte & 31)) & 1) != 0; }
    bool firstFilterPasses(const Target& target, const unsigned char* text, std::size_t start) const {
        return lettersAllow(target.letters, text[start + target.filterAt]);
    }
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t first = 0;  // in targets
        std::uint32_t count = 0;  // 0: an empty slot
    };
    struct Spelling {
        std::uint64_t key;
        Target target;
    };
    // The anchors of one length (and, for those that allow a misfit, one position left out).
    struct Group {
        int anchorLength = 0;
        int leftOut = -1;           // the anchor's position whose byte the key leaves out; -1: none
        std::uint64_t keyMasks[2] = {};  // the anchor's bytes, folded, in the two words of a q-gram
        int bitmapBits = 0;         // log2 of the bitmap's bits
        int slotBits = 0;           // log2 of the table's slots
        std::vector<std::uint64_t> bitmap;
        std::vector<Slot> slots;
        std::vector<Target> targets;
        std::vector<Spelling> spellings;  // until seal
    };

    // The gapped anchors: targets by key (gap, folded byte, folded byte; see pairKey).
    struct PairTable {
        std::uint32_t gaps = 0;  // bit g - 1: some anchor has gap g
        std::vector<std::uint64_t> bitmap;
        std::vector<std::uint32_t> first;  // the targets of key k: first[k]..first[k + 1]
        std::vector<Target> targets;
        std::vector<std::pair<std::uint32_t, Target>> spellings;  // until seal
    };
    static constexpr std::uint32_t PAIR_KEYS = MAX_PAIR_GAP << 10;
    static std::uint32_t pairKey(int gap, unsigned char first, unsigned char second) {
        return static_cast<std::uint32_t>(gap - 1) << 10 | (first & 31u) << 5 | (second & 31u);
    }

    bool addForm(int id, const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX, bool edits);
    Group& groupOf(int anchorLength, int leftOut = -1);
    static bool plan(const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX,
                     std::vector<FoldedColumn>& columns, Form& form, std::size_t expected = 0);
    static bool chooseMisfitAnchors(const std::vector<FoldedColumn>& columns, int maxMismatches, std::size_t expected,
                                    Form& form);
    // Whether position k of `form` lets `byte` through.
    static bool passes(const Form& form, int k, unsigned char byte) {
        if (!form.finder->allows(k, byte)) return false;
        return k >= 64 || ((form.noX >> k) & 1) == 0 || (byte & 0xDF) != 'X';
    }
    static bool chooseAnchors(const std::vector<FoldedColumn>& columns, int pieces, Form& form, int tolerant = 0);
    static bool choosePairs(const std::vector<FoldedColumn>& columns, int pieces, Form& form);
    static void chooseFilters(const std::vector<FoldedColumn>& columns, Form& form);
    void sealPairs();
    void addPairSpellings(const std::vector<FoldedColumn>& columns, const Target& target, int gap);
    // The filters' words first, all of them; then each filter exactly.
    bool passesFilters(const Form& form, const unsigned char* text, std::size_t start) const {
        for (std::size_t f = 0; f < form.filters.size(); ++f) {
            if (!lettersAllow(form.filterLetters[f], text[start + static_cast<std::size_t>(form.filters[f])])) return false;
        }
        for (int k : form.filters) {
            if (!passes(form, k, text[start + static_cast<std::size_t>(k)])) return false;
        }
        return true;
    }
    template <typename OnCandidate>
    void findPairs(const unsigned char* text, std::size_t length, OnCandidate& onCandidate) const;
    template <typename OnSpelling>
    static void eachSpelling(const std::vector<FoldedColumn>& columns, int anchorLength, const Target& target,
                             OnSpelling&& onSpelling);
    void addMisfitSpellings(const std::vector<FoldedColumn>& columns, int anchorLength, const Target& target);
    void sealGroup(Group& group);
    bool fitsWhole(const Form& form, int anchor, const unsigned char* text, std::size_t start) const;
    // The positions of `anchor` that do not fit text at the form's `start`, up to 2, and the first
    // of them (its index in the anchor).
    int anchorMisfits(const Form& form, int anchor, const unsigned char* text, std::size_t start, int& first) const;
    // Whether the anchor fits but for the misfits it allows.
    bool anchorFits(const Form& form, int anchor, const unsigned char* text, std::size_t start) const;
    // A candidate of an anchor that allows a misfit, from the table that leaves out `leftOut`: it is
    // handed over from this table and this anchor only (see the head).
    bool firstToFitLeftOut(const Form& form, int anchor, int leftOut, const unsigned char* text, std::size_t start) const;
    // Whether `anchor` fits text at the form's `start` byte for byte (not only folded), and no
    // earlier anchor of the form does: the one anchor that hands the start over.
    bool firstToFit(const Form& form, int anchor, const unsigned char* text, std::size_t start) const;
    template <typename OnCandidate>
    void probe(const Group& group, std::uint64_t key, std::size_t at, const unsigned char* text, std::size_t length,
               OnCandidate& onCandidate) const;
    template <typename OnCandidate>
    void findGroup(const Group& group, const unsigned char* text, std::size_t length, OnCandidate& onCandidate) const;

    static std::uint64_t keyOf(std::uint64_t low, std::uint64_t high) { return low ^ (high * MIX_FACTOR); }

    static constexpr std::uint64_t HASH_FACTOR = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t MIX_FACTOR = 0xC2B2AE3D27D4EB4Full;
    static constexpr std::uint64_t FOLD = 0xDFDFDFDFDFDFDFDFull;

    // The anchors that allow a misfit, by length: their spellings whole (the bytes of a q-gram, the
    // left-out position's too), until seal makes each left-out position's keys of them.
    struct Spelled {
        std::uint64_t words[2];
        Target target;
    };
    struct MisfitSpellings {
        int anchorLength = 0;
        std::vector<Spelled> spellings;
    };

    std::vector<Form> forms_;
    std::vector<std::uint64_t> sketches_;  // by form: its sketch (0 when it has none)
    std::vector<Group> groups_;
    std::vector<MisfitSpellings> misfitSpellings_;
    std::size_t expected_ = 0;
    PairTable pairs_;
};

template <typename OnCandidate>
void MultiScreen::find(const unsigned char* text, std::size_t length, OnCandidate&& onCandidate) const {
    for (const Group& group : groups_) findGroup(group, text, length, onCandidate);
    if (pairs_.gaps != 0) findPairs(text, length, onCandidate);
}

// A pass per gap in use: the bytes at and gap after each start, tested in the bitmap.
template <typename OnCandidate>
void MultiScreen::findPairs(const unsigned char* text, std::size_t length, OnCandidate& onCandidate) const {
    const std::uint64_t* bitmap = pairs_.bitmap.data();
    for (std::uint32_t gaps = pairs_.gaps; gaps != 0; gaps &= gaps - 1) {
        const int gap = std::countr_zero(gaps) + 1;
        const std::size_t g = static_cast<std::size_t>(gap);
        for (std::size_t at = 0; at + g < length; ++at) {
            const std::uint32_t key = pairKey(gap, text[at], text[at + g]);
            if ((bitmap[key >> 6] >> (key & 63) & 1) == 0) continue;
            for (std::uint32_t t = pairs_.first[key]; t < pairs_.first[key + 1]; ++t) {
                const Target& target = pairs_.targets[t];
                if (at < target.offset) continue;
                const std::size_t start = at - target.offset;
                if (start + target.length > length || !firstFilterPasses(target, text, start)) continue;
                const Form& form = forms_[target.form];
                if (!(form.anchors.size() > 1 ? firstToFit(form, target.anchor, text, start)
                                               : fitsWhole(form, target.anchor, text, start))) {
                    continue;
                }
                if (!passesFilters(form, text, start)) continue;
                onCandidate(form.id, start);
            }
        }
    }
}

template <typename OnCandidate>
void MultiScreen::findGroup(const Group& group, const unsigned char* text, std::size_t length,
                            OnCandidate& onCandidate) const {
    const std::size_t q = static_cast<std::size_t>(group.anchorLength);
    if (length < q) return;
    const std::uint64_t lowMask = group.keyMasks[0], highMask = group.keyMasks[1];
    const int bitmapShift = 64 - group.bitmapBits;
    const std::uint64_t* bitmap = group.bitmap.data();
    std::size_t at = 0;
    for (; at + 16 <= length; ++at) {
        std::uint64_t low, high = 0;
        std::memcpy(&low, text + at, sizeof low);
        if (highMask != 0) std::memcpy(&high, text + at + 8, sizeof high);
        const std::uint64_t key = keyOf(low & lowMask, high & highMask);
        const std::uint64_t bit = (key * HASH_FACTOR) >> bitmapShift;
        if ((bitmap[bit >> 6] >> (bit & 63) & 1) == 0) continue;
        probe(group, key, at, text, length, onCandidate);
    }
    for (; at + q <= length; ++at) {  // the last q-grams, fewer than 16 bytes from the end
        std::uint64_t words[2] = {0, 0};
        std::memcpy(words, text + at, length - at);
        probe(group, keyOf(words[0] & lowMask, words[1] & highMask), at, text, length, onCandidate);
    }
}

template <typename OnCandidate>
void MultiScreen::probe(const Group& group, std::uint64_t key, std::size_t at, const unsigned char* text,
                        std::size_t length, OnCandidate& onCandidate) const {
    const std::size_t slotMask = group.slots.size() - 1;
    for (std::size_t s = (key * HASH_FACTOR) >> (64 - group.slotBits);; s = (s + 1) & slotMask) {
        const Slot& slot = group.slots[s];
        if (slot.count == 0) return;
        if (slot.key != key) continue;
        for (std::uint32_t t = slot.first; t < slot.first + slot.count; ++t) {
            const Target& target = group.targets[t];
            if (at < target.offset) continue;
            const std::size_t start = at - target.offset;
            if (start + target.length > length || !firstFilterPasses(target, text, start)) continue;
            if (!sketchFits(target, text, start)) continue;
            const Form& form = forms_[target.form];
            if (group.leftOut >= 0) {
                if (!firstToFitLeftOut(form, target.anchor, group.leftOut, text, start)) continue;
            } else if (form.anchors.size() > 1 && !firstToFit(form, target.anchor, text, start)) {
                continue;
            }
            if (!passesFilters(form, text, start)) continue;
            onCandidate(form.id, start);
        }
        return;
    }
}

}  // namespace kesto
