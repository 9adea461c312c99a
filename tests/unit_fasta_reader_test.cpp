// The FASTA entry reader: names, residues and counts on small fixtures at the edges, and a
// plain line-by-line model of the reader checked against it on large generated inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <vector>

#include "io/fasta_reader.h"
#include "fasta_model.h"
#include "unit_support.h"

namespace kesto {
namespace {

using testing::Entry;
using testing::modelRead;

// How the file reaches the reader: read into its own block, or in the blocks the read-ahead thread
// lends it, each as large as one read of the descriptor gives: the whole block from a file, 1 to
// `largestPiece` bytes from a socket of packets (so that lines, CR LF pairs and headers straddle
// the lent blocks' ends in every way).
struct Delivery {
    const char* label;
    bool ahead;
    std::size_t largestPiece;  // 0: from a file
};
// Tests take these by index too: the first is the default of readAll, and the generated test
// reuses the first two with a third of its own, so their order matters.
constexpr Delivery DELIVERIES[] = {
    {"from a file", false, 0},
    {"read ahead from a file", true, 0},
    {"read ahead, 1..13 bytes a read", true, 13},
};

// Attaches `reader` to `file` as `delivery` says; `feeder` keeps the socket's writer, when there is one.
void attachTo(FastaEntryReader& reader, OutputStream& console, const std::string& file, const Delivery& delivery,
              std::unique_ptr<testing::PieceFeeder>& feeder) {
    // The socket's feeder goes into the caller's pointer, so that it outlives this function and
    // can go on writing while the reader reads. A file needs no feeder and leaves the pointer
    // null.
    if (delivery.largestPiece > 0) {
        feeder = std::make_unique<testing::PieceFeeder>(file, delivery.largestPiece);
        reader.attach(feeder->descriptor(), console);
    } else {
        reader.attach(testing::descriptorWith(file), console);
    }
    // Read-ahead is set for each delivery, also when it is false, after the attach and before
    // anything is read.
    reader.source().readAhead(delivery.ahead);
}

// The entries in file order, and the text the reader wrote to its console, such as the warning
// about an entry that was cut.
struct ReadResult {
    std::vector<Entry> entries;
    std::string console;
};

// Reads a whole input through readFirstLine and readEntry and checks on the way what holds for
// each call: the returned count equals the entry's length, the strand flag is cleared, and a zero
// byte follows the residues. With `missing` the reader gets descriptor -1, and `file` and
// `delivery` are not used.
ReadResult readAll(const std::string& file, const Delivery& delivery = DELIVERIES[0], bool missing = false) {
    ReadResult result;
    OutputStream console;
    testing::Capture capture(console);
    auto reader = std::make_unique<FastaEntryReader>();
    std::unique_ptr<testing::PieceFeeder> feeder;
    if (missing) {
        reader->attach(-1, console);
    } else {
        attachTo(*reader, console, file, delivery, feeder);
    }
    // Called once, before the first readEntry. It takes the file's first line: if that is no
    // header, its text is not part of any entry, so "first\nAC\nGT\n" gives the residues ACGT
    // under an empty name.
    reader->readFirstLine();
    auto entry = std::make_unique<SequenceEntry>();
    for (;;) {
        // Set to true before each call, so that the check below shows that readEntry itself clears
        // the flag, also in the call that finds no more entries.
        entry->isReverseStrand = true;
        int count = reader->readEntry(*entry);
        EXPECT_FALSE(entry->isReverseStrand);
        EXPECT_EQ(count, entry->length);
        // A count of 0 means the end of the input. An entry without residues therefore cannot be
        // reported this way: the reader passes over it, and ">a\n>b\nAC\n" gives b alone.
        if (count == 0) break;
        EXPECT_EQ(entry->residues[count], 0);
        // Both strings are built with their lengths, because names and residues may hold zero
        // bytes, at which a C string would end.
        result.entries.push_back({std::string(entry->name, static_cast<std::size_t>(entry->nameLength)),
                                  std::string(entry->residues, static_cast<std::size_t>(count))});
    }
    result.console = capture.text();
    reader->close();
    return result;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct Case {
    const char* label;
    std::string file;
    std::vector<Entry> entries;
};

// A header is recognised after CRs are dropped, so "\r>c" begins an entry. In the last two block
// cases the filler, its line end and ">a\n" take READ_AHEAD_BLOCK_SIZE - 6 bytes, which leaves six
// in the block: "ACGTA" with its LF fits exactly, while with CR LF the CR is the last byte and the
// LF opens the next block.
TEST(FastaEntryReader, ReadsEntriesAsStored) {
    const std::vector<Case> cases = {
        {"two entries", ">a\nACGT\nACGT\n>b\nTTTT\n", {{"a", "ACGTACGT"}, {"b", "TTTT"}}},
        {"CR LF line ends", ">a\r\nACGT\r\nACGT\r\n>b\r\nTTTT\r\n", {{"a", "ACGTACGT"}, {"b", "TTTT"}}},
        {"CR anywhere is dropped", ">a\rb\nAC\rGT\n\r>c\nT\r\r\n", {{"ab", "ACGT"}, {"c", "T"}}},
        {"lines before the first header", "first\nAC\nGT\n>b\nTT\n", {{"", "ACGT"}, {"b", "TT"}}},
        {"first line alone before a header", "first\n>b\nTT\n", {{"b", "TT"}}},
        {"header directly after header", ">a\n>b\nAC\n", {{"b", "AC"}}},
        {"header at the end of the file", ">a\nAC\n>b\n", {{"a", "AC"}}},
        {"entry of empty lines only", ">a\n\n\r\n\n>b\nA\n", {{"b", "A"}}},
        {"empty lines inside an entry", ">a\n\nAC\n\nGT\n\n", {{"a", "ACGT"}}},
        {"header of only >", ">\nAC\n", {{"", "AC"}}},
        {"name keeps blanks", ">sp|P12345 some protein\nAC\n", {{"sp|P12345 some protein", "AC"}}},
        {"residues stored exactly", ">a\nac gt 12\n*x-\t\n", {{"a", "ac gt 12*x-\t"}}},
        {"no newline at the end", ">a\nAC\nGT", {{"a", "ACGT"}}},
        {"zero bytes are residues", std::string(">a\0b\nA\0C\n", 9), {{std::string("a\0b", 3), std::string("A\0C", 3)}}},
        {"line of 511 characters", ">a\n" + repeat('A', 511) + "\n>b\nC\n", {{"a", repeat('A', 511)}, {"b", "C"}}},
        {"line of 512 characters", ">a\n" + repeat('A', 512) + "\n>b\nC\n", {{"a", repeat('A', 512)}, {"b", "C"}}},
        // Fuzz finding, seen by the sanitized build: when a read filled the slack behind the block
        // too, the 16-byte loads of this line (5 bytes before the block's end to 25 after) went past
        // the buffer.
        {"residue line across the end of a read block", repeat('A', INPUT_BLOCK_SIZE - 9) + "\n>a\n" + repeat('C', 30) + "\n",
         {{"a", repeat('C', 30)}}},
        {"residue line across the end of a read-ahead block",
         repeat('A', READ_AHEAD_BLOCK_SIZE - 9) + "\n>a\n" + repeat('C', 30) + "\n", {{"a", repeat('C', 30)}}},
        // A first line fills the block up to the entry ">a", whose residue line ends at its last byte.
        {"a line ending at a read-ahead block's last byte",
         repeat('x', READ_AHEAD_BLOCK_SIZE - 10) + "\n>a\nACGTA\n>b\nC\n", {{"a", "ACGTA"}, {"b", "C"}}},
        {"a CR LF split by a read-ahead block's end",
         repeat('x', READ_AHEAD_BLOCK_SIZE - 10) + "\n>a\nACGTA\r\n>b\nC\n", {{"a", "ACGTA"}, {"b", "C"}}},
        {"only empty lines", "\n\n\n", {}},
        {"only headers", ">a\n>b\n>c\n", {}},
        {"empty file", "", {}},
    };
    // The expected entries do not depend on the delivery, so each case runs with all of them. The
    // block cases place their lines for whole blocks; with packets of 1 to 13 bytes the same text
    // is split at other places.
    for (const Case& c : cases) {
        for (const Delivery& delivery : DELIVERIES) {
            SCOPED_TRACE(std::string(c.label) + ", " + delivery.label);
            ReadResult result = readAll(c.file, delivery);
            EXPECT_EQ(result.entries, c.entries);
            EXPECT_EQ(result.console, "");
        }
    }
}

// A descriptor of -1 behaves like an empty input: readFirstLine may still be called, and the first
// readEntry returns 0 without a message.
TEST(FastaEntryReader, MissingFileGivesNoEntry) {
    ReadResult result = readAll("", DELIVERIES[0], true);
    EXPECT_TRUE(result.entries.empty());
    EXPECT_EQ(result.console, "");
}

TEST(FastaEntryReader, AFailedReadEndsTheInputAndIsKept) {
    // A descriptor open only for writing: its first read fails.
    std::FILE* file = std::tmpfile();
    // Opening through /proc/self/fd makes a new open file description with its own access mode. A
    // dup of the descriptor would share the temporary file's read and write mode, and the read
    // would succeed.
    int fd = ::open(("/proc/self/fd/" + std::to_string(fileno(file))).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    OutputStream console;
    auto reader = std::make_unique<FastaEntryReader>();
    reader->attach(fd, console);
    reader->readFirstLine();
    auto entry = std::make_unique<SequenceEntry>();
    // readEntry returns 0 for a failed read just as for the end of the input; only hasFailed tells
    // the two apart, so a caller has to ask it after the last entry.
    EXPECT_EQ(reader->readEntry(*entry), 0);
    EXPECT_TRUE(reader->hasFailed());
    std::fclose(file);
    // The end of a readable file is no failure.
    reader->attach(testing::descriptorWith(">a\nAC\n"), console);
    // The same reader is used again: attaching it to a new descriptor has to clear the failure
    // kept from the first input, or the last check would still see it.
    reader->readFirstLine();
    EXPECT_EQ(reader->readEntry(*entry), 2);
    EXPECT_EQ(reader->readEntry(*entry), 0);
    EXPECT_FALSE(reader->hasFailed());
}

// The cap is 1500 residues an entry. The rest of a longer entry is skipped up to the next header,
// so the entry after it is read whole.
TEST(FastaEntryReader, LongEntriesAreCutWithAWarning) {
    std::string lines1499, lines1600;
    // The last line takes what is left: 24 lines of 60 make 1440 residues and the 25th has 59, one
    // residue below the cap in all.
    for (int i = 0; i < 1499; i += 60) lines1499 += repeat('A', static_cast<std::size_t>(std::min(60, 1499 - i))) + "\n";
    for (int i = 0; i < 1600; i += 80) lines1600 += repeat('C', 80) + "\n";
    struct Long {
        const char* label;
        std::string file;
        std::vector<Entry> entries;
        std::string console;
    };
    // The warning comes as soon as the cap is reached, so exactly 1500 residues give it although
    // none is lost, and 1499 do not. In the last case 1499 residues, three dropped CRs and one C
    // make 1500. The name stands in the message without blanks around it, and the expected texts
    // keep that form.
    const std::vector<Long> cases = {
        {"1499 residues", ">a\n" + lines1499, {{"a", repeat('A', 1499)}}, ""},
        {"1500 residues", ">a\n" + repeat('G', 1500) + "\n", {{"a", repeat('G', 1500)}}, "WARNING: sequenceatoo long!"},
        {"1600 residues, then the next entry", ">long one\n" + lines1600 + ">b\nT\n",
         {{"long one", repeat('C', 1500)}, {"b", "T"}}, "WARNING: sequencelong onetoo long!"},
        {"a single line of 10 000", ">a\n" + repeat('T', 10000) + "\n>b\nG", {{"a", repeat('T', 1500)}, {"b", "G"}},
         "WARNING: sequenceatoo long!"},
        {"CRs do not count toward the cap", ">a\n" + repeat('A', 1499) + "\r\r\r\nC\n", {{"a", repeat('A', 1499) + "C"}},
         "WARNING: sequenceatoo long!"},
    };
    for (const Long& c : cases) {
        for (const Delivery& delivery : DELIVERIES) {
            SCOPED_TRACE(std::string(c.label) + ", " + delivery.label);
            ReadResult result = readAll(c.file, delivery);
            EXPECT_EQ(result.entries, c.entries);
            EXPECT_EQ(result.console, c.console);
        }
    }
}

// The limit counts the characters after ">". The second header has exactly 510 and must come
// through whole. The rest of the first must be skipped up to its line end, or it would turn up in
// front of the residues AC.
TEST(FastaEntryReader, LongHeaderKeepsFirst510Characters) {
    std::string name(5000, 'n');
    // Letters that cycle through the alphabet make a wrongly placed piece of the name visible,
    // which 5000 equal letters would hide.
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('a' + i % 26);
    ReadResult result = readAll(">" + name + "\nAC\n>" + name.substr(0, 510) + "\nGT\n");
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0], (Entry{name.substr(0, 510), "AC"}));
    EXPECT_EQ(result.entries[1], (Entry{name.substr(0, 510), "GT"}));
}

TEST(FastaEntryReader, AgreesWithALineModelAcrossBlockBoundaries) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        // The sequence of std::mt19937 is fixed by the standard, so a seed reported by the trace
        // gives the same file again.
        std::mt19937 random(seed);
        std::string file;
        // Well over one read block, with lines of every kind crossing block boundaries.
        while (file.size() < 3 * INPUT_BLOCK_SIZE + 1000) {
            int kind = static_cast<int>(random() % 10);
            // One line in eight may have up to 2999 characters, enough to pass both the 510
            // characters of a name and the 1500 residues of an entry; the others have at most 89
            // and may be empty.
            std::size_t width = random() % 8 == 0 ? random() % 3000 : random() % 90;
            std::string line;
            if (kind == 0) line = ">";
            for (std::size_t k = 0; k < width; ++k) {
                unsigned pick = random() % 20;
                // Picks 0 to 2 give a CR, a ">" and a zero byte, the rest the letters D to T. A
                // ">" can so open a line that was not chosen as a header, also behind CRs, and
                // then begins an entry all the same.
                line += pick == 0 ? '\r' : pick == 1 ? '>' : pick == 2 ? '\0' : static_cast<char>('A' + pick);
            }
            file += line + (random() % 4 == 0 ? "\r\n" : "\n");
        }
        // The file ends with LF here, so one byte is removed; after a CR LF the CR stays as the
        // last byte.
        if (seed % 2 == 0) file.pop_back();  // no final newline
        std::vector<Entry> expected = modelRead(file);
        const Delivery deliveries[] = {DELIVERIES[0], DELIVERIES[1], {"read ahead, 1..4096 bytes a read", true, 4096}};
        for (const Delivery& delivery : deliveries) {
            SCOPED_TRACE(delivery.label);
            ReadResult result = readAll(file, delivery);
            // The sizes are compared with ASSERT, since the loop below indexes the result by the
            // expected count.
            ASSERT_EQ(result.entries.size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(result.entries[k], expected[k]) << "entry " << k;
        }
    }
}

}  // namespace
}  // namespace kesto

namespace kesto {
namespace {

// The batch mode's reading: entries of any length in windows of `room` residues, blanks, tabs and
// CRs dropped from residue lines, the seq_id the header's first word.
struct WindowedRead {
    std::vector<Entry> entries;
    bool notFasta = false;
    std::string problem;               // a faulty record: why ("" when none)
    std::vector<std::string> records;  // with keepRecords: each entry's bytes; "(cut)" when too long
};

// Reads an input as the batch mode does: beginEntry, readResidues until the entry is used up, then
// endEntry, and so on until there is no further entry or a fault. Entries before a fault are kept.
// A `recordLimit` of 0 collects no records.
WindowedRead readWindowed(const std::string& file, std::size_t room, const Delivery& delivery,
                          std::size_t recordLimit = 0) {
    WindowedRead result;
    OutputStream console;
    auto reader = std::make_unique<FastaEntryReader>();
    std::unique_ptr<testing::PieceFeeder> feeder;
    attachTo(*reader, console, file, delivery, feeder);
    reader->keepRecords(recordLimit);
    // The vector is larger than the room given to readResidues by BUFFER_SLACK bytes. Only the
    // first n bytes of it are taken as residues.
    std::vector<char> window(room + BUFFER_SLACK);
    char id[8];
    for (;;) {
        std::size_t idLength = 0;
        bool idCut = false;
        const auto begun = reader->beginEntry(id, sizeof id, idLength, idCut);
        // The reason is noted before the loop is left, because the end of the input, a first line
        // of neither form and a faulty record all leave it through the same break.
        if (begun == FastaEntryReader::EntryStart::NotFasta) result.notFasta = true;
        if (begun == FastaEntryReader::EntryStart::BadRecord) result.problem = reader->problem();
        if (begun != FastaEntryReader::EntryStart::Begun) break;
        // The id fills its room without a closing zero, so its length is needed. The added "+"
        // marks a cut name: "abcdefghij" in 8 bytes becomes "abcdefgh+".
        Entry entry{std::string(id, idLength) + (idCut ? "+" : ""), ""};
        for (;;) {
            const std::size_t n = reader->readResidues(window.data(), room);
            entry.residues.append(window.data(), n);
            // A window that is not full ends the entry. A full one leaves it open whether more
            // follows: with 10 residues and room for 5 the second window is full and yet the last,
            // so entryContinues is asked.
            if (n < room || !reader->entryContinues()) break;
        }
        // The entry is stored only after endEntry has accepted it. For FASTQ this is where a wrong
        // number of qualities shows, after the residues have been handed out, so a consumer must
        // be able to take them back.
        if (!reader->endEntry()) {
            result.problem = reader->problem();
            break;
        }
        result.entries.push_back(entry);
        // The record is taken after endEntry, when a FASTQ record's quality lines belong to it
        // too.
        if (recordLimit > 0) result.records.push_back(reader->recordCut() ? "(cut)" : std::string(reader->record()));
    }
    reader->close();
    return result;
}

TEST(FastaEntryReader, WindowedReadingTakesWholeEntries) {
    struct WindowedCase {
        const char* label;
        std::string file;
        std::vector<Entry> entries;
        bool notFasta;
    };
    // Unlike readEntry, this way of reading reports entries without residues. A CR before ">" is
    // dropped and leaves a header, but a blank does not: on the first line it makes the input
    // NotFasta, later the ">" is a residue.
    const std::vector<WindowedCase> cases = {
        {"two entries", ">a x\nAC GT\n\tAC\r\n>b\nT\n", {{"a", "ACGTAC"}, {"b", "T"}}, false},
        {"empty lines before the first header", "\n \t\r\n>a\nA\n", {{"a", "A"}}, false},
        {"a CR keeps a line's start", "\r>a\nA\n\r>b\nC\n", {{"a", "A"}, {"b", "C"}}, false},
        {"a first line that is no header", "AC\n>a\nA\n", {}, true},
        {"a blank before the first header's >", " >x\nAAA\n", {}, true},
        {"a > after a blank is a residue later", ">a\nA\n >x\n", {{"a", "A>x"}}, false},
        {"an empty entry", ">a\n>b\nC", {{"a", ""}, {"b", "C"}}, false},
        {"blanks before the name", ">  name rest\nA\n", {{"name", "A"}}, false},
        {"a name longer than its room", ">abcdefghij\nA\n", {{"abcdefgh+", "A"}}, false},
        {"an entry of many windows", ">a\n" + std::string(50, 'A') + "\n" + std::string(7, 'C') + "\n>b\nG\n",
         {{"a", std::string(50, 'A') + std::string(7, 'C')}, {"b", "G"}}, false},
        {"an entry of exactly two windows", ">a\n" + std::string(10, 'A') + "\n\n>b\nG\n",
         {{"a", std::string(10, 'A')}, {"b", "G"}}, false},
        {"empty file", "", {}, false},
        {"a first line of neither form", "+\nAC\n", {}, true},
    };
    for (const WindowedCase& c : cases) {
        for (const Delivery& delivery : DELIVERIES) {
            // The 57 residues of the longest case show the difference: 11 full windows and 2
            // residues with room for 5, 3 full windows and 9 with room for 16, and a single window
            // with room for 1000.
            for (std::size_t room : {std::size_t{5}, std::size_t{16}, std::size_t{1000}}) {
                SCOPED_TRACE(std::string(c.label) + ", windows of " + std::to_string(room) + ", " + delivery.label);
                const WindowedRead result = readWindowed(c.file, room, delivery);
                EXPECT_EQ(result.entries, c.entries);
                EXPECT_EQ(result.notFasta, c.notFasta);
            }
        }
    }
}

// FASTQ: the sequence lines are the residues; the qualities are counted against them, so "@" and
// "+" may begin a quality line, and each fault stops the reading with its reason.
TEST(FastaEntryReader, WindowedReadingTakesFastqRecords) {
    struct FastqCase {
        const char* label;
        std::string file;
        std::vector<Entry> entries;
        std::string problem;
    };
    // This fault is found by the beginEntry after the stray line, when the record before it has
    // already been accepted, so that record stays in the expected entries.
    const std::string noRecord = "a line that does not begin with \"@\" where a record should begin";
    // Quality lines are taken until their bytes reach the number of residues, so a line that is
    // too short draws in the next one: "III" for 4 residues is followed by "@b", and 3 + 2 gives
    // the 5 quality bytes of the message. At the end of the input the count stays short instead,
    // as with 2 for 4.
    const std::vector<FastqCase> cases = {
        {"four-line records", "@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+r2\nII\n", {{"r1", "ACGT"}, {"r2", "GG"}}, ""},
        {"multi-line, @ and + opening quality lines", "@a\nAC\nGT\n+\n@I\n+I\n@b\nT\n+\n@\n",
         {{"a", "ACGT"}, {"b", "T"}}, ""},
        {"CRLF, no final LF", "@a\r\nACG\r\n+\r\nIII\r\n@b\r\nA\r\n+\r\nI", {{"a", "ACG"}, {"b", "A"}}, ""},
        {"empty lines before and between records", "\n\r\n@a\nA\n+\nI\n\n \n@b\nC\n+\nI\n", {{"a", "A"}, {"b", "C"}}, ""},
        {"an empty sequence", "@a\n\n+\n\n@b\nC\n+\nI\n", {{"a", ""}, {"b", "C"}}, ""},
        {"a > is a residue", "@a\n>A\n+\nII\n", {{"a", ">A"}}, ""},
        {"a long read across windows", "@a\n" + std::string(40, 'C') + "\n+\n" + std::string(40, '@') + "\n",
         {{"a", std::string(40, 'C')}}, ""},
        {"no + line", "@a\nAC\n+\nII\n@b\nACGT\n", {{"a", "AC"}}, "cut short: no \"+\" line"},
        {"a cut quality line", "@a\nACGT\n+\nII", {}, "cut short: 2 quality bytes for 4 residues"},
        {"a quality line too long", "@a\nACGT\n+\nIIIII\n@b\nA\n+\nI\n", {}, "5 quality bytes for 4 residues"},
        {"a quality line too short", "@a\nACGT\n+\nIII\n@b\nA\n+\nI\n", {}, "5 quality bytes for 4 residues"},
        {"a stray line between records", "@a\nA\n+\nI\nX\n@b\nC\n+\nI\n", {{"a", "A"}}, noRecord},
    };
    for (const FastqCase& c : cases) {
        for (const Delivery& delivery : DELIVERIES) {
            // With room for 3 even ACGT needs a second window, and the 40 residues need 14, so the
            // qualities are counted against the whole entry and not against its last window.
            for (std::size_t room : {std::size_t{3}, std::size_t{1000}}) {
                SCOPED_TRACE(std::string(c.label) + ", windows of " + std::to_string(room) + ", " + delivery.label);
                const WindowedRead result = readWindowed(c.file, room, delivery);
                EXPECT_EQ(result.entries, c.entries);
                EXPECT_EQ(result.problem, c.problem);
                // A first line with "@" is accepted, so a later fault comes as a problem with its
                // reason and not as NotFasta.
                EXPECT_FALSE(result.notFasta);
            }
        }
    }
}

// Kept records are the entries' bytes as read, from the header's first byte to the entry's end;
// one longer than the limit is told, and the next is kept again.
TEST(FastaEntryReader, KeptRecordsAreTheBytesAsRead) {
    struct RecordCase {
        const char* label;
        std::string file;
        std::size_t limit;
        std::vector<std::string> records;
    };
    // Empty lines inside or after a FASTA entry belong to its record, those before the first
    // header do not. With the limit of 8, the first record has 12 bytes and is cut, while the
    // second has 5 and fits.
    const std::vector<RecordCase> cases = {
        {"FASTA, wrapped, CRLF and empty lines kept", "\n>a x\r\nAC\r\n\r\nGT\n\n>b\nT", 100,
         {">a x\r\nAC\r\n\r\nGT\n\n", ">b\nT"}},
        {"FASTQ, multi-line, empty lines between left out", "@a\nAC\nG\n+\nII\nI\n\n@b\nT\n+\n@\n", 100,
         {"@a\nAC\nG\n+\nII\nI\n", "@b\nT\n+\n@\n"}},
        {"a record over the limit", ">a\nACGTACGT\n>b\nC\n", 8, {"(cut)", ">b\nC\n"}},
    };
    for (const RecordCase& c : cases) {
        for (const Delivery& delivery : DELIVERIES) {
            SCOPED_TRACE(std::string(c.label) + ", " + delivery.label);
            // Windows of 3 residues make some of the entries span several, and the record must
            // still hold all their bytes, line ends included.
            EXPECT_EQ(readWindowed(c.file, 3, delivery, c.limit).records, c.records);
        }
    }
}

}  // namespace
}  // namespace kesto
