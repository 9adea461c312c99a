// Fuzz target: arbitrary text through the PROSITE reader, and its forms searched.
//
// Input: one control byte (bits 0-1: mismatches allowed, 0..3; bit 2: fold case; bit 3: nucleotide
// codes), then the pattern (its first MAX_PATTERN bytes). Checked for every input:
//  - a plain reference reader, written from the notation's rules below, accepts exactly the
//    patterns the reader accepts; a refusal is one line without a control byte and leaves no form;
//  - every success has 1..1000 forms of 1..40 positions;
//  - on a small text made from the pattern's letters, the (start, end) pairs the forms find with
//    MotifFinder::findWithMismatches (anchors applied, equal pairs merged to their least count) are
//    exactly those of a backtracking match of the reference elements, with the same least counts;
//    and each form's finder agrees with the plain per-offset count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "motif/motif_finder.h"
#include "motif/prosite.h"
#include "reference_scans.h"

namespace {

using kesto::fuzzing::shown;

constexpr std::size_t MAX_PATTERN = 300;
constexpr std::size_t MAX_TEXT = 48;
constexpr long CAP = 100000;

// The notation's rules, as the reference reads them:
//   pattern  := "-"* ["<"] { "-"* element } "-"* [">" "-"*] ["."]    and nothing after
//   element  := atom ["(" digits ["," digits] ")"]
//   atom     := letter | "x" | "X" | "[" ["<"] letters [">"] "]" | "{" letters "}"
// where letters are ASCII letters but x and X, one at least. "[<..]" only as the first element and
// not after "<"; "[..>]" only as the last and not before ">"; neither takes a range. A range needs
// least <= most and most >= 1. The pattern needs an element, at most 256 positions in its longest
// form, at most 1000 forms, a position in its shortest, and every element allowing some byte.
enum class Kind { Any, Residues, Excluded };

struct RefElement {
    Kind kind = Kind::Any;
    std::string letters;  // upper case
    long least = 1, most = 1;
    bool orStart = false, orEnd = false;
};

struct RefPattern {
    bool atStart = false, atEnd = false;
    std::vector<RefElement> elements;
};

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The bases of each nucleotide code, spelled out.
std::string basesOf(char code) {
    static const std::map<char, std::string> codes = {
        {'A', "A"},   {'C', "C"},   {'G', "G"},   {'T', "T"},   {'U', "T"},   {'R', "AG"},  {'Y', "CT"},   {'S', "CG"},
        {'W', "AT"},  {'K', "GT"},  {'M', "AC"},  {'B', "CGT"}, {'D', "AGT"}, {'H', "ACT"}, {'V', "ACG"}, {'N', "ACGT"}};
    auto it = codes.find(upperOf(code));
    return it == codes.end() ? "" : it->second;
}

bool digitsOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long numberOf(std::string_view digits) {
    long value = 0;
    for (char c : digits) value = std::min(CAP, value * 10 + (c - '0'));
    return value;
}

bool lettersOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isLetter(static_cast<unsigned char>(c)) && c != 'x' && c != 'X';
    });
}

bool referenceParse(std::string_view s, bool nucleotides, RefPattern& pattern) {
    std::size_t i = 0;
    auto skipDashes = [&] {
        while (i < s.size() && s[i] == '-') ++i;
    };
    skipDashes();
    if (i < s.size() && s[i] == '<') {
        pattern.atStart = true;
        ++i;
    }
    for (;;) {
        skipDashes();
        if (i == s.size()) break;
        const char c = s[i];
        if (c == '>' || c == '.') {
            ++i;
            if (c == '>') {
                pattern.atEnd = true;
                skipDashes();
                if (i < s.size() && s[i] == '.') ++i;
            }
            if (i != s.size()) return false;
            break;
        }
        RefElement element;
        if (c == 'x' || c == 'X') {
            element.kind = Kind::Any;
            ++i;
        } else if (isLetter(static_cast<unsigned char>(c))) {
            element.kind = Kind::Residues;
            element.letters = std::string(1, upperOf(c));
            ++i;
        } else if (c == '[' || c == '{') {
            const std::size_t close = s.find(c == '[' ? ']' : '}', i + 1);
            if (close == std::string_view::npos) return false;
            std::string_view inner = s.substr(i + 1, close - i - 1);
            if (c == '[' && !inner.empty() && inner.front() == '<') {
                element.orStart = true;
                inner.remove_prefix(1);
            }
            if (c == '[' && !inner.empty() && inner.back() == '>') {
                element.orEnd = true;
                inner.remove_suffix(1);
            }
            if (!lettersOnly(inner)) return false;
            element.kind = c == '[' ? Kind::Residues : Kind::Excluded;
            for (char l : inner) element.letters += upperOf(l);
            i = close + 1;
        } else {
            return false;
        }
        if (i < s.size() && s[i] == '(') {
            const std::size_t close = s.find(')', i + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view inner = s.substr(i + 1, close - i - 1);
            const std::size_t comma = inner.find(',');
            const std::string_view first = inner.substr(0, comma);
            const std::string_view second = comma == std::string_view::npos ? first : inner.substr(comma + 1);
            if (!digitsOnly(first) || !digitsOnly(second)) return false;
            if (element.orStart || element.orEnd) return false;
            element.least = numberOf(first);
            element.most = numberOf(second);
            if (element.least > element.most || element.most == 0) return false;
            i = close + 1;
        }
        if (element.orStart || element.orEnd) {
            element.least = 0;
            element.most = 1;
        }
        if (nucleotides && element.kind != Kind::Any) {
            for (char l : element.letters) {
                if (basesOf(l).empty()) return false;
            }
        }
        pattern.elements.push_back(element);
    }
    const auto& elements = pattern.elements;
    if (elements.empty()) return false;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (elements[k].orStart && (k != 0 || pattern.atStart)) return false;
        if (elements[k].orEnd && (k + 1 != elements.size() || pattern.atEnd)) return false;
    }
    return true;
}

// Whether the element allows `byte`, by the letter rules.
bool elementAllows(const RefElement& element, unsigned char byte, bool foldCase, bool nucleotides) {
    auto raw = [&](unsigned char b) {
        // With nucleotide codes `b` is a base letter, listed when a code names it.
        auto listed = [&] {
            for (char l : element.letters) {
                if (nucleotides ? basesOf(l).find(upperOf(static_cast<char>(b))) != std::string::npos
                                : static_cast<char>(b) == l || (foldCase && isLetter(b) && upperOf(static_cast<char>(b)) == l)) {
                    return true;
                }
            }
            return false;
        };
        switch (element.kind) {
            case Kind::Any: return b != '*';
            case Kind::Residues: return listed();
            case Kind::Excluded: return b != '*' && !listed();
        }
        return false;
    };
    if (!nucleotides) return raw(byte);
    const std::string bases = basesOf(static_cast<char>(byte));
    if (bases.empty()) return false;
    for (char base : bases) {
        if (!raw(static_cast<unsigned char>(base)) && !raw(static_cast<unsigned char>(base - 'A' + 'a'))) return false;
    }
    return true;
}

// Every (start, end) the elements match in `text` with at most `maxMismatches` positions that do
// not fit, each with its least count, by backtracking over the repeat counts.
using Pairs = std::map<std::pair<std::size_t, std::size_t>, int>;

struct Matcher {
    const RefPattern& pattern;
    const std::vector<std::vector<bool>>& allows;  // [element][byte]
    const std::string& text;
    int maxMismatches;
    Pairs& pairs;

    void from(std::size_t start, std::size_t k, std::size_t at, int mismatches, bool boundStart, bool boundEnd) const {
        if (k == pattern.elements.size()) {
            if (at == start) return;
            if ((pattern.atStart || boundStart) && start != 0) return;
            if ((pattern.atEnd || boundEnd) && at != text.size()) return;
            auto [it, fresh] = pairs.emplace(std::make_pair(start, at), mismatches);
            if (!fresh) it->second = std::min(it->second, mismatches);
            return;
        }
        const RefElement& element = pattern.elements[k];
        int misses = mismatches;
        for (long count = 0; count <= element.most; ++count) {
            if (count > 0) {
                const std::size_t position = at + static_cast<std::size_t>(count) - 1;
                if (position >= text.size()) return;
                if (!allows[k][static_cast<unsigned char>(text[position])]) ++misses;
                if (misses > maxMismatches) return;
            }
            if (count < element.least) continue;
            from(start, k + 1, at + static_cast<std::size_t>(count), misses, boundStart || (element.orStart && count == 0),
                 boundEnd || (element.orEnd && count == 0));
        }
    }
};

struct Limits {
    long shortest = 0, longest = 0, forms = 1;
};

Limits limitsOf(const RefPattern& pattern) {
    Limits limits;
    for (const RefElement& element : pattern.elements) {
        limits.shortest += element.least;
        limits.longest = std::min(CAP, limits.longest + element.most);
        limits.forms = std::min(2000L, limits.forms * (element.most - element.least + 1));
    }
    return limits;
}

std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesto;
    if (size == 0) return 0;
    const int maxMismatches = data[0] & 3;
    const LetterRules rules{(data[0] & 4) != 0, (data[0] & 8) != 0};
    const bool foldCase = rules.foldCase || rules.nucleotideCodes;
    const std::string_view pattern(reinterpret_cast<const char*>(data + 1), std::min(size - 1, MAX_PATTERN));
    const std::string what = "pattern " + shown(pattern) + " rules " + std::to_string(data[0] & 12);

    std::vector<FixedMotif> forms;
    std::string error;
    const bool ok = readProsite(pattern.data(), pattern.size(), rules, forms, error);

    RefPattern ref;
    bool refOk = referenceParse(pattern, rules.nucleotideCodes, ref);
    std::vector<std::vector<bool>> allows;
    for (const RefElement& element : ref.elements) {
        std::vector<bool>& column = allows.emplace_back(256);
        bool any = false;
        for (int byte = 0; byte < 256; ++byte) {
            column[static_cast<std::size_t>(byte)] =
                elementAllows(element, static_cast<unsigned char>(byte), foldCase, rules.nucleotideCodes);
            any = any || column[static_cast<std::size_t>(byte)];
        }
        refOk = refOk && any;
    }
    const Limits limits = limitsOf(ref);
    refOk = refOk && limits.longest <= MAX_BATCH_MOTIF_POSITIONS && limits.forms <= MAX_PROSITE_FORMS && limits.shortest > 0;
    FUZZ_CHECK(ok == refOk, what + ": reader " + (ok ? "accepts" : "refuses (" + error + ")") + ", reference " +
                                (refOk ? "accepts" : "refuses"));
    if (!ok) {
        FUZZ_CHECK(fuzzing::isSafeLine(error), what + ": error " + shown(error));
        FUZZ_CHECK(forms.empty(), what + ": forms left by a refusal");
        return 0;
    }

    // The forms, in the odometer's order, against the reference elements.
    FUZZ_CHECK(forms.size() >= 1 && static_cast<long>(forms.size()) == limits.forms,
               what + ": " + std::to_string(forms.size()) + " forms, reference " + std::to_string(limits.forms));
    std::vector<long> counts;
    for (const RefElement& element : ref.elements) counts.push_back(element.least);
    for (const FixedMotif& form : forms) {
        FUZZ_CHECK(form.matrix.motifLength >= 1 && form.matrix.motifLength <= MAX_BATCH_MOTIF_POSITIONS,
                   what + ": a form of " + std::to_string(form.matrix.motifLength) + " positions");
        int position = 0;
        bool boundStart = ref.atStart, boundEnd = ref.atEnd;
        for (std::size_t k = 0; k < ref.elements.size(); ++k) {
            boundStart = boundStart || (ref.elements[k].orStart && counts[k] == 0);
            boundEnd = boundEnd || (ref.elements[k].orEnd && counts[k] == 0);
            for (long r = 0; r < counts[k]; ++r, ++position) {
                FUZZ_CHECK(position < form.matrix.motifLength, what + ": form too short");
                for (int byte = 0; byte < 256; ++byte) {
                    FUZZ_CHECK(form.matrix.allows(position, static_cast<unsigned char>(byte)) == allows[k][static_cast<std::size_t>(byte)],
                               what + ": byte " + std::to_string(byte) + " at position " + std::to_string(position));
                }
            }
        }
        FUZZ_CHECK(position == form.matrix.motifLength, what + ": form too long");
        FUZZ_CHECK(form.atStart == boundStart && form.atEnd == boundEnd, what + ": anchors of a form");
        for (std::size_t k = ref.elements.size(); k-- > 0;) {
            if (counts[k] < ref.elements[k].most) {
                ++counts[k];
                break;
            }
            counts[k] = ref.elements[k].least;
        }
    }

    // The forms searched in a small text made of the pattern's letters and a few others.
    std::uint64_t state = size;
    for (std::size_t i = 0; i < size; ++i) state = state * 131 + data[i];
    std::string alphabet = "ACGTNRX*an-";
    for (char c : pattern) {
        if (isLetter(static_cast<unsigned char>(c))) alphabet += {upperOf(c), static_cast<char>(upperOf(c) - 'A' + 'a')};
    }
    std::string text(splitMix(state) % (MAX_TEXT + 1), ' ');
    for (char& c : text) c = alphabet[splitMix(state) % alphabet.size()];

    Pairs found;
    for (const FixedMotif& form : forms) {
        MotifFinder finder;
        finder.build(form.matrix);
        std::vector<std::pair<std::size_t, int>> hits;
        finder.findWithMismatches(reinterpret_cast<const unsigned char*>(text.data()), text.size(), maxMismatches,
                                  [&](std::size_t start, int mismatches) { hits.emplace_back(start, mismatches); });
        FUZZ_CHECK(hits == testing::referenceMismatchHits(form.matrix, text, maxMismatches),
                   what + ": finder against the plain count on " + shown(text));
        const std::size_t length = static_cast<std::size_t>(form.matrix.motifLength);
        for (const auto& [start, mismatches] : hits) {
            if (form.atStart && start != 0) continue;
            if (form.atEnd && start + length != text.size()) continue;
            auto [it, fresh] = found.emplace(std::make_pair(start, start + length), mismatches);
            if (!fresh) it->second = std::min(it->second, mismatches);
        }
    }
    Pairs expected;
    const Matcher matcher{ref, allows, text, maxMismatches, expected};
    for (std::size_t start = 0; start < text.size(); ++start) matcher.from(start, 0, start, 0, false, false);
    FUZZ_CHECK(found == expected, what + ": " + std::to_string(found.size()) + " (start, end) pairs, reference " +
                                      std::to_string(expected.size()) + ", on " + shown(text));
    return 0;
}
