// Regular files told apart by device and inode.
#include "io/same_file.h"

#include <sys/stat.h>

namespace kesto {

namespace {

// Turns the result of a stat or fstat call into an identity, so both lookups share one rule: a
// failed call, or anything but a regular file, gives nothing.
std::optional<FileIdentity> regularFile(int statResult, const struct stat& info) {
    if (statResult != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

std::optional<FileIdentity> regularFileAt(const std::string& path) {
    struct stat info {};
    return regularFile(::stat(path.c_str(), &info), info);
}

std::optional<FileIdentity> regularFileOf(int fd) {
    struct stat info {};
    return regularFile(::fstat(fd, &info), info);
}

}  // namespace kesto
