// The guard against an output that is one of the inputs: device and inode of regular files compared.
#include "batch/output_guard.h"

#include "io/same_file.h"

namespace kesto {

std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs, const std::string& outputPath,
                                             int stdinFd, int stdoutFd) {
    const auto output = outputPath.empty() ? regularFileOf(stdoutFd) : regularFileAt(outputPath);
    if (!output) return std::nullopt;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto input = inputs[i] == "-" ? regularFileOf(stdinFd) : regularFileAt(inputs[i]);
        if (input == output) return i;
    }
    return std::nullopt;
}

}  // namespace kesto
