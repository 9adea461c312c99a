// The batch run. Entry operation: runBatch.
//
// Motifs are compiled first (any fault ends the run before anything is read), the output is opened,
// then each input is read entry by entry and window by window; an entry's rows are written when it
// ends. An input that cannot be read is said on standard error and the next one is searched. The
// format's head (the TSV header line, `##gff-version 3`) is written once something is searched: at
// the first entry, or at the end of the first input that reads whole without one (an empty file);
// a run none of whose inputs opens and reads as FASTA writes nothing.
#include "batch/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "batch/batch_options.h"
#include "batch/entry_feed.h"
#include "batch/stretch_feed.h"
#include "search/entry_search.h"
#include "batch/hit_formats.h"
#include "batch/letter_census.h"
#include "batch/output_guard.h"
#include "batch/progress_line.h"
#include "batch/row_order.h"
#include "batch/shard_range.h"
#include "batch/run_hints.h"
#include "search/repeat_set.h"
#include "io/fasta_reader.h"
#include "io/member_compressor.h"
#include "io/output_stream.h"
#include "base/masked_thread.h"
#include "base/shown_text.h"
#include "base/usable_cpus.h"
#include "motif/motif_matrix.h"
#include "motif/profile_scan.h"
#include "motif/prosite.h"

#ifndef KESTO10_VERSION
#define KESTO10_VERSION "0.0.0"
#endif

namespace kesto {

namespace {

constexpr std::size_t MAX_ID_LENGTH = 64 * 1024;  // bytes of a seq_id kept
// Residues of a batch searched on a worker when the run scores profiles: some 30 proteins, a few
// milliseconds of scoring for every profile, so that each thread has batches to take.
constexpr std::size_t PROFILE_BATCH_BYTES = 16 * 1024;
constexpr std::size_t MAX_RECORD_BYTES = 32 * 1024 * 1024;  // bytes of a record --records keeps
constexpr std::size_t CENSUS_RESIDUES = 64 * 1024;  // residues of each input looked at for the warnings
// The byte source's text for compressed data that fails its check (io/byte_source.h), and what the
// message adds to it once entries of the file were searched.
constexpr std::string_view DAMAGED_DATA = "invalid compressed data";
constexpr std::string_view DAMAGED_ROWS = "its rows before this message may come from the damaged data";
// Names of entries with rows remembered for the warning of a repeated name (-o NAME.gz): 16 bytes
// each and the set's own; a repeat of a name past them is not told.
constexpr std::size_t NAMES_REMEMBERED = std::size_t{1} << 18;

// The name an input is said by.
std::string shownInputName(const std::string& path) { return path == "-" ? "(standard input)" : shownText(path); }

// A '^' anywhere but right after '[': the dialogue's rules read "^A" as any byte and "A^C" as "A,
// then any byte", never what was meant; the batch mode refuses it.
bool hasStrayCaret(std::string_view text) {
    for (std::size_t at = text.find('^'); at != std::string_view::npos; at = text.find('^', at + 1)) {
        if (at == 0 || text[at - 1] != '[') return true;
    }
    return false;
}

// How the motifs' letters are read: nucleotide codes fold case too.
LetterRules letterRulesOf(const BatchOptions& options) { return {options.ignoreCase || options.iupac, options.iupac}; }

// The motif's fixed-length forms: one in the program's syntax, every form a range allows in PROSITE
// notation. False with `message` when it does not compile as written.
bool compileForms(const GivenMotif& given, const BatchOptions& options, std::vector<FixedMotif>& forms,
                  std::string& message) {
    const LetterRules rules = letterRulesOf(options);
    if (options.prosite || given.fromDataFile()) return readProsite(given.text.data(), given.text.size(), rules, forms, message);
    if (hasStrayCaret(given.text)) {
        message = "'^' stands only right after '['";
        return false;
    }
    FixedMotif& form = forms.emplace_back();
    MotifMatrix& matrix = form.matrix;
    const CompileResult result = compileMatrix(given.text.data(), given.text.size(), matrix, rules, MAX_BATCH_MOTIF_POSITIONS);
    if (result.cutAtMaxPositions) {
        message = "more than " + std::to_string(MAX_BATCH_MOTIF_POSITIONS) + " positions";
        return false;
    }
    if (result.bracketNotClosed) {
        message = "bracket not closed";
        return false;
    }
    if (result.notNucleotideCode >= 0) {
        const unsigned char c = static_cast<unsigned char>(result.notNucleotideCode);
        message = shownByte(c) + " is not a nucleotide code (--iupac)";
        return false;
    }
    // Each position's bytes gathered a byte's row at a time (the table is by byte, then position).
    std::uint8_t any[MAX_BATCH_MOTIF_POSITIONS] = {};
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        for (int k = 0; k < matrix.motifLength; ++k) any[k] |= matrix.allowed[byte][k];
    }
    for (int k = 0; k < matrix.motifLength; ++k) {
        if (any[k] == 0) {
            message = "position " + std::to_string(k + 1) + " allows nothing";
            return false;
        }
    }
    if (matrix.motifLength == 0) {
        message = "no position";
        return false;
    }
    return true;
}

// What keeps the forms `forms` from an edit search of `edits` edits (given as <edits=K> when
// `own`), as `message`; true when nothing does.
bool editsProblem(const std::vector<FixedMotif>& forms, int shortest, int edits, bool own, std::string& message) {
    const std::string option = own ? "<edits=" + std::to_string(edits) + ">" : "-e " + std::to_string(edits);
    if (forms.size() > 1) {
        message = option + " takes motifs of one length: a range (x(2,4)) gives several";
        return false;
    }
    if (forms.front().atStart || forms.front().atEnd) {
        message = option + " cannot go with an anchor ('<', '>')";
        return false;
    }
    if (edits >= shortest) {
        message = option + " is not below its length (" + std::to_string(shortest) + " positions)";
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Of a motif longer than this, messages show its first MOTIF_SHOWN_BYTES and how long it is.
constexpr std::size_t MOTIF_SHOWN_BYTES = 60;

// How messages name a motif: where a motif file holds it, then its text (the start of a long one).
std::string shownMotif(const GivenMotif& given) {
    const std::string from = given.origin.empty() ? "" : given.origin + ": ";
    if (given.text.size() <= MOTIF_SHOWN_BYTES) return from + "motif " + quotedText(given.text);
    return from + "motif " + quotedText(given.text.substr(0, MOTIF_SHOWN_BYTES) + "...") + " (" +
           std::to_string(given.text.size()) + " characters)";
}

}  // namespace

bool compileMotif(const GivenMotif& given, const BatchOptions& options, SearchMotif& motif, std::string& message,
                  MotifLetters* letters) {
    if (given.isProfile()) {
        // Its MA lines were read whole with the data file: they read again the same.
        Profile profile;
        if (!readProfile(given.profileLines, profile, message)) {
            message = given.where + ": " + message;
            return false;
        }
        auto compiled = std::make_shared<CompiledProfile>();
        compileProfile(std::move(profile), *compiled, options.level);
        motif.profile = std::move(compiled);
        motif.leastLevel = options.level;
        return true;
    }
    const std::string what = given.fromDataFile() ? given.where + ": " : shownMotif(given) + ": ";
    if (given.text.find_first_of(" \t") != std::string::npos) {
        // Sequences are read without their blanks, so a blank position could never match.
        message = what + "a blank is not a residue (remove it)";
        return false;
    }
    std::vector<FixedMotif> forms;
    if (!compileForms(given, options, forms, message)) {
        message = what + message;
        return false;
    }
    // A motif's own <mismatch=K> or <edits=K> wins over -m and -e.
    const bool ownCount = given.mismatches >= 0 || given.edits >= 0;
    motif.maxEdits = given.edits >= 0 ? given.edits : ownCount ? -1 : options.maxEdits;
    motif.maxMismatches = given.mismatches >= 0 ? given.mismatches : motif.maxEdits >= 0 ? 0 : std::max(options.maxMismatches, 0);
    int shortest = MAX_BATCH_MOTIF_POSITIONS;
    for (const FixedMotif& form : forms) shortest = std::min(shortest, static_cast<int>(form.matrix.motifLength));
    if (motif.maxEdits >= 0 && !editsProblem(forms, shortest, motif.maxEdits, given.edits >= 0, message)) {
        message = what + message;
        return false;
    }
    if (motif.maxMismatches >= shortest) {
        const std::string count = std::to_string(motif.maxMismatches);
        message = what + (given.mismatches >= 0 ? "<mismatch=" + count + ">" : "-m " + count) + " is not below its length (" +
                  std::to_string(shortest) + (forms.size() > 1 ? " positions in its shortest form)" : " positions)");
        return false;
    }
    if (letters != nullptr) *letters = lettersOf(forms.front().matrix);
    motif.psScan = options.psScanPatternOf(given);
    motif.maxX = std::max(options.maxX, 0);
    motif.variants.reserve(forms.size());
    for (FixedMotif& form : forms) {
        MotifVariant& variant = motif.variants.emplace_back();
        if (motif.psScan) {
            // A sequence X fits every named residue (and is counted there), as in a PROSITE scan.
            variant.countsX = form.listed;
            // Beyond LISTED_POSITIONS a sequence X fits only where the pattern allows it anyway.
            for (int k = 0; k < form.matrix.motifLength && k < LISTED_POSITIONS; ++k) {
                if ((form.listed >> k) & 1) form.matrix.allowed[static_cast<unsigned char>('X')][k] = 1;
            }
        }
        // The scan tables only for the forms that keep a scan of their own (EntrySearch sees to it).
        variant.finder.buildColumns(form.matrix);
        variant.length = form.matrix.motifLength;
        variant.atStart = form.atStart;
        variant.atEnd = form.atEnd;
        if (motif.maxEdits >= 0) variant.edits.build(variant.finder, variant.length);
    }
    return true;
}

namespace {

// Searching threads beyond this many are not started: -j takes any count, the search stops
// gaining long before.
constexpr int MOST_THREADS = 64;

// -j, at most MOST_THREADS (runBatch sets it to the CPUs the process may run on when it is not given).
int threadsOf(const BatchOptions& options) { return std::clamp(options.threads, 1, MOST_THREADS); }

bool namesBgzf(const std::string& path);

// Whether a repeated entry name is warned of: a table (TSV, BED, GFF3) to a file tabix may index.
bool watchesNames(const BatchOptions& options) {
    const bool table = options.format == OutputFormat::Tsv || options.format == OutputFormat::Bed ||
                       options.format == OutputFormat::Gff3;
    return table && !options.outputPath.empty() && namesBgzf(options.outputPath);
}

// Runs whose rules reach from one window of an entry to the next (the hits across a circular
// entry's end) search every window in order, on one thread. (The PROSITE scan's rule across
// windows is RowOrder's.)
bool searchesInOrder(const BatchOptions& options) { return options.circular; }

// By motif, whether it has the PROSITE scan's reporting.
std::vector<bool> psScanMotifs(const BatchOptions& options) {
    std::vector<bool> psScan;
    for (const GivenMotif& motif : options.motifs) psScan.push_back(options.psScanPatternOf(motif));
    return psScan;
}

// The search's windows are searched apart, whatever the threads, and RowOrder puts their rows
// in order: one path for every -j (but for the runs searched in order, see searchesInOrder).
EntrySearchSettings settingsOf(const BatchOptions& options) {
    const GeneticCode* code = findGeneticCode(options.table != 0 ? options.table : 1);
    const bool piecewise = !searchesInOrder(options);
    return EntrySearchSettings{options.translated, options.bothStrands, options.stopFilter, options.unique,
                               code != nullptr ? code : &STANDARD_CODE, options.circular, piecewise,
                               piecewise && threadsOf(options) >= 2};
}

// With -j N (N >= 2), the searches of the workers besides the calling thread's `first`, which
// share its compiled motifs.
std::vector<std::unique_ptr<EntrySearch>> workerSearches(int threads, const EntrySearch& first) {
    std::vector<std::unique_ptr<EntrySearch>> searches;
    for (int w = 1; w < threads; ++w) searches.push_back(first.another());
    return searches;
}

class BatchRun : public EntryConsumer {
public:
    BatchRun(const BatchOptions& options, std::vector<SearchMotif> motifs, FormatWriter& writer, OutputStream& out,
             ProgressLine& progress, RunHints& hints)
        : search_(std::move(motifs), settingsOf(options)),
          workers_(workerSearches(searchesInOrder(options) ? 1 : threadsOf(options), search_)),
          rows_(settingsOf(options), psScanMotifs(options), writer),
          writer_(writer),
          out_(out),
          progress_(progress),
          hints_(hints),
          keepsRecords_(options.format == OutputFormat::Records),
          shardIndex_(options.shardIndex),
          shardCount_(options.shardCount),
          // A shard after the first goes on the first's table: it writes no head of its own.
          headWritten_(options.shardIndex > 1),
          readAhead_(threadsOf(options) >= 3),
          decodeThreads_(static_cast<unsigned>(threadsOf(options))),
          warnings_{options.translated, options.bothStrands, options.prosite && !options.ignoreCase && !options.translated},
          watchesNames_(watchesNames(options)),
          outName_(shownText(options.outputPath)) {}

    // Searches one input; false when it could not be read whole (said on standard error).
    bool searchInput(const std::string& path);

    void beginEntry(std::string_view id, bool idCut) override;
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) override {
        if (censusLeft_ > 0) takeInputCensus(text, length);
        search_.scanWindow(text, length, base, last, rows_);
    }
    void searched(const char* text, std::size_t length, std::uint64_t, bool, const Hit* hits, std::size_t count) override {
        if (censusLeft_ > 0) takeInputCensus(text, length);
        for (std::size_t i = 0; i < count; ++i) rows_.take(hits[i]);
    }
    void searchedRows(const char* text, std::size_t length, std::uint64_t, bool, std::string_view rows,
                      std::size_t count) override {
        if (censusLeft_ > 0) takeInputCensus(text, length);
        writer_.writeRows(rows, count);
    }
    // Where every hit's row goes out as it comes, the workers make the rows.
    const RowMaker* rowMaker() const override { return rows_.passesEveryHit() ? writer_.rowMaker() : nullptr; }
    void endEntry(const EntryEnd& end) override;
    // Entries without a hit leave no row, no message and nothing held: counted, once the letters
    // of the input's start have been looked at.
    bool quietEntries(std::uint64_t count, std::uint64_t bytesRead) override {
        if (censusLeft_ > 0) return false;
        writeHeadOnce();
        entries_ += count;
        entriesOfInput_ += count;
        progress_.update(bytesRead, entries_, writer_.rowsWritten());
        return true;
    }
    void dropEntry() override {
        search_.dropEntry();
        rows_.dropEntry();
    }
    bool stopped() const override { return out_.hasFailed(); }
    void beforeWait() override { out_.flush(); }

private:
    int openInput(const std::string& path);
    bool shardOf(int fd, const struct stat& info, std::uint64_t size, ShardRange& shard);
    void writeHeadOnce();

    EntrySearch search_;
    std::vector<std::unique_ptr<EntrySearch>> workers_;  // -j N: the search of each worker thread
    RowOrder rows_;  // the search's rows, put in order, on their way to writer_
    FormatWriter& writer_;
    OutputStream& out_;
    ProgressLine& progress_;
    RunHints& hints_;
    bool keepsRecords_;
    int shardIndex_;  // --shard I/N: I and N; 0 and 0 without it
    int shardCount_;
    bool headWritten_;
    bool recordLost_ = false;  // a record of the current input held a hit and was too long to keep
    bool readAhead_;   // -j 3 and more: the input read (and gzip inflated) on a thread of its own
    unsigned decodeThreads_;  // -j N: the threads that may decompress blocks of the input
    std::string shownName_;
    std::string id_;
    std::uint64_t entries_ = 0;
    // The options that cannot do their work on an input whose letters say so, each warned of once
    // in the run; the first CENSUS_RESIDUES residues of each input are looked at.
    struct {
        bool translated;      // -t on letters that are no nucleotide codes
        bool bothStrands;     // -s on such letters
        bool caseSensitive;   // PROSITE motifs, without -i, on lower-case letters
    } warnings_;
    std::size_t censusLeft_ = 0;  // residues of this input still to be looked at
    LetterCensus sample_;         // of the residues of this input looked at so far
    bool sampleTold_ = false;     // sample_ was handed to the hints

    void takeInputCensus(const char* text, std::size_t length);
    void tellSample();
    // -o NAME.gz with a table: an entry with rows whose name an earlier one with rows had is warned
    // of once, since tabix wants each name's rows in one block, in coordinate order (two entries of
    // one name, even one after the other, each start their coordinates anew).
    bool watchesNames_;
    std::string outName_;
    RepeatSet namesWithRows_{NAMES_REMEMBERED};
    void watchName();
    std::uint64_t entriesOfInput_ = 0;  // of the input being searched
    bool nameless_ = false;             // the current entry has no name
    bool noNameSaid_ = false;           // an entry of this input without a name was said
    std::uint64_t rowsBeforeEntry_ = 0;  // rows written when the current entry began
};

void BatchRun::takeInputCensus(const char* text, std::size_t length) {
    const std::size_t looked = std::min(length, censusLeft_);
    censusLeft_ -= looked;
    const LetterCensus census = takeCensus(text, looked);
    sample_ |= census;
    if (census.notNucleotide && warnings_.translated) {
        warnings_.translated = false;
        sayError(shownName_ + ": -t translates nucleotides, but the sequences hold letters that are not nucleotide codes");
    }
    if (census.notNucleotide && warnings_.bothStrands) {
        warnings_.bothStrands = false;
        sayError(shownName_ + ": -s searches the reverse complement, but the sequences hold letters that are not nucleotide codes");
    }
    if (census.lowerCase && warnings_.caseSensitive) {
        warnings_.caseSensitive = false;
        sayError(shownName_ + ": the sequences hold lower-case letters, which PROSITE motifs match only with -i");
    }
    if (censusLeft_ == 0) tellSample();
}

// The input's sample is complete (its first CENSUS_RESIDUES residues, or all it has).
void BatchRun::tellSample() {
    if (sampleTold_) return;
    sampleTold_ = true;
    hints_.takeSample(shownName_, sample_);
}

void BatchRun::writeHeadOnce() {
    if (headWritten_) return;
    headWritten_ = true;
    writer_.writeHead();
}

void BatchRun::beginEntry(std::string_view id, bool idCut) {
    writeHeadOnce();
    ++entries_;
    ++entriesOfInput_;
    nameless_ = id.empty();
    id_.assign(FormatWriter::shownSeqId(id));
    writer_.beginEntry(id_);
    rowsBeforeEntry_ = writer_.rowsWritten();
    if (idCut) {
        sayError(shownName_ + ": entry " + std::to_string(entriesOfInput_) + ": name cut to its first " +
                 std::to_string(MAX_ID_LENGTH) + " bytes");
    }
}

void BatchRun::endEntry(const EntryEnd& end) {
    search_.finishEntry(end.length, rows_);
    rows_.finishEntry(end.length);
    if (!writer_.endEntry(end.record, end.recordCut)) {
        sayError(shownName_ + ": record " + std::to_string(entriesOfInput_) + " (" + shownText(id_) + "): longer than " +
                 std::to_string(MAX_RECORD_BYTES >> 20) + " MiB, more than --records keeps: not written");
        recordLost_ = true;
    }
    if (nameless_ && !noNameSaid_ && writer_.rowsWritten() > rowsBeforeEntry_) {
        // Said at the first nameless entry of an input that gives a row, and only there: a file of
        // nameless entries would otherwise say it at every one.
        noNameSaid_ = true;
        sayError(shownName_ + ": entry " + std::to_string(entriesOfInput_) + " has no name; written as " +
                 quotedText(NAMELESS_SEQ_ID));
    }
    if (watchesNames_ && writer_.rowsWritten() > rowsBeforeEntry_) watchName();
    progress_.update(end.bytesRead, entries_, writer_.rowsWritten());
}

void BatchRun::watchName() {
    if (namesWithRows_.offer(hashStretch(0, id_.data(), id_.size(), false)) != RepeatSet::Outcome::Seen) return;
    watchesNames_ = false;
    sayError(shownName_ + ": entry " + std::to_string(entriesOfInput_) + " (" + shownText(id_) +
             ") has the name of an earlier entry: the rows of " + outName_ +
             " are not sorted as tabix wants them (sort them by name and start, or make the names unique)");
}

// The input's descriptor, or -1 (said). Opening a named pipe waits for its writer: that is a wait
// for input, so what was found is written out first and a stop signal ends the run at once.
int BatchRun::openInput(const std::string& path) {
    struct stat info {};
    const bool mayWait = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    if (mayWait) out_.flush();
    int fd;
    do {
        if (mayWait) {
            Stop::InputWait wait;
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) sayError(shownText(path) + ": " + std::strerror(errno));
    return fd;
}

// The bytes of the input that hold this run's shard; false (said) when it cannot be cut.
bool BatchRun::shardOf(int fd, const struct stat& info, std::uint64_t size, ShardRange& shard) {
    std::string problem = "--shard cuts a regular file, not a pipe or a device";
    if (S_ISREG(info.st_mode) && shardRangeOf(fd, size, shardIndex_, shardCount_, shard, problem)) return true;
    sayError(shownName_ + ": " + problem);
    return false;
}

bool BatchRun::searchInput(const std::string& path) {
    const bool isStdin = path == "-";
    shownName_ = shownInputName(path);
    if (shardCount_ > 0) shownName_ += " (shard " + std::to_string(shardIndex_) + "/" + std::to_string(shardCount_) + ")";
    entriesOfInput_ = 0;
    noNameSaid_ = false;
    recordLost_ = false;
    const int fd = isStdin ? STDIN_FILENO : openInput(path);
    if (fd < 0) return false;
    struct stat info {};
    std::uint64_t total = 0;
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            sayError(shownName_ + ": " + std::strerror(EISDIR));
            if (!isStdin) ::close(fd);
            return false;
        }
        if (S_ISREG(info.st_mode)) total = static_cast<std::uint64_t>(info.st_size);
    }
    ShardRange shard;
    if (shardCount_ > 1 && !shardOf(fd, info, total, shard)) {
        if (!isStdin) ::close(fd);
        return false;
    }
    progress_.beginInput(shownName_, total);
    censusLeft_ = CENSUS_RESIDUES;
    sample_ = LetterCensus{};
    sampleTold_ = false;
    auto reader = std::make_unique<FastaEntryReader>();
    OutputStream noConsole;
    reader->attach(fd, noConsole, !isStdin);
    if (keepsRecords_) reader->keepRecords(MAX_RECORD_BYTES);
    OutputStream* const flushed[] = {&out_};
    // A reading thread blocked on a pipe is woken out of its wait only through the source's own
    // read-ahead (ByteSource::stopAnyWait), which a regular file does not need.
    const bool parallel = !workers_.empty();
    reader->source().readAhead(readAhead_ || (parallel && !S_ISREG(info.st_mode)));
    reader->source().mapFiles(true);  // a plain file is read in place, with no copy nor thread
    // Blocks (BGZF, zstd frames) of a named file are inflated on the threads; xz blocks anywhere.
    reader->source().decodeThreads(decodeThreads_, !isStdin && S_ISREG(info.st_mode));
    if (shardCount_ > 1) {
        reader->source().readStretch(shard.from, shard.to, shard.last);
        total = shard.to - shard.from;
    }
    if (parallel) {
        reader->readsAreStopPoints(false);  // its reads run on the parsing thread
    } else {
        reader->flushBeforeRead(flushed, 1, true);
    }
    const FeedShape shape{search_.windowCapacity(), search_.windowOverlap(), MAX_ID_LENGTH,
                          search_.scoresProfiles() ? PROFILE_BATCH_BYTES : 0};
    std::vector<EntrySearch*> searches{&search_};
    for (const auto& worker : workers_) searches.push_back(worker.get());
    FeedResult result;
    if (parallel && !isStdin && shardCount_ <= 1 && S_ISREG(info.st_mode) && walksInStretches(fd, total)) {
        // Entries walked on every worker, each in stretches of the file of its own.
        const std::size_t recordLimit = keepsRecords_ ? MAX_RECORD_BYTES : 0;
        const auto setUp = [recordLimit](FastaEntryReader& stretch) { stretch.keepRecords(recordLimit); };
        result = feedStretchesInParallel(fd, total, setUp, shape, *this, searches);
    } else if (parallel) {
        result = feedEntriesInParallel(*reader, shape, *this, searches);
    } else {
        result = feedEntries(*reader, shape, *this);
    }
    reader->close();
    if (result.end != FeedEnd::NotFasta) tellSample();
    switch (result.end) {
        case FeedEnd::Done:
            writeHeadOnce();
            return !recordLost_;
        case FeedEnd::NotFasta:
            sayError(shownName_ + ": " + result.errorText);
            return false;
        case FeedEnd::BadRecord: {
            // The faulty record is named by its number and, once its header was read, its seq_id.
            const std::string record = result.recordBegun
                                           ? std::to_string(entriesOfInput_) + " (" + shownText(id_) + ")"
                                           : std::to_string(entriesOfInput_ + 1);
            sayError(shownName_ + ": record " + record + ": " + result.errorText);
            return false;
        }
        case FeedEnd::ReadFailed: {
            std::string said = shownName_ + ": " + result.errorText;
            if (result.entryCutShort) said += " (entry " + std::to_string(entriesOfInput_) + " is cut short there)";
            // A member's (or a block's) data is checked only at its end: what came out before the
            // check failed was searched already.
            const bool damagedBytesOut = !reader->source().failedInWholeBlock();
            if (result.errorText == DAMAGED_DATA && damagedBytesOut && entriesOfInput_ > 0) {
                said += "; " + std::string(DAMAGED_ROWS);
            }
            sayError(said);
            return false;
        }
    }
    return false;
}

std::string versionLine() { return std::string("kesto10 ") + KESTO10_VERSION + "\n"; }

void writeStdout(const std::string& text) {
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

// True for a motif in the program's syntax that holds what only PROSITE notation means (braces,
// parentheses, '<', '>', a lower-case x) and reads as a PROSITE pattern: typed without --prosite, it
// is searched for as written and finds next to nothing.
bool looksLikeProsite(const GivenMotif& given, const LetterRules& rules) {
    if (given.text.find_first_of("{}()<>x") == std::string::npos) return false;
    std::vector<FixedMotif> forms;
    std::string message;
    return readProsite(given.text.data(), given.text.size(), rules, forms, message);
}

// One warning for each option given that cannot change this run's rows.
void warnOfIdleOptions(const BatchOptions& options) {
    if (options.translated) return;
    if (options.stopFilter) sayError("--stop-filter does nothing without -t");
    if (options.unique) sayError("--unique does nothing without -t");
    if (options.allHits) sayError("--all-hits does nothing without -t");
    if (options.table != 0) sayError("--table does nothing without -t");
}

// The motifs as the search takes them, and what the hints know of each; false (said) when one does
// not compile as written.
bool compileMotifs(const BatchOptions& options, std::vector<SearchMotif>& motifs, std::vector<MotifHintFacts>& facts) {
    if (options.iupac && options.translated) {
        // Translated motifs are protein motifs: nucleotide codes would turn their letters into bases.
        sayError("--iupac is for direct searches: it cannot go with -t");
        return false;
    }
    motifs.reserve(options.motifs.size());
    facts.reserve(options.motifs.size());
    for (const GivenMotif& given : options.motifs) {
        SearchMotif motif;
        std::string message;
        MotifHintFacts& fact = facts.emplace_back();
        fact.label = given.label();
        if (!compileMotif(given, options, motif, message, &fact.letters)) {
            sayError(message);
            return false;
        }
        const bool programSyntax = !options.prosite && !given.fromDataFile();
        fact.programSyntax = programSyntax;
        if (programSyntax && looksLikeProsite(given, letterRulesOf(options))) {
            // Warned of as what it most likely is: no hint adds to that.
            sayError(shownMotif(given) + " looks like PROSITE notation, which needs --prosite; searched as written");
            fact.letters = MotifLetters{};
        } else if (programSyntax) {
            fact.regexHabits = regexHabitsOf(given.text);
        }
        motifs.push_back(std::move(motif));
    }
    warnOfIdleOptions(options);
    return true;
}

// A file named NAME.gz or NAME.bgz gets its rows as BGZF, which gzip readers read and tabix indexes;
// NAME.zst, NAME.xz and NAME.bz2 get them compressed so (see memberFormatOfName); standard output and
// every other name get them plain.
bool namesBgzf(const std::string& path) {
    const std::string_view name(path);
    return name.ends_with(".gz") || name.ends_with(".bgz");
}

// The run's steps: options, motifs, output, search, close. Out of memory during the search is
// taken up there, after every whole row made; anywhere else it ends them (runBatch says it).
int runSteps(int argc, char* const* argv) {
    BatchOptions options;
    const ParseResult parsed = parseBatchOptions(argc, argv, options);
    switch (parsed.outcome) {
        case ParseOutcome::Help:
            writeStdout(usageText());
            return 0;
        case ParseOutcome::Version:
            writeStdout(versionLine());
            return 0;
        case ParseOutcome::UsageError:
            sayError(parsed.message);  // one line; --help lists the options
            return 2;
        case ParseOutcome::FileError:
            sayError(parsed.message);
            return 2;
        case ParseOutcome::Run:
            break;
    }
    // The notes (what reading the motif files passed over) are silenced by -q, as the hints are.
    if (!options.quiet) {
        for (const std::string& note : options.notes) sayError(note);
    }
    if (options.threads <= 0) options.threads = usableCpus();
    std::vector<SearchMotif> motifs;
    std::vector<MotifHintFacts> facts;
    if (!compileMotifs(options, motifs, facts)) return 2;
    RunHints hints(options, std::move(facts));
    hints.sayMotifHints();

    // Before anything is opened for writing: an output that is an input would be emptied or grow
    // as it is read, and one that is a motif file would be lost with its motifs.
    std::vector<std::string> readFiles = options.inputs;
    readFiles.insert(readFiles.end(), options.motifFiles.begin(), options.motifFiles.end());
    if (const auto same = inputThatIsOutput(readFiles, options.outputPath, STDIN_FILENO, STDOUT_FILENO)) {
        sayError(shownInputName(readFiles[*same]) + ": the output file is also an input");
        return 2;
    }
    int outFd = STDOUT_FILENO;
    const bool toFile = !options.outputPath.empty();
    const std::string outName = toFile ? shownText(options.outputPath) : "(standard output)";
    if (toFile) {
        outFd = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (outFd < 0) {
            sayError(outName + ": " + std::strerror(errno));
            return 2;
        }
    }
    auto out = std::make_unique<OutputStream>();
    out->attach(outFd, LineEnd::Lf, toFile, false, true);  // written behind on a file or a pipe
    MemberFormat memberFormat{};
    if (toFile && namesBgzf(options.outputPath)) {
        out->writeBgzf();
    } else if (toFile && memberFormatOfName(options.outputPath, memberFormat)) {
        out->writeMembers(makeMemberCompressor(memberFormat));
    }
    // Every line of a table is a whole row; --records' records span lines, their ends are noted.
    if (options.format != OutputFormat::Records) {
        out->markLineEndsAsRecordEnds();
    } else {
        out->noteRecordEnds();
    }
    // A closed output pipe ends the run at once, without a word, as it ends the field's filters;
    // SIGINT, SIGTERM and SIGHUP write out every whole row first.
    std::signal(SIGPIPE, SIG_DFL);
    OutputStream* const rows[] = {out.get()};
    Stop::writeOutOnStop(rows, 1);
    Stop::installHandlers();
    std::vector<std::string> labels;
    std::vector<std::string> names;  // GFF3's Name: a data file's ID
    for (const GivenMotif& given : options.motifs) labels.push_back(given.label());
    for (const GivenMotif& given : options.motifs) names.push_back(given.entryId);
    // The mismatches column where any motif may have mismatches: -m, or a motif file's <mismatch=K>.
    bool mismatchesShown = options.maxMismatches >= 0;
    for (const GivenMotif& given : options.motifs) mismatchesShown |= given.mismatches >= 0;
    bool editsShown = options.maxEdits >= 0;
    for (const GivenMotif& given : options.motifs) editsShown |= given.edits >= 0;
    // A motif's <mismatch=K> in a run of -e (or -e's motifs beside a motif file's <mismatch=K>).
    mismatchesShown &= !editsShown || std::any_of(options.motifs.begin(), options.motifs.end(), [&](const GivenMotif& given) {
        return given.mismatches >= 0 || (given.edits < 0 && options.maxEdits < 0);
    });
    auto writer = FormatWriter::make(options.format, *out, std::move(labels), mismatchesShown, std::move(names));
    writer->showEdits(editsShown);
    // The score columns where any motif is a profile.
    if (std::any_of(options.motifs.begin(), options.motifs.end(), [](const GivenMotif& given) { return given.isProfile(); })) {
        writer->showScores();
    }

    ProgressLine progress(!options.quiet && ::isatty(STDERR_FILENO) == 1);
    // Rows to the terminal that shows the progress line take it away while they are written.
    if (!toFile && ::isatty(STDOUT_FILENO) == 1) out->watchWrites(&progress);
    bool errors = false;
    const char* failure = nullptr;  // what ended the run early: out of memory, a thread not started
    try {
        BatchRun run(options, std::move(motifs), *writer, *out, progress, hints);
        for (const std::string& input : options.inputs) {
            if (!run.searchInput(input)) errors = true;
            if (out->hasFailed()) break;
        }
    } catch (const std::bad_alloc&) {
        // On whichever thread it came, the search's memory is given back by now; every whole row
        // made is written out below.
        failure = "out of memory";
        out->dropUnfinished();
    } catch (const ThreadNotStarted& notStarted) {
        failure = notStarted.what();
        out->dropUnfinished();
    }
    progress.clear();
    out->watchWrites(nullptr);
    out->close();
    const bool writeFailed = out->hasFailed();
    if (writeFailed) sayError(outName + ": write error");
    if (failure != nullptr) sayError(failure);
    // A stop that came during the last write-out (a slow reader of the output) ends the program by
    // its signal, as one during the search does.
    Stop::honour();
    Stop::writeOutOnStop(nullptr, 0);
    if (writeFailed || failure != nullptr || errors) return 2;
    return writer->rowsWritten() > 0 ? 0 : 1;
}

}  // namespace

int runBatch(int argc, char* const* argv) {
    try {
        return runSteps(argc, argv);
    } catch (const std::bad_alloc&) {
        // Reading the motif files, compiling the motifs (a screen of many, a PROSITE range of many
        // forms), opening the output: what was had is given back by now. Said without making text.
        Stop::writeOutOnStop(nullptr, 0);
        static constexpr char SAID[] = "kesto10: out of memory\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, SAID, sizeof SAID - 1);
        return 2;
    }
}

}  // namespace kesto
