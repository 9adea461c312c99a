// Small helpers for the component tests: byte strings in and out of descriptors.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "driver/output_stream.h"

namespace kesto::testing {

// A descriptor open for reading on a temporary file that holds `bytes`.
inline int descriptorWith(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    int fd = ::dup(fileno(file));
    std::fclose(file);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// An OutputStream into a temporary file, and what was written to it.
class Capture {
public:
    explicit Capture(OutputStream& stream, LineEnd lineEnd = LineEnd::Lf, bool writeBehind = false) : stream_(stream) {
        file_ = std::tmpfile();
        stream_.attach(::dup(fileno(file_)), lineEnd, true, false, writeBehind);
    }
    ~Capture() { std::fclose(file_); }

    // Everything written, after a flush.
    std::string text() {
        stream_.flush();
        return written();
    }

    // What the stream has written out so far (its writing thread done); what it still holds is not
    // flushed.
    std::string written() {
        stream_.awaitWriter();
        std::string bytes;
        ::lseek(fileno(file_), 0, SEEK_SET);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fileno(file_), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    OutputStream& stream_;
    std::FILE* file_;
};

}  // namespace kesto::testing
