/*
 * Runs the built program as a child process under controlled conditions and gathers what a test
 * may ask about: output, messages, exit, time, memory and files changed. A run goes from a fresh
 * folder through its setup hook and a snapshot to fork and exec, then a poll loop that collects
 * output and sends the signal, and last the wait and a second snapshot to compare. StalledPipe
 * plugs into that setup hook and must outlive the run, since the hook stores its state in the
 * object. Beside this stand helpers that make gzip data, find real data files, and run peer tools
 * and split their tables.
 */
#include "e2e_batch_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "e2e_support.h"

#ifndef KESTO10_BINARY
#error "KESTO10_BINARY must name the built program"
#endif
#ifndef KESTO10_DATA
#error "KESTO10_DATA must name the folder of the real data"
#endif

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Shared by runBatch and waitUntilPipeFull. The failure message in runBatch spells out the 30
// seconds, so change both together.
constexpr auto kTimeLimit = std::chrono::seconds(30);

// What identifies a file's state: a change of any of these is a write.
struct FileState {
    bool regular = false;
    std::uintmax_t size = 0;
    long long modified = 0;  // nanoseconds
    bool operator==(const FileState&) const = default;
};

// Keys are paths relative to the folder. Subfolders are entries too: a file created in one changes
// that folder's modification time, so the folder itself also counts as changed.
std::map<std::string, FileState> snapshot(const fs::path& folder) {
    std::map<std::string, FileState> states;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        // lstat describes a link itself and opens nothing, so a FIFO without a writer cannot block
        // here. An entry that has vanished since it was listed is skipped.
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        FileState state;
        state.regular = S_ISREG(info.st_mode);
        state.size = static_cast<std::uintmax_t>(info.st_size);
        state.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        states[fs::relative(it->path(), folder).string()] = state;
        // A FIFO or a link is not followed; a folder made by the setup is looked into.
        if (it->is_symlink()) it.disable_recursion_pending();
    }
    return states;
}

// Appends what is ready on `fd` to `into`; false at its end (or on an error).
bool drain(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Counts newlines, so a last line still being written is not counted until it is complete.
std::size_t countLines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string readFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writePieces(const fs::path& file, const std::vector<Piece>& pieces) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const Piece& piece : pieces) {
        if (piece.text.empty()) continue;
        // A block of about 1 MiB of whole copies of the text, made by doubling, written again and
        // again, then what is left.
        std::string block = piece.text;
        while (block.size() < (1u << 20) && block.size() / piece.text.size() * 2 <= piece.times) block += block;
        // Copies per block, a power of two that does not exceed piece.times unless that is 0. For
        // 5 copies of a short text the block doubles to 4 copies; it is written once, and the
        // remaining 1 copy is cut from its front. For 0 copies nothing is written.
        const std::size_t perBlock = block.size() / piece.text.size();
        std::size_t left = piece.times;
        for (; left >= perBlock; left -= perBlock) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.write(block.data(), static_cast<std::streamsize>(left * piece.text.size()));
    }
    // Stream errors stick, so this one check covers the open and the writes above.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

const std::string kTsvHead = "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\n";

std::string sortedTable(const std::string& table) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < table.size();) {
        std::size_t end = table.find('\n', from);
        end = end == std::string::npos ? table.size() : end + 1;
        lines.push_back(table.substr(from, end - from));
        from = end;
    }
    // The head line stays first; only the rows below it are sorted.
    if (lines.size() > 1) std::sort(lines.begin() + 1, lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line;
    return sorted;
}

// The writing end of a StalledPipe and the thread that closes it when the stall is over.
struct StallState {
    std::mutex mutex;
    std::condition_variable over;
    // Guarded by the mutex; it tells a wake-up by the destructor from a spurious one.
    bool ended = false;
    int fd = -1;
    std::thread closer;
};

BatchSetup StalledPipe::setup(const std::string& name, const std::string& bytes) {
    // The hook captures this, so the StalledPipe has to be alive when runBatch calls it.
    return [this, name, bytes](const fs::path& work) {
        const fs::path pipe = work / name;
        if (::mkfifo(pipe.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
        state_ = std::make_shared<StallState>();
        // Read and write: the open does not wait for a reader. Not inherited by the program.
        state_->fd = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        if (state_->fd < 0) throw std::runtime_error("cannot open the pipe");
        // This blocking write happens before the program is started, so the bytes must fit in the
        // pipe's buffer: nobody is reading yet.
        if (::write(state_->fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("cannot fill the pipe");
        }
        // The thread holds its own reference to the state. Closing the descriptor, after the stall
        // or on early release, is what lets the reader see the pipe's end.
        state_->closer = std::thread([state = state_, seconds = stallSeconds_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->over.wait_for(lock, std::chrono::seconds(seconds), [&] { return state->ended; });
            ::close(state->fd);
        });
    };
}

// Ends the stall early, so a test whose run finished in one second does not sit through the rest
// of it. Without a setup call there is no thread to join.
StalledPipe::~StalledPipe() {
    if (!state_) return;
    {
        // Setting the flag under the lock keeps the closer from missing the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->ended = true;
    }
    state_->over.notify_all();
    state_->closer.join();
}

BatchResult runBatch(const std::vector<std::string>& args, const std::string& input,
                     const std::vector<InputFile>& files) {
    BatchRun run;
    run.args = args;
    run.input = input;
    run.files = files;
    return runBatch(run);
}

BatchResult runBatch(const BatchRun& run) {
    TempDir temp;
    // The program's working folder lies beside the stdin and stderr files, not around them, so
    // those two never show up among the written files.
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    const fs::path stdinFile = temp.path() / "stdin";
    const fs::path stderrFile = temp.path() / "stderr";
    writeFile(stdinFile, run.input);
    for (const InputFile& file : run.files) writeFile(work / file.name, file.bytes);
    if (run.setup) run.setup(work);
    // Taken after the input files and the setup hook, so that what they made does not count as the
    // program's writing.
    const auto before = snapshot(work);

    int outPipe[2];
    if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
    int terminal = -1;  // the pseudo-terminal's master side
    int terminalSlave = -1;
    // Either flag sends stderr to the terminal. With outputOnTerminal, stdout goes there too, and
    // both arrive mixed in result.err while result.out stays empty.
    const bool onTerminal = run.errorOnTerminal || run.outputOnTerminal;
    if (onTerminal) {
        termios raw {};
        ::cfmakeraw(&raw);  // bytes as written: no CR added before LF
        if (::openpty(&terminal, &terminalSlave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    }

    std::vector<std::string> words = {"kesto10"};
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must not change from here on. Arguments and binary path
    // are built before the fork because allocating memory in the child is not async-signal-safe.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string binary = KESTO10_BINARY;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        if (::chdir(work.c_str()) != 0) _exit(126);
        // Opened after the chdir, so relative stdinFile and stdoutFile names are looked up in the
        // work folder.
        const int in = ::open(run.stdinFile.empty() ? stdinFile.c_str() : run.stdinFile.c_str(), O_RDONLY);
        const int out = run.outputOnTerminal      ? terminalSlave
                        : run.stdoutFile.empty() ? outPipe[1]
                                                 : ::open(run.stdoutFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        const int err = onTerminal ? terminalSlave : ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 means the child could not be set up, 127 that exec failed. Both reach the
        // test as an ordinary exitStatus.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(in);
        ::close(err);
        // Only a file opened for stdoutFile is closed here: the pipe's end is closed just below,
        // and the slave was already closed as err.
        if (out != outPipe[1] && out != terminalSlave) ::close(out);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        if (terminal >= 0) ::close(terminal);
        ::umask(022);
        // As a shell pipeline starts it: a closed output pipe ends the program by SIGPIPE.
        ::signal(SIGPIPE, SIG_DFL);
        if (run.fileSizeLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // Limits survive exec, so they bind the program. The stack limit matters at exec, when the
        // new stack is set up.
        if (run.stackLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(run.stackLimit), static_cast<rlim_t>(run.stackLimit)};
            if (::setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
        }
        if (run.addressSpaceLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(run.addressSpaceLimit), static_cast<rlim_t>(run.addressSpaceLimit)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        for (int signal : run.ignoredSignals) ::signal(signal, SIG_IGN);
        ::execv(binary.c_str(), argv.data());
        _exit(127);
    }
    ::close(outPipe[1]);
    // The parent may keep no copy of the writing ends. With one left open here, the pipe or the
    // terminal would not report its end, and the loop below would run until the deadline.
    if (terminalSlave >= 0) ::close(terminalSlave);
    int outFd = outPipe[0];
    if (!run.stdoutFile.empty()) {
        ::close(outFd);
        outFd = -1;
    }
    // Nothing is read while the hook runs, so a pipe can fill up, which waitUntilPipeFull relies
    // on. The hook gets -1 when stdout goes to a file, and its time is not counted against the
    // deadline set below.
    if (run.whileRunning) run.whileRunning(pid, outFd);

    BatchResult result;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    const auto signalAt = started + std::chrono::milliseconds(run.signalAfterMs);
    // Without a signal to send, this starts as true and signalIfDue does nothing.
    bool signalled = run.signal == 0;
    // The signal goes when it is due, from either wait below.
    const auto signalIfDue = [&] {
        // Both the time and the amount of output must be reached. With 500 ms and the 44 bytes of
        // kTsvHead, a slow run that has written nothing at 500 ms is left alone until the head has
        // arrived.
        if (!signalled && std::chrono::steady_clock::now() >= signalAt && result.out.size() >= run.signalAfterOutput) {
            ::kill(pid, run.signal);
            signalled = true;
        }
    };
    while (outFd >= 0 || terminal >= 0) {
        signalIfDue();
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        auto wait = left;
        if (!signalled) {
            const auto untilSignal = std::chrono::duration_cast<std::chrono::milliseconds>(signalAt - now);
            // The cast drops fractions, so 1 ms is added: a signal due in 120.7 ms gives a wait of
            // 121 ms. Once the time has passed but output is still short, the lower bound makes
            // this a poll of 1 ms, not a busy loop.
            wait = std::clamp(untilSignal + std::chrono::milliseconds(1), std::chrono::milliseconds(1), left);
        }
        // poll skips a negative descriptor and reports no events for it, so a closed side needs no
        // special case.
        pollfd fds[2] = {{outFd, POLLIN, 0}, {terminal, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        // Any event counts, hang-up included: the read then returns 0 and drain reports the end.
        if (outFd >= 0 && fds[0].revents != 0) {
            const bool more = drain(outFd, result.out);
            // Closing the pipe after enough lines acts like head: the program's next write to it
            // meets SIGPIPE.
            const bool enough = run.outputLines > 0 && countLines(result.out) >= static_cast<std::size_t>(run.outputLines);
            if (!more || enough) {
                ::close(outFd);
                outFd = -1;
            }
        }
        // The master side reports an error once the program and its children have closed the slave.
        if (terminal >= 0 && fds[1].revents != 0 && !drain(terminal, result.err)) {
            ::close(terminal);
            terminal = -1;
        }
    }
    // Still open only when the loop was left at the deadline.
    if (outFd >= 0) ::close(outFd);
    if (terminal >= 0) ::close(terminal);

    int status = 0;
    // The program may go on after closing its output, or may write to a file from the start.
    // Polling without blocking keeps the signal and the deadline working meanwhile; wait4 also
    // gives this one child's peak memory.
    for (;;) {
        rusage usage {};
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            result.peakKib = usage.ru_maxrss;
            break;
        }
        signalIfDue();
        // A timeout in the loop above leads straight here if the program has not ended yet.
        if (result.timedOut || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        ::usleep(2000);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Neither exitStatus nor signal is set after a timeout, so the SIGKILL sent above is not
    // mistaken for the program's own end.
    if (result.timedOut) {
        ADD_FAILURE() << "kesto10 did not end within 30 seconds and was killed";
    } else if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // On a terminal the messages were already collected from the master side, and the stderr file
    // was not created.
    if (!onTerminal) result.err = readFileBytes(stderrFile);

    const auto after = snapshot(work);
    for (const auto& [name, state] : after) {
        const auto was = before.find(name);
        // New and changed entries pass this test; entries that disappeared are found by the second
        // loop.
        if (was != before.end() && was->second == state) continue;
        result.written[name] = state.regular ? readFileBytes(work / name) : "(not a regular file)";
    }
    for (const auto& [name, state] : before) {
        if (after.find(name) == after.end()) result.written[name] = "(removed)";
    }
    return result;
}

// Meant for the whileRunning hook, while nobody reads the pipe. With a capacity of 65536 and pages
// of 4096, it counts as full above 61440 bytes. False means the time ran out or outFd is no pipe,
// such as -1.
bool waitUntilPipeFull(int outFd) {
    const int capacity = ::fcntl(outFd, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int held = 0;
        if (capacity <= 0 || ::ioctl(outFd, FIONREAD, &held) != 0) return false;
        // Writes fill the pipe's pages in turn: the last one may keep a few bytes free.
        if (held > capacity - ::sysconf(_SC_PAGESIZE)) return true;
        ::usleep(2000);
    }
    return false;
}

// ---- gzip -------------------------------------------------------------------------------------

namespace {

// Deflates `text` into `out` with the given flush; the stream is a gzip member (windowBits 31).
void deflateInto(z_stream& stream, const std::string& text, int flush, std::string& out) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    unsigned char buffer[65536];
    // A buffer filled to the end may mean more output is pending, so deflate is called again.
    // Running the body at least once lets an empty text still be flushed or finished.
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const int rc = ::deflate(&stream, flush);
        // Z_BUF_ERROR is let through: it only says there was nothing left to do, as when the round
        // before filled the buffer exactly.
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in != 0);
}

}  // namespace

// After each part but the last comes a full flush, which ends on a byte boundary and resets the
// compressor's history, so inflating can restart there. flushedAt[k] is the compressed size after
// part k; its last value is the whole member's size.
std::string gzipFlushedMember(const std::vector<std::string>& parts, std::vector<std::size_t>& flushedAt) {
    z_stream stream {};
    if (::deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out;
    flushedAt.clear();
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const bool last = k + 1 == parts.size();
        deflateInto(stream, parts[k], last ? Z_FINISH : Z_FULL_FLUSH, out);
        flushedAt.push_back(out.size());
    }
    // With no parts the loop never finishes the stream, so it is done here: a valid member of
    // empty text, with flushedAt empty.
    if (parts.empty()) deflateInto(stream, "", Z_FINISH, out);
    ::deflateEnd(&stream);
    return out;
}

std::string gzipMember(const std::string& text) {
    std::vector<std::size_t> flushedAt;
    return gzipFlushedMember({text}, flushedAt);
}

std::string gunzipFile(const fs::path& file, std::size_t limit) {
    gzFile in = ::gzopen(file.c_str(), "rb");
    if (in == nullptr) throw std::runtime_error("cannot open " + file.string());
    ::gzbuffer(in, 1 << 17);
    std::string text;
    char buffer[1 << 16];
    int n = 0;
    // The limit is checked between reads, so the text may exceed it: a limit of 100000 gives
    // 131072 bytes of a long file. A limit of 0 reads everything.
    while ((limit == 0 || text.size() < limit) && (n = ::gzread(in, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const bool failed = n < 0;
    ::gzclose(in);
    if (failed) throw std::runtime_error("cannot decompress " + file.string());
    return text;
}

// ---- the shared real data and peer tools -------------------------------------------------------

fs::path dataFile(const std::string& name) {
    // The environment comes before the folder set at build time, and an empty value counts as
    // unset. The path is not checked for existence; that is left to the caller.
    const char* set = std::getenv("KESTO10_DATA");
    if (set != nullptr && *set != '\0') return fs::path(set) / name;
    if (*KESTO10_DATA != '\0') return fs::path(KESTO10_DATA) / name;
    // Where the Debian packages of ../shared/data/README.md put them.
    static const std::map<std::string, std::string> INSTALLED = {
        {"protein_tursiops_ensembl.fa.gz", "/usr/share/doc/plast-example/db/tursiops.fa.gz"},
        {"nuc_lambda_phage_genome.fa.gz", "/usr/share/doc/bowtie2/examples/reference/lambda_virus.fa.gz"},
        {"nuc_ecoli_MG1655_genome.fa.gz", "/usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz"},
        {"nuc_dm3_upstream2000.fa.gz", "/usr/lib/R/site-library/Biostrings/extdata/dm3_upstream2000.fa.gz"},
    };
    const auto found = INSTALLED.find(name);
    return found != INSTALLED.end() ? fs::path(found->second) : fs::path(KESTO10_SOURCE) / ".." / "shared" / "data" / name;
}

bool haveCommand(const std::string& command) {
    int status = 0;
    // The name is put between plain single quotes, so it must not contain one.
    runShell("command -v '" + command + "' >/dev/null 2>&1", status);
    return status == 0;
}

std::string runShell(const std::string& command, int& status) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
    std::string out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = ::pclose(pipe);
    // The status is -1 when a signal ended the shell. For a pipeline the shell reports its last
    // command, so a failure further left does not show.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::vector<std::string>> rowsOf(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', from);
            // Empty fields are kept, so column numbers hold: two tabs in a row give an empty field
            // between them, and an empty line gives a row of one empty field.
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::vector<std::string> psScanProfileHits(const std::string& gff) {
    std::vector<std::string> hits;
    for (const auto& f : rowsOf(gff)) {
        if (f.size() < 9) continue;
        const std::string& a = f[8];
        const std::size_t level = a.find("Level ");
        const std::size_t raw = a.find("RawScore ");
        // Rows whose attributes lack either value are left out, so only hits with both a level and
        // a raw score remain.
        if (level == std::string::npos || raw == std::string::npos) continue;
        // Each value runs from just after its label ("RawScore " has 9 characters, "Level " 6) to
        // the next space, or to the end of the text if there is none.
        hits.push_back(f[0] + " " + f[2] + " " + f[3] + " " + f[4] + " " + a.substr(raw + 9, a.find(' ', raw + 9) - raw - 9) + " " +
                       f[5] + " " + a.substr(level + 6, a.find(' ', level + 6) - level - 6));
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

BatchResult PeerFolder::kesto(std::vector<std::string> args, const std::string& input, int highestStatus) const {
    // The input goes last, by its path in the peer folder, because runBatch starts the program in
    // a different folder.
    args.push_back(path(input).string());
    BatchResult result = runBatch(args);
    EXPECT_LE(result.exitStatus, highestStatus) << result.err;
    EXPECT_EQ(result.err, "");
    return result;
}

std::string PeerFolder::peer(const std::string& command) const {
    int status = -1;
    // The && keeps the command from running in the wrong folder: a failed cd gives a nonzero
    // status, which the check below reports.
    std::string out = runShell("cd " + shellQuoted(dir_.path().string()) + " && " + command, status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

}  // namespace e2e
