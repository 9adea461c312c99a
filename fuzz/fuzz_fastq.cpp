// Fuzz target: arbitrary bytes as a FASTQ file through the windowed reading of FastaEntryReader.
//
// Input: one control byte, then the file. Control bits 0-1 choose the window's room (1, 3, 17 or
// 1000 residues), bit 2 has the source read ahead, bits 3-5 cut the reads of the file into pieces of
// 1 to 2^k bytes (0: whole reads; the target is linked with --wrap=read), so that with read-ahead
// every line, CR and record crosses the ends of the lent blocks; bits 6-7 keep the records, up to
// 8, 64 or 2^20 bytes (0: not kept). With whole reads, an input of odd length has the source map the
// file (ByteSource::mapFiles) and lend it in place. Files whose first line that is not empty opens a FASTA entry
// are left to fuzz_batch.
//
// Checked against a plain line model of the FASTQ rules written here (see fasta_reader.h): the
// seq_ids and residues of the records, where and why the reading stops (the end, neither form, or a
// faulty record and its reason), and the kept bytes of each record; after the end the reader stays
// at the end.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/fasta_reader.h"
#include "io/output_stream.h"
#include "fuzz_support.h"

namespace {

using namespace kesto;
using kesto::fuzzing::shown;

constexpr std::size_t ID_CAPACITY = 16;
constexpr std::size_t ROOMS[] = {1, 3, 17, 1000};
constexpr std::size_t LIMITS[] = {0, 8, 64, 1u << 20};

struct ReadPieces {
    int fd = -1;
    std::size_t maxPiece = 0;  // 0: reads are not cut
    std::uint32_t state = 0;
} pieces;

struct Record {
    std::string id;
    bool idCut = false;
    std::string residues;
    std::string bytes;  // as kept; "(cut)" when longer than the limit
    bool operator==(const Record&) const = default;
};

struct Outcome {
    std::vector<Record> records;
    enum class End { Done, Unknown, BadRecord } end = End::Done;
    std::string problem;
    bool operator==(const Outcome&) const = default;
};

bool dropped(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view withoutLf(std::string_view line) { return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line; }

// The byte that opens the line, CRs before it passed over; 0 when none.
char opening(std::string_view line) {
    for (char c : withoutLf(line)) {
        if (c != '\r') return c;
    }
    return 0;
}

bool isEmptyLine(std::string_view line) {
    for (char c : withoutLf(line)) {
        if (!dropped(c)) return false;
    }
    return true;
}

// nullopt: the file opens a FASTA entry.
std::optional<Outcome> model(std::string_view text, std::size_t limit) {
    Outcome outcome;
    const std::vector<std::string_view> lines = kesto::fuzzing::linesOf(text, true);
    std::size_t k = 0;
    auto fail = [&](std::string why) {
        outcome.end = Outcome::End::BadRecord;
        outcome.problem = std::move(why);
        return outcome;
    };
    for (;;) {
        while (k < lines.size() && opening(lines[k]) != '@' && opening(lines[k]) != '>' && isEmptyLine(lines[k])) ++k;
        if (k == lines.size()) return outcome;
        const char mark = opening(lines[k]);
        if (mark == '>' && outcome.records.empty()) return std::nullopt;
        if (mark != '@') {
            if (outcome.records.empty()) {
                outcome.end = Outcome::End::Unknown;
                return outcome;
            }
            return fail("a line that does not begin with \"@\" where a record should begin");
        }
        Record record;
        const std::string_view header = lines[k];
        const std::size_t markAt = header.find('@');
        std::string kept(header.substr(markAt));
        bool started = false;
        for (char c : withoutLf(header.substr(markAt + 1))) {
            if (c == '\r') continue;
            if (c == ' ' || c == '\t') {
                if (started) break;
                continue;
            }
            started = true;
            if (record.id.size() < ID_CAPACITY) {
                record.id += c;
            } else {
                record.idCut = true;
            }
        }
        ++k;
        while (k < lines.size() && opening(lines[k]) != '+') {
            for (char c : withoutLf(lines[k])) {
                if (!dropped(c)) record.residues += c;
            }
            kept += lines[k++];
        }
        if (k == lines.size()) return fail("cut short: no \"+\" line");
        kept += lines[k++];
        std::uint64_t qualities = 0;
        while (qualities < record.residues.size() && k < lines.size()) {
            const std::string_view line = withoutLf(lines[k]);
            qualities += line.size() - (line.ends_with('\r') ? 1 : 0);
            kept += lines[k++];
        }
        if (qualities != record.residues.size()) {
            return fail((qualities < record.residues.size() ? "cut short: " : "") + std::to_string(qualities) +
                        " quality bytes for " + std::to_string(record.residues.size()) + " residues");
        }
        if (limit > 0) record.bytes = kept.size() > limit ? "(cut)" : kept;
        outcome.records.push_back(std::move(record));
    }
}

Outcome programRead(int fd, bool ahead, bool mapped, std::size_t room, std::size_t limit) {
    Outcome outcome;
    OutputStream quiet;
    auto reader = std::make_unique<FastaEntryReader>();
    reader->attach(fd, quiet);
    reader->source().readAhead(ahead);
    reader->source().mapFiles(mapped);
    reader->keepRecords(limit);
    std::vector<char> window(room + BUFFER_SLACK);
    char id[ID_CAPACITY];
    for (;;) {
        std::size_t idLength = 0;
        bool idCut = false;
        const auto begun = reader->beginEntry(id, sizeof id, idLength, idCut);
        if (begun == FastaEntryReader::EntryStart::End) break;
        if (begun == FastaEntryReader::EntryStart::NotFasta) {
            outcome.end = Outcome::End::Unknown;
            break;
        }
        if (begun == FastaEntryReader::EntryStart::BadRecord) {
            outcome.end = Outcome::End::BadRecord;
            outcome.problem = reader->problem();
            break;
        }
        FUZZ_CHECK(idLength <= sizeof id, std::to_string(idLength));
        Record record{std::string(id, idLength), idCut, "", ""};
        for (;;) {
            const std::size_t n = reader->readResidues(window.data(), room);
            FUZZ_CHECK(n <= room, std::to_string(n) + " residues in a room of " + std::to_string(room));
            record.residues.append(window.data(), n);
            if (n < room || !reader->entryContinues()) break;
        }
        if (!reader->endEntry()) {
            outcome.end = Outcome::End::BadRecord;
            outcome.problem = reader->problem();
            break;
        }
        FUZZ_CHECK(reader->form() == FastaEntryReader::Form::Fastq, "a record read, the form not FASTQ");
        if (limit > 0) record.bytes = reader->recordCut() ? "(cut)" : std::string(reader->record());
        outcome.records.push_back(std::move(record));
    }
    if (outcome.end == Outcome::End::Done) {
        std::size_t idLength = 0;
        bool idCut = false;
        FUZZ_CHECK(reader->beginEntry(id, sizeof id, idLength, idCut) == FastaEntryReader::EntryStart::End,
                   "a record after the end");
    }
    FUZZ_CHECK(!reader->hasFailed(), "a read failed");
    reader->close();
    return outcome;
}

std::string describe(const Outcome& outcome) {
    std::string text;
    for (const Record& r : outcome.records) {
        text += "{" + shown(r.id) + (r.idCut ? "+" : "") + " | " + shown(r.residues) + " | " + shown(r.bytes) + "} ";
    }
    text += outcome.end == Outcome::End::Done ? "done" : outcome.end == Outcome::End::Unknown ? "unknown" : "bad: " + outcome.problem;
    return text;
}

}  // namespace

extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t count);

extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    if (fd == pieces.fd && pieces.maxPiece > 0) {
        pieces.state = pieces.state * 1103515245u + 12345u;
        const std::size_t piece = 1 + (pieces.state >> 8) % pieces.maxPiece;
        if (piece < count) count = piece;
    }
    return __real_read(fd, buffer, count);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    // A gzip file is inflated below the reader (fuzz_byte_source covers that).
    if (!file.empty() && file[0] == '\x1f' && (file.size() == 1 || file[1] == '\x8b')) return 0;
    const std::size_t room = ROOMS[control & 3];
    const bool ahead = (control & 4) != 0;
    const unsigned pieceBits = (control >> 3) & 7;
    const std::size_t limit = LIMITS[control >> 6];
    const std::optional<Outcome> expected = model(file, limit);
    if (!expected) return 0;

    const int fd = fuzzing::memoryFileWith(file);
    pieces = ReadPieces{fd, pieceBits == 0 ? 0 : std::size_t{1} << pieceBits, control};
    const Outcome outcome = programRead(fd, ahead, pieceBits == 0 && size % 2 == 1, room, limit);
    pieces.fd = -1;
    FUZZ_CHECK(outcome == *expected, "read: " + describe(outcome) + "\nmodel: " + describe(*expected));
    return 0;
}
