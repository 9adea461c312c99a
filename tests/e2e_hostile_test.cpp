// Hostile input, end to end: files that are missing, odd or huge, answers that are too long or cut
// short, outputs that cannot be written. Each has its defined outcome: exit status 0, every line the
// run owes, and a console line wherever something could not be done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e_support.h"
#include "fasta_model.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// The console of a direct run with motif "C" and no sequence file, given what comes between
// the banner and the prompts (open warnings) and between "matrix made:" and the summary.
std::string directConsole(const std::string& openWarnings, const std::string& search, int searched, int found = 0) {
    // `found` fills both of the last two counts of the summary, so this helper only fits runs in
    // which those two are equal. With the default of 0 it describes a search without hits.
    return kBanner + openWarnings + prompts(false) + compiled(1) + search + summaryConsole(searched, found, found);
}

struct Hostile {
    const char* label;
    // nullopt and "" are different cases: nullopt puts no dfile.txt in place, which leaves the
    // name free for `setup` to make a folder or a link there, while "" gives a file that opens and
    // holds nothing, so no warning is expected.
    std::optional<std::string> dfile;
    Setup setup;
    std::string openWarnings;  // console lines right after the banner
    std::string search;        // console text of the search loop
    // First count of the summary. The other two are 0 in each case, because the motif "[]" these
    // cases run with finds nothing.
    int searched;
};

std::string manyOneResidueEntries(int count) {
    std::string file;
    for (int i = 1; i <= count; ++i) file += ">e" + std::to_string(i) + "\nA\n";
    return file;
}

// The console lines due at each full thousand of entries: a count of 100000 gives 100 lines, from
// "1000: e1000" to "100000: e100000", and a count below 1000 gives an empty string.
std::string progressEveryThousand(int count) {
    std::string lines;
    for (int i = 1000; i <= count; i += 1000) lines += std::to_string(i) + ": e" + std::to_string(i) + "\n";
    return lines;
}

// Bytes of every value, zero included, with line ends, headers and CRs among them.
std::string garbage() {
    // 37 is odd, so the products step through all 256 byte values before one repeats; 20000 bytes
    // are 78 such rounds and 32 bytes more. The bytes are the same at each call, which lets the
    // expected lines and the entry count be worked out from separate calls.
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

// The expected warnings come from the model's reading of the same bytes. An entry of 1500 residues
// or more gets one, with no blanks round its name and no line end after it, so the next console
// text follows directly on the same line.
std::string garbageSearchLines() {
    std::string lines;
    for (const kesto::testing::Entry& entry : kesto::testing::modelRead(garbage())) {
        if (entry.residues.size() >= 1500) lines += "WARNING: sequence" + entry.name + "too long!";
    }
    return lines;
}

int garbageEntries() { return static_cast<int>(kesto::testing::modelRead(garbage()).size()); }

// Headers without residues do not count as searched entries, hence the 0 for the cases made of
// headers alone. That includes the CR-only file: without an LF the whole of it is a single header
// line.
TEST(HostileInput, InputFilesHaveADefinedOutcome) {
    const std::string longName(5000, 'h');
    const std::vector<Hostile> cases = {
        {"dfile.txt missing", std::nullopt, {}, "WARNING: cannot open dfile.txt\n", "", 0},
        {"dfile.txt empty", "", {}, "", "", 0},
        {"dfile.txt a directory", std::nullopt, [](const fs::path& dir) { fs::create_directory(dir / "dfile.txt"); },
         "WARNING: cannot open dfile.txt\n", "", 0},
        {"dfile.txt a link to nowhere", std::nullopt,
         [](const fs::path& dir) { fs::create_symlink(dir / "missing" / "file", dir / "dfile.txt"); },
         "WARNING: cannot open dfile.txt\n", "", 0},
        {"dfile.txt that opens but cannot be read", std::nullopt,
         [](const fs::path& dir) { fs::create_symlink("/proc/self/mem", dir / "dfile.txt"); }, "",
         "WARNING: could not read dfile.txt\n", 0},
        {"only header lines", ">\n>\n>x\n>\n", {}, "", "", 0},
        {"only empty lines", "\n\n\r\n\n", {}, "", "", 0},
        {"CR-only line ends read as one header line", ">a\rCCCC\r>b\rCC\r", {}, "", "", 0},
        {"binary garbage with zero bytes", garbage(), {}, "", garbageSearchLines(), garbageEntries()},
        {"one line of 10 MB", ">a\n" + std::string(10 << 20, 'A') + "\n", {}, "", "WARNING: sequenceatoo long!", 1},
        {"100 000 entries of one residue", manyOneResidueEntries(100000), {}, "", progressEveryThousand(100000), 100000},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult result = runKesto(answers("h", "[]", "0\n0\n"), c.dfile, c.setup);
        // A run that timed out has no complete output to compare, so the test stops here; the
        // checks below it let the remaining cases go on.
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, kBanner + c.openWarnings + prompts(false) + compiled(1) + c.search +
                                      summaryConsole(c.searched, 0, 0));
        EXPECT_EQ(result.matches.bytes, headLines("h", "[]") + summaryFile(c.searched, 0, 0));
    }
}

// The cut is silent: no warning is expected on the console. The 4490 characters past the limit
// must be dropped, not read as residues, which the hit at position 1 and the one-residue record
// "C" show.
TEST(HostileInput, HeaderOf5000CharactersKeeps510) {
    const std::string name(5000, 'h');
    RunResult result = runKesto(answers("h", "C", "0\n1\n"), ">" + name + "\nC\n");
    const std::string kept = name.substr(0, 510);
    HitText hit = directHit(kept, 1, "", "C", "");
    EXPECT_EQ(result.console, directConsole("", hit.console, 1, 1));
    EXPECT_EQ(result.matches.bytes, headLines("h", "C") + hit.matches + summaryFile(1, 1, 1));
    EXPECT_EQ(result.seqout.bytes, seqRecord(kept, false, {"C"}));
}

TEST(HostileInput, OutputIntoAMissingFolderIsSaid) {
    RunResult result = runKesto(answers("h", "C", "0\n1\n"), ">e\nC\n", [](const fs::path& dir) {
        // The link's target lies in a folder that does not exist. If only the file were missing,
        // opening the link for writing would create it and no warning would come.
        fs::create_symlink(dir / "gone" / "matches.txt", dir / "matches.txt");
        fs::create_symlink(dir / "gone" / "seqout.txt", dir / "seqout.txt");
    });
    HitText hit = directHit("e", 1, "", "C", "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console,
              directConsole("WARNING: cannot open matches.txt\nWARNING: cannot open seqout.txt\n", hit.console, 1, 1));
}

// What is cut from a long answer must not spill into the next one: after the 100000-character name
// the motif is still "C". The long motif is cut twice, to 99 characters, which the report's head
// shows, and then to 40 positions for the search. The entry ACGT has 4 residues, fewer than 40, so
// the searched count stays 0.
TEST(HostileInput, AnswersCutShortOrTooLong) {
    struct Answers {
        const char* label;
        std::string input;
        std::string console;  // from the first prompt to the end
        std::string matches;
    };
    const std::string longName(100000, 'n');
    const std::string longMotif(5000, 'C');
    const std::string dfile = ">e\nACGT\n";
    const std::vector<Answers> cases = {
        {"CR LF answers read as LF", "h\r\nC\r\n0\r\n0\r\n\r\n\r\n",
         prompts(false) + compiled(1) + directHit("e", 2, "A", "C", "GT").console + summaryConsole(1, 1, 1),
         headLines("h", "C") + directHit("e", 2, "A", "C", "GT").matches + summaryFile(1, 1, 1)},
        {"a search name of 100 000 characters", answers(longName, "C", "0\n0\n"),
         "search name: WARNING: search name cut to 511 characters\nmotif ? :option(0=P->P or N->N;1=P->N):"
         "Generate Sequence File?(1=yes)" + compiled(1) + directHit("e", 2, "A", "C", "GT").console +
             summaryConsole(1, 1, 1),
         headLines(longName.substr(0, 511), "C") + directHit("e", 2, "A", "C", "GT").matches + summaryFile(1, 1, 1)},
        {"a motif of 5000 characters", answers("h", longMotif, "0\n0\n"),
         "search name: motif ? :WARNING: motif cut to 99 characters\noption(0=P->P or N->N;1=P->N):"
         "Generate Sequence File?(1=yes)matrixzeroed\nWARNING: motif cut to 40 positions\nqlenth:40\nmatrix made:\n"
         "0: e\n" +  // the entry is shorter than the motif: skipped, with its progress line
             summaryConsole(0, 0, 0),
         headLines("h", longMotif.substr(0, 99)) + summaryFile(0, 0, 0)},
        {"a motif of only brackets and carets", answers("h", "[^[^]]^[", "0\n0\n"),
         prompts(false) + compiled(2, "ERROR: bracket not closed in query motif\n") + summaryConsole(1, 0, 0),
         headLines("h", "[^[^]]^[") + summaryFile(1, 0, 0)},
    };
    for (const Answers& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult result = runKesto(c.input, dfile);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, kBanner + c.console);
        EXPECT_EQ(result.matches.bytes, c.matches);
    }
}

// Runs the program with some standard descriptors closed, as a careless caller might.
int runWithClosed(const fs::path& dir, bool closeStdin, bool closeStdout) {
    // These actions take effect in the child alone; the test keeps its own descriptors. In the
    // child, a file opened later takes the lowest free number, so it can land on 0 or 1.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closeStdin) posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    if (closeStdout) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(KESTO10_BINARY), nullptr};
    fs::path previous = fs::current_path();
    // The child inherits the working folder, so the test moves there for the spawn and back
    // straight after. This changes the whole process, so no other thread may rely on relative
    // paths meanwhile, and a relative KESTO10_BINARY would be looked up from `dir`.
    fs::current_path(dir);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, KESTO10_BINARY, &actions, nullptr, argv, environ);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno. The check waits until the
    // folder is restored and the actions are freed, so this early return leaves nothing behind.
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for one; it stands for a
    // failed spawn or an end by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binary mode keeps the CR LF pairs the tests compare. A file that cannot be opened reads as an
// empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileInput, ClosedStandardDescriptorsDoNotMixWithTheFiles) {
    TempDir dir;
    writeFile(dir.path() / "dfile.txt", ">e\nACGT\n");
    // No standard input: every answer keeps its default, the motif is empty (5 hits in ACGT).
    EXPECT_EQ(runWithClosed(dir.path(), true, true), 0);
    // Console text written to a descriptor that now belongs to a file would show up here or in the
    // report.
    EXPECT_EQ(readAll(dir.path() / "dfile.txt"), ">e\nACGT\n");
    std::string matches = readAll(dir.path() / "matches.txt");
    // The head with an empty motif is exactly 10 characters: CR LF, the six of "Motif:", CR LF.
    EXPECT_EQ(matches.substr(0, 10), "\r\nMotif:\r\n");
    EXPECT_EQ(matches.find("~~~"), std::string::npos);  // no console text in the report
    // An empty motif fits at 5 places in 4 residues (4 - 0 + 1). Only the summary is looked for,
    // as the five hit blocks before it are not spelled out.
    EXPECT_NE(matches.find(summaryFile(1, 5, 5)), std::string::npos);
}

}  // namespace
