// Harness for the end-to-end tests of the batch mode: runs the built kesto10 with arguments, in a
// fresh temporary folder holding the given input files, and hands back what it wrote, how it ended
// and which files of its folder it created or changed. Also: gzip members made with zlib, the real
// data of the project's shared folder, peer tools found on the PATH.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "missing_support.h"

namespace e2e {

struct InputFile {
    std::string name;   // relative to the program's working folder
    std::string bytes;
};

struct BatchResult {
    std::string out;        // standard output (as far as it was read, see BatchRun::outputLines)
    std::string err;        // standard error
    int exitStatus = -1;    // exit status; -1 when the program did not exit normally
    int signal = 0;         // the signal that ended it; 0 when it exited
    bool timedOut = false;  // killed after 30 seconds (the test has failed then)
    double seconds = 0;     // from the start of the program to its end
    long peakKib = 0;       // its peak resident memory, in KiB (getrusage's ru_maxrss)
    // Files of the working folder the run created or changed, by name, with their bytes (a name
    // that is not a regular file after the run holds "(not a regular file)", one the run removed
    // "(removed)"). The input files and anything made by the setup are there before the run.
    std::map<std::string, std::string> written;
};

// Called with the working folder after the input files are written, before the program starts.
using BatchSetup = std::function<void(const std::filesystem::path& workDir)>;

struct BatchRun {
    std::vector<std::string> args;     // the arguments after the program's name
    std::string input;                 // standard input, from a regular file
    std::vector<InputFile> files;      // written into the working folder
    BatchSetup setup;
    // > 0: standard output is closed after that many lines were read (as `| head -N` does).
    int outputLines = 0;
    // Standard error on a pseudo-terminal instead of a file; `err` is what the terminal got.
    bool errorOnTerminal = false;
    // Standard output on that same pseudo-terminal too: `err` is all the terminal got, `out` empty.
    bool outputOnTerminal = false;
    // > 0: no file the program writes may grow beyond that many bytes (RLIMIT_FSIZE, as `ulimit -f`
    // sets it: SIGXFSZ at its default action).
    long fileSizeLimit = 0;
    // > 0: the program's address space is limited to that many bytes (RLIMIT_AS, as `ulimit -v`).
    long addressSpaceLimit = 0;
    // > 0: the program's stack is limited to that many bytes (RLIMIT_STACK, as `ulimit -s`), which
    // is also the stack each of its threads is given.
    long stackLimit = 0;
    // Not empty: standard input is this file of the working folder (one of `files`), not `input`.
    std::string stdinFile;
    // Not empty: standard output is appended to this file of the working folder, created when
    // missing (as `>> FILE` opens it), not a pipe; `out` stays empty.
    std::string stdoutFile;
    // Signals the program starts with ignored (SIGHUP under nohup, SIGINT in a background job).
    std::vector<int> ignoredSignals;
    // Called once the program runs, before its output is read: its process id and the read end of
    // its output pipe (-1 with stdoutFile).
    std::function<void(int pid, int outFd)> whileRunning;
    // Not 0: that signal is sent to the program once, `signalAfterMs` milliseconds after it starts
    // and once its standard output holds at least `signalAfterOutput` bytes.
    int signal = 0;
    int signalAfterMs = 0;
    std::size_t signalAfterOutput = 0;
};

// A named pipe of the run's folder that gives `bytes` and then stalls: the test holds its writing
// end open (so the program's open of it does not wait) until `stallSeconds` have passed or the
// object goes, then the program reads its end.
struct StallState;
class StalledPipe {
public:
    explicit StalledPipe(int stallSeconds) : stallSeconds_(stallSeconds) {}
    ~StalledPipe();
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;
    // The setup that makes the pipe `name` in the folder and fills it.
    BatchSetup setup(const std::string& name, const std::string& bytes);

private:
    int stallSeconds_;
    std::shared_ptr<StallState> state_;
};

// For whileRunning: waits until the program's output pipe is full (within a page of its capacity),
// so that the program stands blocked in a write, up to the harness's time limit; false when it did
// not fill.
bool waitUntilPipeFull(int outFd);

// Runs kesto10 as `run` says, with a umask of 022 and SIGPIPE at its default action. Killed, and
// the test failed, after 30 seconds.
BatchResult runBatch(const BatchRun& run);
BatchResult runBatch(const std::vector<std::string>& args, const std::string& input = "",
                     const std::vector<InputFile>& files = {});

// The TSV header line of every batch table, with its LF.
extern const std::string kTsvHead;

// A table's lines with its first line (the header) kept first and the rows after it sorted as text:
// two tables of the same rows in any order give the same.
std::string sortedTable(const std::string& table);

// The bytes of a file.
std::string readFileBytes(const std::filesystem::path& file);

// Writes a file made of pieces, each a text repeated `times` times, without holding it in memory:
// the inputs of 100 MB.
struct Piece {
    std::string text;
    std::size_t times = 1;
};
void writePieces(const std::filesystem::path& file, const std::vector<Piece>& pieces);

// ---- gzip -------------------------------------------------------------------------------------

// One gzip member holding `text`, made by zlib at its default level.
std::string gzipMember(const std::string& text);

// One gzip member of `parts`: each part is compressed and followed by a full flush, so that the
// member's bytes up to the end of part k (its offset in `flushedAt[k]`) decompress to the parts up
// to k, whatever follows. The last part ends the member.
std::string gzipFlushedMember(const std::vector<std::string>& parts, std::vector<std::size_t>& flushedAt);

// The decompressed bytes of a gzip file (every member), or its first `limit` bytes or a little
// more when `limit` is not 0; throws when it cannot be read.
std::string gunzipFile(const std::filesystem::path& file, std::size_t limit = 0);

// ---- the shared real data and peer tools -------------------------------------------------------

// The real data file `name` (one of ../shared/data/README.md's): $KESTO10_DATA/name when that is
// set (at run time, else at configure time), else where its Debian package installs it (plast-example,
// bowtie2-examples, ragout-examples, r-bioc-biostrings; .ci/install-deps installs them); a name of
// no package stays under the project's ../shared/data.
std::filesystem::path dataFile(const std::string& name);

// Whether a missing data file or peer tool fails the test instead of skipping it
// (tests/missing_support.h).
using ::kesto_test::missingFails;

// Whether `command` is found on the PATH.
bool haveCommand(const std::string& command);

// Runs `command` through /bin/sh; its standard output, and its exit status in `status`.
std::string runShell(const std::string& command, int& status);

// `word` quoted for /bin/sh.
std::string shellQuoted(const std::string& word);

// The lines of a tab-separated text, each split into its fields.
std::vector<std::vector<std::string>> rowsOf(const std::string& text);

// The profile hits of `ps_scan.pl -m -o gff` output, each "seq_id AC start end raw norm level"
// (column 6 the normalised score, "Level L ; RawScore R" among the attributes), sorted.
std::vector<std::string> psScanProfileHits(const std::string& gff);

// A folder of inputs that several comparisons with a peer share: our runs on its files and the
// peer's commands in it.
class PeerFolder {
public:
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
    // kesto10 with `args` and the folder's file `input` last; a message on standard error, or an exit
    // status above `highestStatus`, fails the test.
    BatchResult kesto(std::vector<std::string> args, const std::string& input, int highestStatus = 0) const;
    // The command's standard output, run in the folder through /bin/sh; a status other than 0 fails
    // the test.
    std::string peer(const std::string& command) const;

private:
    TempDir dir_;
};

}  // namespace e2e

// Skips the test when the data file is missing (or fails it, see tests/missing_support.h); else
// defines `variable` as its path.
#define KESTO10_NEED_DATA(variable, name)                                                              \
    const std::filesystem::path variable = ::e2e::dataFile(name);                                      \
    if (!std::filesystem::exists(variable)) KESTO10_MISSING("missing real data " << variable)

// Skips the test when the peer tool is not installed (or fails it, see tests/missing_support.h).
#define KESTO10_NEED_TOOL(command, package)                                                            \
    if (!::e2e::haveCommand(command)) KESTO10_MISSING(command << " is not installed (Debian: " << package << ")")
