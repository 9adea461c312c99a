// MappedFile: a range of a regular file mapped read-only and read once, front to back.
//
// The range is mapped whole (address space only); the pages of the part about to be read are made
// resident in one call (bringIn), and those behind are let go (letGo), so that the memory it holds
// stays at about one block whatever the file's size. A file that shrinks under the mapping never
// raises SIGBUS: bringIn fails on bytes the file no longer holds, and a read that meets them anyway
// (the file shrank between bringIn and the read) finds zeros from its page to the range's end, and
// broken() says so from then on. Bus errors at any other address keep the handling they had. A
// thread that reads a mapping must not block SIGBUS: a blocked bus error ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { unmap(); }

    // Maps `length` bytes (at least 1) of the open regular file `fd` from byte `offset` on. False
    // when it cannot (no room for the guard, or mmap refuses): nothing is mapped then.
    bool map(int fd, std::uint64_t offset, std::size_t length);
    void unmap();
    bool isMapped() const { return base_ != nullptr; }

    // The range's bytes: bytes()[0..length()).
    const char* bytes() const { return base_ + lead_; }
    std::size_t length() const { return length_; }

    // Makes bytes()[from..from+count) resident ahead of their reading (count is cut at the range's
    // end). False when the file no longer holds all of them: it has shrunk.
    bool bringIn(std::size_t from, std::size_t count) const;
    // Lets go of the pages wholly before bytes()[before].
    void letGo(std::size_t before);
    // True once a read met bytes the file no longer holds (they read as zeros).
    bool broken() const;

private:
    char* base_ = nullptr;    // the mapping, from a page boundary
    std::size_t lead_ = 0;    // bytes of the first page before the range
    std::size_t length_ = 0;
    std::size_t span_ = 0;    // the mapping's length
    std::size_t letGoTo_ = 0; // the mapping's bytes before this are let go
    int slot_ = -1;           // its place in the bus error guard
};

}  // namespace kesto
