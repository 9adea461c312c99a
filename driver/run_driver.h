// The run driver: one whole run, from opening the files to the final pause.
#pragma once

namespace kesto {

// Runs the program in the current directory with the given standard input and output descriptors.
// Returns the exit status, which is always 0.
int runSearch(int stdinFd, int stdoutFd);

}  // namespace kesto
