// The guard against an output that is one of the inputs: device and inode of regular files compared.
#include "batch/output_guard.h"

#include <sys/stat.h>

namespace kesto {

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

// The identity of a regular file, or nothing for anything else or a failed look.
std::optional<FileIdentity> regularFile(int statResult, const struct stat& info) {
    if (statResult != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    return regularFile(::stat(path.c_str(), &info), info);
}

std::optional<FileIdentity> identityOf(int fd) {
    struct stat info {};
    return regularFile(::fstat(fd, &info), info);
}

}  // namespace

std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs, const std::string& outputPath,
                                             int stdinFd, int stdoutFd) {
    const auto output = outputPath.empty() ? identityOf(stdoutFd) : identityOf(outputPath);
    if (!output) return std::nullopt;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto input = inputs[i] == "-" ? identityOf(stdinFd) : identityOf(inputs[i]);
        if (input && input->device == output->device && input->inode == output->inode) return i;
    }
    return std::nullopt;
}

}  // namespace kesto
