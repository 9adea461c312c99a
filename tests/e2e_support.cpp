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

constexpr auto kTimeLimit = std::chrono::seconds(30);

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

OutputFile collect(const fs::path& file) {
    OutputFile result;
    std::error_code ec;
    // Only regular files are read: a name that stands for a folder or a device says nothing.
    if (fs::is_regular_file(fs::symlink_status(file, ec))) {
        result.exists = true;
        result.bytes = readWhole(file);
        result.permissions = static_cast<unsigned>(fs::status(file).permissions()) & 0777u;
    }
    return result;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kesto10-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

RunResult runKesto(const std::string& input, const std::optional<std::string>& dfile,
                   const Setup& setup) {
    TempDir temp;
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    const fs::path stdinFile = temp.path() / "stdin";
    const fs::path stderrFile = temp.path() / "stderr";
    writeFile(stdinFile, input);
    if (dfile) writeFile(work / "dfile.txt", *dfile);
    if (setup) setup(work);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");

    const std::string binary = KESTO10_BINARY;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        if (chdir(work.c_str()) != 0) _exit(126);
        const int in = open(stdinFile.c_str(), O_RDONLY);
        const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(in);
        close(err);
        close(pipeFds[0]);
        close(pipeFds[1]);
        umask(022);
        char* const argv[] = {const_cast<char*>("kesto10"), nullptr};
        execv(binary.c_str(), argv);
        _exit(127);
    }
    close(pipeFds[1]);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    char buffer[65536];
    for (;;) {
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
    if (result.timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "kesto10 did not end within 30 seconds and was killed";
    } else {
        // The output is closed; the program ends right after. Wait for it within the same limit.
        for (;;) {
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
    if (WIFEXITED(status) && !result.timedOut) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status) && !result.timedOut)
        ADD_FAILURE() << "kesto10 was ended by signal " << WTERMSIG(status);

    result.errors = readWhole(stderrFile);
    result.matches = collect(work / "matches.txt");
    result.seqout = collect(work / "seqout.txt");
    return result;
}

// ---- texts ----------------------------------------------------------------------------------

std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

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

std::string answers(const std::string& name, const std::string& motif, const std::string& numbers) {
    return name + "\n" + motif + "\n" + numbers + "\n\n";
}

HitText directHit(const std::string& name, int position, const std::string& lead,
                  const std::string& span, const std::string& trail, int ordinal) {
    const std::string pos = std::to_string(position);
    HitText t;
    t.console = name + "matches at:" + pos + "\n";
    t.matches = crlf("\n+++++++++++++++++++++++++++\n" + name + "\n matches at : " + pos + "\n" +
                     lead + "  " + span + "  " + trail + "\n");
    if (ordinal >= 2) {
        t.console += "\n";
        t.matches += crlf("\nmatch at" + pos + "\n" + lead + span + trail + "\n");
    }
    return t;
}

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

std::string seqRecord(const std::string& name, bool reverse, const std::vector<std::string>& lines) {
    std::string text = ">" + name + (reverse ? "--REVERSE STRAND" : "") + "\n";
    for (const auto& line : lines) text += line + "\n";
    return crlf(text);
}

}  // namespace e2e
