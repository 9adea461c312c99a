// Fuzz target: a whole run, as the program does it, on arbitrary bytes.
//
// Input: the standard input of the run up to the first 0xFF byte; the bytes after it are dfile.txt
// (with no 0xFF byte there is no dfile.txt). The answers in the input choose the mode, the strands and
// the sequence file, so both modes are reached. The run works in a private folder, entered once at
// start-up.
//
// Checked for every input: the run returns 0 and ends its console output with the summary. Then the
// same answers and entries go through the fast scans (MotifFinder, the translated scan and the
// reverse complement) and through the plain references; both must find the same hits and write the
// same text, and the run's matches.txt and seqout.txt must be exactly what the references wrote,
// between the head lines and the summary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/console_input.h"
#include "io/fasta_reader.h"
#include "driver/match_report.h"
#include "driver/run_driver.h"
#include "driver/search_run.h"
#include "fasta_model.h"
#include "fuzz_support.h"
#include "driver/dialogue_scans.h"
#include "motif/motif_finder.h"
#include "motif/motif_matrix.h"
#include "reference_scans.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"

namespace {

using namespace kesto;
using kesto::fuzzing::shown;

constexpr unsigned char SEPARATOR = 0xFF;
std::string workFolder;

void removeWorkFolder() {
    for (const char* name : {"dfile.txt", "matches.txt", "seqout.txt"}) {
        ::unlink((workFolder + "/" + name).c_str());
    }
    ::rmdir(workFolder.c_str());
}

std::string fileContents(const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, std::string("cannot open ") + name);
    std::string bytes = fuzzing::contentsOf(fd);
    ::close(fd);
    return bytes;
}

void writeFile(const char* name, std::string_view bytes) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, std::string("cannot create ") + name);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "short write");
    ::close(fd);
}

// The answers of the dialogue, taken from the standard input by the program's own readers in the
// order the run asks for them (the compile step's pause included).
struct Answers {
    std::string searchName;
    std::string motif;
    bool translated = false;
    int reverseStrandAnswer = 0;
    bool sequenceFile = false;
};

Answers answersIn(std::string_view stdinBytes) {
    Answers answers;
    const int fd = fuzzing::memoryFileWith(stdinBytes);
    auto source = std::make_unique<StdinSource>(fd);
    auto lines = std::make_unique<LineReader>(*source);
    auto numbers = std::make_unique<NumberReader>(*source);
    char field[SEARCH_NAME_SIZE];
    std::size_t full = 0;
    answers.searchName.assign(field, lines->readText(field, SEARCH_NAME_SIZE - 1, full));
    answers.motif.assign(field, lines->readText(field, MOTIF_TEXT_SIZE - 1, full));
    bool translated = false;
    if (numbers->readYesNo(translated)) answers.translated = translated;
    if (answers.translated) numbers->readInt(answers.reverseStrandAnswer);
    numbers->readYesNo(answers.sequenceFile);
    ::close(fd);
    return answers;
}

std::vector<testing::Entry> entriesIn(std::string_view file) {
    std::vector<testing::Entry> entries;
    OutputStream quiet;  // never opened: the too-long warnings go nowhere
    auto reader = std::make_unique<FastaEntryReader>();
    reader->attach(fuzzing::memoryFileWith(file), quiet);
    reader->readFirstLine();
    auto entry = std::make_unique<SequenceEntry>();
    while (int length = reader->readEntry(*entry)) {
        entries.push_back({std::string(entry->name, static_cast<std::size_t>(entry->nameLength)),
                           std::string(entry->residues, static_cast<std::size_t>(length))});
    }
    return entries;
}

// The reverse strand by the complement rules: read backwards, A T C G U N and the IUPAC ambiguity
// letters complemented in upper case, every other character dropped.
std::string plainReverseComplement(const std::string& residues) {
    static const std::string from = "ACGTUNRYSWKMBVDH";
    static const std::string to = "TGCAANYRSWMKVBHD";
    std::string reverse;
    for (auto it = residues.rbegin(); it != residues.rend(); ++it) {
        char c = *it;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::size_t at = from.find(c);
        if (at != std::string::npos) reverse += to[at];
    }
    return reverse;
}

// A SearchRun of the scans alone, its three streams captured.
struct ScanRun {
    std::unique_ptr<SearchRun> run = std::make_unique<SearchRun>(-1);
    fuzzing::Capture console{run->console};
    fuzzing::Capture matches{run->matches, LineEnd::CrLf};
    fuzzing::Capture seqout{run->seqout, LineEnd::CrLf};

    ScanRun(const MotifMatrix& matrix, const Answers& answers) {
        run->matrix = matrix;
        run->finder.build(matrix);
        run->screen.build(run->finder, matrix.motifLength);
        run->options.mode = answers.translated ? SearchMode::Translated : SearchMode::Direct;
        run->options.reverseStrandAnswer = answers.reverseStrandAnswer;
        run->options.sequenceFileAnswer = answers.sequenceFile;
    }

    void enter(const testing::Entry& entry) {
        SequenceEntry& e = run->entry;
        std::memcpy(e.name, entry.name.data(), entry.name.size());
        e.nameLength = static_cast<int>(entry.name.size());
        e.name[e.nameLength] = 0;
        std::memcpy(e.residues, entry.residues.data(), entry.residues.size());
        e.length = static_cast<int>(entry.residues.size());
        e.residues[e.length] = 0;
        e.isReverseStrand = false;
    }
};

// A heap copy of `bytes` in a buffer of `capacity` bytes (the rest zero), so that the address
// sanitizer sees a read or write past that capacity: inside a SearchRun it would go unseen.
std::unique_ptr<char[]> heapCopy(std::string_view bytes, std::size_t capacity) {
    auto copy = std::make_unique<char[]>(capacity);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

std::string summary(std::int64_t searched, std::int64_t found, std::int64_t reported, const char* lineEnd) {
    return std::to_string(searched) + " entries searched" + lineEnd + "motif found " + std::to_string(found) + " times" +
           lineEnd + std::to_string(reported) + " entries reported" + lineEnd;
}

void checkScans(const std::string& stdinBytes, const std::string* dfile, const std::string& console) {
    const Answers answers = answersIn(stdinBytes);
    const std::vector<testing::Entry> entries = dfile ? entriesIn(*dfile) : std::vector<testing::Entry>{};
    auto matrix = std::make_unique<MotifMatrix>();
    compileMatrix(answers.motif.data(), answers.motif.size(), *matrix);
    const int m = matrix->motifLength;
    const bool bothStrands = answers.translated && answers.reverseStrandAnswer == 1;

    ScanRun fast(*matrix, answers);
    ScanRun plain(*matrix, answers);
    std::vector<std::string> keys;
    bool warned = false;
    std::int64_t searched = 0;
    for (const testing::Entry& entry : entries) {
        if (static_cast<int>(entry.residues.size()) < m) continue;
        ++searched;
        fast.enter(entry);
        plain.enter(entry);
        // The fast scans get the residues in a buffer of the entry's capacity; the finder, which
        // reads only the text it is given, gets a buffer of exactly that length.
        const std::unique_ptr<char[]> stored = heapCopy(entry.residues, sizeof fast.run->entry.residues);
        const char* residues = stored.get();
        const int length = static_cast<int>(entry.residues.size());
        if (!answers.translated) {
            const std::unique_ptr<char[]> text = heapCopy(entry.residues, entry.residues.size());
            std::vector<std::size_t> found;
            fast.run->finder.find(reinterpret_cast<const unsigned char*>(text.get()), entry.residues.size(),
                                  [&](std::size_t start) { found.push_back(start); });
            const std::vector<std::size_t> expected = testing::referenceHits(*matrix, entry.residues);
            FUZZ_CHECK(found == expected, "motif " + shown(answers.motif) + ": " + std::to_string(found.size()) +
                                              " hits, the reference has " + std::to_string(expected.size()) + " in " +
                                              shown(entry.residues));
            DirectScanner::scan(*fast.run, residues, length);
            int ordinal = 0;
            for (std::size_t start : expected) {
                ++ordinal;
                ++plain.run->entriesReported;
                ++plain.run->motifFoundCount;
                if (answers.sequenceFile) SequenceFileWriter::writeEntry(*plain.run, entry.residues.data(), length);
                MatchReport::reportDirectHit(*plain.run, entry.residues.data(), length, static_cast<int>(start), ordinal);
            }
        } else {
            // The entry's strands in one search, as the run scans them.
            TranslatedScanner::scanEntry(*fast.run, residues, length, bothStrands);
            testing::referenceTranslatedScan(*plain.run, entry.residues, keys, warned);
            if (bothStrands) {
                reverseComplement(*fast.run);
                const std::string reverse = plainReverseComplement(entry.residues);
                const std::string fastReverse(fast.run->reverseResidues, static_cast<std::size_t>(fast.run->reverseLength));
                FUZZ_CHECK(fastReverse == reverse, "reverse strand of " + shown(entry.residues) + ": " + shown(fastReverse) +
                                                       ", expected " + shown(reverse));
                FUZZ_CHECK(fast.run->reverseResidues[fast.run->reverseLength] == 0, "reverse strand not terminated");
                plain.run->entry.isReverseStrand = true;
                testing::referenceTranslatedScan(*plain.run, reverse, keys, warned);
            }
        }
    }
    const std::string where = "motif " + shown(answers.motif) + (answers.translated ? ", translated" : ", direct");
    FUZZ_CHECK(fast.run->motifFoundCount == plain.run->motifFoundCount, where + ": hits found");
    FUZZ_CHECK(fast.run->entriesReported == plain.run->entriesReported, where + ": hits reported");
    const std::string fastConsole = fast.console.text(), plainConsole = plain.console.text();
    FUZZ_CHECK(fastConsole == plainConsole, where + ": console\n" + shown(fastConsole) + "\nreference\n" + shown(plainConsole));
    const std::string fastMatches = fast.matches.text(), plainMatches = plain.matches.text();
    FUZZ_CHECK(fastMatches == plainMatches, where + ": matches\n" + shown(fastMatches) + "\nreference\n" + shown(plainMatches));
    const std::string fastSeqout = fast.seqout.text(), plainSeqout = plain.seqout.text();
    FUZZ_CHECK(fastSeqout == plainSeqout, where + ": seqout\n" + shown(fastSeqout) + "\nreference\n" + shown(plainSeqout));

    // The whole run wrote the same blocks and records, between its head lines and its summary.
    const std::int64_t found = plain.run->motifFoundCount, reported = plain.run->entriesReported;
    std::string expectedMatches = answers.searchName + "\r\nMotif:" + answers.motif + "\r\n";
    if (bothStrands) expectedMatches += "Both strands searched\r\n";
    expectedMatches += plainMatches + summary(searched, found, reported, "\r\n");
    const std::string matchesFile = fileContents("matches.txt");
    FUZZ_CHECK(matchesFile == expectedMatches, where + ": matches.txt\n" + shown(matchesFile) + "\nexpected\n" + shown(expectedMatches));
    const std::string seqoutFile = fileContents("seqout.txt");
    FUZZ_CHECK(seqoutFile == plainSeqout, where + ": seqout.txt\n" + shown(seqoutFile) + "\nexpected\n" + shown(plainSeqout));
    const std::string consoleSummary = "search finished\n" + summary(searched, found, reported, "\n");
    FUZZ_CHECK(console.find(consoleSummary) != std::string::npos, where + ": console lacks " + shown(consoleSummary));
}

// The run needs its own current folder, but libFuzzer reads its corpus and writes its findings by the
// paths it was given: relative ones are made absolute here, before the folder changes. (argv[0] must
// stay as it is; give an absolute program path for the modes that start the program again, such as
// -fork, -jobs and -merge.)
std::vector<std::string> arguments;
std::vector<char*> argumentPointers;

std::string absolute(const std::string& path, const std::string& cwd) {
    return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

void makePathsAbsolute(int* argc, char*** argv, const std::string& cwd) {
    static const char* const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                            "-merge_control_file=", "-features_dir=", "-stop_file=",
                                            "-seed_inputs=", "-mutation_graph_file="};
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (i > 0 && !argument.empty() && argument[0] != '-') {
            argument = absolute(argument, cwd);
        } else {
            for (const char* flag : pathFlags) {
                const std::size_t n = std::strlen(flag);
                if (argument.compare(0, n, flag) == 0) argument = flag + absolute(argument.substr(n), cwd);
            }
        }
        arguments.push_back(argument);
    }
    for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    *argv = argumentPointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        std::perror("kesto10 fuzz_run: getcwd");
        std::abort();
    }
    makePathsAbsolute(argc, argv, cwd);
    // TMPDIR when set, else memory (/dev/shm) where there is one: every input writes three files.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kesto10-fuzz-run.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("kesto10 fuzz_run: work folder");
        std::abort();
    }
    workFolder = pattern;
    std::atexit(removeWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* separator = std::memchr(bytes, SEPARATOR, size);
    const std::size_t stdinLength = separator ? static_cast<std::size_t>(static_cast<const char*>(separator) - bytes) : size;
    const std::string stdinBytes(bytes, stdinLength);
    std::string dfile;
    if (separator) {
        dfile.assign(bytes + stdinLength + 1, size - stdinLength - 1);
        // A dfile.txt that opens as gzip is inflated below the reader (fuzz_byte_source covers
        // that); the plain model here is for the other files.
        if (!dfile.empty() && dfile[0] == '\x1f' && (dfile.size() == 1 || dfile[1] == '\x8b')) return 0;
        writeFile("dfile.txt", dfile);
    } else {
        ::unlink("dfile.txt");
    }

    const int stdinFd = fuzzing::memoryFileWith(stdinBytes);
    const int stdoutFd = fuzzing::memoryFileWith("");
    const int status = runSearch(stdinFd, stdoutFd);
    FUZZ_CHECK(status == 0, "exit status " + std::to_string(status));
    const std::string console = fuzzing::contentsOf(stdoutFd);
    ::close(stdinFd);
    ::close(stdoutFd);

    checkScans(stdinBytes, separator ? &dfile : nullptr, console);
    return 0;
}
