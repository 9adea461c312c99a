// The multi-motif screen's build: pieces and anchors of each form, their folded spellings, the
// bitmap and hash table of each anchor length, and the table of gapped anchors.
#include "motif/multi_screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <tuple>
#include <cstring>

namespace kesto {

// The folded bytes one position allows, each once: the first MAX_SCREEN_SPELLINGS of them, and how
// many there are.
struct FoldedColumn {
    int count = 0;
    unsigned char bytes[MAX_SCREEN_SPELLINGS] = {};
};

namespace {

constexpr unsigned char FOLD_BYTE = 0xDF;
constexpr int MOST_FILTER_BYTES = 14;
constexpr double FILTERED_STARTS = 1 << 16;

// Calls onByte(b) for each byte b of a position's set (MotifFinder::column), rising.
template <typename OnByte>
void eachByteOf(const std::uint64_t* set, OnByte&& onByte) {
    for (int word = 0; word < 4; ++word) {
        for (std::uint64_t bits = set[word]; bits != 0; bits &= bits - 1) onByte(64 * word + std::countr_zero(bits));
    }
}

// `noX`: see MultiScreen::add.
std::vector<FoldedColumn> foldedColumns(const MotifFinder& finder, int length, std::uint64_t noX) {
    std::vector<FoldedColumn> columns(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
        FoldedColumn& column = columns[static_cast<std::size_t>(k)];
        std::array<bool, BYTE_VALUES> seen{};
        eachByteOf(finder.column(k), [&](int byte) {
            const unsigned char folded = static_cast<unsigned char>(byte) & FOLD_BYTE;
            if (seen[folded] || (folded == 'X' && k < 64 && ((noX >> k) & 1) != 0)) return;
            seen[folded] = true;
            if (column.count < MAX_SCREEN_SPELLINGS) column.bytes[column.count] = folded;
            ++column.count;
        });
    }
    return columns;
}

// The letters a form's text is taken to have: 4 when every byte its narrow positions allow is an
// IUPAC nucleotide code, else 20 (protein).
int alphabetOf(const std::vector<FoldedColumn>& columns) {
    for (const FoldedColumn& column : columns) {
        if (column.count > MAX_SCREEN_SPELLINGS) continue;
        for (int b = 0; b < column.count; ++b) {
            if (!isNucleotideCode(column.bytes[b])) return 20;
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

// The spellings of positions from..from+length-1, capped: beyond the limit one count is as bad as
// any larger.
int spellingsOf(const std::vector<FoldedColumn>& columns, int from, int length) {
    long product = 1;
    for (int k = from; k < from + length; ++k) {
        product = std::min<long>(product * columns[static_cast<std::size_t>(k)].count, MAX_SCREEN_SPELLINGS + 1);
    }
    return static_cast<int>(product);
}

// Anchor lengths come in a few steps only, each a table and a pass of its own: the longest step
// not above `length`.
int steppedDown(int length) {
    constexpr int STEPS[] = {16, 12, 8, 6, 5, 4, 3};
    for (int step : STEPS) {
        if (step <= length) return step;
    }
    return 0;
}

// Anchors that allow a misfit are a table a position: their lengths come in steps of 2, none
// shorter than 8 (each key then has 7 positions or more).
int misfitSteppedDown(int length) {
    length = std::min(length, MAX_SCREEN_ANCHOR) & ~1;
    return length >= 8 ? length : 0;
}

// How much the byte passes a random start at a position of `count` folded bytes, on `letters`.
double shareOf(int count, int letters) { return std::min(1.0, static_cast<double>(count) / letters); }

// The share of random starts an anchor of `length` positions from `from` passes; with `misfits`
// 1, with one of its positions left out in turn.
double anchorRate(const std::vector<FoldedColumn>& columns, int from, int length, int misfits, int letters) {
    double whole = 1;
    for (int k = from; k < from + length; ++k) whole *= shareOf(columns[static_cast<std::size_t>(k)].count, letters);
    if (misfits == 0) return whole;
    double rate = 0;
    for (int j = from; j < from + length; ++j) {
        double rest = 1;
        for (int k = from; k < from + length; ++k) {
            if (k != j) rest *= shareOf(columns[static_cast<std::size_t>(k)].count, letters);
        }
        rate += rest;
    }
    return std::min(1.0, rate);
}

// Starts handed over cost about this many passes' worth of a table each: a pass reads a q-gram
// and a bitmap bit, a start reads its form.
constexpr double CHECK_COST = 20;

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

bool MultiScreen::plan(const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX,
                       std::vector<FoldedColumn>& columns, Form& form, std::size_t expected) {
    if (maxMismatches < 0 || length <= 0) return false;
    columns = foldedColumns(finder, length, noX);
    form.length = length;
    form.finder = &finder;
    form.noX = noX;
    const bool whole = chooseAnchors(columns, maxMismatches + 1, form);
    if (!whole) form.anchors.clear();
    const bool misfit = maxMismatches > 0 && expected > 0 && chooseMisfitAnchors(columns, maxMismatches, expected, form);
    if (!whole && !misfit && !choosePairs(columns, maxMismatches + 1, form)) return false;
    if (maxMismatches == 0) chooseFilters(columns, form);
    return true;
}

double MultiScreen::passRate(const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX) {
    std::vector<FoldedColumn> columns;
    Form form;
    if (!plan(finder, length, maxMismatches, noX, columns, form)) return 1;
    auto share = [&](int k) {
        const FoldedColumn& column = columns[static_cast<std::size_t>(k)];
        const int x = column.count > 1 && passes(form, k, 'X') ? 1 : 0;
        return std::min(1.0, (column.count - x) / 20.0);
    };
    double filters = 1;
    for (int k : form.filters) filters *= share(k);
    double rate = 0;
    for (const Anchor& anchor : form.anchors) {
        double fits = anchor.gap > 0 ? share(anchor.offset) * share(anchor.offset + anchor.gap) : 1;
        for (int k = 0; anchor.gap == 0 && k < form.anchorLength; ++k) fits *= share(anchor.offset + k);
        rate += fits;
    }
    return std::min(1.0, rate * filters);
}

bool MultiScreen::addForm(int id, const MotifFinder& finder, int length, int maxMismatches, std::uint64_t noX,
                          bool edits) {
    std::vector<FoldedColumn> columns;
    Form form;
    form.id = id;
    if (!plan(finder, length, maxMismatches, noX, columns, form, edits ? 0 : expected_)) return false;
    const auto formIndex = static_cast<std::uint32_t>(forms_.size());
    // The sketch (see sketchFits), for forms with mismatches: the text's letters, as the form's
    // one letter a position.
    bool sketched = !edits && maxMismatches > 0 && maxMismatches < NO_SKETCH && length <= SKETCH_POSITIONS;
    unsigned char letters[SKETCH_POSITIONS] = {};
    for (int k = 0; sketched && k < length; ++k) {
        const FoldedColumn& column = columns[static_cast<std::size_t>(k)];
        sketched = column.count == 1 && std::strchr("ACGT", column.bytes[0]) != nullptr && column.bytes[0] != 0;
        letters[k] = column.bytes[0];
    }
    sketches_.push_back(sketched ? sketchOfBytes(letters, length) : 0);
    for (int k : form.filters) {
        std::uint32_t letters = 0;
        for (int byte = 0; byte < BYTE_VALUES; ++byte) {
            if (passes(form, k, static_cast<unsigned char>(byte))) letters |= std::uint32_t{1} << (byte & 31);
        }
        form.filterLetters.push_back(letters);
    }
    for (std::size_t a = 0; a < form.anchors.size(); ++a) {
        Target target{formIndex, static_cast<std::uint16_t>(form.anchors[a].offset), static_cast<std::uint8_t>(a),
                      NO_SKETCH, static_cast<std::uint16_t>(form.length)};
        if (sketched) target.sketchMisfits = static_cast<std::uint8_t>(maxMismatches);
        if (!form.filters.empty()) {
            target.filterAt = static_cast<std::uint16_t>(form.filters.front());
            target.letters = form.filterLetters.front();
        }
        if (form.anchors[a].gap > 0) {
            addPairSpellings(columns, target, form.anchors[a].gap);
        } else if (form.anchors[a].misfits > 0) {
            addMisfitSpellings(columns, form.anchorLength, target);
        } else {
            Group& group = groupOf(form.anchorLength);
            eachSpelling(columns, form.anchorLength, target, [&](const std::uint64_t* words) {
                group.spellings.push_back(Spelling{keyOf(words[0], words[1]), target});
            });
        }
    }
    forms_.push_back(std::move(form));
    return true;
}

// Gapped anchors, when no piece-wide run of consecutive narrow positions will do: in each piece the
// two positions, at most MAX_PAIR_GAP apart, with the fewest spellings; on protein only (on four
// letters two positions pass too many starts), and each pair within a sixteenth of the starts.
bool MultiScreen::choosePairs(const std::vector<FoldedColumn>& columns, int pieces, Form& form) {
    const int letters = alphabetOf(columns);
    const int limit = letters * letters / 16;
    if (letters == 4) return false;
    form.anchors.clear();
    const int length = form.length;
    for (int piece = 0; piece < pieces; ++piece) {
        const int from = piece * length / pieces, to = (piece + 1) * length / pieces;
        Anchor best{from, 0};
        long bestSpellings = limit + 1L;
        for (int at = from; at < to; ++at) {
            const long first = columns[static_cast<std::size_t>(at)].count;
            if (first > limit) continue;
            for (int gap = 1; gap <= MAX_PAIR_GAP && at + gap < to; ++gap) {
                const long spellings = first * columns[static_cast<std::size_t>(at + gap)].count;
                if (spellings < bestSpellings) {
                    best = Anchor{at, gap};
                    bestSpellings = spellings;
                }
            }
        }
        if (best.gap == 0) return false;
        form.anchors.push_back(best);
    }
    form.anchorLength = 2;
    return true;
}

// The narrowest positions outside the anchors, narrowest first, each allowing at most
// MOST_FILTER_BYTES folded bytes: as many as it takes (up to SCREEN_FILTERS) to pass one random
// protein start in FILTERED_STARTS. A start is handed over only when they all fit, which a hit
// without mismatches needs.
void MultiScreen::chooseFilters(const std::vector<FoldedColumn>& columns, Form& form) {
    std::vector<bool> inAnchor(columns.size(), false);
    for (const Anchor& anchor : form.anchors) {
        if (anchor.gap > 0) {
            inAnchor[static_cast<std::size_t>(anchor.offset)] = inAnchor[static_cast<std::size_t>(anchor.offset + anchor.gap)] = true;
        } else {
            for (int k = 0; k < form.anchorLength; ++k) inAnchor[static_cast<std::size_t>(anchor.offset + k)] = true;
        }
    }
    std::vector<int> narrow;
    for (int k = 0; k < form.length; ++k) {
        if (!inAnchor[static_cast<std::size_t>(k)] && columns[static_cast<std::size_t>(k)].count <= MOST_FILTER_BYTES) narrow.push_back(k);
    }
    std::stable_sort(narrow.begin(), narrow.end(), [&](int a, int b) {
        return columns[static_cast<std::size_t>(a)].count < columns[static_cast<std::size_t>(b)].count;
    });
    double passed = 1;
    std::size_t kept = 0;
    while (kept < narrow.size() && kept < SCREEN_FILTERS && passed * FILTERED_STARTS > 1) {
        passed *= columns[static_cast<std::size_t>(narrow[kept++])].count / 21.0;
    }
    narrow.resize(kept);
    form.filters = std::move(narrow);
}

void MultiScreen::addPairSpellings(const std::vector<FoldedColumn>& columns, const Target& target, int gap) {
    const FoldedColumn& first = columns[target.offset];
    const FoldedColumn& second = columns[static_cast<std::size_t>(target.offset + gap)];
    for (int a = 0; a < first.count; ++a) {
        for (int b = 0; b < second.count; ++b) {
            pairs_.spellings.emplace_back(pairKey(gap, first.bytes[a], second.bytes[b]), target);
        }
    }
    pairs_.gaps |= std::uint32_t{1} << (gap - 1);
}

// The longest anchors, of one length, that each of the form's `pieces` can hold within the
// spelling limit, each where its piece has the fewest spellings; the first `tolerant` of them allow
// a misfit (and their keys one position fewer).
bool MultiScreen::chooseAnchors(const std::vector<FoldedColumn>& columns, int pieces, Form& form, int tolerant) {
    const int length = form.length;
    const int letters = alphabetOf(columns);
    const int most = std::min(MAX_SCREEN_ANCHOR, length / pieces);
    auto limitOf = [&](int anchorLength, int misfits) { return spellingLimit(anchorLength - misfits, letters); };
    for (int anchorLength = tolerant > 0 ? misfitSteppedDown(most) : steppedDown(most);
         anchorLength > 0 && limitOf(anchorLength, tolerant > 0 ? 1 : 0) > 0;
         anchorLength = tolerant > 0 ? misfitSteppedDown(anchorLength - 2) : steppedDown(anchorLength - 1)) {
        form.anchors.clear();
        for (int piece = 0; piece < pieces; ++piece) {
            const int from = piece * length / pieces, to = (piece + 1) * length / pieces;
            const int misfits = piece < tolerant ? 1 : 0;
            int best = from;
            for (int at = from + 1; at + anchorLength <= to; ++at) {
                if (spellingsOf(columns, at, anchorLength) < spellingsOf(columns, best, anchorLength)) best = at;
            }
            if (spellingsOf(columns, best, anchorLength) > limitOf(anchorLength, misfits)) break;
            form.anchors.push_back(Anchor{best, 0, misfits});
        }
        if (static_cast<int>(form.anchors.size()) == pieces) {
            form.anchorLength = anchorLength;
            return true;
        }
    }
    return false;
}

// Fewer pieces, some of them allowing a misfit, in place of the form's K + 1 whole ones, when the
// starts that saves (over the `expected` forms) outweigh the passes the left-out positions add: of
// each count of pieces from K down, the anchors that pass the fewest random starts.
bool MultiScreen::chooseMisfitAnchors(const std::vector<FoldedColumn>& columns, int maxMismatches, std::size_t expected,
                                      Form& form) {
    const int letters = alphabetOf(columns);
    auto rateOf = [&](const Form& planned) {
        double rate = 0;
        for (const Anchor& anchor : planned.anchors) rate += anchorRate(columns, anchor.offset, planned.anchorLength, anchor.misfits, letters);
        return rate;
    };
    const bool whole = !form.anchors.empty() && form.anchors.front().gap == 0;
    double best = whole ? rateOf(form) : 1;
    Form chosen;
    for (int pieces = maxMismatches; pieces > 0 && 2 * pieces >= maxMismatches + 1; --pieces) {
        Form trial;
        trial.length = form.length;
        if (!chooseAnchors(columns, pieces, trial, maxMismatches + 1 - pieces)) continue;
        const double rate = rateOf(trial);
        if (static_cast<double>(expected) * (best - rate) * CHECK_COST > trial.anchorLength) {
            best = rate;
            chosen = std::move(trial);
        }
    }
    if (chosen.anchors.empty()) return false;
    form.anchors = std::move(chosen.anchors);
    form.anchorLength = chosen.anchorLength;
    return true;
}

// Every spelling of the anchor of `target`, `anchorLength` positions: an odometer over its
// positions' folded bytes, each spelling given to onSpelling as the two words of a q-gram. A
// position that allows nothing gives none (the piece never fits whole).
template <typename OnSpelling>
void MultiScreen::eachSpelling(const std::vector<FoldedColumn>& columns, int anchorLength, const Target& target,
                               OnSpelling&& onSpelling) {
    const FoldedColumn* column = columns.data() + target.offset;
    int digit[MAX_SCREEN_ANCHOR] = {};
    for (int j = 0; j < anchorLength; ++j) {
        if (column[j].count == 0) return;
    }
    for (;;) {
        std::uint64_t words[2] = {0, 0};
        for (int j = 0; j < anchorLength; ++j) words[j / 8] |= std::uint64_t{column[j].bytes[digit[j]]} << (8 * (j % 8));
        onSpelling(words);
        int j = 0;
        while (j < anchorLength && ++digit[j] == column[j].count) digit[j++] = 0;
        if (j == anchorLength) return;
    }
}

// A misfit anchor's spellings are kept whole until seal, once for all its left-out positions.
void MultiScreen::addMisfitSpellings(const std::vector<FoldedColumn>& columns, int anchorLength, const Target& target) {
    auto spelled = std::find_if(misfitSpellings_.begin(), misfitSpellings_.end(),
                                [&](const MisfitSpellings& s) { return s.anchorLength == anchorLength; });
    if (spelled == misfitSpellings_.end()) {
        spelled = misfitSpellings_.insert(misfitSpellings_.end(), MisfitSpellings{anchorLength, {}});
        for (int j = 0; j < anchorLength; ++j) groupOf(anchorLength, j);
    }
    // A position that allows nothing may be the anchor's misfit: it is spelled as any byte.
    std::vector<FoldedColumn> spelledColumns(columns.begin() + target.offset, columns.begin() + target.offset + anchorLength);
    int empty = 0;
    for (FoldedColumn& column : spelledColumns) {
        if (column.count == 0) {
            column.count = 1;
            ++empty;
        }
    }
    if (empty > 1) return;  // two misfits: the anchor never fits
    Target local = target;
    local.offset = 0;
    eachSpelling(spelledColumns, anchorLength, local, [&](const std::uint64_t* words) {
        spelled->spellings.push_back(Spelled{{words[0], words[1]}, target});
    });
}

MultiScreen::Group& MultiScreen::groupOf(int anchorLength, int leftOut) {
    for (Group& group : groups_) {
        if (group.anchorLength == anchorLength && group.leftOut == leftOut) return group;
    }
    Group& group = groups_.emplace_back();
    group.anchorLength = anchorLength;
    group.leftOut = leftOut;
    for (int word = 0; word < 2; ++word) {
        const int bytes = std::clamp(anchorLength - 8 * word, 0, 8);
        group.keyMasks[word] = bytes == 8 ? FOLD : FOLD & ((std::uint64_t{1} << (8 * bytes)) - 1);
    }
    if (leftOut >= 0) group.keyMasks[leftOut / 8] &= ~(std::uint64_t{0xFF} << (8 * (leftOut % 8)));
    return group;
}

void MultiScreen::seal() {
    // The spellings at their size, so that the tables built one group after the other stand in
    // for them rather than add to them.
    for (Group& group : groups_) group.spellings.shrink_to_fit();
    for (Group& group : groups_) {
        if (group.leftOut < 0) sealGroup(group);
    }
    // Each left-out position's keys from the anchors' spellings, one table at a time.
    for (MisfitSpellings& spelled : misfitSpellings_) {
        for (int j = 0; j < spelled.anchorLength; ++j) {
            Group& group = groupOf(spelled.anchorLength, j);
            group.spellings.reserve(spelled.spellings.size());
            for (const Spelled& one : spelled.spellings) {
                std::uint64_t words[2] = {one.words[0], one.words[1]};
                words[j / 8] &= ~(std::uint64_t{0xFF} << (8 * (j % 8)));
                group.spellings.push_back(Spelling{keyOf(words[0], words[1]), one.target});
            }
            sealGroup(group);
        }
        std::vector<Spelled>().swap(spelled.spellings);
    }
    sealPairs();
}

void MultiScreen::sealGroup(Group& group) {
    // By key, and within a key by target, each target once: spellings of one anchor whose keys
    // mix to the same value must not hand a start over twice.
    std::sort(group.spellings.begin(), group.spellings.end(), [](const Spelling& a, const Spelling& b) {
        return std::tie(a.key, a.target.form, a.target.anchor) < std::tie(b.key, b.target.form, b.target.anchor);
    });
    group.spellings.erase(std::unique(group.spellings.begin(), group.spellings.end(),
                                      [](const Spelling& a, const Spelling& b) {
                                          return a.key == b.key && a.target.form == b.target.form &&
                                                 a.target.anchor == b.target.anchor;
                                      }),
                          group.spellings.end());
    std::size_t keys = 0;
    for (std::size_t i = 0; i < group.spellings.size(); ++i) {
        if (i == 0 || group.spellings[i].key != group.spellings[i - 1].key) ++keys;
    }
    // Half the slots empty, so probes stay short; 64 bitmap bits a key, so that a start that
    // spells no anchor passes the bitmap about once in 64. The tables of left-out positions,
    // many alike, hold each key once a form: a quarter of their slots empty, 32 bits a key.
    const bool leftOut = group.leftOut >= 0;
    group.slotBits = std::max(4, log2Above(leftOut ? keys + keys / 3 : 2 * keys));
    group.bitmapBits = std::clamp(log2Above((leftOut ? 32 : 64) * keys), std::max(group.slotBits, 9), 26);
    group.slots.assign(std::size_t{1} << group.slotBits, Slot{});
    group.bitmap.assign((std::size_t{1} << group.bitmapBits) / 64, 0);
    group.targets.clear();
    group.targets.reserve(group.spellings.size());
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
    std::vector<Spelling>().swap(group.spellings);  // its memory too (an assignment of {} keeps it)
}

// By key, each target once a key (bytes that fold or mask alike give one key), in one array with
// each key's first target.
void MultiScreen::sealPairs() {
    auto& spellings = pairs_.spellings;
    std::sort(spellings.begin(), spellings.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.form, a.second.anchor) < std::tie(b.first, b.second.form, b.second.anchor);
    });
    spellings.erase(std::unique(spellings.begin(), spellings.end(),
                                [](const auto& a, const auto& b) {
                                    return a.first == b.first && a.second.form == b.second.form &&
                                           a.second.anchor == b.second.anchor;
                                }),
                    spellings.end());
    pairs_.bitmap.assign(PAIR_KEYS / 64, 0);
    pairs_.first.assign(PAIR_KEYS + 1, 0);
    pairs_.targets.clear();
    std::size_t i = 0;
    for (std::uint32_t key = 0; key < PAIR_KEYS; ++key) {
        pairs_.first[key] = static_cast<std::uint32_t>(pairs_.targets.size());
        for (; i < spellings.size() && spellings[i].first == key; ++i) pairs_.targets.push_back(spellings[i].second);
        if (pairs_.targets.size() > pairs_.first[key]) pairs_.bitmap[key >> 6] |= std::uint64_t{1} << (key & 63);
    }
    pairs_.first[PAIR_KEYS] = static_cast<std::uint32_t>(pairs_.targets.size());
    decltype(pairs_.spellings)().swap(spellings);
}


bool MultiScreen::fitsWhole(const Form& form, int anchor, const unsigned char* text, std::size_t start) const {
    const Anchor& which = form.anchors[static_cast<std::size_t>(anchor)];
    const int from = which.offset;
    if (which.gap > 0) {
        return passes(form, from, text[start + static_cast<std::size_t>(from)]) &&
               passes(form, from + which.gap, text[start + static_cast<std::size_t>(from + which.gap)]);
    }
    for (int k = from; k < from + form.anchorLength; ++k) {
        if (!passes(form, k, text[start + static_cast<std::size_t>(k)])) return false;
    }
    return true;
}

bool MultiScreen::firstToFit(const Form& form, int anchor, const unsigned char* text, std::size_t start) const {
    if (!fitsWhole(form, anchor, text, start)) return false;
    for (int a = 0; a < anchor; ++a) {
        if (anchorFits(form, a, text, start)) return false;
    }
    return true;
}

int MultiScreen::anchorMisfits(const Form& form, int anchor, const unsigned char* text, std::size_t start, int& first) const {
    const int from = form.anchors[static_cast<std::size_t>(anchor)].offset;
    int misfits = 0;
    for (int j = 0; j < form.anchorLength && misfits < 2; ++j) {
        if (passes(form, from + j, text[start + static_cast<std::size_t>(from + j)])) continue;
        if (misfits++ == 0) first = j;
    }
    return misfits;
}

bool MultiScreen::anchorFits(const Form& form, int anchor, const unsigned char* text, std::size_t start) const {
    const Anchor& which = form.anchors[static_cast<std::size_t>(anchor)];
    if (which.misfits == 0) return fitsWhole(form, anchor, text, start);
    int first = 0;
    return anchorMisfits(form, anchor, text, start, first) <= which.misfits;
}

bool MultiScreen::firstToFitLeftOut(const Form& form, int anchor, int leftOut, const unsigned char* text,
                                    std::size_t start) const {
    int first = 0;
    const int misfits = anchorMisfits(form, anchor, text, start, first);
    if (misfits > 1 || (misfits == 1 ? first : 0) != leftOut) return false;
    for (int a = 0; a < anchor; ++a) {
        if (anchorFits(form, a, text, start)) return false;
    }
    return true;
}

}  // namespace kesto
