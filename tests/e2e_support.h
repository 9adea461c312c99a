// Harness for the end-to-end tests: runs the built kesto10 in a fresh temporary folder with a
// given dfile.txt and standard input, and hands back every byte it left behind. Also holds small
// builders for the texts the program writes, so that each test spells out only what is its own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct OutputFile {
    bool exists = false;     // a regular file stands under that name after the run
    std::string bytes;       // its content when it exists
    unsigned permissions = 0;  // its permission bits (e.g. 0644) when it exists
};

struct RunResult {
    std::string console;   // everything written on standard output
    std::string errors;    // everything written on standard error
    OutputFile matches;    // matches.txt
    OutputFile seqout;     // seqout.txt
    int exitStatus = -1;   // exit status, or -1 when the process did not exit normally
    bool timedOut = false;
};

// Called with the program's working folder before the program starts (after dfile.txt is written).
using Setup = std::function<void(const std::filesystem::path& workDir)>;

// Runs kesto10 with no arguments, in a new temporary folder, standard input read from `input`,
// standard output captured through a pipe, a umask of 022, and a limit of 30 seconds after which
// the program is killed and the test fails. `dfile`, when given, is written byte for byte as
// dfile.txt.
RunResult runKesto(const std::string& input, const std::optional<std::string>& dfile,
                   const Setup& setup = {});

// Writes `bytes` to `file` exactly.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// A run that the test watches and steers while it goes, in a new temporary folder: standard input
// and output are pipes, and dfile.txt is either a file or a named pipe that the test feeds. Every
// wait has a limit of 30 seconds; the program is killed if it still runs when the object goes.
class LiveRun {
public:
    // `dfile` is written as dfile.txt; without one, dfile.txt is a named pipe (see feed).
    explicit LiveRun(const std::optional<std::string>& dfile);
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    void type(const std::string& text);  // onto standard input
    void closeInput();                   // standard input ends
    // Writes into the dfile.txt pipe, opening it at the first call (once the program has).
    void feed(const std::string& bytes);
    void closeFeed();  // the pipe's end: the program reads the end of dfile.txt

    // Reads the console until it holds `text` from its start, whole; false when the limit passes
    // or the program closes its output first.
    bool waitForConsole(const std::string& text);
    // Reads the console until `text` stands somewhere in it; false as above.
    bool waitForConsoleToHold(const std::string& text);
    const std::string& console() const { return console_; }
    OutputFile file(const char* name) const;  // the current bytes of a file of the work folder

    void signal(int number);
    // Reads the console to its end, then waits for the program; its wait status (as waitpid), or
    // -1 when it had to be killed.
    int finish();

private:
    bool readSome();  // false at the end of the output or when the limit passed

    TempDir dir_;
    std::filesystem::path work_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int feedFd_ = -1;
    bool outputEnded_ = false;
    std::string console_;
};

// ---- texts the program writes -------------------------------------------------------------

// Every "\n" of `text` turned into "\r\n": the line ends of matches.txt and seqout.txt.
std::string crlf(const std::string& text);

// The six banner lines, the last one empty.
extern const std::string kBanner;

// The prompts of the dialogue as they stand on the console when nothing echoes the answers:
// "search name: ", "motif ? :", the mode prompt, the reverse-strand prompt when `translated`,
// the sequence-file prompt.
std::string prompts(bool translated);

// The motif compiler's lines and the driver's "matrix made:": "matrixzeroed", then `between`
// (warning or error lines, each with its end of line), then "qlenth:" and the length.
std::string compiled(int length, const std::string& between = "");

// The four console lines of the summary.
std::string summaryConsole(int searched, int found, int reported);

// The three summary lines of matches.txt, CR LF.
std::string summaryFile(int searched, int found, int reported);

// Head lines of matches.txt, CR LF: the search name, "Motif:" and the motif text, and
// "Both strands searched" when `bothStrands`.
std::string headLines(const std::string& name, const std::string& motif, bool bothStrands = false);

// Standard input for a whole dialogue: the name line, the motif line, `numbers` (the numeric
// answers, with their own line ends), then two empty lines for the two pauses.
std::string answers(const std::string& name, const std::string& motif, const std::string& numbers);

// What one reported hit writes: on the console and in matches.txt.
struct HitText {
    std::string console;
    std::string matches;
};

// A direct hit at the 1-based position `position` of the entry `name`, whose context is the
// leading flank `lead`, the matched residues `span` and the trailing flank `trail`. From the
// second hit of an entry on (`ordinal` 2 or more) the repeat block follows.
HitText directHit(const std::string& name, int position, const std::string& lead,
                  const std::string& span, const std::string& trail, int ordinal = 1);

// A translated hit: the entry `name`, "Reverse strand" when `reverse`, frame, 0-based offset,
// the context as printed, and the letters of its translation line (each printed with two blanks
// after it).
HitText translatedHit(const std::string& name, bool reverse, int frame, int offset,
                      const std::string& context, const std::string& letters);

// One record of seqout.txt, CR LF: the header line (with "--REVERSE STRAND" when `reverse`) and
// the given residue lines.
std::string seqRecord(const std::string& name, bool reverse, const std::vector<std::string>& lines);

}  // namespace e2e
