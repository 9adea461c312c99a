// Fuzz target: the screen shared by the motifs of a batch run.
//
// Input: one byte of options (bit 0 translated, 1 both strands, 2 -i, 3 --iupac (left out when
// translated), 4 --prosite, 5 --stop-filter, 6 --unique, 7 a longer repeat), one byte whose value
// modulo 4 is -m (bit 2: --prosite --ps-scan instead, forward, no mismatches; bit 3 then --max-x 1), then up to 16 motifs, each ended by LF, the list ended by an empty line (motifs
// that do not compile are left out; a run needs SCREEN_LEAST_MOTIFS of them), then the residues of
// one entry. A 0xFF byte in them splits them: the bytes after it are appended again and again up to
// about 20 K or 140 K bytes, so that hits fall on both sides of the windows' overlaps.
//
// Checked: the rows of all the motifs searched together, through the shared screen, are the rows
// of one search per motif, merged in coordinate order (forward start, end, motif, strand, frame);
// and, direct on one strand, those of the windows searched apart by two searches that share the motifs (as the
// -j threads search them), put in order by RowOrder. And the screen itself, told to expect a
// million forms (so that forms with mismatches take anchors that allow a misfit), on the
// residues' first 20,000 bytes: each start at which a form it took has at most its mismatches is
// handed over, and no start twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_run.h"
#include "search/entry_search.h"
#include "fuzz_support.h"
#include "screen_reference.h"
#include "translation/codon_translator.h"

namespace {

using namespace kesto;

constexpr std::size_t MAX_MOTIFS = 16;
constexpr unsigned char CHUNK_MARK = 0xFF;

BatchOptions optionsOf(std::uint8_t bits, std::uint8_t mismatches) {
    BatchOptions options;
    options.translated = (bits & 1) != 0;
    options.bothStrands = (bits & 2) != 0;
    options.ignoreCase = (bits & 4) != 0;
    options.iupac = (bits & 8) != 0 && !options.translated;
    options.prosite = (bits & 16) != 0;
    options.stopFilter = options.translated && (bits & 32) != 0;
    options.unique = options.translated && (bits & 64) != 0;
    options.maxMismatches = mismatches % 4;
    if ((mismatches & 4) != 0) {
        options.prosite = options.psScan = true;
        options.translated = options.bothStrands = options.iupac = options.stopFilter = options.unique = false;
        options.maxMismatches = 0;
        options.maxX = (mismatches & 8) != 0 ? 1 : 0;
    }
    return options;
}

// The entry's residues: the text, its chunk after CHUNK_MARK repeated up to about `target` bytes.
std::string residuesOf(const std::string& text, std::size_t target) {
    const std::size_t mark = text.find(static_cast<char>(CHUNK_MARK));
    if (mark == std::string::npos) return text;
    std::string residues = text.substr(0, mark);
    const std::string chunk = text.substr(mark + 1);
    if (chunk.empty()) return residues;
    while (residues.size() < target) residues += chunk;
    return residues;
}

// The screen of `motifs`' forms (up to MOST_FORMS of them), expecting many, against a plain test
// of every start.
constexpr std::size_t MOST_FORMS = 64;
constexpr std::size_t SCREENED_BYTES = 20000;
void checkScreenAlone(const std::vector<SearchMotif>& motifs, const std::string& residues) {
    MultiScreen screen;
    screen.expectForms(1000000);
    struct Taken {
        const MotifVariant* variant;
        int mismatches;
    };
    std::vector<Taken> taken;
    for (const SearchMotif& motif : motifs) {
        for (const MotifVariant& variant : motif.variants) {
            if (taken.size() == MOST_FORMS) break;
            const int id = static_cast<int>(taken.size());
            if (screen.add(id, variant.finder, variant.length, motif.maxMismatches)) taken.push_back({&variant, motif.maxMismatches});
        }
    }
    screen.seal();
    const std::size_t length = std::min(residues.size(), SCREENED_BYTES);
    const auto* text = reinterpret_cast<const unsigned char*>(residues.data());
    std::vector<std::pair<int, std::size_t>> handed;
    screen.find(text, length, [&](int id, std::size_t start) { handed.emplace_back(id, start); });
    std::sort(handed.begin(), handed.end());
    FUZZ_CHECK(std::adjacent_find(handed.begin(), handed.end()) == handed.end(), "a start handed over twice");
    for (std::size_t id = 0; id < taken.size(); ++id) {
        const MotifVariant& variant = *taken[id].variant;
        const auto span = static_cast<std::size_t>(variant.length);
        for (std::size_t start = 0; start + span <= length; ++start) {
            if (misfitsAt(variant.finder, variant.length, text, start, taken[id].mismatches) > taken[id].mismatches) continue;
            const std::pair<int, std::size_t> wanted{static_cast<int>(id), start};
            FUZZ_CHECK(std::binary_search(handed.begin(), handed.end(), wanted),
                       "form " + std::to_string(id) + " fits at " + std::to_string(start) + " but is not handed over");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const BatchOptions options = optionsOf(data[0], data[1]);
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<SearchMotif> motifs;
    std::size_t at = 0;
    while (motifs.size() < MAX_MOTIFS) {
        const std::size_t end = input.find('\n', at);
        if (end == std::string::npos || end == at) break;
        SearchMotif motif;
        std::string message;
        if (compileMotif(GivenMotif{input.substr(at, end - at), "", -1}, options, motif, message)) {
            motifs.push_back(std::move(motif));
        }
        at = end + 1;
    }
    if (motifs.size() < SCREEN_LEAST_MOTIFS || at >= input.size()) return 0;
    const std::size_t target = (data[0] & 128) != 0 ? 140000 : 20000;
    const std::string residues = residuesOf(input.substr(at + 1), target);
    if (residues.empty()) return 0;

    const EntrySearchSettings settings{options.translated, options.bothStrands, options.stopFilter, options.unique,
                                       &STANDARD_CODE};
    if (!options.translated) checkScreenAlone(motifs, residues);
    const auto together = screening::searchRows(motifs, settings, residues);
    const auto apart = screening::rowsOneMotifAtATime(motifs, settings, residues);
    FUZZ_CHECK(together == apart, std::to_string(together.size()) + " rows together, " + std::to_string(apart.size()) +
                                      " one motif at a time");
    if (!options.translated && !options.bothStrands) {
        // The windows searched apart, as the -j threads search them, their rows put in order (the
        // forward strand: the reverse strand's offsets wait for the entry's length there).
        EntrySearchSettings piecewise = settings;
        piecewise.piecewise = true;
        EntrySearch search(motifs, piecewise);
        std::vector<bool> psScan;
        for (const SearchMotif& motif : motifs) psScan.push_back(motif.psScan);
        screening::RowSink sink;
        screening::searchEntryPiecewise(search, psScan, residues, sink);
        FUZZ_CHECK(sink.rows == together, std::to_string(sink.rows.size()) + " rows with the windows apart, " +
                                              std::to_string(together.size()) + " in order");
    }
    return 0;
}
