// Small helpers for the component tests: byte strings in and out of descriptors.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "io/compression.h"
#include "io/output_stream.h"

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

// A descriptor that hands out `file` in records of 1 to `largest` bytes, one record per read: a
// socket of packets fed by a thread. The first LONGEST_MAGIC records are single bytes (a source reads
// the bytes that tell its kind in small reads of their own), so that no read is ever smaller than its
// record.
class PieceFeeder {
public:
    explicit PieceFeeder(const std::string& file, std::size_t largest = 13) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
        readEnd_ = ends[0];
        writer_ = std::thread([file, largest, fd = ends[1]] {
            std::uint32_t state = 1;
            for (std::size_t done = 0, k = 0; done < file.size(); ++k) {
                state = state * 1103515245u + 12345u;
                std::size_t piece = k < LONGEST_MAGIC ? 1 : 1 + (state >> 16) % largest;
                if (piece > file.size() - done) piece = file.size() - done;
                if (::send(fd, file.data() + done, piece, MSG_NOSIGNAL) < 0) break;  // the reader has gone
                done += piece;
            }
            ::close(fd);
        });
    }
    ~PieceFeeder() { writer_.join(); }
    PieceFeeder(const PieceFeeder&) = delete;
    PieceFeeder& operator=(const PieceFeeder&) = delete;
    int descriptor() const { return readEnd_; }

private:
    int readEnd_ = -1;
    std::thread writer_;
};

}  // namespace kesto::testing
