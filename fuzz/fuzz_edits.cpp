// Fuzz target: the edit search (-e K) against its plain reference.
//
// Input: one byte of options (bit 0 -i, 1 --iupac, 2 --prosite, 3 both strands, 4 the motif three
// times, so that the shared screen serves it), one byte whose value modulo 5 is K, then the motif,
// ended by LF, then the residues of one entry (at most MAX_RESIDUES of them: the reference measures
// every stretch against every other).
//
// Checked: EditFinder's hits on the entry are the reference's (every stretch's distance by the
// textbook recurrence, rules (a) to (c) as stated); each hit's CIGAR walks its stretch and the
// motif exactly, with = where the position allows the residue, X where it does not, and its X, I
// and D adding up to the hit's edits; and the whole search's rows (EntrySearch, one motif or the
// same one three times through the screen, one strand or both) are the reference's on each strand.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "batch/batch_run.h"
#include "edit_reference.h"
#include "fuzz_support.h"
#include "screen_reference.h"
#include "search/entry_search.h"
#include "translation/codon_translator.h"

namespace {

using namespace kesto;

constexpr std::size_t MAX_RESIDUES = 160;

// The CIGAR of text[start..end) against `finder`'s form of `length` positions: whether it walks
// both exactly, its letters telling the truth; its edits in `edits`.
bool cigarHolds(const std::string& cigar, const MotifFinder& finder, int length, const std::string& text,
                std::size_t start, std::size_t end, int& edits) {
    std::size_t at = start;
    int position = 0;
    edits = 0;
    for (std::size_t i = 0; i < cigar.size();) {
        std::size_t run = 0;
        while (i < cigar.size() && cigar[i] >= '0' && cigar[i] <= '9') run = run * 10 + static_cast<std::size_t>(cigar[i++] - '0');
        if (i == cigar.size() || run == 0) return false;
        const char op = cigar[i++];
        for (std::size_t r = 0; r < run; ++r) {
            if (op == '=' || op == 'X') {
                if (at >= end || position >= length) return false;
                if (finder.allows(position, static_cast<unsigned char>(text[at])) != (op == '=')) return false;
                ++at;
                ++position;
            } else if (op == 'I') {
                if (at >= end) return false;
                ++at;
            } else if (op == 'D') {
                if (position >= length) return false;
                ++position;
            } else {
                return false;
            }
            edits += op == '=' ? 0 : 1;
        }
    }
    return at == end && position == length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    BatchOptions options;
    options.ignoreCase = (data[0] & 1) != 0;
    options.iupac = (data[0] & 2) != 0;
    options.prosite = (data[0] & 4) != 0;
    options.bothStrands = (data[0] & 8) != 0;
    const int copies = (data[0] & 16) != 0 ? 3 : 1;
    const int k = data[1] % 5;
    options.maxEdits = k;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t eol = input.find('\n');
    if (eol == std::string::npos || eol == 0) return 0;
    GivenMotif given;
    given.text = input.substr(0, eol);
    SearchMotif motif;
    std::string message;
    if (!compileMotif(given, options, motif, message)) return 0;
    const std::string residues = input.substr(eol + 1, MAX_RESIDUES);
    if (residues.empty()) return 0;
    const MotifVariant& variant = motif.variants.front();
    MotifMatrix matrix;
    matrix.motifLength = variant.length;
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        for (int p = 0; p < variant.length; ++p) matrix.allowed[byte][p] = variant.finder.allows(p, static_cast<unsigned char>(byte)) ? 1 : 0;
    }

    // The finder on each strand against the reference, each hit's CIGAR checked.
    std::vector<char> reverse(residues.size() + BUFFER_SLACK);
    reverseComplement(residues.data(), residues.size(), reverse.data(), ReverseStrandRule::KeepEveryPosition);
    const std::string strands[] = {residues, std::string(reverse.data(), residues.size())};
    std::vector<screening::Row> expected;
    EditScratch scratch;
    for (int strand = 0; strand < (options.bothStrands ? 2 : 1); ++strand) {
        const std::string& text = strands[strand];
        std::vector<std::tuple<std::size_t, std::size_t, int>> found;
        variant.edits.find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), k, scratch,
                           [&](std::size_t start, std::size_t end, int edits) { found.emplace_back(start, end, edits); });
        const auto reference = testing::referenceEditHits(matrix, text, k);
        FUZZ_CHECK(found == reference, std::to_string(found.size()) + " hits, the reference " + std::to_string(reference.size()));
        for (const auto& [start, end, edits] : reference) {
            std::string cigar;
            const int distance = variant.edits.cigar(reinterpret_cast<const unsigned char*>(text.data()), start, end, scratch, cigar);
            int counted = 0;
            FUZZ_CHECK(distance == edits && cigarHolds(cigar, variant.finder, variant.length, text, start, end, counted) &&
                           counted == edits,
                       "CIGAR " + cigar + " of a hit at " + std::to_string(start) + " with " + std::to_string(edits) + " edits");
            for (int copy = 0; copy < copies; ++copy) {
                const std::uint64_t forward = strand == 0 ? start : text.size() - end;
                // The reverse strand's offsets are left to the rows' writer (0: see Hit::offset).
                expected.push_back(screening::Row{copy, strand == 1, -1, forward, strand == 0 ? start : 0, end - start, edits,
                                                  text.substr(start, end - start)});
            }
        }
    }
    std::sort(expected.begin(), expected.end(), [](const screening::Row& a, const screening::Row& b) {
        return std::tie(a.forwardStart, a.span, a.motif, a.reverse) < std::tie(b.forwardStart, b.span, b.motif, b.reverse);
    });

    // The whole search.
    EntrySearchSettings settings;
    settings.bothStrands = options.bothStrands;
    const std::vector<SearchMotif> motifs(static_cast<std::size_t>(copies), motif);
    const auto rows = screening::searchRows(motifs, settings, residues);
    auto shownRows = [](const std::vector<screening::Row>& list) {
        std::string text;
        for (const screening::Row& row : list) {
            text += std::to_string(row.motif) + (row.reverse ? " - " : " + ") + std::to_string(row.forwardStart) + " " +
                    std::to_string(row.offset) + " " + std::to_string(row.span) + " " + std::to_string(row.mismatches) + " " +
                    fuzzing::shown(row.matched) + "\n";
        }
        return text;
    };
    FUZZ_CHECK(rows == expected, "rows:\n" + shownRows(rows) + "the reference's:\n" + shownRows(expected));
    return 0;
}
