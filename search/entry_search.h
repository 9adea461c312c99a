// EntrySearch: the search engine. Every motif of a run against one entry of any length, taken in
// windows; both ways in drive it, the batch mode with many motifs and windows, the dialogue with
// its one motif and an entry as one window (see EntrySearchSettings for the choices it makes).
//
// The reader hands the entry over in windows that overlap by what a hit and its context need, so
// memory stays flat however long the entry is; each hit is owned by the one window that holds its
// first base with the margins its context needs. Variants of one motif that give the same start
// and end are one hit, merged as they are found (to its least mismatch count), so that a motif of
// many forms holds no more than its rows. Rows go to the sink in coordinate order (forward start,
// end, motif, strand, frame), filtered for repeats with --unique in that order. The windows own
// disjoint, rising ranges of starts, so each window's hits, ordered, follow those of the window
// before: they leave as the window is scanned, and memory grows with one window's hits only. The
// one exception is a translated search of the reverse strand, whose frame numbers count from the
// entry's last base: its hits are held until the entry ends. The hashes of reported stretches
// (--unique) grow with the distinct stretches.
//
// Circular entries (--circular): the hits that run across the entry's end into its start are found
// in the last window, on a junction made of the entry's last residues followed by a copy of its
// first ones, kept from its first window (as many as the longest hit and its context need, never
// the whole entry). Such a hit starts before the entry's length and ends beyond it; it wraps at
// most once, and a hit longer than the entry is none. Forms bound to the entry's first or last
// residue (PROSITE's '<' and '>') never wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "search/hit_sink.h"
#include "search/repeat_set.h"
#include "motif/edit_finder.h"
#include "motif/motif_finder.h"
#include "motif/multi_screen.h"
#include "motif/profile_scan.h"
#include "translation/codon_screen.h"
#include "translation/codon_translator.h"

namespace kesto {

struct TranslationFrames;

// Runs of at least this many motifs share one screen; fewer keep a pass per form, which is as fast
// for two short motifs (measured on the E. coli genome, both strands).
inline constexpr std::size_t SCREEN_LEAST_MOTIFS = 3;

// One fixed-length form of a motif (a motif with ranges has several).
struct MotifVariant {
    MotifFinder finder;
    int length = 0;            // positions
    bool atStart = false;      // bound to the strand's first residue (first complete codon)
    bool atEnd = false;        // bound to the strand's last residue (last complete codon)
    std::uint64_t countsX = 0; // psScan: bit k, a sequence X at position k counts against maxX
    EditFinder edits;          // an edit search's (SearchMotif::maxEdits >= 0): built from finder
};

// psScan: the hits are those a PROSITE scan reports, on the forward strand of a direct search (the
// caller sees to that), or on each frame of a translated one, along the strand searched: at each start the variant latest in order (a form's repeat counts read as a
// number whose first element is the most significant digit: the greediest) is the one hit there; it
// is dropped when it holds more than maxX X's at countsX positions, or when it ends no later than
// the last hit of the motif reported in the entry. Only the hits kept are held: memory grows with
// the rows, not with the matches dropped.
//
// A profile (`profile` set, no variants): its hits are those of scanProfile at `leastLevel` or
// above, on the forward strand of a direct search (the caller sees to that), each window scored
// apart. The window's overlap holds twice the profile's length.
struct SearchMotif {
    std::vector<MotifVariant> variants;
    int maxMismatches = 0;
    // -e K: the hits are the best local matches within K edits (see motif/edit_finder.h), each with
    // its CIGAR; -1: none (the motif has one form, and maxMismatches is 0).
    int maxEdits = -1;
    bool psScan = false;
    int maxX = 0;
    std::shared_ptr<const CompiledProfile> profile{};
    int leastLevel = 0;
};

struct EntrySearchSettings {
    bool translated = false;   // protein motifs against the three frames of each strand
    bool bothStrands = false;  // the reverse complement too
    bool stopFilter = false;   // translated: a hit and five codons on each side hold no stop
    bool unique = false;       // translated: a stretch reported once per motif in the run
    const GeneticCode* code = &STANDARD_CODE;  // translated: the codons' letters
    bool circular = false;     // the hits across each entry's end into its start too
    // The windows of an entry are searched apart (on several threads): nothing is held from one
    // window to the next. Every window's rows leave with it, and three rules are left to whoever
    // puts the rows back in order (RowOrder): the translated reverse strand's frames, which count
    // from the entry's end (those hits leave with frame 0 and offset 0), --unique, whose hash of
    // each hit's stretch leaves in Hit::stretch, and psScan's drop of a hit that ends inside one
    // reported in an earlier window (a window drops those inside its own).
    bool piecewise = false;
    // Piecewise, searched on several threads: direct windows as narrow as translated ones, so that
    // each thread holds a quarter of the hits of a window of many at once.
    bool narrowWindows = false;
    // The choices where the dialogue differs from the batch mode; each entry is then one window
    // (of at most windowCapacity() residues), never circular nor piecewise.
    // How the reverse strand is made; with DropUnpairedRaiseCase its offsets are those of the
    // shorter strand it may be, counted from its own start.
    ReverseStrandRule reverseRule = ReverseStrandRule::KeepEveryPosition;
    // --unique: how many stretches the memory keeps (RepeatSet::UNBOUNDED: every one).
    std::size_t repeatCapacity = RepeatSet::UNBOUNDED;
    // Rows leave in the order searched: the forward strand, then the reverse, each by frame and
    // then by rising offset; else in coordinate order.
    bool scanOrder = false;
    // Rows carry the whole strand searched in Hit::text (the window's residues, or its reverse
    // strand), valid until the next window.
    bool wholeStrandText = false;
};

// The offset in the reverse strand of a hit at `forwardStart` covering `span` residues of an entry
// of `entryLength`. A hit across a circular entry's end starts on the reverse strand where its
// forward end falls in the entry's start.
inline std::uint64_t reverseOffset(std::uint64_t entryLength, std::uint64_t forwardStart, std::uint64_t span) {
    const std::uint64_t end = forwardStart + span;
    return end > entryLength ? 2 * entryLength - end : entryLength - end;
}

class EntrySearch {
public:
    EntrySearch(std::vector<SearchMotif> motifs, EntrySearchSettings settings);
    ~EntrySearch();

    // Another search of the same motifs and settings, for another thread: it shares this one's
    // compiled forms and screens (read only while searching; they live while any search on them
    // does), and holds only what a search of its own needs.
    std::unique_ptr<EntrySearch> another() const;

    // Residues per window and how many of them the next window repeats (a multiple of 3).
    std::size_t windowCapacity() const { return capacity_; }
    std::size_t windowOverlap() const { return overlap_; }

    // Scans one window: `text[0..length)` are the entry's residues from `base` on; `text` has
    // BUFFER_SLACK bytes of room behind. `last`: the entry ends with this window. Windows come in
    // order, each beginning `windowCapacity() - windowOverlap()` residues after the one before.
    // The hits that are final go to `sink` at once (see holdsToTheEnd).
    void scanWindow(const char* text, std::size_t length, std::uint64_t base, bool last, HitSink& sink);

    // The entry has ended after `entryLength` residues: its hits, ordered and filtered, go to the
    // sink. The search is then ready for the next entry.
    void finishEntry(std::uint64_t entryLength, HitSink& sink);

    // The entry is given up (a faulty record): the hits it holds are forgotten, unreported.
    void dropEntry();

    // A search whose windows' hits have a bound (a worker's, whose rows wait for the writer): a
    // window that would hold more than `hits` of them at once holds no more, and its hits are
    // cut (windowCut), to be searched again elsewhere. 0: no bound.
    void boundHeldHits(std::size_t hits) { heldBound_ = hits; }
    // The window scanned last was cut by that bound: what it handed on is not all of its hits.
    bool windowCut() const { return windowCut_; }

    // True when rows wait for the entry's end: translated searches of the reverse strand, whose frame
    // numbers count from the entry's last base. Otherwise each window's rows leave with it.
    bool holdsToTheEnd() const { return settings_.translated && settings_.bothStrands && !settings_.piecewise; }

    // Whether the run scores profiles: a search that costs far more per residue than a pattern's.
    bool scoresProfiles() const { return !profileMotifs_.empty(); }

    // How many motif forms the shared screen serves (0 in a run of one motif).
    std::size_t screenedForms() const { return servedForms_; }

    // Counted over the search's life: the hits found (a translated one before its stop test; every
    // hit, repeat or not) and the rows handed to sinks.
    std::uint64_t hitsFound() const { return found_; }
    std::uint64_t rowsReported() const { return rows_; }

    // The most hits held at once so far: what the rows cost in memory.
    std::uint64_t mostHeld() const { return mostHeld_; }

private:
    struct Held {
        int motif;
        bool reverse;
        std::uint8_t phase;        // forward: offset mod 3; reverse: filled in at the entry's end
        std::uint16_t mismatches;
        std::uint64_t start;       // forward strand, 0-based
        std::uint64_t sortOffset;  // offset in the strand searched, filled in at the entry's end
        std::size_t matchedAt;     // in pool_
        std::size_t sameStart;     // 1 + the index of the window's hit held before it at its start
                                   // and strand; 0: none (see latestAt_)
        StretchHash key;           // translated with --unique: the hash of its stretch
        std::uint32_t scoreAt;     // a profile's hit: 1 + its index in scores_; 0: none
        std::uint32_t span;        // residues covered
        std::uint32_t matchedLength;
        std::uint32_t cigarLength; // an edit search's: its CIGAR, in pool_ after the matched letters
    };

    // The forms the shared screen serves: by motif and variant, and the screen's form ids. A psScan
    // motif is served whole or not at all, its variants in groups that share a prefix (the form the
    // screen is given): `group` indexes greedyGroups_, -1 for the forms of other motifs.
    struct ScreenedForm {
        int motif;
        int variant;
        int group = -1;
        bool edits = false;  // an edit search's form: its starts are collected (editStarts_)
    };
    struct GreedyGroup {
        std::vector<int> variants;  // greediest first
        int prefix = 0;             // positions all of them allow alike
        std::vector<int> shared;    // per variant: positions it allows as the one before it does (the first: prefix)
        int longest = 0;            // positions of its longest variant
        std::vector<std::uint16_t> nextParting;  // see groupGreedy
        std::size_t firstOfMotif = 0;  // the motif's groups: greedyGroups_[firstOfMotif..+ofMotif)
        std::size_t ofMotif = 0;
    };
    // What every search of the same motifs shares: the motifs (their forms' finders) and the
    // screens built on them.
    struct Plan;
    EntrySearch(std::shared_ptr<Plan> plan, EntrySearchSettings settings);
    void setUp();
    void buildScreen();
    bool groupGreedy(std::size_t motif, std::vector<GreedyGroup>& groups) const;
    int sharedPrefix(std::size_t motif, const std::vector<int>& group) const;
    double partRate(std::size_t motif, const std::vector<int>& part) const;
    std::uint64_t unspelledX(std::size_t motif, const std::vector<int>& group) const;
    GreedyGroup makeGreedyGroup(std::size_t motif, std::vector<int> group, int prefix) const;
    bool placedGreedy(const MotifVariant& variant, std::uint64_t base, std::size_t at, std::size_t length,
                      bool last) const;
    int greediestFit(const GreedyGroup& group, int motif, const unsigned char* text, std::size_t at, std::uint64_t base,
                     std::size_t length, bool last, int above) const;
    void takeGreedyCandidate(const ScreenedForm& form, const char* text, std::size_t at, std::uint64_t base,
                             std::size_t length, bool last);
    bool screened(std::size_t motif, std::size_t variant) const {
        return !servedBy_.empty() && servedBy_[motif][variant];
    }
    void scanWindowDirect(const char* text, std::size_t length, std::uint64_t base, bool last);
    void scanProfiles(const char* text, std::size_t length, std::uint64_t base, bool last);
    void scanDirect(const char* text, std::size_t length, std::uint64_t base, bool reverse, bool last);
    // The edit search of motif `m` on the strand `text` of this window: over all of it, or (the
    // screen serving it) over the ranges around its candidate starts and the strand's ends.
    void scanEdits(std::size_t m, const char* text, std::size_t length, std::uint64_t base, bool reverse, bool last);
    void scanEditRanges(std::size_t m, const char* text, std::size_t length, std::uint64_t base, bool reverse, bool last,
                        std::vector<std::size_t>& starts);
    bool ownsEdit(std::uint64_t& forward, std::uint64_t span, std::uint64_t context, std::uint64_t base,
                  std::size_t length, bool last) const;
    void takeEdit(std::size_t m, const char* text, std::size_t start, std::size_t end, int edits, std::uint64_t base,
                  std::size_t length, bool reverse, bool last);
    void takeDirect(int motif, const MotifVariant& variant, const char* text, std::size_t at, int mismatches,
                    std::uint64_t base, std::size_t length, bool reverse, bool last);
    void emitHeld(std::uint64_t entryLength, HitSink& sink);
    // Both strands as asked, from the forward bases `window`; the reverse complement is made only
    // when a motif needs it (see reverseOf).
    void scanTranslated(const char* window, std::size_t length, std::uint64_t base, bool last);
    const char* reverseOf(const char* window, std::size_t length);
    bool owns(std::uint64_t forwardStart, std::uint64_t span, std::uint64_t base, bool last) const;
    // Circular entries: the entry's first residues kept (from its first window), and the search of
    // the junction of its last residues and those (from its last window).
    void keepHead(const char* text, std::size_t length);
    void scanJunction(const char* text, std::size_t length, std::uint64_t base);
    void hold(int motif, bool reverse, std::uint64_t start, std::uint32_t span, int mismatches,
              const char* matched, std::size_t matchedLength, const char* key, std::size_t keyLength,
              bool upperKey, std::string_view cigar = {});
    void holdGreedy(int motif, int variant, std::uint64_t start, const char* matched);
    void holdPsScan(int motif, int variant, std::uint64_t start, const char* matched);
    bool coveredPsScan(int motif, std::uint64_t start, std::uint64_t end) const;
    bool reportsPsScan(const Held& held);
    Held* heldAlike(int motif, std::size_t slot, std::uint32_t span);
    std::size_t slotOf(std::uint64_t start, bool reverse) const { return 2 * (start - windowBase_) + (reverse ? 1 : 0); }
    void forgetWindow();

    std::shared_ptr<Plan> plan_;    // built by the first search, shared by the others (another())
    std::vector<SearchMotif>& motifs_;
    EntrySearchSettings settings_;
    int maxLength_ = 0;            // positions of the longest variant
    std::size_t capacity_ = 0;
    std::size_t overlap_ = 0;
    std::size_t lead_ = 0;         // residues of context a hit needs before it
    // The plan's parts, built once (setUp) and then only read.
    std::vector<std::vector<CodonScreen>>& screens_;  // per motif and variant, translated searches
    // Runs of several motifs: the screen shared by the forms it can serve (see buildScreen).
    MultiScreen& screen_;
    std::vector<ScreenedForm>& screenedForms_;       // by the screen's form id
    std::vector<GreedyGroup>& greedyGroups_;
    std::size_t servedForms_ = 0;
    std::vector<std::vector<int>>& longestFrom_;     // psScan motifs served: per variant v, the longest of v on
    // psScan motifs served in several groups: bit s, the motif was tried at start s of window
    // triedIn_ (its bits are cleared when a later window first tries it).
    std::vector<std::vector<std::uint64_t>> triedAt_;
    std::vector<std::uint64_t> triedIn_;
    std::vector<std::vector<bool>>& servedBy_;       // per motif and variant: the screen serves it
    std::vector<std::pair<std::size_t, std::size_t>> ownPasses_;  // (motif, variant): the direct forms the screen does not serve
    std::unique_ptr<TranslationFrames> frames_;
    std::vector<char> reverse_;    // the reverse complement of the current window
    bool reverseMade_ = false;     // reverse_ holds the current window's
    std::size_t reverseLength_ = 0;  // its length (shorter than the window when residues drop)
    const char* windowText_ = nullptr;  // wholeStrandText: the current window's residues
    std::size_t windowLength_ = 0;
    bool repeatsFullTold_ = false;  // a bounded repeat set has said so to the sink
    std::uint64_t found_ = 0;
    std::uint64_t rows_ = 0;
    std::uint64_t entryRows_ = 0;   // the current entry's rows so far (Hit::ordinal)
    std::vector<Held> held_;
    std::size_t heldBound_ = 0;  // see boundHeldHits
    bool windowCut_ = false;
    // The current window's hits by start and strand (slotOf), for motifs of several variants:
    // 1 + the index in held_ of the last one held there, 0: none; the others are chained by
    // Held::sameStart. Empty when every motif has one variant.
    std::vector<std::size_t> latestAt_;
    std::size_t windowFirst_ = 0;  // index in held_ of the current window's first hit
    std::uint64_t windowBase_ = 0;
    std::string pool_;
    std::vector<HitScore> scores_;         // the held profile hits' scores (Held::scoreAt)
    std::vector<ProfileHit> profileHits_;  // one profile's hits in the current window
    std::vector<std::size_t> profileMotifs_;  // the motifs that are profiles
    RepeatSet reported_;           // --unique: the stretches reported in the run, of every motif
    std::vector<std::uint64_t> lastEnd_;  // psScan: per motif, the end of its last hit reported in the entry; 0: none
    std::vector<std::uint8_t> taken_;     // psScan: per start of the window, 1 once the motif being scanned has its hit there
    std::vector<int> greediest_;          // translated psScan: per codon of a frame, its greediest variant that fits; -1: none
    std::vector<std::size_t> takenAt_;    // the starts taken_ marks
    // psScan, per motif: of its hits held in window `window`, the one that ends furthest (the first
    // of them to begin, if several).
    struct Reach {
        std::uint64_t window = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };
    std::vector<Reach> reach_;
    std::uint64_t windowCount_ = 0;  // windows scanned, the junction's aside: reach_'s stamp
    std::uint64_t mostHeld_ = 0;
    int maxEdits_ = -1;            // the most edits any motif allows; -1: no edit search
    std::vector<std::size_t> editMotifs_;  // the motifs searched with edits, on passes of their own
    EditScratch editScratch_;
    std::string cigar_;
    std::vector<std::vector<std::size_t>> editStarts_;  // per motif: the screen's candidate starts in the strand scanned
    std::size_t wrapRoom_ = 0;     // circular: residues of the entry's start (and of its end) the junction holds
    std::string head_;             // circular: the entry's first wrapRoom_ residues (fewer if it is shorter)
    std::vector<char> junction_;   // circular: the entry's last residues, then head_
    std::uint64_t wrapAt_ = 0;     // while the junction is scanned: the entry's length; else 0
};

}  // namespace kesto
