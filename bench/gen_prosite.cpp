// gen_prosite: writes a seeded database of patterns in the format of PROSITE's data file to
// standard output, the input of the database workload of the end-to-end benchmark
// (bench/compare.sh).
//
//   gen_prosite COUNT SEED > patterns.dat
//
// Each entry is an ID, AC, DE and PA lines (wrapped at 75 columns, as the real file wraps them)
// and "//". The patterns are drawn as the real file's are made, every share and table below
// counted on a sample of 94 published patterns (bench/prosite_sample.txt: the 7 of emboss-test's
// prosite.dat, the one of pftools' examples, and 86 more of PROSITE's early entries; see
// doc/performance.md for the counts):
//  - elements from the sample's histograms, by kind, since the short patterns are the frequent ones:
//    3 to 7 with the skip flag, 3 to 6 with an anchor, 5 to 22 (mean 11.1) for the others;
//  - an element is a set "[..]" (48% of the elements), one residue (26%), "x" (22%) or an excluded
//    set "{..}" (4.5%). "x" never begins or ends a pattern and never follows another "x" (the real
//    file writes x-x as x(2)), so where it may stand it is drawn 37% of the time, which gives the
//    22% overall;
//  - set sizes 2 to 13 (mean 4.7) and excluded sets of 1 to 9 residues, from the sample's
//    histograms; the residues of each drawn from the sample's counts of residues in sets, in single
//    residues and in excluded sets (single residues are mostly C, G, D, H: the conserved ones; sets
//    mostly V, L, A, I, S, M; excluded ones mostly P);
//  - x takes a count from the sample's histogram (x 45%, x(2) 30%, x(3) 9%, up to x(12)), and a
//    range x(n,m) 5% of the time (n 0 to 8, m - n 1 to 13, from the sample's ranges);
//  - 2% of the sets and excluded sets a repeat count ([LIVM](2), {DERK}(6));
//  - "<" before 1.5% of the patterns, ">" after 1.5%, a last "[..>]" element in 0.3%, the skip
//    flag on 1.2% (PROSITE's own shares: some twenty of each among about 1300 patterns);
//  - no pattern matches at random more often than the sample's of its kind (see drawPattern):
//    PROSITE keeps a pattern only if it finds few proteins outside its family. A pattern's shape
//    (element count, anchors, flag) is drawn once and its elements until they pass, so the shares
//    of the shapes stay the sample's.
// Every pattern stays within 40 positions and 1000 fixed-length forms (a draw beyond them, rare, is
// drawn again).
//
// The same arguments give the same bytes on every platform: SplitMix64 (split_mix.h), integer
// arithmetic, and the bound's test in IEEE doubles (sums and products only, rounded alike
// everywhere).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "split_mix.h"  // beside this file: bench/compare.sh builds it alone, without include paths

namespace {

constexpr int MAX_POSITIONS = 40;
constexpr int MAX_FORMS = 1000;
constexpr std::size_t LINE_WIDTH = 75;  // of a PA line's text

// A table of weights: value first + i has weight weights[i].
struct Table {
    int first;
    std::initializer_list<int> weights;
};

int draw(SplitMix64& random, const Table& table) {
    int total = 0;
    for (int w : table.weights) total += w;
    int pick = static_cast<int>(random.below(static_cast<std::uint32_t>(total)));
    int value = table.first;
    for (int w : table.weights) {
        if (pick < w) return value;
        pick -= w;
        ++value;
    }
    return value - 1;
}

// The sample's histograms.
// Elements: the short patterns are the frequent ones, so each kind has its own histogram.
const Table ELEMENTS{5, {3, 4, 8, 7, 6, 8, 10, 9, 10, 3, 6, 3, 1, 2, 0, 1, 0, 1}};  // 5..22, 82 patterns
const Table ELEMENTS_FLAGGED{3, {5, 3, 1, 0, 1}};                                  // 3..7, 10 patterns
const Table ELEMENTS_ANCHORED{3, {1, 2, 0, 1}};  // 3..6: PS00342, PS00014, PS00294, PS00267's F-[IVFY]-G-[LM]-M-[G>]
const Table SET_SIZE{2, {109, 71, 81, 48, 43, 26, 27, 21, 12, 7, 9, 1}};                 // 2..13
const Table EXCLUDED_SIZE{1, {15, 8, 4, 10, 2, 3, 0, 0, 1}};                               // 1..9
const Table X_COUNT{1, {96, 63, 20, 6, 5, 5, 1, 2, 1, 0, 0, 1}};                           // 1..12
const Table RANGE_LOW{0, {1, 0, 3, 2, 2, 3, 0, 0, 1}};                                     // 0..8
const Table RANGE_WIDTH{1, {4, 4, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1}};                       // 1..13

// Residues by how often the sample names them, in the three kinds of element.
struct Letters {
    const char* residues;
    std::initializer_list<int> weights;
};
const Letters IN_SETS{"VLAISMTGFYCNDWRQEKHP", {213, 203, 202, 200, 178, 169, 145, 131, 131, 93,
                                               83, 70, 54, 49, 44, 44, 43, 40, 34, 32}};
const Letters SINGLE{"CGDHNEKPRSLFAQWVYTMI", {48, 42, 26, 19, 13, 13, 11, 11, 10, 9, 9, 9, 6, 6, 4, 2, 2, 2, 2, 2}};
const Letters EXCLUDED{"PDERHFYWCKLNIVGSTAQM", {24, 12, 9, 9, 9, 8, 8, 8, 8, 7, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1}};

// UniProtKB/Swiss-Prot's residue composition, in hundredths of a percent.
constexpr char COMPOSITION_LETTERS[] = "ARNDCQEGHILKMFPSTWYV";
constexpr int COMPOSITION[] = {825, 553, 406, 545, 137, 393, 675, 707, 227, 596,
                               966, 584, 242, 386, 470, 656, 534, 108, 292, 687};

// The share of residues that `set` names, by that composition.
double shareOf(std::string_view set) {
    int total = 0, named = 0;
    for (int i = 0; i < 20; ++i) {
        total += COMPOSITION[i];
        if (set.find(COMPOSITION_LETTERS[i]) != std::string_view::npos) named += COMPOSITION[i];
    }
    return static_cast<double>(named) / total;
}

char drawLetter(SplitMix64& random, const Letters& letters) {
    const int at = draw(random, Table{0, letters.weights});
    return letters.residues[at];
}

// `count` distinct residues, each drawn by the weights of `letters`.
std::string residues(SplitMix64& random, const Letters& letters, int count) {
    std::string set;
    while (static_cast<int>(set.size()) < count) {
        const char c = drawLetter(random, letters);
        if (set.find(c) == std::string::npos) set += c;
    }
    return set;
}

// A pattern's shape, drawn once: its contents are drawn until they match no more often than a
// PROSITE pattern of that shape does (see drawPattern), so that the shares of each shape stay
// those of the sample.
struct Shape {
    int elements = 0;
    bool atStart = false;  // "<"
    bool atEnd = false;    // ">"
    bool orEnd = false;    // a last "[..>]" element
    bool flagged = false;  // the skip flag
};

Shape drawShape(SplitMix64& random) {
    Shape shape;
    shape.atStart = random.below(1000) < 15;
    shape.orEnd = random.below(1000) < 3;
    shape.atEnd = !shape.orEnd && random.below(1000) < 15;
    shape.flagged = random.below(1000) < 12;
    const bool anchored = shape.atStart || shape.atEnd || shape.orEnd;
    shape.elements = draw(random, shape.flagged ? ELEMENTS_FLAGGED : anchored ? ELEMENTS_ANCHORED : ELEMENTS);
    return shape;
}

struct Drawn {
    std::string text;
    bool flagged = false;
};

// How often a pattern matches at random, at most: the expected matches a start of its forms
// together, on residues of Swiss-Prot's composition. A PROSITE pattern is chosen to match few
// proteins outside its family: of the sample's patterns without the skip flag and without "<" or
// ">", none matches more often than 1.25e-4 a start (PROSITE's lipoprotein site PS00013 is the
// most frequent); with an anchor, 2.7e-3 (the prenylation site PS00294, "C-{DENQ}-[LIVM]-x>", is
// tried once a protein); with the skip flag, 1.8e-2 (PS00342's "[STAGCN]-[RKH]-[LIVMAFY]>").
// A draw more frequent than its kind's bound is no PROSITE pattern and is drawn again.
constexpr double MOST_RATE = 1.25e-4;
constexpr double MOST_RATE_ANCHORED = 2.7e-3;
constexpr double MOST_RATE_FLAGGED = 1.8e-2;

// One pattern of `shape`; false when it went beyond the limits or matches more often than its
// kind's bound (the caller draws again).
bool drawPattern(SplitMix64& random, const Shape& shape, Drawn& out) {
    const int elements = shape.elements;
    const bool orEnd = shape.orEnd;
    int longest = 0;
    int forms = 1;
    // The sum over the forms of each form's chance, one factor an element: the sum over its
    // counts n of share^n.
    double rate = 1;
    std::string text = shape.atStart ? "<" : "";
    bool afterX = false;
    for (int k = 0; k < elements; ++k) {
        if (k > 0) text += '-';
        int least = 1;
        int most = 1;
        const bool mayBeX = k > 0 && k < elements - 1 && !afterX;
        afterX = false;
        double share = 1;  // of the residues the element allows
        if (k == elements - 1 && orEnd) {
            const std::string set = residues(random, SINGLE, 1 + static_cast<int>(random.below(2)));
            text += "[" + set + ">]";
            share = shareOf(set);
        } else if (mayBeX && random.below(100) < 37) {
            text += 'x';
            afterX = true;
            if (random.below(100) < 5) {
                least = draw(random, RANGE_LOW);
                most = least + draw(random, RANGE_WIDTH);
            } else {
                least = most = draw(random, X_COUNT);
            }
        } else {
            // Set, residue, excluded set: 47.6 : 25.8 : 4.5.
            const std::uint32_t kind = random.below(779);
            if (kind < 476) {
                const std::string set = residues(random, IN_SETS, draw(random, SET_SIZE));
                text += "[" + set + "]";
                share = shareOf(set);
                if (random.below(100) < 2) least = most = 2 + static_cast<int>(random.below(2));
            } else if (kind < 734) {
                const std::string residue = residues(random, SINGLE, 1);
                text += residue;
                share = shareOf(residue);
            } else {
                const std::string set = residues(random, EXCLUDED, draw(random, EXCLUDED_SIZE));
                text += "{" + set + "}";
                share = 1 - shareOf(set);
                if (random.below(100) < 2) least = most = 2 + static_cast<int>(random.below(5));
            }
        }
        if (least != 1 || most != 1) {
            text += "(" + std::to_string(least) + (least != most ? "," + std::to_string(most) : "") + ")";
        }
        double counts = 0, power = 1;
        for (int n = 0; n <= most; ++n, power *= share) {
            if (n >= least) counts += power;
        }
        rate *= counts;
        longest += most;
        forms *= most - least + 1;
        if (longest > MAX_POSITIONS || forms > MAX_FORMS) return false;
    }
    if (shape.atEnd) text += '>';
    out.text = text + ".";
    out.flagged = shape.flagged;
    const bool anchored = shape.atStart || shape.atEnd || orEnd;
    return rate <= (shape.flagged ? MOST_RATE_FLAGGED : anchored ? MOST_RATE_ANCHORED : MOST_RATE);
}

void writeEntry(int number, const Drawn& pattern) {
    std::printf("ID   GENERATED_%d; PATTERN.\nAC   PS%05d;\nDE   Generated pattern %d.\n", number, number, number);
    // Wrapped after a "-", as the real file wraps.
    std::string_view rest = pattern.text;
    while (!rest.empty()) {
        std::size_t cut = rest.size();
        if (cut > LINE_WIDTH) {
            cut = rest.rfind('-', LINE_WIDTH - 1);
            cut = cut == std::string_view::npos ? LINE_WIDTH : cut + 1;
        }
        std::printf("PA   %.*s\n", static_cast<int>(cut), rest.data());
        rest.remove_prefix(cut);
    }
    if (pattern.flagged) std::printf("CC   /SKIP-FLAG=TRUE;\n");
    std::printf("//\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_prosite COUNT SEED\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    SplitMix64 random{std::strtoull(argv[2], nullptr, 10)};
    for (int number = 1; number <= count; ++number) {
        const Shape shape = drawShape(random);
        Drawn pattern;
        while (!drawPattern(random, shape, pattern)) {
        }
        writeEntry(number, pattern);
    }
    return 0;
}
