// Whether two names or descriptors are the same regular file (device and inode), for the guards
// that keep a run from writing over what it reads: the batch mode's output against its inputs, the
// dialogue's report files against dfile.txt. Only regular files count: /dev/null or a terminal as
// both input and output harms nothing.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace kesto {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file `path` names (a symbolic link followed), or nothing for anything
// else or a failed look.
std::optional<FileIdentity> regularFileAt(const std::string& path);
// Likewise for an open descriptor.
std::optional<FileIdentity> regularFileOf(int fd);

}  // namespace kesto
