/*
 * Starts the built program in a throwaway folder, feeds it input, and gathers its console output,
 * files and exit status, either in one go with runKesto or step by step through a LiveRun. Both
 * fork, redirect the child's standard streams and exec; the parent then reads the console pipe
 * under a deadline and reaps the child. A LiveRun keeps its descriptors, pid and console text
 * between calls, with -1 marking whatever is closed or already reaped. The text builders at the
 * end are independent of any run and spell out the exact bytes that tests compare with.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KESTO10_BINARY
#error "KESTO10_BINARY must name the built program"
#endif

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Each wait turns this into a deadline of its own on the steady clock, so a change of the system
// time neither shortens nor stretches it.
constexpr auto kTimeLimit = std::chrono::seconds(30);

// Binary mode keeps CR LF and zero bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A missing file comes back with exists false and no bytes: the error_code overload keeps the
// status lookup from throwing. symlink_status does not follow links, so a symbolic link also
// counts as not there.
OutputFile collect(const fs::path& file) {
    OutputFile result;
    std::error_code ec;
    // Only regular files are read: a name that stands for a folder or a device says nothing.
    if (fs::is_regular_file(fs::symlink_status(file, ec))) {
        result.exists = true;
        result.bytes = readWhole(file);
        // The mask drops the set-id and sticky bits, leaving the nine bits a test compares with
        // values such as 0644.
        result.permissions = static_cast<unsigned>(fs::status(file).permissions()) & 0777u;
    }
    return result;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kesto10-e2e-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so it needs a writable buffer, and the
    // pattern holds the real path only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With the error code a failed removal is ignored; an exception leaving a destructor would end
    // the test program.
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this check also reports a folder
    // that is missing or not writable.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

RunResult runKesto(const std::string& input, const std::optional<std::string>& dfile,
                   const Setup& setup) {
    TempDir temp;
    // The program runs one level down, so the harness's own stdin and stderr files do not appear
    // in its working folder.
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    const fs::path stdinFile = temp.path() / "stdin";
    const fs::path stderrFile = temp.path() / "stderr";
    writeFile(stdinFile, input);
    if (dfile) writeFile(work / "dfile.txt", *dfile);
    // Coming after dfile.txt is written, the hook can still replace or remove that file, or put
    // something in the way of the output files.
    if (setup) setup(work);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");

    // Built before the fork because constructing a string may allocate, which the child must not
    // do.
    const std::string binary = KESTO10_BINARY;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        if (chdir(work.c_str()) != 0) _exit(126);
        const int in = open(stdinFile.c_str(), O_RDONLY);
        const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 126 means the child's preparation failed and 127 that exec failed. _exit
        // skips the test program's exit handlers and does not flush its copied stdio buffers.
        if (in < 0 || err < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(in);
        close(err);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Fixes the permissions of new files whatever the caller's umask is: a file created with
        // mode 0666 ends up 0644.
        umask(022);
        char* const argv[] = {const_cast<char*>("kesto10"), nullptr};
        execv(binary.c_str(), argv);
        _exit(127);
    }
    // The parent's copy of the write end must go, or read would never report the end of the output
    // and every run would last until the deadline.
    close(pipeFds[1]);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    char buffer[65536];
    for (;;) {
        // The time left is worked out anew on each pass, so a program that keeps printing cannot
        // extend its limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // deadline reached; checked above
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of the program's output
        result.console.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);

    int status = 0;
    // On a timeout exitStatus stays -1, and the console text read so far is kept for the test to
    // inspect.
    if (result.timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "kesto10 did not end within 30 seconds and was killed";
    } else {
        // The output is closed; the program ends right after. Wait for it within the same limit.
        for (;;) {
            // waitpid has no time limit of its own, so it is asked without blocking, every 2
            // milliseconds, against the deadline already running.
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.timedOut = true;
                ADD_FAILURE() << "kesto10 closed its output but did not end within 30 seconds";
                break;
            }
            usleep(2000);
        }
    }
    // The timedOut checks keep the harness's own SIGKILL from being reported a second time as a
    // signal that ended the program.
    if (WIFEXITED(status) && !result.timedOut) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status) && !result.timedOut)
        ADD_FAILURE() << "kesto10 was ended by signal " << WTERMSIG(status);

    // The files are read once the program has been reaped, and before temp goes out of scope and
    // deletes them.
    result.errors = readWhole(stderrFile);
    result.matches = collect(work / "matches.txt");
    result.seqout = collect(work / "seqout.txt");
    return result;
}

// ---- live runs ------------------------------------------------------------------------------

LiveRun::LiveRun(const std::optional<std::string>& dfile) {
    work_ = dir_.path() / "work";
    fs::create_directory(work_);
    if (dfile) {
        writeFile(work_ / "dfile.txt", *dfile);
    } else if (mkfifo((work_ / "dfile.txt").c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    int in[2], out[2];
    // Close-on-exec removes the child's spare pipe ends; otherwise it would hold the write end of
    // its own input and never see that input end. The copies made by dup2 do not inherit the flag,
    // so descriptors 0 and 1 survive exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // A write into a pipe whose reader has ended must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string binary = KESTO10_BINARY;
    const std::string work = work_.string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Child: the signals' actions as a shell would leave them, and only async-signal-safe calls.
        ::signal(SIGPIPE, SIG_DFL);
        if (chdir(work.c_str()) != 0) _exit(126);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        umask(022);
        char* const argv[] = {const_cast<char*>("kesto10"), nullptr};
        execv(binary.c_str(), argv);
        _exit(127);
    }
    // Keeping out[1] would hide the end of the output, and keeping in[0] would let writes succeed
    // after the program has gone.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
}

LiveRun::~LiveRun() {
    // finish sets the pid to -1 after reaping, so only a child not yet waited for is killed here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdinFd_, stdoutFd_, feedFd_})
        if (fd >= 0) close(fd);
}

namespace {

// A pipe may accept only part of the bytes, so the loop resumes from what is done. It blocks while
// the pipe is full, and throws when the reader has gone.
void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write to the program failed");
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void LiveRun::type(const std::string& text) { writeAll(stdinFd_, text); }

void LiveRun::closeInput() {
    close(stdinFd_);
    // Forgetting the number keeps the destructor from closing it again, when it might already
    // belong to another file.
    stdinFd_ = -1;
}

// The descriptor stays open between calls, so the program sees one continuous dfile.txt until
// closeFeed.
void LiveRun::feed(const std::string& bytes) {
    if (feedFd_ < 0) {
        // Opening without a reader fails at once (ENXIO) instead of waiting: try until the program
        // has opened its end.
        const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
        while ((feedFd_ = open((work_ / "dfile.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("cannot open the dfile.txt pipe");
            usleep(2000);
        }
        // Back to blocking mode, since otherwise a full pipe would make writeAll fail with EAGAIN
        // instead of waiting for the program to read.
        fcntl(feedFd_, F_SETFL, fcntl(feedFd_, F_GETFL) & ~O_NONBLOCK);
    }
    writeAll(feedFd_, bytes);
}

void LiveRun::closeFeed() {
    close(feedFd_);
    feedFd_ = -1;
}

// Does at most one read. True means "go on", which includes an interrupted call that brought no
// bytes, so callers must loop and check the console themselves.
bool LiveRun::readSome() {
    if (outputEnded_) return false;
    pollfd pfd{stdoutFd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kTimeLimit).count()));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        outputEnded_ = true;
        return false;
    }
    console_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool LiveRun::waitForConsole(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    // Stops at the first difference instead of waiting out the limit. Output beyond the text also
    // gives false: waiting for "ab" fails if "abc" has arrived, so use this where the program
    // pauses after the text.
    while (console_.size() < text.size() && console_ == text.substr(0, console_.size())) {
        if (std::chrono::steady_clock::now() > deadline || !readSome()) break;
    }
    return console_ == text;
}

// Searches the console from its very start each time, so text that was shown earlier matches at
// once.
bool LiveRun::waitForConsoleToHold(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (console_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !readSome()) return false;
    }
    return true;
}

OutputFile LiveRun::file(const char* name) const { return collect(work_ / name); }

// Once the run is reaped its pid is -1, and kill(-1, ...) would signal every process we may signal.
void LiveRun::signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

int LiveRun::finish() {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    // The output is drained before waiting, because a program blocked on a full pipe could not
    // end.
    while (std::chrono::steady_clock::now() < deadline && readSome()) {
    }
    int status = 0;
    for (;;) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "kesto10 did not end within 30 seconds and was killed";
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        usleep(2000);
    }
    // Clearing the pid makes the destructor and signal leave this process number alone from now
    // on.
    pid_ = -1;
    return status;
}

// ---- texts ----------------------------------------------------------------------------------

std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // A CR already present is not noticed: "\r\n" would become "\r\r\n". Convert each piece of
        // text only once.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Compared byte for byte, so its spelling and spacing must match the program's. Being set up at
// run time, it should not be used to initialize globals in other source files, as the order
// between them is not fixed.
const std::string kBanner =
    "~~~~~~~~~~~~~~~~~~~   KESTO10     ~~~~~~~~~~~~~~~~~~~~~~\n"
    "~~~~~~~~~~~~~~~~    by Marvolen      ~~~~~~~~~~~~~~~~~~~\n"
    "This program searches for DNA or Protein motifs in the dfile.txt\n"
    "file that containes DNA or protein sequences in FASTA format\n"
    "The motif matches are outputted to the matches.txt file.\n"
    "\n";

std::string prompts(bool translated) {
    std::string text = "search name: motif ? :option(0=P->P or N->N;1=P->N):";
    if (translated) text += "Search Reverse strand? (1=yes)";
    text += "Generate Sequence File?(1=yes)";
    return text;
}

std::string compiled(int length, const std::string& between) {
    return "matrixzeroed\n" + between + "qlenth:" + std::to_string(length) + "\nmatrix made:\n";
}

// "times" and "entries" stay plural for a count of 1. The "search finished" line belongs to the
// console alone; summaryFile has no such line.
std::string summaryConsole(int searched, int found, int reported) {
    return "search finished\n" + std::to_string(searched) + " entries searched\nmotif found " +
           std::to_string(found) + " times\n" + std::to_string(reported) + " entries reported\n";
}

std::string summaryFile(int searched, int found, int reported) {
    return crlf(std::to_string(searched) + " entries searched\nmotif found " +
                std::to_string(found) + " times\n" + std::to_string(reported) +
                " entries reported\n");
}

std::string headLines(const std::string& name, const std::string& motif, bool bothStrands) {
    return crlf(name + "\nMotif:" + motif + "\n" + (bothStrands ? "Both strands searched\n" : ""));
}

// For "rd", "#" and "0\n1\n" this gives the lines rd, #, 0 and 1, then two empty ones.
std::string answers(const std::string& name, const std::string& motif, const std::string& numbers) {
    return name + "\n" + motif + "\n" + numbers + "\n\n";
}

// On the console the name runs straight into the text: entry a at 4 gives "amatches at:4". In the
// file, two blanks stand on each side of the span even when a flank is empty.
HitText directHit(const std::string& name, int position, const std::string& lead,
                  const std::string& span, const std::string& trail, int ordinal) {
    const std::string pos = std::to_string(position);
    HitText t;
    t.console = name + "matches at:" + pos + "\n";
    t.matches = crlf("\n+++++++++++++++++++++++++++\n" + name + "\n matches at : " + pos + "\n" +
                     lead + "  " + span + "  " + trail + "\n");
    // The ordinal itself is not printed. The repeat adds just an empty line to the console, while
    // the file repeats the context with no blanks between its parts.
    if (ordinal >= 2) {
        t.console += "\n";
        t.matches += crlf("\nmatch at" + pos + "\n" + lead + span + trail + "\n");
    }
    return t;
}

// Console and file share one body and differ in their opening lines and line ends. Letters "MK"
// become "M  K  ", with the trailing blanks kept.
HitText translatedHit(const std::string& name, bool reverse, int frame, int offset,
                      const std::string& context, const std::string& letters) {
    std::string translation;
    for (char c : letters) {
        translation += c;
        translation += "  ";
    }
    const std::string body = std::string(reverse ? "Reverse strand\n" : "") + "frame:" +
                             std::to_string(frame) + "\nMatches at:" + std::to_string(offset) +
                             "\n" + context + "\n" + translation + "\n";
    HitText t;
    t.console = "dbname:" + name + "\n" + body;
    t.matches = crlf("+++++++++++++++++++\ndbname:" + name + "\n" + body);
    return t;
}

// Lines are written as given, without cutting. An empty string still yields an empty line, which
// is how a record of 700 residues is expected: seven full lines and an empty one.
std::string seqRecord(const std::string& name, bool reverse, const std::vector<std::string>& lines) {
    std::string text = ">" + name + (reverse ? "--REVERSE STRAND" : "") + "\n";
    for (const auto& line : lines) text += line + "\n";
    return crlf(text);
}

}  // namespace e2e
