// kesto10's entry point: without arguments the dialogue (driver/run_driver.h), which searches
// dfile.txt in the current directory for a motif typed at the console; with any argument the batch
// mode (batch/batch_run.h). Both start with the standard descriptors held and SIGXFSZ ignored.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "batch/batch_run.h"
#include "io/output_stream.h"
#include "driver/run_driver.h"

namespace {

// A standard descriptor that was closed would be reused by the first file the run opens, and
// the dialogue would then read dfile.txt or the console would write into matches.txt. Each closed
// one is held by /dev/null instead: closed input reads as ended, closed output drops what it gets.
void holdStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardDescriptors();
    // A write past a file size limit (`ulimit -f`) fails with EFBIG, as one on a full disk fails,
    // instead of ending the program with a record cut in half: each way in says it as a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    // Any argument at all: the batch mode, which asks nothing and reads no dfile.txt. A closed
    // output pipe ends it at once, as it ends the field's other filters.
    if (argc > 1) return kesto::runBatch(argc, argv);
    // A console that went away must not end the run: its writes fail and are dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, kill and a closed terminal end the run by their signal, every whole record written.
    kesto::Stop::installHandlers();
    return kesto::runSearch(STDIN_FILENO, STDOUT_FILENO);
}
