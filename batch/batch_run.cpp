// The batch run. Entry operation: runBatch.
//
// Motifs are compiled first (any fault ends the run before anything is read), the output is opened,
// then each input is read entry by entry and window by window; an entry's rows are written when it
// ends. An input that cannot be read is said on standard error and the next one is searched.
#include "batch/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "batch/batch_options.h"
#include "batch/entry_feed.h"
#include "batch/entry_search.h"
#include "batch/hit_formats.h"
#include "batch/output_guard.h"
#include "batch/progress_line.h"
#include "driver/fasta_reader.h"
#include "driver/output_stream.h"
#include "motif/motif_matrix.h"
#include "motif/prosite.h"

#ifndef KESTO10_VERSION
#define KESTO10_VERSION "0.0.0"
#endif

namespace kesto {

namespace {

constexpr std::size_t MAX_ID_LENGTH = 64 * 1024;  // bytes of a seq_id kept
// The seq_id of an entry whose header gives no name: an empty first column is no valid BED or GFF3.
constexpr std::string_view NO_NAME = ".";

// The name an input is said by.
std::string shownInputName(const std::string& path) { return path == "-" ? "(standard input)" : path; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The motif's fixed-length forms: one in the program's syntax, every form a range allows in PROSITE
// notation. False with `message` when it does not compile as written.
bool compileForms(const GivenMotif& given, const BatchOptions& options, std::vector<FixedMotif>& forms,
                  std::string& message) {
    const LetterRules rules{options.ignoreCase || options.iupac, options.iupac};
    if (options.prosite) return readProsite(given.text.data(), given.text.size(), rules, forms, message);
    FixedMotif& form = forms.emplace_back();
    MotifMatrix& matrix = form.matrix;
    const CompileResult result = compileMatrix(given.text.data(), given.text.size(), matrix, rules);
    if (result.cutAtMaxPositions) {
        message = "more than " + std::to_string(MAX_MOTIF_POSITIONS) + " positions";
        return false;
    }
    if (result.bracketNotClosed) {
        message = "bracket not closed";
        return false;
    }
    if (result.notNucleotideCode >= 0) {
        const unsigned char c = static_cast<unsigned char>(result.notNucleotideCode);
        message = (c >= 0x20 && c < 0x7f ? "'" + std::string(1, static_cast<char>(c)) + "'" : "byte " + std::to_string(c)) +
                  " is not a nucleotide code (--iupac)";
        return false;
    }
    for (int k = 0; k < matrix.motifLength; ++k) {
        bool any = false;
        for (int byte = 0; byte < BYTE_VALUES && !any; ++byte) any = matrix.allows(k, static_cast<unsigned char>(byte));
        if (!any) {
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

// The motif as the search takes it; false with `message` (naming the motif) when it does not
// compile as written or -m reaches its length.
bool compileMotif(const GivenMotif& given, const BatchOptions& options, SearchMotif& motif, std::string& message) {
    const std::string what = "motif " + quoted(given.text) + ": ";
    std::vector<FixedMotif> forms;
    if (!compileForms(given, options, forms, message)) {
        message = what + message;
        return false;
    }
    motif.maxMismatches = options.maxMismatches > 0 ? options.maxMismatches : 0;
    int shortest = MAX_MOTIF_POSITIONS;
    for (const FixedMotif& form : forms) shortest = std::min(shortest, static_cast<int>(form.matrix.motifLength));
    if (motif.maxMismatches >= shortest) {
        message = what + "-m " + std::to_string(motif.maxMismatches) + " is not below its length (" +
                  std::to_string(shortest) + (forms.size() > 1 ? " positions in its shortest form)" : " positions)");
        return false;
    }
    for (const FixedMotif& form : forms) {
        MotifVariant& variant = motif.variants.emplace_back();
        variant.finder.build(form.matrix);
        variant.length = form.matrix.motifLength;
        variant.atStart = form.atStart;
        variant.atEnd = form.atEnd;
    }
    return true;
}

// -j, or the number of cores when it is not given.
int threadsOf(const BatchOptions& options) {
    if (options.threads > 0) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

class BatchRun : public EntryConsumer {
public:
    BatchRun(const BatchOptions& options, std::vector<SearchMotif> motifs, FormatWriter& writer, OutputStream& out,
             ProgressLine& progress)
        : search_(std::move(motifs), EntrySearchSettings{options.translated, options.bothStrands, options.stopFilter, options.unique}),
          writer_(writer),
          out_(out),
          progress_(progress),
          readAhead_(threadsOf(options) >= 2),
          parseAhead_(threadsOf(options) >= 3) {}

    // Searches one input; false when it could not be read whole (said on standard error).
    bool searchInput(const std::string& path);

    void beginEntry(std::string_view id, bool idCut) override;
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) override {
        search_.scanWindow(text, length, base, last);
    }
    void endEntry(std::uint64_t length, std::uint64_t bytesRead) override;
    bool stopped() const override { return out_.hasFailed(); }
    void beforeWait() override { out_.flush(); }

private:
    EntrySearch search_;
    FormatWriter& writer_;
    OutputStream& out_;
    ProgressLine& progress_;
    bool readAhead_;   // the input read (and gzip inflated) on a thread of its own
    bool parseAhead_;  // and split into entries and windows on another
    std::string shownName_;
    std::string id_;
    std::uint64_t entries_ = 0;
    std::uint64_t entriesOfInput_ = 0;  // of the input being searched
    bool nameless_ = false;             // the current entry has no name
    bool noNameSaid_ = false;           // an entry of this input without a name was said
};

void BatchRun::beginEntry(std::string_view id, bool idCut) {
    ++entries_;
    ++entriesOfInput_;
    nameless_ = id.empty();
    id_.assign(nameless_ ? NO_NAME : id);
    if (idCut) {
        sayError(shownName_ + ": entry " + std::to_string(entries_) + ": name cut to its first " +
                 std::to_string(MAX_ID_LENGTH) + " bytes");
    }
}

void BatchRun::endEntry(std::uint64_t length, std::uint64_t bytesRead) {
    writer_.beginEntry(id_, length);
    const std::uint64_t rowsBefore = writer_.rowsWritten();
    search_.finishEntry(length, writer_);
    if (nameless_ && !noNameSaid_ && writer_.rowsWritten() > rowsBefore) {
        // Said at the first nameless entry of an input that gives a row, and only there: a file of
        // nameless entries would otherwise say it at every one.
        noNameSaid_ = true;
        sayError(shownName_ + ": entry " + std::to_string(entriesOfInput_) + " has no name; written as " +
                 quoted(std::string(NO_NAME)));
    }
    progress_.update(bytesRead, entries_, writer_.rowsWritten());
}

bool BatchRun::searchInput(const std::string& path) {
    const bool isStdin = path == "-";
    shownName_ = shownInputName(path);
    entriesOfInput_ = 0;
    noNameSaid_ = false;
    int fd = STDIN_FILENO;
    if (!isStdin) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            sayError(path + ": " + std::strerror(errno));
            return false;
        }
    }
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
    progress_.beginInput(shownName_, total);
    auto reader = std::make_unique<FastaEntryReader>();
    OutputStream noConsole;
    reader->attach(fd, noConsole, !isStdin);
    OutputStream* const flushed[] = {&out_};
    reader->source().readAhead(readAhead_);
    if (parseAhead_) {
        reader->readsAreStopPoints(false);  // its reads run on the parsing thread
    } else {
        reader->flushBeforeRead(flushed, 1);
    }
    const FeedShape shape{search_.windowCapacity(), search_.windowOverlap(), MAX_ID_LENGTH};
    const FeedResult result = parseAhead_ ? feedEntriesAhead(*reader, shape, *this) : feedEntries(*reader, shape, *this);
    reader->close();
    switch (result.end) {
        case FeedEnd::Done:
            return true;
        case FeedEnd::NotFasta:
            sayError(shownName_ + ": not FASTA: the first line is not a header (\">\")");
            return false;
        case FeedEnd::ReadFailed:
            if (result.entryCutShort) {
                sayError(shownName_ + ": " + result.errorText + " (entry " + std::to_string(entries_) +
                         " is cut short there)");
            } else {
                sayError(shownName_ + ": " + result.errorText);
            }
            return false;
    }
    return false;
}

std::string versionLine() { return std::string("kesto10 ") + KESTO10_VERSION + "\n"; }

void writeStdout(const std::string& text) {
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

// The motifs as the search takes them; false (said) when one does not compile as written.
bool compileMotifs(const BatchOptions& options, std::vector<SearchMotif>& motifs) {
    if (options.iupac && options.translated) {
        // Translated motifs are protein motifs: nucleotide codes would turn their letters into bases.
        sayError("--iupac is for direct searches: it cannot go with -t");
        return false;
    }
    for (const GivenMotif& given : options.motifs) {
        SearchMotif motif;
        std::string message;
        if (!compileMotif(given, options, motif, message)) {
            sayError(message);
            return false;
        }
        motifs.push_back(std::move(motif));
    }
    return true;
}

}  // namespace

int runBatch(int argc, char* const* argv) {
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
    std::vector<SearchMotif> motifs;
    if (!compileMotifs(options, motifs)) return 2;

    // Before anything is opened for writing: an output that is an input would be emptied or grow
    // as it is read.
    if (const auto same = inputThatIsOutput(options.inputs, options.outputPath, STDIN_FILENO, STDOUT_FILENO)) {
        sayError(shownInputName(options.inputs[*same]) + ": the output file is also an input");
        return 2;
    }
    int outFd = STDOUT_FILENO;
    const bool toFile = !options.outputPath.empty();
    const std::string outName = toFile ? options.outputPath : "(standard output)";
    if (toFile) {
        outFd = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (outFd < 0) {
            sayError(options.outputPath + ": " + std::strerror(errno));
            return 2;
        }
    }
    auto out = std::make_unique<OutputStream>();
    out->attach(outFd, LineEnd::Lf, toFile, false, true);  // written behind on a file or a pipe
    // A closed output pipe ends the run at once, without a word, as it ends the field's filters;
    // SIGINT, SIGTERM and SIGHUP write out every whole row first.
    std::signal(SIGPIPE, SIG_DFL);
    OutputStream* const rows[] = {out.get()};
    Stop::writeOutOnStop(rows, 1);
    Stop::installHandlers();
    std::vector<std::string> labels;
    for (const GivenMotif& given : options.motifs) labels.push_back(given.label());
    auto writer = FormatWriter::make(options.format, *out, std::move(labels), options.maxMismatches >= 0);
    writer->writeHead();

    ProgressLine progress(!options.quiet && ::isatty(STDERR_FILENO) == 1);
    // Rows to the terminal that shows the progress line take it away while they are written.
    if (!toFile && ::isatty(STDOUT_FILENO) == 1) out->watchWrites(&progress);
    bool errors = false;
    bool outOfMemory = false;
    try {
        BatchRun run(options, std::move(motifs), *writer, *out, progress);
        for (const std::string& input : options.inputs) {
            if (!run.searchInput(input)) errors = true;
            if (out->hasFailed()) break;
        }
    } catch (const std::bad_alloc&) {
        // The search's memory is given back by now; every whole row made is written out below.
        outOfMemory = true;
        out->dropUnfinished();
    }
    progress.clear();
    out->watchWrites(nullptr);
    out->close();
    const bool writeFailed = out->hasFailed();
    if (writeFailed) sayError(outName + ": write error");
    if (outOfMemory) sayError("out of memory");
    // A stop that came during the last write-out (a slow reader of the output) ends the program by
    // its signal, as one during the search does.
    Stop::honour();
    Stop::writeOutOnStop(nullptr, 0);
    if (writeFailed || outOfMemory || errors) return 2;
    return writer->rowsWritten() > 0 ? 0 : 1;
}

}  // namespace kesto
