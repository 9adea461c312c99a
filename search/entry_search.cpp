// The search of one entry, window by window, for both front-ends (the dialogue's runs search each
// entry as one window): the motifs' forms found in each window (directly, in the three frames of
// each strand, with mismatches or edits, through the screen many motifs share or each on its own),
// held and merged, then handed to a sink in coordinate order. Entry operations: scanWindow,
// finishEntry; another() makes the search of another thread on the same compiled forms.
//
// Windows: the first begins at the entry's first residue; each next one begins windowCapacity() -
// windowOverlap() residues later (a multiple of 3, so codon phases stay those of the entry). A hit
// belongs to the window whose part [lead, capacity - overlap + lead) holds its first forward base
// (the first window from 0, the last to the end): there every base of its context lies inside the
// window, on both strands, and on the strand searched its offset is below FLANK_LENGTH only where
// the window begins that strand too.
#include "search/entry_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "io/fasta_reader.h"
#include "translation/codon_screen.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"

namespace kesto {

namespace {

// The share of starts a group of psScan variants may pass from the screen, at most: each passed
// start costs a test of the group's variants.
constexpr double GROUP_PASS_RATE = 1.0 / 4096;

// Residues per direct window: large, so that the overlap is a small part of each.
constexpr std::size_t DIRECT_WINDOW = 3 * 21845;  // 65535
// Translated windows: their frames and the window itself stay in the processor's caches.
constexpr std::size_t TRANSLATED_WINDOW = 3 * 5461;  // 16383

}  // namespace

struct EntrySearch::Plan {
    std::vector<SearchMotif> motifs;
    std::vector<std::vector<CodonScreen>> screens;
    MultiScreen screen;
    std::vector<ScreenedForm> screenedForms;
    std::vector<GreedyGroup> greedyGroups;
    std::vector<std::vector<int>> longestFrom;
    std::vector<std::vector<bool>> servedBy;
    bool built = false;
};

EntrySearch::EntrySearch(std::vector<SearchMotif> motifs, EntrySearchSettings settings)
    : EntrySearch(std::make_shared<Plan>(Plan{std::move(motifs), {}, {}, {}, {}, {}, {}, false}), settings) {}

EntrySearch::EntrySearch(std::shared_ptr<Plan> plan, EntrySearchSettings settings)
    : plan_(std::move(plan)),
      motifs_(plan_->motifs),
      settings_(settings),
      screens_(plan_->screens),
      screen_(plan_->screen),
      screenedForms_(plan_->screenedForms),
      greedyGroups_(plan_->greedyGroups),
      longestFrom_(plan_->longestFrom),
      servedBy_(plan_->servedBy),
      reported_(settings.repeatCapacity) {
    setUp();
}

std::unique_ptr<EntrySearch> EntrySearch::another() const {
    return std::unique_ptr<EntrySearch>(new EntrySearch(plan_, settings_));
}

// The plan's parts when this search is the first on it; then what each search holds for itself.
void EntrySearch::setUp() {
    const bool first = !plan_->built;
    plan_->built = true;
    for (std::size_t m = 0; m < motifs_.size(); ++m) {
        const SearchMotif& motif = motifs_[m];
        for (const MotifVariant& variant : motif.variants) maxLength_ = std::max(maxLength_, variant.length);
        if (motif.maxEdits >= 0) editMotifs_.push_back(m);
        maxEdits_ = std::max(maxEdits_, motif.maxEdits);
        if (motif.profile == nullptr) continue;
        profileMotifs_.push_back(m);
        maxLength_ = std::max(maxLength_, 2 * motif.profile->profile.length());
    }
    if (!editMotifs_.empty()) editStarts_.resize(motifs_.size());  // a run of many plain motifs holds none
    // An edit hit is up to its motif's length + K residues long, and deciding it reads 2K residues
    // on each side of it (see motif/edit_finder.h).
    const int editSpan = maxEdits_ > 0 ? maxLength_ + maxEdits_ : maxLength_;
    const int editContext = std::max(maxEdits_, 0) * 2;
    if (settings_.translated) {
        for (std::size_t m = 0; first && m < motifs_.size(); ++m) {
            const SearchMotif& motif = motifs_[m];
            screens_.emplace_back(motif.variants.size());
            for (std::size_t v = 0; v < motif.variants.size(); ++v) {
                screens_.back()[v].build(motif.variants[v].finder, motif.variants[v].length, *settings_.code);
            }
        }
        capacity_ = TRANSLATED_WINDOW;
        lead_ = static_cast<std::size_t>(FLANK_LENGTH + 3 * editContext);
        overlap_ = static_cast<std::size_t>(3 * editSpan) + 2 * lead_;
        frames_ = std::make_unique<TranslationFrames>(static_cast<int>(capacity_));
    } else {
        capacity_ = settings_.piecewise && settings_.narrowWindows ? TRANSLATED_WINDOW : DIRECT_WINDOW;
        lead_ = static_cast<std::size_t>(editContext);
        // The next window repeats the residues a hit owned here may still cover (and an edit hit's
        // context), rounded up to whole codons so that both kinds of window keep the entry's phases.
        overlap_ = static_cast<std::size_t>(maxLength_ > 0 ? editSpan + 2 * editContext - 1 : 0);
        overlap_ = (overlap_ + 2) / 3 * 3;
    }
    if (settings_.circular && maxLength_ > 0) {
        // A wrapping hit starts at most its span less one residue before the entry's end, and its
        // context (translated searches) reaches FLANK_LENGTH residues further on each side.
        wrapRoom_ = settings_.translated ? static_cast<std::size_t>(3 * maxLength_ - 1 + FLANK_LENGTH)
                                         : static_cast<std::size_t>(maxLength_ - 1);
        // An edit hit whose context reaches across the end is decided on the junction: it holds
        // such a hit and its context whole, on both sides of the end.
        if (maxEdits_ >= 0) wrapRoom_ = static_cast<std::size_t>(editSpan + 2 * editContext) * (settings_.translated ? 3 : 1) + lead_;
        junction_.resize(2 * wrapRoom_ + BUFFER_SLACK);
    }
    if (settings_.bothStrands) reverse_.resize(std::max(capacity_, 2 * wrapRoom_) + BUFFER_SLACK);
    if (first) buildScreen();
    // The forms the screen does not serve scan on their own: their finders' tables, once.
    for (std::size_t m = 0; first && m < motifs_.size(); ++m) {
        for (std::size_t v = 0; v < motifs_[m].variants.size(); ++v) {
            if (!screened(m, v)) motifs_[m].variants[v].finder.prepareScans();
        }
    }
    for (const std::vector<bool>& served : servedBy_) servedForms_ += static_cast<std::size_t>(std::count(served.begin(), served.end(), true));
    // What psScan motifs hold, by motif, in each search: sized only in runs that have one (a run
    // of 100,000 plain motifs would otherwise clear it at every window, on every thread).
    const bool anyPsScan = std::any_of(motifs_.begin(), motifs_.end(), [](const SearchMotif& motif) { return motif.psScan; });
    // psScan motifs served in several groups: a bit a start of the window, for each.
    if (!servedBy_.empty() && anyPsScan) {
        triedAt_.resize(motifs_.size());
        triedIn_.assign(motifs_.size(), 0);
    }
    for (const ScreenedForm& form : screenedForms_) {
        if (form.group < 0) continue;
        std::vector<std::uint64_t>& tried = triedAt_[static_cast<std::size_t>(form.motif)];
        if (greedyGroups_[static_cast<std::size_t>(form.group)].ofMotif > 1 && tried.empty()) {
            tried.assign(capacity_ / 64 + 1, 0);
        }
    }
    // The forms the screen does not serve, each motif's together; psScan: the greediest variant
    // (the last) first.
    for (std::size_t m = 0; m < motifs_.size(); ++m) {
        const std::size_t variants = motifs_[m].variants.size();
        if (motifs_[m].maxEdits >= 0) continue;  // passes of their own (scanEdits)
        for (std::size_t i = 0; i < variants; ++i) {
            const std::size_t v = motifs_[m].psScan ? variants - 1 - i : i;
            if (!screened(m, v)) ownPasses_.emplace_back(m, v);
        }
    }
    for (const SearchMotif& motif : motifs_) {
        if (motif.variants.size() > 1) latestAt_.assign(2 * capacity_, 0);
    }
    if (anyPsScan) {
        lastEnd_.assign(motifs_.size(), 0);
        reach_.assign(motifs_.size(), Reach{});
    }
    for (const SearchMotif& motif : motifs_) {
        if (motif.psScan) taken_.assign(capacity_, 0);
    }
}

EntrySearch::~EntrySearch() = default;

namespace {

// How many first positions the two variants allow alike (of the first HEAD_POSITIONS at most).
int commonPrefix(const MotifVariant& a, const MotifVariant& b) {
    const int most = std::min({HEAD_POSITIONS, a.length, b.length});
    int same = 0;
    while (same < most && std::equal(a.finder.column(same), a.finder.column(same) + 4, b.finder.column(same))) ++same;
    return same;
}

// The first position of `finder`'s from..to-1 that does not fit text[at..); `to` when all fit.
int firstMisfit(const MotifFinder& finder, int from, int to, const unsigned char* text, std::size_t at) {
    for (int k = from; k < to; ++k) {
        if (!finder.allows(k, text[at + static_cast<std::size_t>(k)])) return k;
    }
    return to;
}

}  // namespace

// The prefix that the variants `group` of `motif` allow alike.
int EntrySearch::sharedPrefix(std::size_t motif, const std::vector<int>& group) const {
    const std::vector<MotifVariant>& variants = motifs_[motif].variants;
    const MotifVariant& first = variants[static_cast<std::size_t>(group.front())];
    int prefix = first.length;
    for (int v : group) prefix = std::min(prefix, commonPrefix(first, variants[static_cast<std::size_t>(v)]));
    return prefix;
}

// The positions of the variants `group` of `motif` at which the screen need not spell a sequence
// X: with maxX 0, a hit with an X where X counts is dropped, and a start whose greediest variant
// has one gives no hit; the variant that gives the hit at a start, and so the screen's group of
// it, has none there. (maxX 1 or more: none; X is spelled wherever it fits.)
std::uint64_t EntrySearch::unspelledX(std::size_t motif, const std::vector<int>& group) const {
    if (motifs_[motif].maxX > 0) return 0;
    std::uint64_t counted = ~std::uint64_t{0};
    for (int v : group) counted &= motifs_[motif].variants[static_cast<std::size_t>(v)].countsX;
    return counted;
}

double EntrySearch::partRate(std::size_t motif, const std::vector<int>& part) const {
    const MotifVariant& first = motifs_[motif].variants[static_cast<std::size_t>(part.front())];
    return MultiScreen::passRate(first.finder, sharedPrefix(motif, part), 0, unspelledX(motif, part));
}

// The variants `group` of `motif` (greediest first) as the screen serves them, their first
// `prefix` positions alike.
EntrySearch::GreedyGroup EntrySearch::makeGreedyGroup(std::size_t motif, std::vector<int> group, int prefix) const {
    const std::vector<MotifVariant>& variants = motifs_[motif].variants;
    std::vector<int> shared(group.size(), prefix);
    for (std::size_t i = 1; i < group.size(); ++i) {
        shared[i] = commonPrefix(variants[static_cast<std::size_t>(group[i - 1])], variants[static_cast<std::size_t>(group[i])]);
    }
    int longest = 0;
    for (int v : group) longest = std::max(longest, variants[static_cast<std::size_t>(v)].length);
    // Where to go on after a misfit at position k of the variant i: the first variant after it
    // that parts from the one before it at or before k.
    const std::size_t count = group.size();
    std::vector<std::uint16_t> nextParting(count * HEAD_POSITIONS, static_cast<std::uint16_t>(count));
    for (std::size_t i = count - 1; i-- > 0;) {
        for (int k = 0; k < HEAD_POSITIONS; ++k) {
            nextParting[i * HEAD_POSITIONS + static_cast<std::size_t>(k)] =
                shared[i + 1] <= k ? static_cast<std::uint16_t>(i + 1) : nextParting[(i + 1) * HEAD_POSITIONS + static_cast<std::size_t>(k)];
        }
    }
    return GreedyGroup{std::move(group), prefix, std::move(shared), longest, std::move(nextParting)};
}

// The variants of psScan motif `motif` in groups whose shared prefix the screen takes, each
// group's greediest first; false when some variant fits in none (the motif keeps its own passes).
// A group that the screen does not take is split by the position after its prefix.
bool EntrySearch::groupGreedy(std::size_t motif, std::vector<GreedyGroup>& groups) const {
    const std::vector<MotifVariant>& variants = motifs_[motif].variants;
    std::vector<std::vector<int>> pending(1);
    for (int v = static_cast<int>(variants.size()) - 1; v >= 0; --v) pending[0].push_back(v);
    while (!pending.empty()) {
        std::vector<int> group = std::move(pending.back());
        pending.pop_back();
        const MotifVariant& first = variants[static_cast<std::size_t>(group.front())];
        const int prefix = sharedPrefix(motif, group);
        // A group is screened when its prefix lets few starts pass, or when its parts would let
        // about as many pass (each a test of its variants); a variant alone whenever the screen
        // takes it.
        const double rate = MultiScreen::passRate(first.finder, prefix, 0, unspelledX(motif, group));
        if (group.size() == 1 || rate <= GROUP_PASS_RATE) {
            if (rate >= 1) return false;
            groups.push_back(makeGreedyGroup(motif, std::move(group), prefix));
            continue;
        }
        // Split by what position `prefix` allows: alike there, the prefix grows.
        std::vector<std::vector<int>> parts;
        for (int v : group) {
            const MotifVariant& variant = variants[static_cast<std::size_t>(v)];
            auto part = std::find_if(parts.begin(), parts.end(), [&](const std::vector<int>& p) {
                return commonPrefix(variants[static_cast<std::size_t>(p.front())], variant) > prefix;
            });
            if (part == parts.end()) {
                parts.emplace_back(1, v);
            } else {
                part->push_back(v);
            }
        }
        if (parts.size() == 1) {  // no longer prefix to be had (a 64-position head): each variant on its own
            parts.clear();
            for (int v : group) parts.emplace_back(1, v);
        }
        double split = 0;
        for (const std::vector<int>& part : parts) split += partRate(motif, part);
        if (rate < 1 && split * 2 > rate) {
            groups.push_back(makeGreedyGroup(motif, std::move(group), prefix));
            continue;
        }
        for (std::vector<int>& part : parts) pending.push_back(std::move(part));
    }
    return true;
}

// With SCREEN_LEAST_MOTIFS motifs or more, the forms that have anchors worth screening are found
// together, by one screen, and checked one by one; every other form keeps its own pass. A psScan
// motif's variants go to the screen in groups (see groupGreedy), or all keep their own passes.
void EntrySearch::buildScreen() {
    if (motifs_.size() < SCREEN_LEAST_MOTIFS) return;
    servedBy_.resize(motifs_.size());
    longestFrom_.resize(motifs_.size());
    std::size_t forms = 0;
    for (const SearchMotif& motif : motifs_) forms += motif.variants.size();
    screen_.expectForms(forms);
    for (std::size_t m = 0; m < motifs_.size(); ++m) {
        servedBy_[m].assign(motifs_[m].variants.size(), false);
        if (motifs_[m].psScan && settings_.translated) continue;  // frame by frame (scanTranslated)
        if (motifs_[m].psScan) {
            std::vector<GreedyGroup> groups;
            if (motifs_[m].maxMismatches > 0) continue;  // not the scan's reporting: its own passes
            if (!groupGreedy(m, groups)) continue;
            std::vector<int>& longest = longestFrom_[m];
            longest.assign(motifs_[m].variants.size(), 0);
            for (std::size_t v = longest.size(); v-- > 0;) {
                longest[v] = std::max(motifs_[m].variants[v].length, v + 1 < longest.size() ? longest[v + 1] : 0);
            }
            for (GreedyGroup& group : groups) {
                const int id = static_cast<int>(screenedForms_.size());
                const MotifVariant& first = motifs_[m].variants[static_cast<std::size_t>(group.variants.front())];
                screen_.add(id, first.finder, group.prefix, 0, unspelledX(m, group.variants));
                for (int v : group.variants) servedBy_[m][static_cast<std::size_t>(v)] = true;
                group.firstOfMotif = greedyGroups_.size() - static_cast<std::size_t>(&group - groups.data());
                group.ofMotif = groups.size();
                screenedForms_.push_back(ScreenedForm{static_cast<int>(m), group.variants.front(), static_cast<int>(greedyGroups_.size())});
                greedyGroups_.push_back(std::move(group));
            }
            continue;
        }
        const bool edits = motifs_[m].maxEdits >= 0;
        for (std::size_t v = 0; v < motifs_[m].variants.size(); ++v) {
            const MotifVariant& variant = motifs_[m].variants[v];
            const int id = static_cast<int>(screenedForms_.size());
            // K edits leave one of K + 1 pieces whole, as K mismatches do: the screen's pieces
            // serve both, their starts then a few residues off (see scanEditRanges).
            if (edits && settings_.translated) continue;  // its own pass over each frame
            const bool taken = edits ? screen_.addForEdits(id, variant.finder, variant.length, motifs_[m].maxEdits)
                                     : screen_.add(id, variant.finder, variant.length, motifs_[m].maxMismatches);
            if (!taken) continue;
            screenedForms_.push_back(ScreenedForm{static_cast<int>(m), static_cast<int>(v), -1, edits});
            servedBy_[m][v] = true;
        }
    }
    screen_.seal();
}

bool EntrySearch::owns(std::uint64_t forwardStart, std::uint64_t span, std::uint64_t base, bool last) const {
    // The junction owns the hits across the entry's end, and only those.
    if (wrapAt_ > 0) return forwardStart < wrapAt_ && forwardStart + span > wrapAt_ && span <= wrapAt_;
    const std::uint64_t from = base == 0 ? 0 : base + lead_;
    if (forwardStart < from) return false;
    if (last) return true;
    return forwardStart < base + (capacity_ - overlap_) + lead_;
}

void EntrySearch::scanWindow(const char* text, std::size_t length, std::uint64_t base, bool last, HitSink& sink) {
    reverseMade_ = false;
    windowCut_ = false;
    forgetWindow();
    // Searched apart, a window knows no hit of the ones before: the psScan rule across windows
    // (a hit inside an earlier one is dropped) is left to whoever puts the rows in order.
    if (settings_.piecewise) std::fill(lastEnd_.begin(), lastEnd_.end(), 0);
    ++windowCount_;
    windowBase_ = base;
    windowFirst_ = held_.size();
    windowText_ = text;
    windowLength_ = length;
    if (settings_.translated) {
        scanTranslated(text, length, base, last);
    } else {
        scanWindowDirect(text, length, base, last);
    }
    if (wrapRoom_ > 0 && base == 0) keepHead(text, length);
    if (wrapRoom_ > 0 && last) scanJunction(text, length, base);
    // Every hit this window owns starts before any hit of a later window: they are final now,
    // unless the reverse frames wait for the entry's length.
    if (!holdsToTheEnd()) emitHeld(0, sink);
}

void EntrySearch::keepHead(const char* text, std::size_t length) {
    head_.assign(text, std::min(length, wrapRoom_));
}

// `text[0..length)`, from `base` on, ends the entry. The junction: its last wrapRoom_ residues (all
// of them in a shorter entry), then the first ones, searched as a window of its own whose hits
// are only those across the end (see owns).
void EntrySearch::scanJunction(const char* text, std::size_t length, std::uint64_t base) {
    const std::size_t tail = std::min(length, wrapRoom_);
    const std::size_t size = tail + head_.size();
    std::memcpy(junction_.data(), text + length - tail, tail);
    std::memcpy(junction_.data() + tail, head_.data(), head_.size());
    wrapAt_ = base + length;
    reverseMade_ = false;
    const std::uint64_t junctionBase = wrapAt_ - tail;
    if (settings_.translated) {
        scanTranslated(junction_.data(), size, junctionBase, true);
    } else {
        scanWindowDirect(junction_.data(), size, junctionBase, true);
    }
    wrapAt_ = 0;
}

void EntrySearch::scanWindowDirect(const char* text, std::size_t length, std::uint64_t base, bool last) {
    scanDirect(text, length, base, false, last);
    if (!profileMotifs_.empty()) scanProfiles(text, length, base, last);
    if (!settings_.bothStrands) return;
    const char* reverse = reverseOf(text, length);
    scanDirect(reverse, reverseLength_, base, true, last);
}

// Each profile's hits in the window: those it owns are held, with their scores.
void EntrySearch::scanProfiles(const char* text, std::size_t length, std::uint64_t base, bool last) {
    for (std::size_t m : profileMotifs_) {
        const SearchMotif& motif = motifs_[m];
        scanProfile(*motif.profile, std::string_view(text, length), motif.leastLevel, profileHits_);
        for (const ProfileHit& found : profileHits_) {
            const std::uint64_t start = base + found.start;
            const auto span = static_cast<std::uint32_t>(found.end - found.start);
            if (!owns(start, span, base, last)) continue;
            ++found_;
            hold(static_cast<int>(m), false, start, span, 0, text + found.start, span, nullptr, 0, false);
            scores_.push_back(HitScore{found.raw, found.normalized, found.level, found.profileFirst, found.profileLast,
                                       motif.profile->profile.length()});
            held_.back().scoreAt = static_cast<std::uint32_t>(scores_.size());
        }
    }
}

const char* EntrySearch::reverseOf(const char* window, std::size_t length) {
    if (!reverseMade_) reverseLength_ = reverseComplement(window, length, reverse_.data(), settings_.reverseRule);
    reverseMade_ = true;
    return reverse_.data();
}

void EntrySearch::scanDirect(const char* text, std::size_t length, std::uint64_t base, bool reverse, bool last) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t p = 0; p < ownPasses_.size(); ++p) {
        const std::size_t m = ownPasses_[p].first, v = ownPasses_[p].second;
        const MotifVariant& variant = motifs_[m].variants[v];
        variant.finder.findWithMismatches(bytes, length, motifs_[m].maxMismatches, [&](std::size_t at, int mismatches) {
            takeDirect(static_cast<int>(m), variant, text, at, mismatches, base, length, reverse, last);
        });
        if (p + 1 == ownPasses_.size() || ownPasses_[p + 1].first != m) {
            for (std::size_t at : takenAt_) taken_[at] = 0;
            takenAt_.clear();
        }
    }
    screen_.find(bytes, length, [&](int id, std::size_t at) {
        const ScreenedForm& form = screenedForms_[static_cast<std::size_t>(id)];
        if (form.edits) return editStarts_[static_cast<std::size_t>(form.motif)].push_back(at);
        if (form.group >= 0) return takeGreedyCandidate(form, text, at, base, length, last);
        const SearchMotif& motif = motifs_[static_cast<std::size_t>(form.motif)];
        const MotifVariant& variant = motif.variants[static_cast<std::size_t>(form.variant)];
        const int mismatches = misfitsAt(variant.finder, variant.length, bytes, at, motif.maxMismatches);
        if (mismatches <= motif.maxMismatches) takeDirect(form.motif, variant, text, at, mismatches, base, length, reverse, last);
    });
    for (std::size_t m : editMotifs_) scanEdits(m, text, length, base, reverse, last);
}

void EntrySearch::scanEdits(std::size_t m, const char* text, std::size_t length, std::uint64_t base, bool reverse,
                            bool last) {
    const MotifVariant& variant = motifs_[m].variants.front();
    if (screened(m, 0)) {
        scanEditRanges(m, text, length, base, reverse, last, editStarts_[m]);
        editStarts_[m].clear();
        return;
    }
    variant.edits.find(reinterpret_cast<const unsigned char*>(text), length, motifs_[m].maxEdits, editScratch_,
                       [&](std::size_t start, std::size_t end, int edits) {
                           takeEdit(m, text, start, end, edits, base, length, reverse, last);
                       });
}

// A hit within K edits holds one of the screen's K + 1 pieces whole, so it begins within K residues
// of the start the screen names (and ends within K of that start + the motif's length); it is
// decided on the 2K residues around it. The finder is run on ranges of K + 2K residues around each
// candidate start, merged where they overlap, and keeps the hits whose context lies inside its
// range (or runs to the strand's own end). The screen names only starts whose whole motif lies in
// the strand: the ranges at the strand's two ends are searched anyway.
void EntrySearch::scanEditRanges(std::size_t m, const char* text, std::size_t length, std::uint64_t base, bool reverse,
                                 bool last, std::vector<std::size_t>& starts) {
    const MotifVariant& variant = motifs_[m].variants.front();
    const std::size_t k = static_cast<std::size_t>(motifs_[m].maxEdits);
    const std::size_t positions = static_cast<std::size_t>(variant.length);
    const std::size_t edge = positions + 5 * k;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve(starts.size() + 2);
    ranges.emplace_back(0, std::min(length, edge));
    ranges.emplace_back(length > edge ? length - edge : 0, length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    auto keep = [&](std::size_t at) { ranges.emplace_back(at > 3 * k ? at - 3 * k : 0, std::min(length, at + positions + 3 * k)); };
    // The hits of a start lie in [at - K, at + length + K): most candidates hold none. Those whose
    // stretch lies whole in the strand are scanned EDIT_CHECKS at a time, side by side.
    const std::size_t span = positions + 2 * k;
    std::size_t lanes[EDIT_CHECKS], lanesAt[EDIT_CHECKS], filled = 0;
    bool any[EDIT_CHECKS];
    auto flush = [&] {
        variant.edits.anyWithinEach(bytes, lanes, filled, span, static_cast<int>(k), any);
        for (std::size_t c = 0; c < filled; ++c) {
            if (any[c]) keep(lanesAt[c]);
        }
        filled = 0;
    };
    const bool sideBySide = positions <= static_cast<std::size_t>(HEAD_POSITIONS);
    for (std::size_t at : starts) {
        if (sideBySide && at >= k && at + positions + k <= length) {
            lanes[filled] = at - k;
            lanesAt[filled] = at;
            if (++filled == EDIT_CHECKS) flush();
            continue;
        }
        const std::size_t from = at > k ? at - k : 0;
        if (variant.edits.anyWithin(bytes + from, std::min(length, at + positions + k) - from, static_cast<int>(k), editScratch_)) keep(at);
    }
    if (filled > 0) flush();
    std::sort(ranges.begin(), ranges.end());
    auto search = [&](std::size_t from, std::size_t to) {
        variant.edits.find(bytes + from, to - from, static_cast<int>(k), editScratch_, [&](std::size_t start, std::size_t end, int edits) {
            if (from > 0 && start < 2 * k) return;
            if (to < length && end + 2 * k > to - from) return;
            takeEdit(m, text, from + start, from + end, edits, base, length, reverse, last);
        });
    };
    std::size_t from = ranges.front().first, to = ranges.front().second;
    for (const auto& [a, b] : ranges) {
        if (a < to) {
            to = std::max(to, b);
            continue;
        }
        search(from, to);
        from = a;
        to = b;
    }
    search(from, to);
}

// Whether this window owns an edit hit of motif `m` at `forward` covering `span` residues, whose
// rules read `context` residues on each side of it. Owned as any hit is; on a circular entry, a hit
// whose context reaches across the entry's end is the junction's, and one near the entry's start is
// found there on the copy of it (`forward` is then moved back onto the entry).
bool EntrySearch::ownsEdit(std::uint64_t& forward, std::uint64_t span, std::uint64_t context, std::uint64_t base,
                           std::size_t length, bool last) const {
    if (wrapAt_ > 0) {
        // The junction's copy of the entry's start lies at wrapAt_ on.
        const bool nearEnd = forward < wrapAt_ && forward + span + context > wrapAt_;
        // Near the start, unless its copy before wrapAt_ (an entry shorter than the junction's
        // room holds one) is near the end too, and taken there.
        const bool nearStart = forward >= wrapAt_ && forward < wrapAt_ + context && forward - wrapAt_ + span + context <= wrapAt_;
        if ((!nearEnd && !nearStart) || span > wrapAt_) return false;
        if (nearStart) forward -= wrapAt_;
        return true;
    }
    if (settings_.circular && (forward < context || (last && forward + span + context > base + length))) return false;
    return owns(forward, span, base, last);
}

// An edit hit text[start..end) of motif `m` on the strand `text` of this window.
void EntrySearch::takeEdit(std::size_t m, const char* text, std::size_t start, std::size_t end, int edits,
                           std::uint64_t base, std::size_t length, bool reverse, bool last) {
    const std::size_t span = end - start;
    std::uint64_t forward = reverse ? base + length - end : base + start;
    if (!ownsEdit(forward, span, 2 * static_cast<std::uint64_t>(motifs_[m].maxEdits), base, length, last)) return;
    ++found_;
    const MotifVariant& variant = motifs_[m].variants.front();
    cigar_.clear();
    variant.edits.cigar(reinterpret_cast<const unsigned char*>(text), start, end, editScratch_, cigar_);
    hold(static_cast<int>(m), reverse, forward, static_cast<std::uint32_t>(span), edits, text + start, span, nullptr, 0,
         false, cigar_);
}

// Whether psScan `variant` may be a hit at `at` of this window's forward strand, its positions
// aside: it lies inside the window, bound where it must be.
bool EntrySearch::placedGreedy(const MotifVariant& variant, std::uint64_t base, std::size_t at, std::size_t length,
                               bool last) const {
    const std::size_t span = static_cast<std::size_t>(variant.length);
    if (at + span > length) return false;
    if (variant.atStart && base + at != 0) return false;
    return !variant.atEnd || (last && at + span == length);
}

// The greediest variant of `group` (of `motif`) above `above` that fits at `at`, -1 when none.
// The variants are tried greediest first, each from where it parts from the one before: after a
// misfit, the variants that allow what the tried one does up to and at the misfit are passed over.
int EntrySearch::greediestFit(const GreedyGroup& group, int motif, const unsigned char* text, std::size_t at,
                              std::uint64_t base, std::size_t length, bool last, int above) const {
    const std::vector<MotifVariant>& variants = motifs_[static_cast<std::size_t>(motif)].variants;
    const MotifFinder& head = variants[static_cast<std::size_t>(group.variants.front())].finder;
    if (group.variants.front() <= above || firstMisfit(head, 0, group.prefix, text, at) < group.prefix) return -1;
    int known = group.prefix;  // the variant tried before fits its first `known` positions
    const std::size_t count = group.variants.size();
    for (std::size_t i = 0; i < count;) {
        const int v = group.variants[i];
        if (v <= above) return -1;
        const MotifVariant& variant = variants[static_cast<std::size_t>(v)];
        known = std::min(known, group.shared[i]);
        if (!placedGreedy(variant, base, at, length, last)) {
            ++i;
            continue;
        }
        known = firstMisfit(variant.finder, known, variant.length, text, at);
        if (known == variant.length) return v;
        i = known < HEAD_POSITIONS ? group.nextParting[i * HEAD_POSITIONS + static_cast<std::size_t>(known)] : i + 1;
    }
    return -1;
}

// A start of a psScan motif's variant group, from the screen. The hit there is the greediest of
// all the motif's variants that fits. A motif of several groups is tried once a start, on all of
// them, however many of its groups hand the start over (see triedAt_).
void EntrySearch::takeGreedyCandidate(const ScreenedForm& form, const char* text, std::size_t at, std::uint64_t base,
                                      std::size_t length, bool last) {
    const std::uint64_t start = base + at;
    if (!owns(start, 1, base, last)) return;
    const GreedyGroup& group = greedyGroups_[static_cast<std::size_t>(form.group)];
    const auto motif = static_cast<std::size_t>(form.motif);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int v = -1;
    if (group.ofMotif == 1) {
        if (coveredPsScan(form.motif, start, start + static_cast<std::uint64_t>(group.longest))) return;
        v = greediestFit(group, form.motif, bytes, at, base, length, last, -1);
    } else {
        if (coveredPsScan(form.motif, start, start + static_cast<std::uint64_t>(longestFrom_[motif][0]))) return;
        std::vector<std::uint64_t>& tried = triedAt_[motif];
        if (triedIn_[motif] != windowCount_) {
            triedIn_[motif] = windowCount_;
            std::fill(tried.begin(), tried.begin() + static_cast<std::ptrdiff_t>(length / 64 + 1), 0);
        }
        if ((tried[at / 64] >> (at % 64) & 1) != 0) return;
        tried[at / 64] |= std::uint64_t{1} << (at % 64);
        for (std::size_t g = group.firstOfMotif; g < group.firstOfMotif + group.ofMotif; ++g) {
            v = std::max(v, greediestFit(greedyGroups_[g], form.motif, bytes, at, base, length, last, v));
        }
    }
    if (v >= 0) holdPsScan(form.motif, v, start, text + at);
}

// A hit of `variant` at `at` of the strand `text` of this window, kept when the window owns it.
void EntrySearch::takeDirect(int motif, const MotifVariant& variant, const char* text, std::size_t at, int mismatches,
                             std::uint64_t base, std::size_t length, bool reverse, bool last) {
    const std::size_t span = static_cast<std::size_t>(variant.length);
    const std::uint64_t start = reverse ? base + length - at - span : base + at;
    if (!owns(start, span, base, last)) return;
    if (wrapAt_ > 0 && (variant.atStart || variant.atEnd)) return;
    // Bound to the first residue of the strand searched, or to its last.
    const bool atForwardStart = start == 0;
    const bool atForwardEnd = last && start + span == base + length;
    if (variant.atStart && !(reverse ? atForwardEnd : atForwardStart)) return;
    if (variant.atEnd && !(reverse ? atForwardStart : atForwardEnd)) return;
    ++found_;
    const SearchMotif& owner = motifs_[static_cast<std::size_t>(motif)];
    if (owner.psScan) return holdGreedy(motif, static_cast<int>(&variant - owner.variants.data()), start, text + at);
    hold(motif, reverse, start, static_cast<std::uint32_t>(span), mismatches, text + at, span, nullptr, 0, false);
}

void EntrySearch::scanTranslated(const char* window, std::size_t length, std::uint64_t base, bool last) {
    const bool filter = settings_.stopFilter;
    const bool keyed = settings_.unique;
    const bool both = settings_.bothStrands;
    // Whether the reverse strand stands base for base on the forward one, so that the screen can
    // read it on the forward bases: always, unless the rule drops residues and some do not
    // complement. Told only when asked (-1: not yet), which a window of bases alone never is.
    int baseForBase = !both || settings_.reverseRule == ReverseStrandRule::KeepEveryPosition ? 1 : -1;
    auto reverseOnForward = [&] {
        if (baseForBase < 0) baseForBase = complementsEveryResidue(window, length) ? 1 : 0;
        return baseForBase == 1;
    };
    bool screenedReverse = false;  // the screen has read the reverse strand on the forward bases
    int framesOf = -1;  // the strand the frames hold (0 forward, 1 reverse), made only for a motif the screen cannot serve
    unsigned char letters[MAX_BATCH_MOTIF_POSITIONS];
    // A hit of `variant` of motif `m` at `at` of the strand `text` in this window, its letters `matched`.
    // Where a hit of `variant` at `at` of the strand starts on the forward strand.
    auto forwardStartOf = [&](const MotifVariant& variant, bool reverse, std::size_t at) -> std::uint64_t {
        // The strand's own length: the reverse strand is shorter when residues drop from it.
        const std::size_t strandLength = reverse ? reverseLength_ : length;
        const std::size_t span = static_cast<std::size_t>(3 * variant.length);
        return reverse ? base + strandLength - at - span : base + at;
    };
    // Whether a hit of `variant` at forward `start` is bound where the variant must be: to the first
    // complete codon of its frame, or to the last one.
    auto boundAsItMust = [&](const MotifVariant& variant, bool reverse, std::uint64_t start) {
        if (wrapAt_ > 0 && (variant.atStart || variant.atEnd)) return false;
        const std::size_t span = static_cast<std::size_t>(3 * variant.length);
        const bool atForwardStart = start < 3;
        const bool atForwardEnd = last && start + span + 3 > base + length;
        if (variant.atStart && !(reverse ? atForwardEnd : atForwardStart)) return false;
        return !variant.atEnd || (reverse ? atForwardStart : atForwardEnd);
    };
    auto take = [&](std::size_t m, const MotifVariant& variant, bool reverse, const char* text, std::size_t at,
                    const unsigned char* matched, int mismatches, auto&& hasStop) {
        const int positions = variant.length;
        const std::size_t strandLength = reverse ? reverseLength_ : length;
        const std::size_t span = static_cast<std::size_t>(3 * positions);
        const std::uint64_t start = forwardStartOf(variant, reverse, at);
        if (!owns(start, span, base, last)) return;
        if (!boundAsItMust(variant, reverse, start)) return;
        ++found_;
        if (filter && hasStop()) return;
        const HitContext key = contextKey(static_cast<int>(at), positions, static_cast<int>(strandLength));
        hold(static_cast<int>(m), reverse, start, static_cast<std::uint32_t>(span), mismatches,
             reinterpret_cast<const char*>(matched), static_cast<std::size_t>(positions),
             keyed ? text + key.start : nullptr, keyed ? static_cast<std::size_t>(key.length) : 0, reverse);
    };
    // The frames of the strand of `pass`, translated once per strand.
    auto framesFor = [&](int pass) -> const char* {
        const char* text = pass == 1 ? reverseOf(window, length) : window;
        if (framesOf != pass) translateFrames(text, static_cast<int>(pass == 1 ? reverseLength_ : length), *frames_, *settings_.code);
        framesOf = pass;
        return text;
    };
    // Each frame of the strand of `pass`: walk(frame, its letters, its codons).
    auto eachFrame = [&](int pass, auto&& walk) {
        const char* text = framesFor(pass);
        const std::size_t strandLength = pass == 1 ? reverseLength_ : length;
        for (int frame = 0; frame < 3; ++frame) {
            if (static_cast<int>(strandLength) < frame) continue;  // not even an empty codon fits
            walk(text, frame, frames_->letters[frame], static_cast<std::size_t>(frames_->count[frame]));
        }
    };
    // A hit of `variant` of motif `m` at `codon` of `frame` of the strand `text`.
    auto takeInFrame = [&](std::size_t m, const MotifVariant& variant, bool reverse, const char* text, int frame,
                           const unsigned char* frameLetters, std::size_t codon, int mismatches) {
        const int codonAt = static_cast<int>(codon);
        take(m, variant, reverse, text, static_cast<std::size_t>(frame) + 3 * codon, frameLetters + codon, mismatches,
             [&] { return contextHasStop(*frames_, frame, codonAt, variant.length); });
    };
    // An edit hit of motif `m` at the letters from..to of `frame` of the strand `text`; its rules
    // read 2K letters on each side.
    auto takeEditInFrame = [&](std::size_t m, bool reverse, const char* text, int frame, const unsigned char* frameLetters,
                               std::size_t from, std::size_t to, int edits) {
        const std::size_t strandLength = reverse ? reverseLength_ : length;
        const std::size_t at = static_cast<std::size_t>(frame) + 3 * from;
        const std::size_t positions = to - from;
        const std::size_t span = 3 * positions;
        std::uint64_t start = reverse ? base + strandLength - at - span : base + at;
        if (!ownsEdit(start, span, 6 * static_cast<std::uint64_t>(motifs_[m].maxEdits), base, length, last)) return;
        ++found_;
        if (filter && contextHasStop(*frames_, frame, static_cast<int>(from), static_cast<int>(positions))) return;
        const HitContext key = contextKey(static_cast<int>(at), static_cast<int>(positions), static_cast<int>(strandLength));
        cigar_.clear();
        motifs_[m].variants.front().edits.cigar(frameLetters, from, to, editScratch_, cigar_);
        hold(static_cast<int>(m), reverse, start, static_cast<std::uint32_t>(span), edits,
             reinterpret_cast<const char*>(frameLetters + from), positions, keyed ? text + key.start : nullptr,
             keyed ? static_cast<std::size_t>(key.length) : 0, reverse, cigar_);
    };
    // A psScan motif on each frame of the strand of `pass`, as the PROSITE scan reads a protein: at
    // each codon the greediest variant that fits there (and is bound where it must be) is the one
    // hit; it is dropped when it holds more than maxX X's where they count, or when it ends no later
    // than the last hit kept in the frame, along the strand searched. Only this window's own hits
    // take part (RowOrder applies the rule across windows), which drops nothing the rule over the
    // whole frame keeps.
    auto takePsScanInFrames = [&](std::size_t m, int pass) {
        const bool reverse = pass == 1;
        const SearchMotif& motif = motifs_[m];
        eachFrame(pass, [&](const char* text, int frame, const unsigned char* frameLetters, std::size_t count) {
            greediest_.assign(count, -1);
            for (std::size_t v = 0; v < motif.variants.size(); ++v) {
                const MotifVariant& variant = motif.variants[v];
                variant.finder.findWithMismatches(frameLetters, count, 0, [&](std::size_t codon, int) {
                    const std::size_t at = static_cast<std::size_t>(frame) + 3 * codon;
                    if (boundAsItMust(variant, reverse, forwardStartOf(variant, reverse, at))) greediest_[codon] = static_cast<int>(v);
                });
            }
            std::size_t lastEnd = 0;  // codons: the end of the last hit kept in this frame of the window
            for (std::size_t codon = 0; codon < count; ++codon) {
                if (greediest_[codon] < 0) continue;
                const MotifVariant& variant = motif.variants[static_cast<std::size_t>(greediest_[codon])];
                int xCount = 0;
                for (std::uint64_t mask = variant.countsX; mask != 0; mask &= mask - 1) {
                    xCount += frameLetters[codon + static_cast<std::size_t>(std::countr_zero(mask))] == 'X' ? 1 : 0;
                }
                if (xCount > motif.maxX) continue;
                const std::size_t at = static_cast<std::size_t>(frame) + 3 * codon;
                const std::size_t span = static_cast<std::size_t>(3 * variant.length);
                if (!owns(forwardStartOf(variant, reverse, at), span, base, last)) continue;
                const std::size_t end = codon + static_cast<std::size_t>(variant.length);
                if (end <= lastEnd) continue;
                lastEnd = end;
                takeInFrame(m, variant, reverse, text, frame, frameLetters, codon, 0);
            }
        });
    };
    // Motifs the codon screen serves take both strands in one pass; the others forward first, then
    // reverse, so that each strand is translated once.
    for (int pass = 0; pass < (both ? 2 : 1); ++pass) {
        const bool reverse = pass == 1;
        for (std::size_t m = 0; m < motifs_.size(); ++m) {
            if (motifs_[m].maxEdits >= 0) {
                eachFrame(pass, [&](const char* text, int frame, const unsigned char* frameLetters, std::size_t count) {
                    motifs_[m].variants.front().edits.find(frameLetters, count, motifs_[m].maxEdits, editScratch_,
                                                           [&](std::size_t from, std::size_t to, int edits) {
                                                               takeEditInFrame(m, reverse, text, frame, frameLetters, from, to, edits);
                                                           });
                });
                continue;
            }
            if (motifs_[m].psScan) {
                takePsScanInFrames(m, pass);
                continue;
            }
            for (std::size_t v = 0; v < motifs_[m].variants.size(); ++v) {
                if (screened(m, v)) continue;
                const MotifVariant& variant = motifs_[m].variants[v];
                const int positions = variant.length;
                const int maxMismatches = motifs_[m].maxMismatches;
                auto takeScreened = [&](bool onReverse, const char* text, std::size_t at) {
                    take(m, variant, onReverse, text, at, letters, 0,
                         [&] { return contextHasStopInBases(text, onReverse ? reverseLength_ : length, at, positions, *settings_.code); });
                };
                const CodonScreen& screen = screens_[m][v];
                if (screen.usable() && maxMismatches == 0) {
                    if (pass == 1 && screenedReverse) continue;
                    // The reverse strand is screened and checked on the forward bases, and made only
                    // for a candidate that matches; where it drops residues, it has a pass of its own.
                    if (pass == 1) {
                        const char* text = reverseOf(window, length);
                        screen.find(text, reverseLength_, [&](std::size_t at) {
                            if (screen.matchesAt(variant.finder, text, at, letters)) takeScreened(true, text, at);
                        });
                        continue;
                    }
                    const bool basesOnly = screen.find(
                        window, length, both,
                        [&](std::size_t at) {
                            if (screen.matchesAt(variant.finder, window, at, letters)) takeScreened(false, window, at);
                        },
                        [&](std::size_t at) {
                            if (screen.matchesOnReverseAt(variant.finder, window, length, at, letters) && reverseOnForward()) {
                                takeScreened(true, reverseOf(window, length), at);
                            }
                        });
                    if (basesOnly && baseForBase < 0) baseForBase = 1;
                    screenedReverse = reverseOnForward();
                    continue;
                }
                eachFrame(pass, [&](const char* text, int frame, const unsigned char* frameLetters, std::size_t count) {
                    variant.finder.findWithMismatches(frameLetters, count, maxMismatches, [&](std::size_t codon, int mismatches) {
                        takeInFrame(m, variant, reverse, text, frame, frameLetters, codon, mismatches);
                    });
                });
            }
        }
        if (screen_.empty()) continue;
        // The forms the shared screen serves: every frame of this strand in one pass each.
        eachFrame(pass, [&](const char* text, int frame, const unsigned char* frameLetters, std::size_t count) {
            screen_.find(frameLetters, count, [&](int id, std::size_t codon) {
                const ScreenedForm& form = screenedForms_[static_cast<std::size_t>(id)];
                const SearchMotif& motif = motifs_[static_cast<std::size_t>(form.motif)];
                const MotifVariant& variant = motif.variants[static_cast<std::size_t>(form.variant)];
                const int mismatches = misfitsAt(variant.finder, variant.length, frameLetters, codon, motif.maxMismatches);
                if (mismatches > motif.maxMismatches) return;
                takeInFrame(static_cast<std::size_t>(form.motif), variant, reverse, text, frame, frameLetters, codon, mismatches);
            });
        });
    }
}

void EntrySearch::hold(int motif, bool reverse, std::uint64_t start, std::uint32_t span, int mismatches,
                       const char* matched, std::size_t matchedLength, const char* key, std::size_t keyLength,
                       bool upperKey, std::string_view cigar) {
    if (heldBound_ > 0 && held_.size() >= heldBound_) {
        windowCut_ = true;
        return;
    }
    Held held{};
    if (!latestAt_.empty() && motifs_[static_cast<std::size_t>(motif)].variants.size() > 1) {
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
    held.cigarLength = static_cast<std::uint32_t>(cigar.size());
    pool_.append(cigar);
    if (key != nullptr) held.key = hashStretch(motif, key, keyLength, upperKey);
    held_.push_back(held);
}

// A psScan hit of `motif`'s variant `variant` at forward `start`, its residues `matched`. The
// variants are scanned greediest first, so the first found at a start is the one hit there: the
// start is taken by it, whether it is held or dropped for its X's.
void EntrySearch::holdGreedy(int motif, int variant, std::uint64_t start, const char* matched) {
    const std::size_t at = static_cast<std::size_t>(start - windowBase_);
    if (taken_[at] != 0) return;
    taken_[at] = 1;
    takenAt_.push_back(at);
    holdPsScan(motif, variant, start, matched);
}

// The one psScan hit at `start`, of `motif`'s variant `variant`: held unless it holds too many X's,
// or an earlier hit of the motif ends no sooner (see coveredPsScan).
void EntrySearch::holdPsScan(int motif, int variant, std::uint64_t start, const char* matched) {
    const MotifVariant& form = motifs_[static_cast<std::size_t>(motif)].variants[static_cast<std::size_t>(variant)];
    int xCount = 0;
    for (std::uint64_t mask = form.countsX; mask != 0; mask &= mask - 1) {
        xCount += matched[std::countr_zero(mask)] == 'X' ? 1 : 0;
    }
    if (xCount > motifs_[static_cast<std::size_t>(motif)].maxX) return;
    const auto span = static_cast<std::uint32_t>(form.length);
    if (coveredPsScan(motif, start, start + span)) return;
    Reach& reach = reach_[static_cast<std::size_t>(motif)];
    if (reach.window != windowCount_ || start + span > reach.end || (start + span == reach.end && start < reach.start)) {
        reach = Reach{windowCount_, start, start + span};
    }
    hold(motif, false, start, span, 0, matched, span, nullptr, 0, false);
}

// Whether a psScan hit of `motif` from `start` to `end` is sure to be dropped in the entry's order
// (see reportsPsScan), whatever hits are found after it: one reported in an earlier window ends no
// sooner, or one held in this window begins before it and ends no sooner. The order the hits are
// found in does not matter: the end that drops a hit is the furthest of all the motif's hits that
// begin before it.
bool EntrySearch::coveredPsScan(int motif, std::uint64_t start, std::uint64_t end) const {
    if (end <= lastEnd_[static_cast<std::size_t>(motif)]) return true;
    const Reach& reach = reach_[static_cast<std::size_t>(motif)];
    return reach.window == windowCount_ && reach.start < start && end <= reach.end;
}

// Whether the psScan hit `held`, next in its entry's order, is reported (it does not end inside the
// last one reported); notes its end if so.
bool EntrySearch::reportsPsScan(const Held& held) {
    std::uint64_t& lastEnd = lastEnd_[static_cast<std::size_t>(held.motif)];
    const std::uint64_t end = held.start + held.span;
    if (end <= lastEnd) return false;
    lastEnd = end;
    return true;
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
    for (std::size_t i = windowFirst_; i < held_.size(); ++i) {
        if (motifs_[static_cast<std::size_t>(held_[i].motif)].variants.size() < 2) continue;  // never in a slot (see hold)
        latestAt_[slotOf(held_[i].start, held_[i].reverse)] = 0;
    }
}

void EntrySearch::finishEntry(std::uint64_t entryLength, HitSink& sink) {
    emitHeld(entryLength, sink);
    std::fill(lastEnd_.begin(), lastEnd_.end(), 0);
    entryRows_ = 0;
}

// The hits held go to the sink in coordinate order (forward start, end, motif, strand, frame), or
// in the order searched (settings_.scanOrder). `entryLength`: known at the entry's end only (0
// before), where the reverse frames need it.
void EntrySearch::emitHeld(std::uint64_t entryLength, HitSink& sink) {
    if (held_.empty()) {
        pool_.clear();
        windowFirst_ = 0;
        return;
    }
    forgetWindow();
    mostHeld_ = std::max<std::uint64_t>(mostHeld_, held_.size());
    const bool translated = settings_.translated;
    // A reverse strand that drops residues has offsets of its own (an entry is one window then).
    const bool ownReverse = settings_.reverseRule == ReverseStrandRule::DropUnpairedRaiseCase;
    const std::uint64_t reverseLength = ownReverse ? reverseLength_ : entryLength;
    for (Held& held : held_) {
        // Before the entry's end only forward offsets are known (see holdsToTheEnd).
        held.sortOffset = !held.reverse ? held.start : reverseLength > 0 ? reverseOffset(reverseLength, held.start, held.span) : 0;
        held.phase = translated ? static_cast<std::uint8_t>(held.sortOffset % 3) : 0;
    }
    if (settings_.scanOrder) {
        // The order searched: each strand by frame, each frame by rising offset.
        std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
            if (a.reverse != b.reverse) return !a.reverse;
            if (a.phase != b.phase) return a.phase < b.phase;
            return a.sortOffset < b.sortOffset;
        });
    } else {
        std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.span != b.span) return a.span < b.span;
            if (a.motif != b.motif) return a.motif < b.motif;
            if (a.reverse != b.reverse) return !a.reverse;
            return a.phase < b.phase;
        });
    }
    const bool keyed = translated && settings_.unique;
    const bool suppress = keyed && !settings_.piecewise;
    for (const Held& held : held_) {
        if (suppress) {
            const RepeatSet::Outcome outcome = reported_.offer(held.key);
            if (outcome == RepeatSet::Outcome::Seen) continue;
            if (outcome == RepeatSet::Outcome::Full && !repeatsFullTold_) {
                repeatsFullTold_ = true;
                sink.repeatsNoLongerSuppressed();
            }
        }
        // Translated, each frame's hits were sorted out as they were found (see scanTranslated).
        if (motifs_[static_cast<std::size_t>(held.motif)].psScan && !translated && !reportsPsScan(held)) continue;
        Hit hit;
        hit.motif = held.motif;
        hit.reverse = held.reverse;
        hit.frame = translated ? held.phase : -1;
        hit.forwardStart = held.start;
        hit.offset = held.sortOffset;
        hit.span = held.span;
        hit.mismatches = held.mismatches;
        hit.matched = std::string_view(pool_.data() + held.matchedAt, held.matchedLength);
        hit.cigar = std::string_view(pool_.data() + held.matchedAt + held.matchedLength, held.cigarLength);
        hit.text = hit.matched;
        hit.textOffset = hit.offset;
        if (keyed) hit.stretch = {held.key.low, held.key.high};
        if (held.scoreAt != 0) hit.score = &scores_[held.scoreAt - 1];
        hit.ordinal = ++entryRows_;
        if (settings_.wholeStrandText) {
            hit.text = held.reverse ? std::string_view(reverse_.data(), reverseLength_) : std::string_view(windowText_, windowLength_);
            hit.textOffset = 0;
        }
        ++rows_;
        sink.take(hit);
    }
    held_.clear();
    pool_.clear();
    scores_.clear();
    windowFirst_ = 0;
}

void EntrySearch::dropEntry() {
    std::fill(lastEnd_.begin(), lastEnd_.end(), 0);
    entryRows_ = 0;
    forgetWindow();
    held_.clear();
    pool_.clear();
    scores_.clear();
    windowFirst_ = 0;
}

}  // namespace kesto
