// Fuzz target: arbitrary bytes as dfile.txt through the FastaEntryReader.
//
// Input: one control byte, then the file. The control byte chooses how the file arrives (the target
// is linked with --wrap=read; only reads of the fuzzed file are touched):
//  - 0x00: in reads as large as the reader asks for;
//  - 0x01..0x7F: in pieces of 1 to 2^(control % 13) bytes, some reads interrupted (EINTR) first, so
//    that every line, CR and header can be made to straddle a refill of the reader's block;
//  - 0x80..0xBF: the same, and the first read at or past an offset chosen by the control byte fails
//    (EIO): the reader must then give the entries of the bytes it got, stop reading and say it failed;
//  - 0xC0..0xFF: in whole reads, behind a first line of filler that puts byte (control - 0xC0) of the
//    input at offset INPUT_BLOCK_SIZE of the file, so that the input meets the end of a full block.
// A control byte of 1 modulo 4 has the source read ahead: the reader works in the blocks the
// read-ahead thread lends it, each as large as one read gives (the filler then meets
// READ_AHEAD_BLOCK_SIZE). Not more often: a handshake a piece of a few bytes is slow. A control
// byte of 2 modulo 4 has the source map the file (ByteSource::mapFiles): the reads above are then
// those of its first bytes and of any past the mapped ones, and the rest is lent from the mapping.
//
// Checked for every input: each entry holds 1..MAX_SEQUENCE_LENGTH residues and a name of
// 0..MAX_NAME_LENGTH characters, both terminated; 0 comes only at the end, and stays; the strand flag
// is cleared; there are never more entries than ">" bytes plus one; the too-long warning is written
// for exactly the full entries; and names and residues equal those of the plain line model on the
// bytes delivered.
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/fasta_reader.h"
#include "io/output_stream.h"
#include "fasta_model.h"
#include "fuzz_support.h"

namespace {

// How the reads of the fuzzed file go.
struct ReadSchedule {
    int fd = -1;                  // the fuzzed file; other descriptors are left alone
    std::uint32_t state = 0;      // drives piece sizes and interruptions
    std::size_t maxPiece = 0;     // 0: reads are not cut
    bool interrupts = false;
    std::size_t failAt = SIZE_MAX;  // the first read starting at or past this offset fails
    std::size_t delivered = 0;    // bytes handed out so far
    bool failed = false;
    int readsAfterFailure = 0;
} schedule;

}  // namespace

extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t count);

extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    ReadSchedule& s = schedule;
    if (fd != s.fd) return __real_read(fd, buffer, count);
    if (s.failed) ++s.readsAfterFailure;
    if (s.delivered >= s.failAt) {
        s.failed = true;
        errno = EIO;
        return -1;
    }
    if (s.maxPiece > 0) {
        s.state = s.state * 1103515245u + 12345u;
        if (s.interrupts && (s.state >> 28) == 0) {
            errno = EINTR;
            return -1;
        }
        std::size_t piece = 1 + (s.state >> 8) % s.maxPiece;
        if (piece < count) count = piece;
    }
    ssize_t n = __real_read(fd, buffer, count);
    if (n > 0) s.delivered += static_cast<std::size_t>(n);
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesto;
    using kesto::fuzzing::shown;
    if (size == 0) return 0;
    const unsigned control = data[0];
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool ahead = control % 4 == 1;
    if (control >= 0xC0) {
        const std::size_t blockSize = ahead ? READ_AHEAD_BLOCK_SIZE : INPUT_BLOCK_SIZE;
        const std::size_t fillerLength = blockSize - (control - 0xC0);
        file = std::string(fillerLength - 1, 'A') + "\n" + file;
    }
    // A file that opens as gzip is inflated below the reader (fuzz_byte_source covers that); the
    // plain model here is for the other files.
    if (!file.empty() && file[0] == '\x1f' && (file.size() == 1 || file[1] == '\x8b')) return 0;

    OutputStream console;
    fuzzing::Capture consoleText(console);
    auto reader = std::make_unique<FastaEntryReader>();
    const int fd = fuzzing::memoryFileWith(file);
    schedule = ReadSchedule{};
    schedule.fd = fd;
    schedule.state = control;
    if (control > 0 && control < 0xC0) {
        schedule.maxPiece = std::size_t{1} << (control % 13);
        schedule.interrupts = true;
    }
    if (control >= 0x80 && control < 0xC0) schedule.failAt = (control * 2654435761u) % (file.size() + 1);
    reader->attach(fd, console);
    reader->source().readAhead(ahead);
    reader->source().mapFiles(control % 4 == 2);
    reader->readFirstLine();

    const std::size_t headerBytes = static_cast<std::size_t>(std::count(file.begin(), file.end(), '>'));
    std::vector<testing::Entry> entries;
    std::string expectedConsole;
    auto entry = std::make_unique<SequenceEntry>();
    for (;;) {
        entry->isReverseStrand = true;
        const int count = reader->readEntry(*entry);
        FUZZ_CHECK(!entry->isReverseStrand, "strand flag left set");
        FUZZ_CHECK(count == entry->length, "result " + std::to_string(count) + ", length " + std::to_string(entry->length));
        FUZZ_CHECK(count >= 0 && count <= MAX_SEQUENCE_LENGTH, std::to_string(count));
        FUZZ_CHECK(entry->residues[count] == 0, "residues not terminated");
        if (count == 0) break;
        FUZZ_CHECK(entry->nameLength >= 0 && entry->nameLength <= MAX_NAME_LENGTH, std::to_string(entry->nameLength));
        FUZZ_CHECK(entry->name[entry->nameLength] == 0, "name not terminated");
        const std::string name(entry->name, static_cast<std::size_t>(entry->nameLength));
        entries.push_back({name, std::string(entry->residues, static_cast<std::size_t>(count))});
        FUZZ_CHECK(entries.size() <= headerBytes + 1,
                   std::to_string(entries.size()) + " entries from " + std::to_string(headerBytes) + " \">\" bytes");
        if (count == MAX_SEQUENCE_LENGTH) expectedConsole += "WARNING: sequence" + name + "too long!";
    }
    for (int again = 0; again < 2; ++again) {
        FUZZ_CHECK(reader->readEntry(*entry) == 0, "an entry after the end");
    }
    FUZZ_CHECK(reader->hasFailed() == schedule.failed, schedule.failed ? "a failed read not told" : "a failure told");
    FUZZ_CHECK(schedule.readsAfterFailure == 0, std::to_string(schedule.readsAfterFailure) + " reads after a failed one");
    const std::size_t given = static_cast<std::size_t>(reader->source().rawBytesRead());  // read or mapped
    FUZZ_CHECK(given >= schedule.delivered, std::to_string(given) + " bytes counted, " +
                                                std::to_string(schedule.delivered) + " read");
    reader->close();
    schedule.fd = -1;

    const std::string written = consoleText.text();
    FUZZ_CHECK(written == expectedConsole, "console: " + shown(written) + "\nexpected: " + shown(expectedConsole));

    const std::vector<testing::Entry> expected = testing::modelRead(file.substr(0, given));
    FUZZ_CHECK(schedule.failed || given == file.size(), "the reader stopped before the end of the file");
    FUZZ_CHECK(entries.size() == expected.size(),
               std::to_string(entries.size()) + " entries read, the model has " + std::to_string(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        FUZZ_CHECK(entries[k] == expected[k], "entry " + std::to_string(k) + ": {" + shown(entries[k].name) + " | " +
                                                  shown(entries[k].residues) + "}\nmodel: {" + shown(expected[k].name) +
                                                  " | " + shown(expected[k].residues) + "}");
    }
    return 0;
}
