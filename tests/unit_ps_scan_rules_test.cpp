// The PROSITE scan's reporting (--ps-scan) against a plain reference, on seeded random patterns and
// sequences: the reference reads each pattern's elements itself and backtracks as a regular
// expression engine does (each range tried from its most repeats down, the first element's first),
// so its match at a start is the greediest. Three steps, each checked: every match (what the
// search reports without --ps-scan), then the greediest at each start, then the hits that hold too
// many X's or end inside the last reported one dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_run.h"
#include "search/entry_search.h"
#include "io/fasta_reader.h"
#include "batch/row_order.h"
#include "translation/codon_translator.h"
#include "screen_reference.h"

namespace kesto {
namespace {

// One element of a pattern as the generator makes it.
struct Element {
    enum Kind { Letter, Set, Excluded, Any } kind = Any;
    std::string letters;  // Letter: one; Set, Excluded: those listed
    int least = 1;
    int most = 1;
    bool orEnd = false;   // "[..>]": the last element, or else the end
};

struct Pattern {
    std::vector<Element> elements;
    bool atStart = false;
    bool atEnd = false;

    std::string text() const {
        std::string out = atStart ? "<" : "";
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            if (i > 0) out += '-';
            if (e.kind == Element::Letter) out += e.letters;
            if (e.kind == Element::Set) out += "[" + e.letters + (e.orEnd ? ">" : "") + "]";
            if (e.kind == Element::Excluded) out += "{" + e.letters + "}";
            if (e.kind == Element::Any) out += 'x';
            if (!e.orEnd && (e.least != 1 || e.most != 1)) {
                out += "(" + std::to_string(e.least) + (e.least != e.most ? "," + std::to_string(e.most) : "") + ")";
            }
        }
        return out + (atEnd ? ">" : "");
    }
};

constexpr char RESIDUES[] = "ACDKLX";  // few letters, so that hits are many; X as the proteins hold it

// A sequence X fits a letter or a set (and counts) when xFits, as in a PROSITE scan.
// Translations hold stops, which no element takes (x and {..} neither): set while they are searched.
bool stopFitsNothing = false;

bool fits(const Element& e, char residue, bool xFits) {
    if (stopFitsNothing && residue == '*') return false;
    switch (e.kind) {
    case Element::Any: return true;
    case Element::Excluded: return e.letters.find(residue) == std::string::npos;
    default: return e.letters.find(residue) != std::string::npos || (xFits && residue == 'X');
    }
}

bool counts(const Element& e) { return e.kind == Element::Letter || e.kind == Element::Set; }

struct Match {
    std::size_t end;
    int xCount;
};

// Every end of a match of elements k.. at `at` (all repeat counts), or the first one found trying
// counts from the most down (`greedy`), through `found`; returns true to stop.
template <typename Found>
bool walk(const Pattern& p, const std::string& s, std::size_t k, std::size_t at, int xCount, bool xFits, bool greedy,
          Found&& found) {
    if (k == p.elements.size()) {
        if (p.atEnd && at != s.size()) return false;
        found(Match{at, xCount});
        return greedy;
    }
    const Element& e = p.elements[k];
    for (int n = e.most; n >= e.least; --n) {
        if (e.orEnd && n == 0 && at != s.size()) continue;
        if (at + static_cast<std::size_t>(n) > s.size()) continue;
        bool ok = true;
        int x = xCount;
        for (int r = 0; r < n && ok; ++r) {
            ok = fits(e, s[at + static_cast<std::size_t>(r)], xFits);
            x += counts(e) && s[at + static_cast<std::size_t>(r)] == 'X' ? 1 : 0;
        }
        if (ok && walk(p, s, k + 1, at + static_cast<std::size_t>(n), x, xFits, greedy, found)) return true;
    }
    return false;
}

using Rows = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // 0-based start, end (exclusive)

Rows everyMatch(const Pattern& p, const std::string& s) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> rows;
    for (std::size_t start = 0; start < s.size() && (!p.atStart || start == 0); ++start) {
        walk(p, s, 0, start, 0, false, false, [&](Match m) {
            if (m.end > start) rows.insert({start, m.end});
        });
    }
    return Rows(rows.begin(), rows.end());
}

// The greediest match at each start, with its X's.
std::vector<std::pair<std::uint64_t, Match>> greediest(const Pattern& p, const std::string& s) {
    std::vector<std::pair<std::uint64_t, Match>> out;
    for (std::size_t start = 0; start < s.size() && (!p.atStart || start == 0); ++start) {
        walk(p, s, 0, start, 0, true, true, [&](Match m) { out.push_back({start, m}); });
    }
    return out;
}

Rows psScanReference(const Pattern& p, const std::string& s, int maxX) {
    Rows rows;
    std::uint64_t lastEnd = 0;
    for (const auto& [start, m] : greediest(p, s)) {
        if (m.xCount > maxX || m.end <= lastEnd) continue;
        rows.push_back({start, m.end});
        lastEnd = m.end;
    }
    return rows;
}

class Collected : public HitSink {
public:
    void take(const Hit& hit) override {
        rows.push_back({hit.forwardStart, hit.forwardStart + hit.span});
        motifs.push_back(hit.motif);
    }
    Rows rows;
    std::vector<int> motifs;
};

// The search of `s` for `pattern`, fed in windows as the reader feeds them: in order on one
// search, or (`piecewise`) each window apart.
Rows searched(const std::string& pattern, const std::string& s, bool psScan, int maxX, bool piecewise = false) {
    BatchOptions options;
    options.prosite = true;
    options.psScan = psScan;
    options.maxX = maxX;
    std::vector<SearchMotif> motifs(1);
    std::string message;
    EXPECT_TRUE(compileMotif(GivenMotif{pattern, ""}, options, motifs[0], message)) << pattern << ": " << message;
    EntrySearchSettings settings;
    settings.piecewise = piecewise;
    EntrySearch search(std::move(motifs), settings);
    Collected sink;
    if (piecewise) {
        screening::searchEntryPiecewise(search, {psScan}, s, sink);
    } else {
        screening::searchEntry(search, s, sink);
    }
    std::sort(sink.rows.begin(), sink.rows.end());
    return sink.rows;
}

// Patterns of 1 to 5 elements, at most 40 positions and 1000 forms in all.
Pattern randomPattern(std::mt19937& random) {
    auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto letters = [&](int most) {
        std::string set;
        for (int n = 1 + draw(most); static_cast<int>(set.size()) < n;) {
            const char c = "ACDKL"[draw(5)];
            if (set.find(c) == std::string::npos) set += c;
        }
        return set;
    };
    Pattern p;
    const int count = 1 + draw(5);
    int forms = 1;
    int longest = 0;
    for (int k = 0; k < count; ++k) {
        Element e;
        e.kind = static_cast<Element::Kind>(draw(4));
        e.letters = e.kind == Element::Letter ? letters(1) : letters(e.kind == Element::Excluded ? 2 : 3);
        if (draw(2) == 0) {
            e.least = draw(3);
            e.most = std::max(1, e.least + draw(4));
        }
        if (forms * (e.most - e.least + 1) > 1000 || longest + e.most > 40) break;
        forms *= e.most - e.least + 1;
        longest += e.most;
        p.elements.push_back(e);
    }
    // Some position in every form.
    if (std::all_of(p.elements.begin(), p.elements.end(), [](const Element& e) { return e.least == 0; })) {
        p.elements.front().least = 1;
    }
    p.atStart = draw(8) == 0;
    Element& last = p.elements.back();
    if (draw(8) == 0) {
        p.atEnd = true;
    } else if (draw(8) == 0 && last.kind == Element::Set && last.least == 1 && last.most == 1 && p.elements.size() > 1) {
        last.orEnd = true;
        last.least = 0;
    }
    return p;
}

std::string randomResidues(std::mt19937& random, std::size_t length) {
    std::string s(length, 'A');
    for (char& c : s) c = RESIDUES[random() % 6];
    return s;
}

TEST(PsScanRules, MatchThenGreediestThenDroppedAsTheReferenceSays) {
    std::mt19937 random(20261217);
    int severalEnds = 0;    // starts with more than one match, where the greediest is chosen
    int dropped = 0;        // cases where the last step dropped a hit
    for (int round = 0; round < 400; ++round) {
        const Pattern p = randomPattern(random);
        const std::string s = randomResidues(random, 20 + random() % 200);
        const std::string text = p.text();
        SCOPED_TRACE(text + " on " + s);
        ASSERT_EQ(searched(text, s, false, -1), everyMatch(p, s));
        const int maxX = static_cast<int>(random() % 3);
        const Rows reported = psScanReference(p, s, maxX);
        EXPECT_EQ(searched(text, s, true, maxX), reported) << "--max-x " << maxX;
        const Rows all = everyMatch(p, s);
        for (std::size_t i = 1; i < all.size(); ++i) severalEnds += all[i].first == all[i - 1].first ? 1 : 0;
        dropped += greediest(p, s).size() > reported.size() ? 1 : 0;
    }
    // The seeds reach the cases that tell the rules apart.
    EXPECT_GT(severalEnds, 1000);
    EXPECT_GT(dropped, 50);
}

TEST(PsScanRules, PatternsSearchedTogetherGiveEachItsReferenceRows) {
    // Runs of many patterns go through the shared screen: each pattern's rows must still be those
    // of the reference, whichever of its variant groups hands a start over.
    std::mt19937 random(1217);
    std::size_t served = 0;
    for (int round = 0; round < 12; ++round) {
        std::vector<Pattern> patterns;
        std::vector<SearchMotif> motifs;
        BatchOptions options;
        options.prosite = options.psScan = true;
        options.maxX = static_cast<int>(random() % 2);
        while (motifs.size() < 12) {
            Pattern p = randomPattern(random);
            // Two more narrow elements, so that most patterns have an anchor.
            p.elements.insert(p.elements.begin(), Element{Element::Letter, "C", 1, 1});
            if (!p.elements.back().orEnd) p.elements.push_back(Element{Element::Set, "KL", 1, 1});
            SearchMotif motif;
            std::string message;
            if (!compileMotif(GivenMotif{p.text(), ""}, options, motif, message)) continue;
            patterns.push_back(p);
            motifs.push_back(std::move(motif));
        }
        const std::string s = randomResidues(random, 60000 + random() % 80000);  // across a window's end or not
        // In order on one search, and each window apart as the -j threads search them.
        for (const bool piecewise : {false, true}) {
            EntrySearchSettings settings;
            settings.piecewise = piecewise;
            EntrySearch search(motifs, settings);
            served += piecewise ? 0 : search.screenedForms();
            Collected sink;
            std::vector<Rows> rows(motifs.size());
            if (piecewise) {
                screening::searchEntryPiecewise(search, std::vector<bool>(motifs.size(), true), s, sink);
            } else {
                screening::searchEntry(search, s, sink);
            }
            for (std::size_t i = 0; i < sink.rows.size(); ++i) rows[static_cast<std::size_t>(sink.motifs[i])].push_back(sink.rows[i]);
            for (std::size_t m = 0; m < motifs.size(); ++m) {
                std::sort(rows[m].begin(), rows[m].end());
                EXPECT_EQ(rows[m], psScanReference(patterns[m], s, options.maxX))
                    << patterns[m].text() << ", round " << round << (piecewise ? ", windows apart" : "");
            }
        }
    }
    EXPECT_GT(served, 12u * 12 / 2) << "the screen serves most patterns";
}

TEST(PsScanRules, TheLastReportedHitCarriesOverWindows) {
    // Runs of L, each 7 long, across the first windows' borders: L(2,5)-x(0,3)-K gives one hit a
    // run (the greediest at its first L), the later starts of the run end inside it.
    std::mt19937 random(7);
    std::string s;
    while (s.size() < 200000) s += random() % 4 == 0 ? "LLLLLLLK" : randomResidues(random, 5);
    Pattern p;
    p.elements = {Element{Element::Letter, "L", 2, 5}, Element{Element::Any, "", 0, 3}, Element{Element::Letter, "K", 1, 1}};
    const Rows reference = psScanReference(p, s, 0);
    EXPECT_EQ(searched(p.text(), s, true, 0), reference);
    EXPECT_EQ(searched(p.text(), s, true, 0, true), reference) << "windows searched apart";
}

TEST(PsScanRules, TranslatedEachFrameAsTheReferenceOnItsTranslation) {
    // Each frame of each strand, translated codon by codon, is what the reference scans; its rows
    // put back on the forward strand are the translated search's, windows searched apart and put in
    // order (some entries span three windows). N's make X's, so that --max-x has work.
    stopFitsNothing = true;
    std::mt19937 random(20261218);
    int rowsSeen = 0;
    for (int round = 0; round < 80; ++round) {
        const Pattern p = randomPattern(random);
        std::string dna(round % 8 == 0 ? 40000 + random() % 300 : 30 + random() % 900, 'A');
        for (char& c : dna) c = "ACGTACGTACGTACGTN"[random() % 17];
        std::string reverse(dna.rbegin(), dna.rend());
        for (char& c : reverse) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : c == 'G' ? 'C' : c;
        const int maxX = static_cast<int>(random() % 3);
        SCOPED_TRACE(p.text() + " on " + std::to_string(dna.size()) + " bases, --max-x " + std::to_string(maxX));
        std::set<std::tuple<std::uint64_t, std::uint64_t, bool>> expected;
        for (int strand = 0; strand < 2; ++strand) {
            const std::string& bases = strand == 0 ? dna : reverse;
            for (std::size_t frame = 0; frame < 3; ++frame) {
                std::string protein;
                for (std::size_t at = frame; at + 3 <= bases.size(); at += 3) protein += translateCodon(bases.data() + at, 3);
                for (const auto& [start, end] : psScanReference(p, protein, maxX)) {
                    const std::uint64_t offset = frame + 3 * start, span = 3 * (end - start);
                    expected.insert({strand == 0 ? offset : dna.size() - offset - span, span, strand == 1});
                }
            }
        }
        BatchOptions options;
        options.prosite = true;
        options.psScan = true;
        options.maxX = maxX;
        std::vector<SearchMotif> motifs(1);
        std::string message;
        ASSERT_TRUE(compileMotif(GivenMotif{p.text(), ""}, options, motifs[0], message)) << message;
        EntrySearchSettings settings;
        settings.translated = true;
        settings.bothStrands = true;
        settings.piecewise = true;
        EntrySearch search(std::move(motifs), settings);
        struct Kept : HitSink {
            std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> rows;
            void take(const Hit& hit) override { rows.push_back({hit.forwardStart, hit.span, hit.reverse}); }
        } sink;
        RowOrder order(settings, {true}, sink);
        const std::size_t step = search.windowCapacity() - search.windowOverlap();
        std::string window;
        for (std::uint64_t base = 0;; base += step) {
            const std::size_t length = std::min<std::size_t>(search.windowCapacity(), dna.size() - base);
            window.assign(dna, base, length);
            window.resize(length + BUFFER_SLACK);
            const bool last = base + length == dna.size();
            search.scanWindow(window.data(), length, base, last, order);
            if (last) break;
        }
        order.finishEntry(dna.size());
        std::set<std::tuple<std::uint64_t, std::uint64_t, bool>> found(sink.rows.begin(), sink.rows.end());
        EXPECT_EQ(found.size(), sink.rows.size()) << "a row twice";
        EXPECT_TRUE(found == expected) << found.size() << " rows, " << expected.size() << " expected";
        rowsSeen += static_cast<int>(expected.size());
    }
    stopFitsNothing = false;
    EXPECT_GT(rowsSeen, 500);
}

}  // namespace
}  // namespace kesto
