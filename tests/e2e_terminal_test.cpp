// The program on a real terminal: every prompt stands visible while the program waits, numeric
// prompts wait through empty lines, and each pause waits for a line of its own unless the line
// typed at the first pause left something over.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the program is given to show something it should show at once, and how long a
// program that should be waiting is watched for output it should not give.
constexpr milliseconds kShowLimit{10000};
constexpr milliseconds kQuietSpell{400};

class Terminal {
public:
    explicit Terminal(const std::string& dfile) {
        writeFile(dir_.path() / "dfile.txt", dfile);
        const std::string binary = KESTO10_BINARY;
        const std::string work = dir_.path().string();
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(work.c_str()) != 0) _exit(126);
            char* const argv[] = {const_cast<char*>("kesto10"), nullptr};
            execv(binary.c_str(), argv);
            _exit(127);
        }
    }

    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }

    // What the terminal has shown so far, carriage returns left out.
    const std::string& screen() const { return screen_; }

    // Reads until the screen, from where the last wait ended, holds `text`.
    bool waitFor(const std::string& text, milliseconds limit = kShowLimit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto at = screen_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (!readSome(deadline)) return false;
        }
    }

    // True when nothing at all appears on the screen for a while.
    bool staysQuiet(milliseconds spell = kQuietSpell) {
        const auto before = screen_.size();
        const auto deadline = Clock::now() + spell;
        while (readSome(deadline)) {
        }
        return screen_.size() == before;
    }

    void type(const std::string& text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    bool stillRunning() {
        if (exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }

    // Waits for the program to end; its exit status, or -1.
    int waitExit(milliseconds limit = kShowLimit) {
        const auto deadline = Clock::now() + limit;
        while (stillRunning()) {
            if (Clock::now() > deadline) return -1;
            readSome(Clock::now() + milliseconds(20));
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    // Reads what is there, waiting at most until `deadline`; false when nothing came.
    bool readSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd{master_, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready <= 0) return ready < 0 && errno == EINTR;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {  // the program has closed the terminal
            usleep(static_cast<useconds_t>(std::min<long>(left, 20) * 1000));
            return false;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r') screen_ += buffer[i];
        return true;
    }

    TempDir dir_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string screen_;
    size_t mark_ = 0;
};

TEST(Terminal, PromptsStandVisibleAndEachPauseWaits) {
    Terminal t(">one\nCCGAATTCGG\n");
    ASSERT_TRUE(t.started());

    // Nothing typed yet: the banner and the first prompt are on the screen, and nothing else.
    ASSERT_TRUE(t.waitFor("search name: ")) << t.screen();
    EXPECT_TRUE(t.staysQuiet());
    EXPECT_EQ(t.screen(), kBanner + "search name: ");

    t.type("pty run\n");
    ASSERT_TRUE(t.waitFor("motif ? :")) << t.screen();
    t.type("GAATTC\n");
    ASSERT_TRUE(t.waitFor("option(0=P->P or N->N;1=P->N):")) << t.screen();

    // Empty lines at a numeric prompt: it keeps waiting.
    t.type("\n");
    t.type("\n");
    ASSERT_TRUE(t.waitFor("\n\n")) << t.screen();  // the terminal's echo of the two lines
    EXPECT_TRUE(t.staysQuiet()) << t.screen();
    t.type("0\n");
    ASSERT_TRUE(t.waitFor("Generate Sequence File?(1=yes)")) << t.screen();
    EXPECT_TRUE(t.staysQuiet()) << t.screen();
    t.type("0\n");

    // The compiler's lines, then its pause.
    ASSERT_TRUE(t.waitFor("matrixzeroed\nqlenth:6\n")) << t.screen();
    EXPECT_TRUE(t.staysQuiet()) << t.screen();
    EXPECT_TRUE(t.stillRunning());
    t.type("\n");

    ASSERT_TRUE(t.waitFor("matrix made:\nonematches at:3\nsearch finished\n1 entries searched\n"
                          "motif found 1 times\n1 entries reported\n"))
        << t.screen();
    // The final pause waits for a line of its own.
    EXPECT_TRUE(t.staysQuiet()) << t.screen();
    EXPECT_TRUE(t.stillRunning());
    t.type("\n");
    EXPECT_EQ(t.waitExit(), 0);
}

TEST(Terminal, AnswersOnOneLineAndALetterAtTheFirstPause) {
    Terminal t(">n\nATGCCAT\n");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitFor(kBanner + "search name: ")) << t.screen();
    t.type("one line\n");
    ASSERT_TRUE(t.waitFor("motif ? :")) << t.screen();
    t.type("M\n");
    ASSERT_TRUE(t.waitFor("option(0=P->P or N->N;1=P->N):")) << t.screen();

    // All three answers at once: the two later prompts follow without a wait.
    t.type("1 1 0\n");
    ASSERT_TRUE(t.waitFor("Search Reverse strand? (1=yes)Generate Sequence File?(1=yes)"
                          "matrixzeroed\nqlenth:1\n"))
        << t.screen();
    EXPECT_TRUE(t.stillRunning());

    // A letter and Enter at the first pause: the final pause takes the rest of that line.
    t.type("x\n");
    ASSERT_TRUE(t.waitFor("matrix made:\n")) << t.screen();
    ASSERT_TRUE(t.waitFor("search finished\n1 entries searched\nmotif found 2 times\n"
                          "2 entries reported\n"))
        << t.screen();
    EXPECT_EQ(t.waitExit(), 0) << t.screen();
}

TEST(Terminal, FailedModeAnswerSkipsTheLaterWaits) {
    Terminal t(">p\nMKV\n");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitFor(kBanner + "search name: ")) << t.screen();
    t.type("letter\n");
    ASSERT_TRUE(t.waitFor("motif ? :")) << t.screen();
    t.type("M\n");
    ASSERT_TRUE(t.waitFor("option(0=P->P or N->N;1=P->N):")) << t.screen();

    // A letter at the mode prompt: the sequence-file prompt is written and not waited at.
    t.type("y\n");
    ASSERT_TRUE(t.waitFor("Generate Sequence File?(1=yes)matrixzeroed\nqlenth:1\n")) << t.screen();
    EXPECT_TRUE(t.staysQuiet()) << t.screen();
    t.type("\n");
    ASSERT_TRUE(t.waitFor("matrix made:\npmatches at:1\nsearch finished\n1 entries searched\n"
                          "motif found 1 times\n1 entries reported\n"))
        << t.screen();
    EXPECT_TRUE(t.staysQuiet()) << t.screen();
    t.type("\n");
    EXPECT_EQ(t.waitExit(), 0);
}

}  // namespace
