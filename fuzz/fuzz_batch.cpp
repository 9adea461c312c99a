// Fuzz target: the batch mode's search path, from the input's bytes to the ordered hits.
//
// Input: one byte of options (bit 0 translated, 1 both strands, 2 all hits, 3 also read ahead on a
// thread and searched on workers, 4 two motifs, 5 seq_ids cut at 8 bytes, 6-7 how far a chunk is repeated), one byte that
// moves the repeated length and, translated, draws the genetic code (its value modulo the number of
// codes: 0 the standard code) and, with all hits, whose bit 7 makes the entries circular, then one or two motifs in the program's syntax, each ended by LF
// (inputs whose motif does not compile or has no position are skipped), then the FASTA text (one
// opening with the gzip magic, or with a FASTQ record, is skipped). A 0xFF byte in that text splits
// it: the bytes after it (the chunk) are appended again and again up to about 16 K, 64 K or 128 K bytes, so that entries
// and lines cross the windows of both modes.
//
// The text goes through a memory file, mapped (ByteSource::mapFiles) as the program maps a plain
// file, FastaEntryReader, feedEntries (and on some inputs
// feedEntriesAhead and feedEntriesInParallel too, read ahead rather than mapped, on three searches that search windows apart,
// their rows put in order by RowOrder, which must give the same; a window whose hits pass a
// batch's budget comes back unsearched, to be searched by the consumer) and EntrySearch into a recording
// sink. Checked
// against plain references written here: the entries by the batch rules (the first line that is
// not empty must be a header, else NotFasta; a header is a line beginning with ">", CRs before it
// kept at its start; seq_id its first word; residues joined with blanks, tabs and CRs dropped),
// the windows (in order, overlapping as the search asks, rebuilding the entry exactly), and the
// hits: every offset tested position by position (circular: of the entry followed by its first
// residues, the starts inside the entry), the reverse strand by the case-keeping
// complement table, translated per frame and codon from the drawn code's 64 source letters, with the
// dialogue's stop test and repeat keys
// (reverse keys in upper case), kept per motif across the run; ordered by entry, motif, strand,
// frame and rising offset in the strand searched.
//
// Each input also tries the guard against an output that is an input, where /proc names the memory
// file: as -o beside it among the inputs, and as standard output with standard input ("-") the same
// file, must be refused; another file as the output must not.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch/entry_feed.h"
#include "search/entry_search.h"
#include "batch/row_order.h"
#include "batch/output_guard.h"
#include "io/fasta_reader.h"
#include "io/output_stream.h"
#include "fuzz_support.h"
#include "search/hit_sink.h"
#include "motif/motif_matrix.h"
#include "reference_scans.h"
#include "translation/codon_translator.h"

namespace {

using namespace kesto;
using kesto::fuzzing::shown;

constexpr std::size_t MAX_MOTIF_TEXT = 24;        // bytes of one motif's text
constexpr std::size_t SHORT_ID_CAPACITY = 8;      // option bit 5
constexpr std::size_t LONG_ID_CAPACITY = 64 * 1024;
constexpr std::size_t REPEAT_TARGETS[] = {0, 16000, 65000, 130000};  // chunk bytes, before the shift
constexpr std::size_t REPEAT_SHIFT = 8;           // bytes per unit of the shifting byte
constexpr unsigned char CHUNK_MARK = 0xFF;
constexpr int FLANK = 15;                         // residues of context either side (5 codons)

struct Options {
    bool translated = false;
    bool bothStrands = false;
    bool rules = false;  // --stop-filter and --unique
    bool ahead = false;
    bool circular = false;  // only with all hits: the rules' context of a wrapping hit is not modelled
    std::size_t code = 0;  // index in GENETIC_CODES
    std::size_t idCapacity = LONG_ID_CAPACITY;
};

struct EntryRecord {
    std::string id;
    bool idCut = false;
    std::string residues;
    bool operator==(const EntryRecord&) const = default;
};

struct HitRecord {
    std::size_t entry = 0;
    int motif = 0;
    bool reverse = false;
    int frame = -1;
    std::uint64_t start = 0;   // on the forward strand
    std::uint64_t span = 0;
    std::string matched;
    bool operator==(const HitRecord&) const = default;
};

std::string describe(const HitRecord& hit) {
    char line[160];
    std::snprintf(line, sizeof line, "entry %zu motif %d %c frame %d start %llu span %llu matched ", hit.entry,
                  hit.motif, hit.reverse ? '-' : '+', hit.frame, static_cast<unsigned long long>(hit.start),
                  static_cast<unsigned long long>(hit.span));
    return line + shown(hit.matched);
}

struct Outcome {
    FeedEnd end = FeedEnd::Done;
    std::vector<EntryRecord> entries;
    std::vector<HitRecord> hits;
};

// ---- The program's path -------------------------------------------------------------------

// Records what the feed and the search hand on, and checks the windows' contract as they come.
class Recorder : public EntryConsumer, public HitSink {
public:
    // `rows`: the windows are searched on workers, their hits put in order there.
    Recorder(EntrySearch& search, Outcome& outcome, RowOrder* rows) : search_(search), outcome_(outcome), rows_(rows) {}

    void beginEntry(std::string_view id, bool idCut) override {
        FUZZ_CHECK(!inEntry_, "an entry begun inside another");
        inEntry_ = true;
        sawLast_ = false;
        outcome_.entries.push_back({std::string(id), idCut, {}});
    }
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) override {
        FUZZ_CHECK(inEntry_ && !sawLast_, "a window outside an entry or after its last one");
        FUZZ_CHECK(length > 0 && length <= search_.windowCapacity(), "window length " + std::to_string(length));
        std::string& residues = outcome_.entries.back().residues;
        if (residues.empty()) {
            FUZZ_CHECK(base == 0, "first window at " + std::to_string(base));
        } else {
            FUZZ_CHECK(base == nextBase_, "window at " + std::to_string(base) + ", expected " + std::to_string(nextBase_));
            const std::size_t repeated = residues.size() - base;
            FUZZ_CHECK(repeated == search_.windowOverlap() && length >= repeated &&
                           residues.compare(base, repeated, text, repeated) == 0,
                       "the window does not repeat the end of the one before");
        }
        FUZZ_CHECK(last || length == search_.windowCapacity(), "a window short of capacity that is not the last");
        residues.append(text + (residues.size() - base), length - (residues.size() - base));
        nextBase_ = base + search_.windowCapacity() - search_.windowOverlap();
        sawLast_ = last;
        // Searched on workers, a window whose hits do not fit a batch comes here to be searched.
        if (rows_ == nullptr) {
            search_.scanWindow(text, length, base, last, *this);
        } else if (!searchedHere_) {
            search_.scanWindow(text, length, base, last, *rows_);
        }
    }
    void searched(const char* text, std::size_t length, std::uint64_t base, bool last, const Hit* hits,
                  std::size_t count) override {
        FUZZ_CHECK(rows_ != nullptr, "a window searched on a worker");
        searchedHere_ = true;
        window(text, length, base, last);
        searchedHere_ = false;
        for (std::size_t i = 0; i < count; ++i) rows_->take(hits[i]);
    }
    void endEntry(const EntryEnd& end) override {
        const std::uint64_t length = end.length;
        FUZZ_CHECK(inEntry_, "an entry ended that was not begun");
        FUZZ_CHECK(length == outcome_.entries.back().residues.size(), "entry length " + std::to_string(length));
        FUZZ_CHECK(sawLast_ || length == 0, "an entry ended without its last window");
        inEntry_ = false;
        if (rows_ != nullptr) {
            rows_->finishEntry(length);
        } else {
            search_.finishEntry(length, *this);
        }
    }
    void dropEntry() override { FUZZ_CHECK(false, "a FASTA entry dropped"); }
    void take(const Hit& hit) override {
        outcome_.hits.push_back({outcome_.entries.size() - 1, hit.motif, hit.reverse, hit.frame, hit.forwardStart, hit.span,
                                 std::string(hit.matched)});
    }

private:
    EntrySearch& search_;
    Outcome& outcome_;
    RowOrder* rows_;
    bool inEntry_ = false;
    bool sawLast_ = false;
    bool searchedHere_ = false;  // in searched(): the window comes with its hits
    std::uint64_t nextBase_ = 0;
};

std::vector<SearchMotif> searchMotifs(const std::vector<MotifMatrix>& matrices) {
    std::vector<SearchMotif> motifs;
    for (const MotifMatrix& matrix : matrices) {
        SearchMotif& motif = motifs.emplace_back();
        MotifVariant& variant = motif.variants.emplace_back();
        variant.finder.build(matrix);
        variant.length = matrix.motifLength;
    }
    return motifs;
}

enum class Feed { Here, Ahead, Parallel };

Outcome programRun(std::string_view text, const std::vector<MotifMatrix>& matrices, const Options& options,
                   Feed feed) {
    Outcome outcome;
    // A circular run is searched in order on one thread (its junction needs the entry's start), as
    // the batch mode does.
    if (options.circular && feed == Feed::Parallel) feed = Feed::Ahead;
    const bool parallel = feed == Feed::Parallel;
    const EntrySearchSettings settings{options.translated, options.bothStrands, options.rules, options.rules,
                                       &GENETIC_CODES[options.code], options.circular, parallel};
    const std::vector<SearchMotif> motifs = searchMotifs(matrices);
    EntrySearch search(motifs, settings);
    EntrySearch second(motifs, settings);
    EntrySearch third(motifs, settings);
    Recorder recorder(search, outcome, nullptr);
    std::vector<bool> psScan;
    for (const SearchMotif& motif : motifs) psScan.push_back(motif.psScan);
    RowOrder rows(settings, psScan, recorder);
    Recorder parallelRecorder(search, outcome, &rows);
    OutputStream quiet;
    auto reader = std::make_unique<FastaEntryReader>();
    reader->attach(fuzzing::memoryFileWith(text), quiet);
    if (feed != Feed::Here) {
        reader->readsAreStopPoints(false);
        reader->source().readAhead(true);
    } else {
        reader->source().mapFiles(true);  // as the program reads a plain file: in place
    }
    const FeedShape shape{search.windowCapacity(), search.windowOverlap(), options.idCapacity};
    FeedResult result;
    switch (feed) {
        case Feed::Here:
            result = feedEntries(*reader, shape, recorder);
            break;
        case Feed::Ahead:
            result = feedEntriesAhead(*reader, shape, recorder);
            break;
        case Feed::Parallel:
            result = feedEntriesInParallel(*reader, shape, parallelRecorder, {&search, &second, &third});
            break;
    }
    reader->close();
    outcome.end = result.end;
    return outcome;
}

// ---- The references -----------------------------------------------------------------------

bool dropped(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// True when the first line that is not empty opens a FASTQ record (an "@" after any CRs), which
// fuzz_fastq checks.
bool opensFastq(std::string_view text) {
    for (const std::string_view line : kesto::fuzzing::linesOf(text)) {
        const std::size_t first = line.find_first_not_of('\r');
        if (first != std::string_view::npos && line[first] == '@') return true;
        for (char c : line) {
            if (!dropped(c)) return false;
        }
    }
    return false;
}

// The entries by the batch rules, line by line.
Outcome referenceEntries(std::string_view text, std::size_t idCapacity) {
    Outcome outcome;
    for (const std::string_view line : kesto::fuzzing::linesOf(text)) {
        std::size_t first = 0;
        while (first < line.size() && line[first] == '\r') ++first;
        if (first < line.size() && line[first] == '>') {
            EntryRecord entry;
            bool started = false;
            for (std::size_t i = first + 1; i < line.size(); ++i) {
                const char c = line[i];
                if (c == '\r') continue;
                if (c == ' ' || c == '\t') {
                    if (started) break;
                    continue;
                }
                started = true;
                if (entry.id.size() < idCapacity) {
                    entry.id += c;
                } else {
                    entry.idCut = true;
                }
            }
            outcome.entries.push_back(std::move(entry));
            continue;
        }
        if (outcome.entries.empty()) {
            for (char c : line) {
                if (!dropped(c)) {
                    outcome.end = FeedEnd::NotFasta;
                    return outcome;
                }
            }
            continue;
        }
        for (char c : line) {
            if (!dropped(c)) outcome.entries.back().residues += c;
        }
    }
    return outcome;
}

std::string reverseStrand(const std::string& residues) {
    std::string reverse;
    for (auto it = residues.rbegin(); it != residues.rend(); ++it) {
        reverse += CASE_KEEPING_COMPLEMENT[static_cast<unsigned char>(*it)];
    }
    return reverse;
}

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The hits of every entry, in the order the batch mode reports them: by forward start, end, motif,
// strand, frame; with the rules, a repeated stretch is dropped after its first in that order.
void referenceHits(Outcome& outcome, const std::vector<MotifMatrix>& matrices, const Options& options) {
    std::vector<std::set<std::string>> reported(matrices.size());
    struct Found {
        HitRecord hit;
        std::string key;  // with the rules: the stretch that --unique remembers
    };
    for (std::size_t e = 0; e < outcome.entries.size(); ++e) {
        const std::string& entry = outcome.entries[e].residues;
        const std::size_t n = entry.size();
        std::vector<Found> found;
        for (std::size_t m = 0; m < matrices.size(); ++m) {
            const MotifMatrix& matrix = matrices[m];
            const std::size_t positions = static_cast<std::size_t>(matrix.motifLength);
            const std::size_t motifSpan = options.translated ? 3 * positions : positions;
            // Circular: the entry followed by its first residues, as many as a hit across its end
            // covers; a hit longer than the entry is none.
            if (options.circular && motifSpan > n) continue;
            const std::string forward = options.circular ? entry + entry.substr(0, motifSpan - 1) : entry;
            const std::string reverse = options.bothStrands ? reverseStrand(forward) : std::string();
            // A hit at offset `o` of `strand`, its start on the forward strand; and the offset of
            // its first residue in the entry's strand, whose frame it gives.
            auto startOf = [&](int strand, std::size_t o, std::size_t span) { return strand == 1 ? forward.size() - o - span : o; };
            auto frameOf = [&](int strand, std::size_t start, std::size_t span) {
                const std::size_t end = start + span;
                return static_cast<int>((strand == 0 ? start : end > n ? 2 * n - end : n - end) % 3);
            };
            for (int strand = 0; strand < (options.bothStrands ? 2 : 1); ++strand) {
                const std::string& text = strand == 0 ? forward : reverse;
                if (!options.translated) {
                    for (std::size_t o : testing::referenceHits(matrix, text)) {
                        if (startOf(strand, o, positions) >= n) continue;
                        found.push_back({{e, static_cast<int>(m), strand == 1, -1, startOf(strand, o, positions), positions,
                                          text.substr(o, positions)}, {}});
                    }
                    continue;
                }
                const std::size_t span = 3 * positions;
                for (std::size_t frame = 0; frame < 3; ++frame) {
                    for (std::size_t o = frame; o + span <= text.size(); o += 3) {
                        char letters[MAX_MOTIF_POSITIONS];
                        bool hit = true;
                        for (std::size_t j = 0; j < positions && hit; ++j) {
                            letters[j] = testing::referenceCodonLetter(genetic_code_detail::SOURCES[options.code].ncbiLetters,
                                                                       text.data() + o + 3 * j, text.size() - o - 3 * j);
                            hit = matrix.allows(static_cast<int>(j), static_cast<unsigned char>(letters[j]));
                        }
                        if (!hit || startOf(strand, o, span) >= n) continue;
                        std::string key;
                        if (options.rules) {
                            const std::string context = o >= FLANK ? text.substr(o - FLANK, span + 2 * FLANK)
                                                                   : text.substr(o, span + FLANK);
                            if (testing::referenceStopIn(context, genetic_code_detail::SOURCES[options.code].ncbiLetters)) continue;
                            key = context.substr(0, span + FLANK);
                            if (strand == 1) key = upperCase(key);
                        }
                        found.push_back({{e, static_cast<int>(m), strand == 1, frameOf(strand, startOf(strand, o, span), span), startOf(strand, o, span),
                                          span, std::string(letters, positions)}, key});
                    }
                }
            }
        }
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            if (a.hit.start != b.hit.start) return a.hit.start < b.hit.start;
            if (a.hit.span != b.hit.span) return a.hit.span < b.hit.span;
            if (a.hit.motif != b.hit.motif) return a.hit.motif < b.hit.motif;
            if (a.hit.reverse != b.hit.reverse) return !a.hit.reverse;
            return a.hit.frame < b.hit.frame;
        });
        for (const Found& f : found) {
            // --unique remembers the stretches of translated hits only.
            if (options.rules && options.translated &&
                !reported[static_cast<std::size_t>(f.hit.motif)].insert(f.key).second) {
                continue;
            }
            outcome.hits.push_back(f.hit);
        }
    }
}

// ---- The guard against an output that is an input ------------------------------------------

void checkOutputGuard(std::string_view text) {
    const int input = fuzzing::memoryFileWith(text);
    const int other = fuzzing::memoryFileWith("");
    const std::string inputPath = "/proc/self/fd/" + std::to_string(input);
    const std::string otherPath = "/proc/self/fd/" + std::to_string(other);
    if (::access(inputPath.c_str(), R_OK) == 0) {
        FUZZ_CHECK(inputThatIsOutput({otherPath, inputPath}, inputPath, other, other) == std::optional<std::size_t>(1),
                   "-o naming the second input is not refused");
        FUZZ_CHECK(inputThatIsOutput({otherPath, "-"}, "", input, input) == std::optional<std::size_t>(1),
                   "standard output as standard input is not refused");
        FUZZ_CHECK(!inputThatIsOutput({inputPath, "-"}, otherPath, input, other),
                   "an output that is no input is refused");
    }
    ::close(input);
    ::close(other);
}

// ---- Comparison ---------------------------------------------------------------------------

std::string runDescription(const Options& options, const std::vector<std::string>& motifTexts, const char* feed) {
    std::string text = std::string(options.translated ? "translated" : "direct") + (options.bothStrands ? ", both strands" : "") +
                       (options.rules ? ", stop filter and unique" : "") + (options.circular ? ", circular" : "") +
                       (options.translated ? ", table " + std::to_string(GENETIC_CODES[options.code].id) : "") + feed + "; motifs";
    for (const std::string& motif : motifTexts) text += " '" + shown(motif) + "'";
    return text;
}

void compare(const Outcome& expected, const Outcome& actual, const std::string& what) {
    FUZZ_CHECK(expected.end == actual.end, what + ": feed end " + std::to_string(static_cast<int>(actual.end)) +
                                               ", expected " + std::to_string(static_cast<int>(expected.end)));
    FUZZ_CHECK(expected.entries.size() == actual.entries.size(),
               what + ": " + std::to_string(actual.entries.size()) + " entries, expected " +
                   std::to_string(expected.entries.size()));
    for (std::size_t e = 0; e < expected.entries.size(); ++e) {
        const EntryRecord& want = expected.entries[e];
        const EntryRecord& got = actual.entries[e];
        FUZZ_CHECK(want == got, what + ": entry " + std::to_string(e) + ": id '" + shown(got.id) + "'" +
                                    (got.idCut ? " (cut)" : "") + ", " + std::to_string(got.residues.size()) +
                                    " residues; expected '" + shown(want.id) + "'" + (want.idCut ? " (cut)" : "") +
                                    ", " + std::to_string(want.residues.size()) + " residues");
    }
    const std::size_t common = std::min(expected.hits.size(), actual.hits.size());
    for (std::size_t i = 0; i < common; ++i) {
        FUZZ_CHECK(expected.hits[i] == actual.hits[i], what + ": hit " + std::to_string(i) + ": " +
                                                           describe(actual.hits[i]) + "\nexpected " +
                                                           describe(expected.hits[i]));
    }
    FUZZ_CHECK(expected.hits.size() == actual.hits.size(),
               what + ": " + std::to_string(actual.hits.size()) + " hits, expected " + std::to_string(expected.hits.size()) +
                   (common < expected.hits.size() ? "; first missing: " + describe(expected.hits[common])
                                                  : "; first extra: " + describe(actual.hits[common])));
}

// The motif as the batch mode takes it; false when it would be refused.
bool compiled(const std::string& text, MotifMatrix& matrix) {
    const CompileResult result = compileMatrix(text.data(), text.size(), matrix);
    if (result.bracketNotClosed || result.cutAtMaxPositions || matrix.motifLength == 0) return false;
    for (int k = 0; k < matrix.motifLength; ++k) {
        bool any = false;
        for (int byte = 0; byte < BYTE_VALUES && !any; ++byte) any = matrix.allows(k, static_cast<unsigned char>(byte));
        if (!any) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t bits = data[0];
    const std::size_t shift = data[1];
    Options options;
    options.translated = (bits & 1) != 0;
    options.bothStrands = (bits & 2) != 0;
    options.rules = (bits & 4) != 0;
    options.ahead = (bits & 8) != 0;
    if (options.translated) options.code = shift % GENETIC_CODES.size();
    options.circular = !options.rules && (shift & 0x80) != 0;
    const int motifCount = (bits & 16) != 0 ? 2 : 1;
    if ((bits & 32) != 0) options.idCapacity = SHORT_ID_CAPACITY;
    const std::size_t repeatTarget = REPEAT_TARGETS[bits >> 6];

    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string> motifTexts;
    std::vector<MotifMatrix> matrices;
    for (int i = 0; i < motifCount; ++i) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos || end > MAX_MOTIF_TEXT) return 0;
        motifTexts.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        auto matrix = std::make_unique<MotifMatrix>();
        if (!compiled(motifTexts.back(), *matrix)) return 0;
        matrices.push_back(*matrix);
    }

    std::string text;
    const std::size_t mark = rest.find(static_cast<char>(CHUNK_MARK));
    if (mark == std::string_view::npos || repeatTarget == 0) {
        text.assign(rest);
    } else {
        text.assign(rest.substr(0, mark));
        const std::string_view chunk = rest.substr(mark + 1);
        const std::size_t target = repeatTarget + shift * REPEAT_SHIFT;
        if (!chunk.empty()) {
            while (text.size() < mark + target) text.append(chunk);
        }
    }

    // Text opening with the gzip magic is read as gzip (fuzz_byte_source covers that).
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f && static_cast<unsigned char>(text[1]) == 0x8b) {
        return 0;
    }
    checkOutputGuard(text);
    if (opensFastq(text)) return 0;
    Outcome expected = referenceEntries(text, options.idCapacity);
    referenceHits(expected, matrices, options);
    compare(expected, programRun(text, matrices, options, Feed::Here), runDescription(options, motifTexts, ""));
    if (options.ahead) {
        compare(expected, programRun(text, matrices, options, Feed::Ahead), runDescription(options, motifTexts, ", read ahead"));
        compare(expected, programRun(text, matrices, options, Feed::Parallel),
                runDescription(options, motifTexts, ", searched on workers"));
    }
    return 0;
}
