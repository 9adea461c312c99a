// kesto10: searches dfile.txt in the current directory for a motif typed at the console.
#include <csignal>
#include <unistd.h>

#include "driver/run_driver.h"

int main() {
    // A console that went away must not end the run: its writes fail and are dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    return kesto::runSearch(STDIN_FILENO, STDOUT_FILENO);
}
