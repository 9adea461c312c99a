// EntrySearch on circular entries: every row, in order, against a plain reference that scans the
// entry followed by its first motif-length residues (on both strands, codon by codon when
// translated) and keeps the hits that start inside the entry. Seeded random entries, some with a
// site planted across their end, of lengths around the motif's and beyond one window; each case
// searches two entries in a row, so that the second cannot see the first one's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "batch/batch_run.h"
#include "search/entry_search.h"
#include "io/fasta_reader.h"
#include "motif/prosite.h"
#include "reference_scans.h"
#include "translation/codon_translator.h"

namespace kesto {
namespace {

struct Row {
    bool reverse;
    int frame;
    std::uint64_t start;
    std::uint64_t span;
    std::string matched;
    int mismatches;
    bool operator==(const Row&) const = default;
};

// The rows' order: forward start, end, strand, frame.
bool rowBefore(const Row& a, const Row& b) {
    return std::tie(a.start, a.span, a.reverse, a.frame) < std::tie(b.start, b.span, b.reverse, b.frame);
}

std::string shown(const Row& row) {
    return std::to_string(row.start) + "+" + std::to_string(row.span) + (row.reverse ? " - " : " + ") +
           std::to_string(row.frame) + " " + row.matched + " " + std::to_string(row.mismatches);
}

class Rows : public HitSink {
public:
    void take(const Hit& hit) override {
        rows.push_back(Row{hit.reverse, hit.frame, hit.forwardStart, hit.span, std::string(hit.matched), hit.mismatches});
    }
    std::vector<Row> rows;
};

struct Case {
    const char* motif;
    bool prosite;
    bool iupac;
    bool translated;
    bool bothStrands;
    int mismatches;
    const char* site;  // bases the motif matches, planted across the end of some entries
};

char complementOf(char c) {
    switch (c) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        case 'T': return 'A';
        default: return c;
    }
}

std::string reverseComplement(const std::string& text) {
    std::string out(text.rbegin(), text.rend());
    for (char& c : out) c = complementOf(c);
    return out;
}

std::vector<FixedMotif> formsOf(const Case& c) {
    const LetterRules rules{c.iupac, c.iupac};
    std::vector<FixedMotif> forms;
    std::string message;
    if (c.prosite) {
        EXPECT_TRUE(readProsite(c.motif, std::strlen(c.motif), rules, forms, message)) << message;
    } else {
        compileMatrix(c.motif, std::strlen(c.motif), forms.emplace_back().matrix, rules);
    }
    return forms;
}

// The letters of the whole codons of `strand` from `frame` on, one codon at a time.
std::string codonLetters(const std::string& strand, std::size_t frame) {
    std::string letters;
    for (std::size_t at = frame; at + 3 <= strand.size(); at += 3) {
        letters += testing::referenceCodonLetter(testing::standardNcbiLetters(), strand.data() + at, 3);
    }
    return letters;
}

std::vector<Row> referenceRows(const Case& c, const std::string& entry) {
    const std::uint64_t n = entry.size();
    // Per start, span and strand, the least mismatch count of the forms that find it there.
    std::map<std::tuple<std::uint64_t, std::uint64_t, bool>, Row> found;
    for (const FixedMotif& form : formsOf(c)) {
        const std::uint64_t positions = static_cast<std::uint64_t>(form.matrix.motifLength);
        const std::uint64_t span = c.translated ? 3 * positions : positions;
        if (span > n) continue;
        const std::string text = entry + entry.substr(0, span - 1);
        for (bool reverse : {false, true}) {
            if (reverse && !c.bothStrands) continue;
            const std::string strand = reverse ? reverseComplement(text) : text;
            for (std::size_t frame = 0; frame < (c.translated ? 3u : 1u); ++frame) {
                const std::string letters = c.translated ? codonLetters(strand, frame) : strand;
                for (const auto& [at, misses] : testing::referenceMismatchHits(form.matrix, letters, c.mismatches)) {
                    const std::uint64_t offset = c.translated ? frame + 3 * at : at;
                    const std::uint64_t start = reverse ? text.size() - offset - span : offset;
                    if (start >= n) continue;
                    const std::uint64_t end = start + span;
                    const std::uint64_t strandOffset = !reverse ? start : end > n ? 2 * n - end : n - end;
                    Row row{reverse, c.translated ? static_cast<int>(strandOffset % 3) : -1, start, span,
                            letters.substr(at, positions), misses};
                    auto [slot, fresh] = found.emplace(std::make_tuple(start, span, reverse), row);
                    if (!fresh) slot->second.mismatches = std::min(slot->second.mismatches, misses);
                }
            }
        }
    }
    std::vector<Row> rows;
    for (const auto& [key, row] : found) rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(), rowBefore);
    return rows;
}

// Each entry fed in windows as the reader hands them over.
std::vector<std::vector<Row>> searchRows(const Case& c, const std::vector<std::string>& entries) {
    BatchOptions options;
    options.prosite = c.prosite;
    options.iupac = c.iupac;
    options.translated = c.translated;
    options.maxMismatches = c.mismatches;
    SearchMotif motif;
    std::string message;
    EXPECT_TRUE(compileMotif(GivenMotif{c.motif, ""}, options, motif, message)) << message;
    std::vector<SearchMotif> motifs;
    motifs.push_back(std::move(motif));
    EntrySearchSettings settings;
    settings.translated = c.translated;
    settings.bothStrands = c.bothStrands;
    settings.circular = true;
    EntrySearch search(std::move(motifs), settings);
    std::vector<std::vector<Row>> all;
    std::vector<char> window(search.windowCapacity() + BUFFER_SLACK);
    for (const std::string& entry : entries) {
        Rows rows;
        for (std::uint64_t base = 0;; base += search.windowCapacity() - search.windowOverlap()) {
            const std::size_t length = std::min<std::size_t>(search.windowCapacity(), entry.size() - base);
            const bool last = base + length == entry.size();
            std::copy_n(entry.data() + base, length, window.data());
            search.scanWindow(window.data(), length, base, last, rows);
            if (last) break;
        }
        search.finishEntry(entry.size(), rows);
        all.push_back(rows.rows);
    }
    return all;
}

std::string randomBases(std::mt19937& random, std::size_t length) {
    static constexpr char BASES[] = "ACGTACGTACGTACGTN";
    std::uniform_int_distribution<int> pick(0, 16);
    std::string text(length, 'A');
    for (char& c : text) c = BASES[pick(random)];
    return text;
}

// Entries of `length` residues; with `cut` > 0, the site's bases from `cut` on begin the entry and
// those before it end it.
std::string entryOf(std::mt19937& random, std::size_t length, const std::string& site, std::size_t cut) {
    if (cut == 0 || length < site.size()) return randomBases(random, length);
    return site.substr(cut) + randomBases(random, length - site.size()) + site.substr(0, cut);
}

TEST(CircularSearch, RowsEqualAPlainScanOfTheEntryFollowedByItsStart) {
    const Case cases[] = {
        {"GATTACA", false, false, false, false, 0, "GATTACA"},
        {"GATTACA", false, false, false, true, 1, "TGTAATC"},
        {"RYNNGAT", false, true, false, true, 0, "ATGCGAT"},
        {"[AC]T[^G]XA", false, false, false, true, 1, "ATTCA"},
        {"G-x(1,3)-C-A", true, false, false, true, 1, "GTTCA"},
        {"KWL", false, false, true, false, 0, "AAATGGCTG"},
        {"KWL", false, false, true, true, 0, "CAGCCATTT"},
        {"KXLS", false, false, true, true, 1, "AAAGGGCTGTCC"},
        {"C-x(0,2)-[KR]", true, false, true, true, 0, "TGTCCCAAA"},
    };
    std::mt19937 random(20261217);
    std::size_t wrapping = 0;
    for (const Case& c : cases) {
        const std::string site = c.site;
        const std::size_t window = c.translated ? 16383 : 65535;
        const std::size_t lengths[] = {1, 2, site.size() - 1, site.size(), site.size() + 1, 2 * site.size() + 1, 300,
                                       window + 17};
        for (std::size_t length : lengths) {
            for (std::size_t cut : {std::size_t{0}, std::size_t{1}, site.size() / 2, site.size() - 1}) {
                const std::vector<std::string> entries = {entryOf(random, length, site, cut),
                                                          entryOf(random, length + 5, site, cut)};
                const std::vector<std::vector<Row>> got = searchRows(c, entries);
                for (std::size_t e = 0; e < entries.size(); ++e) {
                    const std::vector<Row> expected = referenceRows(c, entries[e]);
                    std::string expectedText, gotText;
                    for (const Row& row : expected) expectedText += shown(row) + "\n";
                    for (const Row& row : got[e]) gotText += shown(row) + "\n";
                    ASSERT_EQ(gotText, expectedText) << c.motif << " entry of " << entries[e].size() << ", cut " << cut;
                    for (const Row& row : expected) wrapping += row.start + row.span > entries[e].size() ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(wrapping, 100u);  // the planted sites are found across the end
}

TEST(CircularSearch, AnchoredFormsDoNotWrap) {
    // "CGGGA" holds A-C only across its end: "<A-C" binds to the entry's first residue, "A-C>" to
    // its last, and across the end neither holds.
    const std::pair<const char*, std::size_t> motifs[] = {{"A-C", 1}, {"<A-C", 0}, {"A-C>", 0}};
    for (const auto& [motif, rows] : motifs) {
        const Case c{motif, true, false, false, true, 0, "AC"};
        EXPECT_EQ(searchRows(c, {"CGGGA"}).at(0).size(), rows) << motif;
    }
}

}  // namespace
}  // namespace kesto
