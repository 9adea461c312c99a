// The batch mode's guard against writing over its own input: an output (the -o file, or standard
// output when there is none) that is the same regular file as one of the inputs (standard input
// among them, for "-") would be emptied before it is read, or grow as it is read. The run refuses it
// before it opens anything for writing. Files are the same when device and inode are; only regular
// files count, so /dev/null or a terminal as both input and output is fine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kesto {

// The index in `inputs` of the first input that is the output, or nothing. `outputPath` empty: the
// output is `stdoutFd`; else the file of that name, when one exists. An input that cannot be looked at
// is no clash (the run says its fault when it reads it).
std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs, const std::string& outputPath,
                                             int stdinFd, int stdoutFd);

}  // namespace kesto
