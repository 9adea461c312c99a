// Long entries in the batch mode, end to end: an entry far longer than a window of the search is
// searched whole, and its rows are those of a plain reference scan in this file (every offset of
// both strands; every codon of the six frames, with the stop filter and the repeat memory of the
// translated mode as the issue states them). The motifs are dense, so that hits straddle every place
// where the search may cut the entry, whatever its window size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace {

using namespace e2e;

// Seeded bases, A C G T (SplitMix64).
std::string randomBases(std::size_t length, std::uint64_t seed) {
    std::string bases;
    bases.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        bases += "ACGT"[(z ^ (z >> 31)) & 3];
    }
    return bases;
}

std::string reverseComplement(const std::string& bases) {
    std::string out(bases.rbegin(), bases.rend());
    for (char& c : out) {
        switch (c) {
        case 'A': c = 'T'; break;
        case 'C': c = 'G'; break;
        case 'G': c = 'C'; break;
        case 'T': c = 'A'; break;
        default: c = 'N'; break;
        }
    }
    return out;
}

char translateCodon(const char* codon) {
    static const std::string kBases = "TCAG";
    static const std::string kTable = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
    int index = 0;
    for (int k = 0; k < 3; ++k) index = index * 4 + static_cast<int>(kBases.find(codon[k]));
    return kTable[static_cast<std::size_t>(index)];
}

// A motif of literal letters and X (any letter but the stop *) at `at` of `text`.
bool matchesAt(const std::string& motif, const std::string& text, std::size_t at) {
    if (at + motif.size() > text.size()) return false;
    for (std::size_t k = 0; k < motif.size(); ++k) {
        const char c = text[at + k];
        if (motif[k] == 'X' ? c == '*' : c != motif[k]) return false;
    }
    return true;
}

std::string row(const std::string& id, const std::string& motif, bool reverse, const std::string& frame,
                std::size_t start, std::size_t span, const std::string& matched) {
    return id + "\t" + motif + "\t" + (reverse ? "-" : "+") + "\t" + frame + "\t" + std::to_string(start) + "\t" +
           std::to_string(start + span - 1) + "\t" + matched + "\n";
}

std::string directRows(const std::string& id, const std::string& bases, const std::string& motif) {
    std::string rows;
    const std::size_t length = bases.size();
    for (const bool reverse : {false, true}) {
        const std::string strand = reverse ? reverseComplement(bases) : bases;
        for (std::size_t at = 0; at + motif.size() <= length; ++at) {
            if (!matchesAt(motif, strand, at)) continue;
            const std::size_t start = reverse ? length - at - motif.size() + 1 : at + 1;
            rows += row(id, motif, reverse, ".", start, motif.size(), strand.substr(at, motif.size()));
        }
    }
    return rows;
}

// The translated rows of one entry. With `filter`: a hit whose codons, or the five codons on each
// side in its frame (none before it when it starts within the strand's first 15 bases), hold a
// stop is dropped, and so is a hit whose key was seen before in the run: the strand's text (upper
// case on the reverse strand) from 15 bases before the hit (from the hit when it starts within the
// first 15), 3 bases a position and 15 more long, cut at the strand's end.
std::string translatedRows(const std::string& id, const std::string& bases, const std::string& motif, bool filter,
                           std::set<std::string>& reported) {
    struct Found {
        std::size_t start;  // 1-based, on the forward strand
        bool reverse;
        std::size_t frame;
        std::string key;    // with the rules: the stretch that decides a repeat
        std::string row;
    };
    std::vector<Found> found;
    const std::size_t length = bases.size();
    const std::size_t span = 3 * motif.size();
    for (const bool reverse : {false, true}) {
        const std::string strand = reverse ? reverseComplement(bases) : bases;
        for (std::size_t frame = 0; frame < 3; ++frame) {
            std::string letters;
            for (std::size_t at = frame; at + 3 <= length; at += 3) letters += translateCodon(strand.data() + at);
            for (std::size_t codon = 0; codon < letters.size(); ++codon) {
                if (!matchesAt(motif, letters, codon)) continue;
                const std::size_t offset = frame + 3 * codon;
                std::string key;
                if (filter) {
                    const std::size_t first = codon >= 5 ? codon - 5 : codon;
                    const std::size_t end = std::min(letters.size(), codon + motif.size() + 5);
                    if (letters.find('*', first) < end) continue;
                    const std::size_t from = offset >= 15 ? offset - 15 : offset;
                    const std::size_t wanted = offset >= 15 ? span + 30 : span + 15;
                    key = strand.substr(from, std::min({length - from, wanted, span + 15}));
                }
                const std::string frameText = (reverse ? "-" : "") + std::to_string(frame + 1);
                const std::size_t start = reverse ? length - offset - span + 1 : offset + 1;
                found.push_back({start, reverse, frame, key, row(id, motif, reverse, frameText, start, span,
                                                               letters.substr(codon, motif.size()))});
            }
        }
    }
    // A repeat is any but the first of its stretch in the rows' order: by start, then strand.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.reverse < b.reverse;
    });
    std::string rows;
    for (const Found& f : found) {
        if (filter && !reported.insert(f.key).second) continue;
        rows += f.row;
    }
    return rows;
}

// Compares two tables row by row: the first row that differs is named, not the whole table.
// The same rows, in any order (the references list them by motif, strand and frame; the program
// writes them in coordinate order, which the interface tests and the batch fuzz target check).
void expectSameRows(const std::string& gotTable, const std::string& expectedTable) {
    const std::string got = sortedTable(gotTable);
    const std::string expected = sortedTable(expectedTable);
    std::size_t line = 1;
    std::size_t at = 0;
    for (; at < got.size() && at < expected.size(); ++at) {
        if (got[at] != expected[at]) break;
        line += got[at] == '\n';
    }
    if (at == got.size() && at == expected.size()) return;
    const std::size_t lineStart = std::max(got.rfind('\n', at == 0 ? 0 : at - 1), expected.rfind('\n', at == 0 ? 0 : at - 1));
    const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    ADD_FAILURE() << "the tables differ from line " << line << " on (" << got.size() << " and " << expected.size()
                  << " bytes)\n  got:      " << got.substr(from, got.find('\n', from) - from)
                  << "\n  expected: " << expected.substr(from, expected.find('\n', from) - from);
}

// A long entry (with a 300-base stretch repeated far from where it first stands, so that repeats
// meet the memory of reported stretches) and a short one after it.
struct LongInput {
    std::string longBases;
    std::string shortBases;
    std::string fasta;
};

LongInput longInput() {
    LongInput input;
    input.longBases = randomBases(400001, 11);
    input.longBases.replace(300000, 300, input.longBases.substr(50000, 300));
    input.shortBases = randomBases(1000, 12);
    input.fasta = ">long\n";
    for (std::size_t at = 0; at < input.longBases.size(); at += 60) input.fasta += input.longBases.substr(at, 60) + "\n";
    input.fasta += ">short\n" + input.shortBases + "\n";
    return input;
}

TEST(BatchLongEntry, DirectBothStrandsEveryHitOnce) {
    const LongInput input = longInput();
    // 40 positions, an A then 39 wildcards: a hit at a quarter of all offsets of each strand.
    const std::string motif = "A" + std::string(39, 'X');
    const BatchResult r = runBatch({"-s", "-p", motif, "in.fa"}, "", {{"in.fa", input.fasta}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    expectSameRows(r.out, kTsvHead + directRows("long", input.longBases, motif) + directRows("short", input.shortBases, motif));
}

TEST(BatchLongEntry, TranslatedSixFramesStopFilterAndRepeats) {
    const LongInput input = longInput();
    // 20 positions without a stop: about a third of all codons of each frame start a hit.
    const std::string motif(20, 'X');
    for (const bool ruled : {false, true}) {
        SCOPED_TRACE(ruled ? "--stop-filter --unique" : "every hit");
        std::vector<std::string> args = {"-t", "-s", "-p", motif, "in.fa"};
        if (ruled) args.insert(args.begin(), {"--stop-filter", "--unique"});
        const BatchResult r = runBatch(args, "", {{"in.fa", input.fasta}});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, "");
        std::set<std::string> reported;
        const std::string rows = translatedRows("long", input.longBases, motif, ruled, reported) +
                                 translatedRows("short", input.shortBases, motif, ruled, reported);
        expectSameRows(r.out, kTsvHead + rows);
    }
}

}  // namespace
