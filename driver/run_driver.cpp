// The run driver. Entry operation: runSearch.
//
// Phases, each once and in this order: open the three files, banner, dialogue (with the head lines
// of matches.txt), compile the motif, search loop, summary, close, final pause. Output leaves its
// buffers in whole records, and all of it before any read that may wait; a stop signal is acted on
// at the next safe point (see output_stream.h).
#include "driver/run_driver.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/motif_step.h"
#include "driver/search_run.h"
#include "driver/dialogue_scans.h"
#include "io/same_file.h"
#include "translation/codon_translator.h"

namespace kesto {

namespace {

constexpr const char* INPUT_FILE = "dfile.txt";
constexpr const char* MATCHES_FILE = "matches.txt";
constexpr const char* SEQUENCE_FILE = "seqout.txt";

// Opening a named pipe waits for its writer, and a stop signal may come meanwhile. Nothing is
// written yet, so the wait needs no write-out before it.
int openFile(const char* name, int flags) {
    Stop::InputWait wait;
    int fd;
    while ((fd = ::open(name, flags | O_CLOEXEC, 0666)) < 0 && errno == EINTR) Stop::honour();
    return fd;
}

// The input, or -1 when it cannot be opened or is not something to read lines from (a directory).
int openInput() {
    int fd = openFile(INPUT_FILE, O_RDONLY);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A report file, or -1 when it cannot be opened for writing. One that is the same file as
// dfile.txt (a link to it) is not opened: it would be emptied before it is read.
int openOutput(const char* name, const std::optional<FileIdentity>& input) {
    if (input && regularFileAt(name) == input) return -1;
    return openFile(name, O_WRONLY | O_CREAT | O_TRUNC);
}

// dfile.txt as a file, when it is a regular one: the open descriptor's, or, when it could not be
// opened for reading, the name's (it must not be written over either way).
std::optional<FileIdentity> inputIdentity(int inputFd) {
    return inputFd >= 0 ? regularFileOf(inputFd) : regularFileAt(INPUT_FILE);
}

// One line that is a record of its own: outside any hit, so a safe point for a stop.
void writeLine(OutputStream& out, std::string_view text) {
    out.write(text);
    out.endLine();
    out.endRecord();
}

void writeBanner(OutputStream& console) {
    writeLine(console, "~~~~~~~~~~~~~~~~~~~   KESTO10     ~~~~~~~~~~~~~~~~~~~~~~");
    writeLine(console, "~~~~~~~~~~~~~~~~    by Marvolen      ~~~~~~~~~~~~~~~~~~~");
    writeLine(console, "This program searches for DNA or Protein motifs in the dfile.txt");
    writeLine(console, "file that containes DNA or protein sequences in FASTA format");
    writeLine(console, "The motif matches are outputted to the matches.txt file.");
    console.endLine();
}

// A text answer into a fixed field; a longer line is cut with a warning.
std::size_t readTextAnswer(SearchRun& run, char* field, std::size_t capacity, std::string_view cutWarning) {
    std::size_t fullLength = 0;
    std::size_t length = run.lineReader.readText(field, capacity, fullLength);
    field[length] = 0;
    if (fullLength > capacity) writeLine(run.console, cutWarning);
    return length;
}

// Returns whether the reverse strand is searched too: the answer 1 to its question, asked only in
// the translated mode.
bool holdDialogue(SearchRun& run) {
    SearchOptions& options = run.options;
    run.console.write("search name: ");
    options.searchNameLength = readTextAnswer(run, options.searchName, SEARCH_NAME_SIZE - 1,
                                              "WARNING: search name cut to 511 characters");
    run.console.write("motif ? :");
    options.motifTextLength = readTextAnswer(run, options.motifText, MOTIF_TEXT_SIZE - 1,
                                             "WARNING: motif cut to 99 characters");
    writeLine(run.matches, std::string_view(options.searchName, options.searchNameLength));
    run.matches.write("Motif:");
    writeLine(run.matches, std::string_view(options.motifText, options.motifTextLength));

    run.console.write("option(0=P->P or N->N;1=P->N):");
    bool translated = false;
    if (run.numberReader.readYesNo(translated)) options.mode = translated ? SearchMode::Translated : SearchMode::Direct;
    bool bothStrands = false;
    if (options.mode == SearchMode::Translated) {
        run.console.write("Search Reverse strand? (1=yes)");
        run.numberReader.readInt(options.reverseStrandAnswer);
        bothStrands = options.reverseStrandAnswer == 1;
        if (bothStrands) writeLine(run.matches, "Both strands searched");
    }
    run.console.write("Generate Sequence File?(1=yes)");
    run.numberReader.readYesNo(options.sequenceFileAnswer);
    return bothStrands;
}

void flushOutputs(SearchRun& run) {
    run.matches.flush();
    run.seqout.flush();
    run.console.flush();
}

void searchEntries(SearchRun& run, bool bothStrands) {
    const int m = run.matrix.motifLength;
    const bool translated = run.options.mode == SearchMode::Translated;
    SequenceEntry& entry = run.entry;
    run.input.readFirstLine();
    for (;;) {
        int length = run.input.readEntry(entry);
        if (length == 0) break;
        if (length >= m) {
            if (!translated) {
                DirectScanner::scan(run, entry.residues, length);
            } else {
                TranslatedScanner::scanEntry(run, entry.residues, length, bothStrands);
            }
            ++run.entriesSearched;
        }
        if (run.entriesSearched % PROGRESS_INTERVAL == 0) {
            run.console.writeNumber(run.entriesSearched);
            run.console.write(": ");
            run.console.write(entry.name, static_cast<std::size_t>(entry.nameLength));
            run.console.endLine();
            flushOutputs(run);
        }
    }
}

void writeSummaryCounts(SearchRun& run, OutputStream& out) {
    out.writeNumber(run.entriesSearched);
    writeLine(out, " entries searched");
    out.write("motif found ");
    out.writeNumber(run.motifFoundCount);
    writeLine(out, " times");
    out.writeNumber(run.entriesReported);
    writeLine(out, " entries reported");
}

}  // namespace

int runSearch(int stdinFd, int stdoutFd) {
    auto run = std::make_unique<SearchRun>(stdinFd);
    const int inputFd = openInput();
    const auto input = inputIdentity(inputFd);
    const int matchesFd = openOutput(MATCHES_FILE, input);
    const int seqoutFd = openOutput(SEQUENCE_FILE, input);
    run->console.attach(stdoutFd, LineEnd::Lf, false, ::isatty(stdoutFd) == 1);
    run->console.markLinesAsRecords();
    run->input.attach(inputFd, run->console);
    // dfile.txt is read (and, compressed, inflated) on a thread of its own while this one searches;
    // what the run writes is the same. A plain file is not mapped here: one thread searches, and
    // reading ahead beside it is faster and holds less memory than mapping (measured on 1 GiB).
    run->input.source().readAhead(true);
    // The report files carry the volume: written behind, on threads of their own (output_stream.h).
    run->matches.attach(matchesFd, LineEnd::CrLf, true, false, true);
    run->seqout.attach(seqoutFd, LineEnd::CrLf, true, false, true);
    // The files before the console, so that what the console shows is already in them.
    OutputStream* const flushed[] = {&run->matches, &run->seqout, &run->console};
    run->stdinSource.flushBeforeRead(flushed, 3);
    run->input.flushBeforeRead(flushed, 3);
    Stop::writeOutOnStop(flushed, 3);

    writeBanner(run->console);
    if (inputFd < 0) writeLine(run->console, "WARNING: cannot open dfile.txt");
    if (matchesFd < 0) writeLine(run->console, "WARNING: cannot open matches.txt");
    if (seqoutFd < 0) writeLine(run->console, "WARNING: cannot open seqout.txt");

    const bool bothStrands = holdDialogue(*run);

    MotifCompiler::compile(run->options.motifText, run->options.motifTextLength, run->matrix, run->console,
                           run->lineReader);
    run->finder.build(run->matrix);
    writeLine(run->console, "matrix made:");
    run->motifFoundCount = 0;
    run->entriesReported = 0;

    searchEntries(*run, bothStrands);
    if (run->input.hasFailed()) writeLine(run->console, "WARNING: could not read dfile.txt");

    writeLine(run->console, "search finished");
    writeSummaryCounts(*run, run->console);
    writeSummaryCounts(*run, run->matches);

    run->input.close();
    run->matches.close();
    run->seqout.close();
    if (run->matches.hasFailed()) writeLine(run->console, "WARNING: could not write matches.txt");
    if (run->seqout.hasFailed()) writeLine(run->console, "WARNING: could not write seqout.txt");

    run->lineReader.pause();
    run->console.flush();
    Stop::honour();  // a signal after the last read still ends the program by it
    Stop::writeOutOnStop(nullptr, 0);
    return 0;
}

}  // namespace kesto
