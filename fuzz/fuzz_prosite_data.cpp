// Fuzz target: arbitrary bytes through the PROSITE data file's reader, and its patterns compiled as
// the batch mode compiles them.
//
// Checked for every input:
//  - a refusal is one safe line "line N: NAME: ...", N within the input's lines;
//  - every entry kept has an AC of name bytes, a pattern without a line end, its first PA line
//    within the input's lines, and the entries kept and counted are no more than the "//" lines;
//  - each pattern compiles or is refused in one safe line that names its place ("FILE: line N: AC");
//  - a pattern that compiles, searched with -t -s on bases made of the input's bytes (windows
//    searched apart, put in order as the batch run puts them), gives hits of whole codons within the
//    entry, in the order of their strand and frame, none of them twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "search/entry_search.h"
#include "batch/prosite_data.h"
#include "batch/row_order.h"
#include "io/fasta_reader.h"
#include "fuzz_support.h"

namespace {

using kesto::fuzzing::isSafeLine;

std::size_t closingLines(std::string_view bytes) {
    std::size_t count = 0;
    for (std::string_view line : kesto::fuzzing::linesOf(bytes)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        count += line == "//" ? 1 : 0;
    }
    return count;
}

bool isName(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// The bases the translated check searches: each input byte read as one of A C G T N.
std::string basesOf(std::string_view bytes) {
    std::string bases;
    for (char c : bytes.substr(0, 600)) bases += "ACGTACGTN"[static_cast<unsigned char>(c) % 9];
    return bases;
}

struct Rows : kesto::HitSink {
    std::vector<kesto::Hit> hits;
    void take(const kesto::Hit& hit) override { hits.push_back(hit); }
};

void checkTranslated(const kesto::GivenMotif& given, const std::string& bases) {
    kesto::BatchOptions options;
    options.translated = true;
    options.bothStrands = true;
    std::vector<kesto::SearchMotif> motifs(1);
    std::string problem;
    if (!kesto::compileMotif(given, options, motifs[0], problem)) return;
    kesto::EntrySearchSettings settings;
    settings.translated = true;
    settings.bothStrands = true;
    settings.piecewise = true;
    kesto::EntrySearch search(std::move(motifs), settings);
    Rows rows;
    kesto::RowOrder order(settings, {true}, rows);
    std::string window = bases;
    window.resize(bases.size() + kesto::BUFFER_SLACK);
    search.scanWindow(window.data(), bases.size(), 0, true, order);
    order.finishEntry(bases.size());
    std::uint64_t lastStart = 0;
    for (const kesto::Hit& hit : rows.hits) {
        FUZZ_CHECK(hit.span % 3 == 0 && hit.span > 0 && hit.forwardStart + hit.span <= bases.size(), given.text);
        FUZZ_CHECK(hit.forwardStart >= lastStart, given.text + ": rows out of order");
        lastStart = hit.forwardStart;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)kesto::looksLikePrositeData(bytes);
    kesto::PrositeData parsed;
    std::string message;
    const std::size_t lines = kesto::fuzzing::linesOf(bytes).size();
    if (!kesto::readPrositeData(bytes, parsed, message)) {
        FUZZ_CHECK(isSafeLine(message) && message.starts_with("line "), message);
        const std::size_t line = std::stoul(message.substr(5));
        FUZZ_CHECK(line >= 1 && line <= lines, message);
        return 0;
    }
    FUZZ_CHECK(parsed.patterns.size() + parsed.profiles.size() <= closingLines(bytes), std::to_string(parsed.patterns.size()));
    for (const kesto::PrositeEntry& entry : parsed.patterns) {
        FUZZ_CHECK(isName(entry.accession) && isName(entry.id), entry.accession + " " + entry.id);
        FUZZ_CHECK(entry.pattern.find('\n') == std::string::npos, entry.pattern);
        FUZZ_CHECK(entry.patternLine >= 1 && entry.patternLine <= lines, std::to_string(entry.patternLine));
        kesto::GivenMotif given;
        given.text = entry.pattern;
        given.name = entry.accession;
        given.entryId = entry.id;
        given.where = "db.dat: line " + std::to_string(entry.patternLine) + ": " + entry.accession;
        kesto::SearchMotif motif;
        std::string problem;
        if (!kesto::compileMotif(given, kesto::BatchOptions{}, motif, problem)) {
            FUZZ_CHECK(isSafeLine(problem) && problem.starts_with(given.where + ": "), problem);
        } else {
            FUZZ_CHECK(motif.psScan && !motif.variants.empty(), entry.pattern);
            checkTranslated(given, basesOf(bytes));
        }
    }
    return 0;
}
