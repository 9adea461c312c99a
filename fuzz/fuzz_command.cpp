// Fuzz target: the whole batch command (runBatch), from its arguments and input files to its exit
// status and output files: the choice of feed (one pass, a reading thread with workers, a file of
// 1 MiB or more walked in stretches), the row writers, -o plain and BGZF, several files.
//
// Input: one byte of options (bit 0 -t, 1 -s, 2 -m 1, 3 --iupac (direct only), 4 a second file
// (the same text), 5 --circular, 6 --unique, 7 the file padded past 1 MiB by repeating its text),
// one byte of the format (its value modulo 5: tsv, bed, gff3, -c, --records), one motif in the
// program's syntax (or, with the byte's bit 7, in PROSITE notation) ended by LF, up to 300 bytes
// so that long motifs (over 64 positions) are reached, then the input file's bytes.
//
// The command is run at -j 1 into a plain file and at -j 3 into x.gz. Checked: the two exit
// statuses agree; x.gz inflates to the plain file's bytes and ends with BGZF's end-of-file block;
// a run that ends without an error (status 0 or 1) has rows exactly when its status is 0.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using kesto::fuzzing::shown;

constexpr std::size_t MAX_MOTIF_TEXT = 300;
constexpr std::size_t PADDED_BYTES = 1024 * 1024 + 4096;  // past walksInStretches' least size
// BGZF's end-of-file block: an empty block, as every BGZF file ends.
constexpr unsigned char BGZF_EOF[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43,
                                        0x02, 0, 0x1b, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string inflated(const fs::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    FUZZ_CHECK(file != nullptr, "x.gz does not open");
    std::string out;
    char buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    int error = 0;
    gzerror(file, &error);
    FUZZ_CHECK(n == 0 && error == Z_OK, "x.gz does not inflate");
    gzclose(file);
    return out;
}

// The command's exit status, its standard error let go (the messages are fuzz_options' and the
// tests' to check).
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    static char name[] = "kesto10";
    argv.push_back(name);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    const int status = kesto::runBatch(static_cast<int>(argv.size() - 1), argv.data());
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return status;
}

// Rows in `out` of `format`: its lines but the head (TSV's and -c's header line, GFF3's
// "##gff-version 3"); --records: any byte.
bool holdsRows(const std::string& out, int format) {
    if (format == 4) return !out.empty();
    std::size_t lines = 0;
    for (char c : out) lines += c == '\n' ? 1 : 0;
    return format == 1 ? lines > 0 : lines > 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t bits = data[0];
    const int format = data[1] % 5;
    const bool prosite = (data[1] & 0x80) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos || end == 0 || end > MAX_MOTIF_TEXT) return 0;
    const std::string motif(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    std::string text(rest);
    if ((bits & 0x80) != 0 && !text.empty()) {
        while (text.size() < PADDED_BYTES) text.append(rest);
    }

    static const fs::path folder = [] {
        char name[] = "/tmp/kesto10-fuzz-command-XXXXXX";
        FUZZ_CHECK(::mkdtemp(name) != nullptr, "no temporary folder");
        return fs::path(name);
    }();
    const fs::path input = folder / "in.fa";
    const fs::path second = folder / "second.fa";
    const fs::path plain = folder / "rows.txt";
    const fs::path bgzf = folder / "x.gz";
    {
        std::ofstream(input, std::ios::binary) << text;
        if ((bits & 16) != 0) std::ofstream(second, std::ios::binary) << text;
    }

    std::vector<std::string> args = {"-q", "-p", motif};
    if ((bits & 1) != 0) args.push_back("-t");
    if ((bits & 2) != 0) args.push_back("-s");
    if ((bits & 4) != 0) args.insert(args.end(), {"-m", "1"});
    if ((bits & 8) != 0 && (bits & 1) == 0) args.push_back("--iupac");
    if ((bits & 32) != 0) args.push_back("--circular");
    if ((bits & 64) != 0) args.push_back("--unique");
    if (prosite) args.push_back("--prosite");
    static const char* const FORMATS[] = {"tsv", "bed", "gff3"};
    if (format < 3) args.insert(args.end(), {"-F", FORMATS[format]});
    if (format == 3) args.push_back("-c");
    if (format == 4) args.push_back("--records");
    std::vector<std::string> files = {input.string()};
    if ((bits & 16) != 0) files.push_back(second.string());

    std::vector<std::string> one = args;
    one.insert(one.end(), {"-j", "1", "-o", plain.string()});
    one.insert(one.end(), files.begin(), files.end());
    std::vector<std::string> three = args;
    three.insert(three.end(), {"-j", "3", "-o", bgzf.string()});
    three.insert(three.end(), files.begin(), files.end());

    fs::remove(plain);
    fs::remove(bgzf);
    const int statusOne = run(one);
    const int statusThree = run(three);
    const std::string what = "motif '" + shown(motif) + "', options " + std::to_string(bits) + ", format " +
                             std::to_string(format) + (prosite ? " (PROSITE)" : "");
    FUZZ_CHECK(statusOne == statusThree, what + ": exit status " + std::to_string(statusOne) + " at -j 1, " +
                                             std::to_string(statusThree) + " at -j 3");
    if (!fs::exists(plain)) {
        // Refused before the output was opened: so was the other run.
        FUZZ_CHECK(!fs::exists(bgzf), what + ": x.gz written where the plain run wrote nothing");
        return 0;
    }
    const std::string rows = fileBytes(plain);
    const std::string packed = fileBytes(bgzf);
    FUZZ_CHECK(packed.size() >= sizeof BGZF_EOF &&
                   packed.compare(packed.size() - sizeof BGZF_EOF, sizeof BGZF_EOF,
                                  reinterpret_cast<const char*>(BGZF_EOF), sizeof BGZF_EOF) == 0,
               what + ": x.gz does not end with the end-of-file block");
    FUZZ_CHECK(inflated(bgzf) == rows, what + ": x.gz does not inflate to the rows of -j 1");
    if (statusOne <= 1) {
        FUZZ_CHECK((statusOne == 0) == holdsRows(rows, format),
                   what + ": exit status " + std::to_string(statusOne) + " with " + std::to_string(rows.size()) + " bytes of rows");
    }
    return 0;
}
