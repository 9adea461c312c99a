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
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "batch/batch_options.h"
#include "batch/entry_feed.h"
#include "batch/entry_search.h"
#include "batch/hit_formats.h"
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

void sayError(const std::string& what) {
    std::string line = "kesto10: " + what + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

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

// The progress line on standard error: shown only on a terminal, a few times a second.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    void beginInput(const std::string& name, std::uint64_t totalBytes) {
        name_ = name;
        total_ = totalBytes;
    }
    void update(std::uint64_t bytesRead, std::uint64_t entries, std::uint64_t rows) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        shown_ = true;
        char line[512];
        const double mib = static_cast<double>(bytesRead) / (1024.0 * 1024.0);
        int n;
        if (total_ > 0) {
            n = std::snprintf(line, sizeof line, "\r\033[Kkesto10: %.200s: %.1f of %.1f MiB, %llu entries, %llu hits",
                              name_.c_str(), mib, static_cast<double>(total_) / (1024.0 * 1024.0),
                              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(rows));
        } else {
            n = std::snprintf(line, sizeof line, "\r\033[Kkesto10: %.200s: %.1f MiB, %llu entries, %llu hits",
                              name_.c_str(), mib, static_cast<unsigned long long>(entries),
                              static_cast<unsigned long long>(rows));
        }
        if (n > 0) [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
    }
    void clear() {
        if (!shown_) return;
        shown_ = false;
        [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, "\r\033[K", 4);
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::string name_;
    std::uint64_t total_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// -j, or the number of cores when it is not given.
int threadsOf(const BatchOptions& options) {
    if (options.threads > 0) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

class BatchRun : public EntryConsumer {
public:
    BatchRun(const BatchOptions& options, std::vector<SearchMotif> motifs, FormatWriter& writer, OutputStream& out,
             Progress& progress)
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
    Progress& progress_;
    bool readAhead_;   // the input read (and gzip inflated) on a thread of its own
    bool parseAhead_;  // and split into entries and windows on another
    std::string shownName_;
    std::string id_;
    std::uint64_t entries_ = 0;
};

void BatchRun::beginEntry(std::string_view id, bool idCut) {
    ++entries_;
    id_.assign(id);
    if (idCut) {
        sayError(shownName_ + ": entry " + std::to_string(entries_) + ": name cut to its first " +
                 std::to_string(MAX_ID_LENGTH) + " bytes");
    }
}

void BatchRun::endEntry(std::uint64_t length, std::uint64_t bytesRead) {
    writer_.beginEntry(id_, length);
    search_.finishEntry(length, writer_);
    progress_.update(bytesRead, entries_, writer_.rowsWritten());
}

bool BatchRun::searchInput(const std::string& path) {
    const bool isStdin = path == "-";
    shownName_ = isStdin ? "(standard input)" : path;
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
            sayError(shownName_ + ": " + result.errorText);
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

    Progress progress(!options.quiet && ::isatty(STDERR_FILENO) == 1);
    bool errors = false;
    {
        BatchRun run(options, std::move(motifs), *writer, *out, progress);
        for (const std::string& input : options.inputs) {
            if (!run.searchInput(input)) errors = true;
            if (out->hasFailed()) break;
        }
    }
    progress.clear();
    Stop::writeOutOnStop(nullptr, 0);
    out->close();
    if (out->hasFailed()) {
        sayError(outName + ": write error");
        return 2;
    }
    if (errors) return 2;
    return writer->rowsWritten() > 0 ? 0 : 1;
}

}  // namespace kesto
