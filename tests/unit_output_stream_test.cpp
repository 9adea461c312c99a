// The output stream's write-out: when its buffer fills it writes out whole records only, keeping the
// unfinished one; a record longer than the buffer is the one that goes out in pieces; a flush and a
// stop's write-out (writeOutRecords) write everything and the whole records respectively. Written
// behind (on the stream's own thread), the same bytes leave at the same record ends; a failure, a
// closed pipe and a stop while the thread holds a hand-off end as they do without it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/output_stream.h"
#include "unit_support.h"

namespace kesto {
namespace {

// A record of `length` bytes that tells its number: "<n>:" then dots, an LF last.
std::string record(int n, std::size_t length) {
    std::string text = std::to_string(n) + ":";
    text.resize(length - 1, '.');
    return text + "\n";
}

// The concatenation of records first..last (inclusive) of one length.
std::string records(int first, int last, std::size_t length) {
    std::string text;
    for (int n = first; n <= last; ++n) text += record(n, length);
    return text;
}

struct WriteOutCase {
    const char* label;
    std::function<void(OutputStream&)> writes;
    std::string writtenOut;  // on the descriptor before any flush
    std::string afterFlush;  // on the descriptor after a flush
};

// `count` lines of 100 bytes, the last byte of each an LF.
std::string lines100(std::size_t count) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) text += std::string(99, 'l') + "\n";
    return text;
}

// The cases for a buffer of `size` bytes, which `fit` records of 1000 bytes fill but for a few
// bytes (65 of 64 KiB, 262 of 256 KiB).
std::vector<WriteOutCase> writeOutCases(std::size_t size) {
    const int fit = static_cast<int>(size / 1000);
    const std::size_t rest = size - static_cast<std::size_t>(fit) * 1000;
    const std::string big(size + size / 2, 'b');
    const std::size_t lineCount = size / 100 + 5;
    return {
        // `fit` records fit; the next one fills the buffer and stays, with the four after it.
        {"records of 1000 bytes",
         [fit](OutputStream& out) {
             for (int n = 1; n <= fit + 5; ++n) {
                 out.write(record(n, 1000));
                 out.endRecord();
             }
         },
         records(1, fit, 1000), records(1, fit + 5, 1000)},
        // The unfinished record at the fill is kept whole, not only its part beyond the buffer.
        {"an unfinished record across the fill",
         [fit, rest](OutputStream& out) {
             out.write(records(1, fit, 1000));
             out.endRecord();
             out.write(std::string(rest / 2, 'u'));
             out.write(std::string(rest, 'v'));  // the buffer fills inside this write
         },
         records(1, fit, 1000), records(1, fit, 1000) + std::string(rest / 2, 'u') + std::string(rest, 'v')},
        // No record end in a full buffer: the record is longer than the buffer and goes out in pieces.
        {"a record longer than the buffer",
         [big](OutputStream& out) {
             out.write(big);
             out.endRecord();
             out.write("tail");
         },
         big.substr(0, size), big + "tail"},
        // Written behind, each fill hands off one buffer and goes on in the other.
        {"a record over three buffers",
         [size](OutputStream& out) {
             out.write(std::string(3 * size + 100, 'r'));
             out.endRecord();
         },
         std::string(3 * size, 'r'), std::string(3 * size + 100, 'r')},
        // A record end right at the buffer's end writes out the whole buffer.
        {"a record that ends the buffer exactly",
         [size](OutputStream& out) {
             out.write(std::string(size, 'e'));
             out.endRecord();
             out.put('p');
         },
         std::string(size, 'e'), std::string(size, 'e') + "p"},
        // Rows made elsewhere, many lines in one write: each line is a record, so the fill leaves
        // at the last line end in the buffer, as if each had been written apart.
        {"lines written at once",
         [lineCount](OutputStream& out) {
             out.write("head");
             out.endLine();
             out.endRecord();
             out.writeLines(lines100(lineCount));
             out.write("unfinished");
         },
         ("head\n" + lines100(lineCount)).substr(0, 5 + (size - 5) / 100 * 100),
         "head\n" + lines100(lineCount) + "unfinished"},
        // The console: every end of line ends a record, and a prompt without one stays held.
        {"lines as records",
         [lineCount](OutputStream& out) {
             out.markLinesAsRecords();
             for (std::size_t n = 0; n < lineCount; ++n) {
                 out.write(std::string(99, 'l'));
                 out.endLine();
             }
             out.write("prompt: ");
         },
         lines100(size / 100),  // the last line end in the buffer
         lines100(lineCount) + "prompt: "},
        // Files mark their records themselves: a line end alone is no record end. At the first fill
        // only the head goes out; the block after it is longer than the buffer, and the second fill
        // writes out all of the buffer.
        {"line ends that are not record ends",
         [lineCount](OutputStream& out) {
             out.write("head");
             out.endLine();
             out.endRecord();
             for (std::size_t n = 0; n < lineCount; ++n) {
                 out.write(std::string(99, 'l'));
                 out.endLine();
             }
         },
         ("head\n" + lines100(lineCount)).substr(0, 5 + size), "head\n" + lines100(lineCount)},
    };
}

// A stream as the run makes it: written from the calling thread, or behind, with its own buffers.
struct Mode {
    bool writeBehind;
    std::size_t bufferSize;
    const char* label;
};
const Mode kModes[] = {{false, OUTPUT_BUFFER_SIZE, "written directly"}, {true, WRITE_BEHIND_BUFFER_SIZE, "written behind"}};

TEST(OutputStream, FullBufferWritesOutWholeRecordsOnly) {
    for (const Mode& mode : kModes) {
        for (const WriteOutCase& c : writeOutCases(mode.bufferSize)) {
            SCOPED_TRACE(std::string(c.label) + ", " + mode.label);
            OutputStream out;
            testing::Capture capture(out, LineEnd::Lf, mode.writeBehind);
            c.writes(out);
            EXPECT_EQ(capture.written(), c.writtenOut);
            EXPECT_EQ(capture.text(), c.afterFlush);
        }
    }
}

TEST(OutputStream, StopWriteOutTakesTheWholeRecordsAndKeepsTheRest) {
    OutputStream out;
    testing::Capture capture(out, LineEnd::CrLf);
    out.write("block one");
    out.endLine();
    out.endRecord();
    out.write("block two, cut");
    out.endLine();  // a line end inside a record
    out.write("short");
    out.writeOutRecords();
    EXPECT_EQ(capture.written(), "block one\r\n");
    out.writeOutRecords();  // nothing new ended
    EXPECT_EQ(capture.written(), "block one\r\n");
    out.endRecord();
    out.writeOutRecords();
    EXPECT_EQ(capture.written(), "block one\r\nblock two, cut\r\nshort");
}

TEST(OutputStream, NumbersInDecimal) {
    const std::int64_t values[] = {0, 7, 10, 99, 100, 101, 1500, 123456789, -1, -100,
                                   std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    OutputStream out;
    testing::Capture capture(out, LineEnd::Lf);
    std::string expected;
    for (std::int64_t value : values) {
        out.writeNumber(value);
        out.put(' ');
        expected += std::to_string(value) + ' ';
    }
    out.flush();
    EXPECT_EQ(capture.written(), expected);
}

// Writes records 1..count of 1000 bytes, each ended.
void writeRecords(OutputStream& out, int count) {
    for (int n = 1; n <= count; ++n) {
        out.write(record(n, 1000));
        out.endRecord();
    }
}

TEST(OutputStream, AFailedWriteDropsEverythingAfterAndLeavesWholeRecords) {
    // A file that may not grow past one and a half buffers (SIGXFSZ ignored, as under a shell's
    // ulimit): the first fill writes records 1 to `fit`, the second fails part way and the file is
    // cut back to record `fit`. Then the limit goes, as on a disk that has room again: what is
    // written after the failure, taken up at the next fill or when the writing thread is waited
    // for, is dropped all the same.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Mode& mode : kModes) {
        const int fit = static_cast<int>(mode.bufferSize / 1000);
        for (int count : {2 * fit + 10, 3 * fit + 10}) {
            SCOPED_TRACE(std::to_string(count) + " records, " + mode.label);
            const rlimit limit{mode.bufferSize + mode.bufferSize / 2, saved.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            OutputStream out;
            testing::Capture capture(out, LineEnd::Lf, mode.writeBehind);
            writeRecords(out, count);
            out.awaitWriter();
            ::setrlimit(RLIMIT_FSIZE, &saved);
            writeRecords(out, fit);
            out.write("unfinished");
            out.close();
            EXPECT_TRUE(out.hasFailed());
            EXPECT_EQ(capture.written(), records(1, fit, 1000));
        }
    }
    std::signal(SIGXFSZ, savedHandler);
}

// Runs `child` in a child process and returns its wait status.
int statusOf(const std::function<void()>& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        child();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(OutputStream, AClosedPipeActsOnTheWritingThreadAsOnTheCallingOne) {
    // The first fill hands its records to the writing thread, whose write meets a pipe without a
    // reader: at SIGPIPE's default action that ends the process by SIGPIPE, as in the batch mode;
    // with SIGPIPE ignored, as in the dialogue, the write fails and the stream reports it at close.
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default action");
        const int status = statusOf([ignored] {
            std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
            int ends[2];
            if (::pipe(ends) != 0) ::_exit(10);
            ::close(ends[0]);
            OutputStream out;
            out.attach(ends[1], LineEnd::Lf, true, false, true);
            writeRecords(out, static_cast<int>(WRITE_BEHIND_BUFFER_SIZE / 1000) + 10);
            out.close();
            ::_exit(out.hasFailed() ? 3 : 4);
        });
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        }
    }
}

TEST(OutputStream, AStopWhileTheWritingThreadHoldsAHandOffWritesOutTheWholeRecordsOnly) {
    // A pipe of 4 KiB that nobody reads yet: the writing thread is stuck in the hand-off of the
    // first `fit` records when SIGTERM comes. Acting on it waits for that hand-off, writes the five
    // records after them and not the unfinished one, and ends the process by the signal.
    const int fit = static_cast<int>(WRITE_BEHIND_BUFFER_SIZE / 1000);
    int data[2], ready[2];
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(ready), 0);
    if (::fcntl(data[1], F_SETPIPE_SZ, 4096) < 0) GTEST_SKIP() << "pipes cannot be made small here";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(data[0]);
        ::close(ready[0]);
        Stop::installHandlers();
        OutputStream out;
        OutputStream* const streams[] = {&out};
        Stop::writeOutOnStop(streams, 1);
        out.attach(data[1], LineEnd::Lf, true, false, true);
        writeRecords(out, fit + 5);
        out.write("unfinished");
        ::raise(SIGTERM);  // only noted: acted on at the next safe point
        [[maybe_unused]] ssize_t w = ::write(ready[1], "!", 1);
        Stop::honour();
        ::_exit(0);
    }
    ::close(data[1]);
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(data[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(data[0]);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(got, records(1, fit + 5, 1000));
}

}  // namespace
}  // namespace kesto
