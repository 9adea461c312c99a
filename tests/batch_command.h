// Runs the built kesto10 in batch mode (and the field's tools) through the shell, in a given folder,
// standard input from /dev/null, and hands back standard output, standard error and the exit status.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef KESTO10_BINARY
#error "KESTO10_BINARY must name the built program"
#endif

namespace e2e {

struct CommandResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 when the command did not exit normally
};

inline std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the shell command line `command` in `dir`.
inline CommandResult runShell(const std::string& command, const std::filesystem::path& dir) {
    const std::filesystem::path out = dir / ".command-out";
    const std::filesystem::path err = dir / ".command-err";
    const std::string line = "cd " + shellQuoted(dir.string()) + " && ( " + command + " ) </dev/null >" +
                             shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
    const int status = std::system(line.c_str());
    CommandResult result;
    result.out = fileText(out);
    result.err = fileText(err);
    result.exitStatus = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// Runs kesto10 with `args` in `dir`.
inline CommandResult runKestoBatch(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::string command = shellQuoted(KESTO10_BINARY);
    for (const std::string& arg : args) command += " " + shellQuoted(arg);
    return runShell(command, dir);
}

}  // namespace e2e
