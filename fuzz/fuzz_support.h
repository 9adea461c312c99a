// Helpers shared by the fuzz targets: byte strings in and out of memory files, their lines, and a check that
// stops the fuzzer with a message (libFuzzer then saves the input as a crash).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_stream.h"

namespace kesto::fuzzing {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                              \
    do {                                                                           \
        if (!(condition)) ::kesto::fuzzing::fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)

// A message as it may reach a terminal: one line, not empty, without a control byte (below 0x20,
// DEL, or a C1 control written in UTF-8, 0xC2 0x80..0x9F).
inline bool isSafeLine(std::string_view message) {
    if (message.empty()) return false;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(message[i + 1]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The lines of `text`: each with its LF when `withLf` (the last one may have none), none after a
// final LF.
inline std::vector<std::string_view> linesOf(std::string_view text, bool withLf = false) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        lines.push_back(text.substr(at, end - at + (withLf && end < text.size() ? 1 : 0)));
        at = end + 1;
    }
    return lines;
}

// A memory file holding `bytes`, positioned at its start; the caller owns the descriptor.
inline int memoryFileWith(std::string_view bytes) {
    int fd = ::memfd_create("kesto10-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Everything in the descriptor from its start.
inline std::string contentsOf(int fd) {
    std::string bytes;
    char buffer[8192];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// An OutputStream into a memory file, and what was written to it. The stream must outlive the
// capture, which detaches it on destruction.
class Capture {
public:
    explicit Capture(OutputStream& stream, LineEnd lineEnd = LineEnd::Lf) : stream_(stream) {
        fd_ = memoryFileWith("");
        stream_.attach(fd_, lineEnd, false, false);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        stream_.close();
        ::close(fd_);
    }

    std::string text() {
        stream_.flush();
        return contentsOf(fd_);
    }

private:
    OutputStream& stream_;
    int fd_;
};

// Printable form of bytes for a failure message.
inline std::string shown(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

}  // namespace kesto::fuzzing
