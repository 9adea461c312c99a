// gen_prosite: writes a seeded database of patterns in the format of PROSITE's data file to
// standard output, the input of the database workload of the end-to-end benchmark
// (bench/compare.sh).
//
//   gen_prosite COUNT SEED > patterns.dat
//
// Each entry is an ID, AC, DE and PA lines (wrapped at 75 columns, as the real file wraps them)
// and "//". The patterns are drawn with the shape of PROSITE's: 6 to 30 elements (most 10 to 20);
// an element is a set "[..]" of 2 to 8 residues (about 45%), one residue (25%), "x" (20%) or an
// excluded set "{..}" of 1 to 4 residues (10%); x takes a count "(n)" or a range "(n,m)" most of
// the time, a set or residue now and then a count; about 3% of the patterns begin with "<", 4% end
// with ">", 1% end with a "[..>]" element, 2% carry the skip flag. Every pattern stays within 40
// positions and 1000 fixed-length forms (a draw beyond them is drawn again).
//
// The same arguments give the same bytes on every platform: SplitMix64 (split_mix.h) and plain
// integer arithmetic.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "split_mix.h"  // beside this file: bench/compare.sh builds it alone, without include paths

namespace {

constexpr char AMINO_ACIDS[] = "ACDEFGHIKLMNPQRSTVWY";
constexpr int MAX_POSITIONS = 40;
constexpr int MAX_FORMS = 1000;
constexpr std::size_t LINE_WIDTH = 75;  // of a PA line's text

std::string residues(SplitMix64& random, int count) {
    std::string set;
    while (static_cast<int>(set.size()) < count) {
        const char c = AMINO_ACIDS[random.below(20)];
        if (set.find(c) == std::string::npos) set += c;
    }
    return set;
}

struct Drawn {
    std::string text;
    bool flagged = false;
};

// One pattern; false when it went beyond the limits (the caller draws again).
bool drawPattern(SplitMix64& random, Drawn& out) {
    const int elements = 6 + static_cast<int>(random.below(8) + random.below(9) + random.below(9));  // 6..30, most 10..20
    int longest = 0;
    int forms = 1;
    std::string text = random.below(100) < 3 ? "<" : "";
    const bool orEnd = random.below(100) < 1;
    for (int k = 0; k < elements; ++k) {
        if (k > 0) text += '-';
        const std::uint32_t kind = random.below(100);
        int least = 1;
        int most = 1;
        if (k == elements - 1 && orEnd) {
            text += "[" + residues(random, 1 + static_cast<int>(random.below(3))) + ">]";
        } else if (kind < 45) {
            text += "[" + residues(random, 2 + static_cast<int>(random.below(7))) + "]";
            if (random.below(100) < 8) least = most = 2 + static_cast<int>(random.below(2));
        } else if (kind < 70) {
            text += residues(random, 1);
            if (random.below(100) < 5) least = most = 2;
        } else if (kind < 90) {
            text += 'x';
            const std::uint32_t range = random.below(100);
            if (range < 35) {
                least = most = 2 + static_cast<int>(random.below(3));
            } else if (range < 75) {
                least = static_cast<int>(random.below(4));
                most = least + 1 + static_cast<int>(random.below(3));
            }
        } else {
            text += "{" + residues(random, 1 + static_cast<int>(random.below(4))) + "}";
        }
        if (least != 1 || most != 1) {
            text += "(" + std::to_string(least) + (least != most ? "," + std::to_string(most) : "") + ")";
        }
        longest += most;
        forms *= most - least + 1;
        if (longest > MAX_POSITIONS || forms > MAX_FORMS) return false;
    }
    if (!orEnd && random.below(100) < 4) text += '>';
    out.text = text + ".";
    out.flagged = random.below(100) < 2;
    return true;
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
        Drawn pattern;
        while (!drawPattern(random, pattern)) {
        }
        writeEntry(number, pattern);
    }
    return 0;
}
