// ByteSource: plain and compressed files read whole, in caller buffers of any size, in blocks lent by
// the read-ahead thread, and from descriptors that hand out a few bytes per read; every fault of a
// compressed stream named, with the bytes before it kept. The compressed inputs are made here, from
// the text they must give back: gzip members by zlib, and whole files by the gzip, igzip, pigz,
// bgzip, bzip2, xz, zstd and pzstd commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "unit_support.h"

namespace kesto {
namespace {

constexpr const char* UNEXPECTED_END = "unexpected end of compressed data";
constexpr const char* INVALID_DATA = "invalid compressed data";
constexpr const char* TRAILING_GARBAGE = "trailing garbage after compressed data";

// Pseudo-random protein FASTA: it compresses to about 60%, so that 400 KB of it spans several
// compressed blocks.
std::string fastaText(std::size_t length, std::uint32_t seed) {
    static constexpr char LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";
    std::string text;
    for (int entry = 0; text.size() < length; ++entry) {
        text += ">entry" + std::to_string(entry) + " generated\n";
        for (int line = 0; line < 40; ++line) {
            for (int k = 0; k < 60; ++k) {
                seed = seed * 1103515245u + 12345u;
                text += LETTERS[(seed >> 16) % 20];
            }
            text += '\n';
        }
    }
    text.resize(length);
    return text;
}

struct HeaderFields {
    const char* name = nullptr;
    std::string comment;
    std::string extra;
    bool headerCrc = false;
};

// One gzip member holding `data`, made by zlib.
std::string gzipMember(const std::string& data, int level = 6, const HeaderFields& fields = {}) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    std::string comment = fields.comment;
    std::string extra = fields.extra;
    if (fields.name || !comment.empty() || !extra.empty() || fields.headerCrc) {
        header.name = reinterpret_cast<Bytef*>(const_cast<char*>(fields.name));
        header.comment = comment.empty() ? Z_NULL : reinterpret_cast<Bytef*>(comment.data());
        header.extra = extra.empty() ? Z_NULL : reinterpret_cast<Bytef*>(extra.data());
        header.extra_len = static_cast<uInt>(extra.size());
        header.hcrc = fields.headerCrc;
        header.os = 3;
        EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
    }
    std::string out(deflateBound(&z, data.size()) + comment.size() + extra.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A stored member of exactly `size` bytes, and the text it holds.
std::pair<std::string, std::string> storedMemberOfSize(std::size_t size) {
    std::size_t length = size - 40;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string text = fastaText(length, 7);
        std::string member = gzipMember(text, 0);
        if (member.size() == size) return {member, text};
        length += size - member.size();  // wraps round to a decrease when the member is too long
    }
    ADD_FAILURE() << "no stored member of " << size << " bytes";
    return {};
}

// What `command` writes when it reads `input` on its standard input.
std::string filtered(const std::string& command, const std::string& input) {
    char path[] = "/tmp/kesto10-byte-source-XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fd);
    std::string output;
    std::FILE* pipe = ::popen((command + " < " + path).c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    char buffer[65536];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << command << " failed";
    ::unlink(path);
    return output;
}

std::string flipped(std::string bytes, std::size_t offset) {
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x55);
    return bytes;
}

struct Outcome {
    std::string bytes;       // everything read before the end or the failure
    long last = 0;           // 0 (the end) or -1 (a failure)
    bool sticky = true;      // later reads give `last` again
    std::string error;
    SourceKind kind = SourceKind::Plain;
    std::uint64_t rawBytes = 0;
};

// How the bytes are taken: copied into the caller's buffer by read(), on the calling thread or out of
// the blocks of the read-ahead thread; lent in place by lend(); or read() and lend() in turn, each
// lend giving what the read before it left of a block.
enum class Taking { Read, ReadAhead, Lent, ReadThenLent, LentHere };

// One step of `taking`: the count, its bytes appended to `bytes`.
long takeSome(ByteSource& source, std::vector<char>& buffer, Taking taking, bool lendNow, std::string& bytes) {
    if (taking == Taking::Lent || taking == Taking::LentHere || (taking == Taking::ReadThenLent && lendNow)) {
        const char* lent = nullptr;
        const long n = source.lend(lent);
        if (n > 0) {
            bytes.append(lent, static_cast<std::size_t>(n));
            // The slack behind a lent block must be there to be read (the sanitized build checks).
            volatile char sink = 0;
            for (std::size_t k = 0; k < LENT_BLOCK_SLACK; ++k) sink = static_cast<char>(sink ^ lent[n + static_cast<long>(k)]);
        }
        return n;
    }
    const long n = source.read(buffer.data(), buffer.size());
    EXPECT_LE(n, static_cast<long>(buffer.size()));
    if (n > 0) bytes.append(buffer.data(), static_cast<std::size_t>(n));
    return n;
}

Outcome readAll(ByteSource& source, std::size_t capacity, Taking taking = Taking::Read) {
    Outcome outcome;
    source.readAhead(taking != Taking::Read && taking != Taking::LentHere);
    std::vector<char> buffer(capacity);
    long n;
    bool lendNow = false;
    while ((n = takeSome(source, buffer, taking, lendNow, outcome.bytes)) > 0) lendNow = !lendNow;
    outcome.last = n;
    std::string more;
    for (int again = 0; again < 2; ++again) {
        outcome.sticky = outcome.sticky && takeSome(source, buffer, taking, again == 1, more) == n;
    }
    outcome.sticky = outcome.sticky && more.empty() && source.hasFailed() == (n < 0);
    outcome.error = source.errorText();
    outcome.kind = source.kind();
    outcome.rawBytes = source.rawBytesRead();
    return outcome;
}

std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
}

struct Case {
    std::string label;
    std::string file;
    SourceKind kind;
    std::string text;                  // the whole text, or the text that the bytes read begin
    const char* error = nullptr;       // nullptr: read whole, exactly `text`
    std::size_t leastBeforeError = 0;  // with an error: bytes of `text` that must come out first
    // A member's data is checked only at its end: a corrupt one may give wrong bytes before its
    // fault is seen. Only the first leastBeforeError bytes read are then known.
    bool garbledAfterLeast = false;
};

// Each case read every way the source is read: its bytes, its end or fault, its kind.
void expectEachCaseRead(const std::vector<Case>& cases) {
    struct Delivery {
        const char* label;
        std::size_t capacity;
        std::size_t largestPiece;  // the descriptor gives 1..largestPiece bytes a read; 0: a file
        Taking taking = Taking::Read;
        bool mapped = false;       // a plain file is mapped (ByteSource::mapFiles)
    };
    const Delivery deliveries[] = {
        {"1-byte reads", 1, 0},
        {"4 KiB reads", 4096, 0},
        {"reads larger than a block", 3 * COMPRESSED_BLOCK_SIZE + 5, 0},
        {"4 KiB reads of a descriptor that gives 1..13 bytes a read", 4096, 13},
        {"read ahead, 4 KiB reads", 4096, 0, Taking::ReadAhead},
        {"read ahead, lent blocks", 1, 0, Taking::Lent},
        {"read ahead, 7-byte reads and lent blocks in turn, of a descriptor that gives 1..1000 bytes a read", 7, 1000,
         Taking::ReadThenLent},
        {"lent blocks read on this thread", 1, 0, Taking::LentHere},
        {"mapped, 4 KiB reads", 4096, 0, Taking::Read, true},
        {"mapped, lent blocks", 1, 0, Taking::LentHere, true},
        {"mapped and read ahead, 7-byte reads and lent blocks in turn", 7, 0, Taking::ReadThenLent, true},
    };

    for (const Case& row : cases) {
        for (const Delivery& delivery : deliveries) {
            SCOPED_TRACE(row.label + ", " + delivery.label);
            ByteSource source;
            std::unique_ptr<testing::PieceFeeder> feeder;
            if (delivery.largestPiece > 0) {
                feeder = std::make_unique<testing::PieceFeeder>(row.file, delivery.largestPiece);
                source.attach(feeder->descriptor(), true);
            } else {
                source.attach(testing::descriptorWith(row.file), true);
            }
            source.mapFiles(delivery.mapped);
            const Outcome got = readAll(source, delivery.capacity, delivery.taking);
            source.close();  // lets the feeder stop when the source stopped early
            feeder.reset();

            EXPECT_TRUE(got.sticky);
            EXPECT_EQ(got.kind, row.kind);
            if (!row.error) {
                EXPECT_EQ(got.last, 0) << got.error;
                EXPECT_TRUE(got.bytes == row.text) << got.bytes.size() << " bytes read, " << row.text.size()
                                                   << " expected; first difference at "
                                                   << firstDifference(got.bytes, row.text);
                EXPECT_EQ(got.rawBytes, row.file.size());
            } else {
                EXPECT_EQ(got.last, -1);
                EXPECT_EQ(got.error, row.error);
                EXPECT_GE(got.bytes.size(), row.leastBeforeError);
                const std::size_t known = row.garbledAfterLeast ? row.leastBeforeError : got.bytes.size();
                EXPECT_TRUE(known <= row.text.size() && row.text.compare(0, known, got.bytes, 0, known) == 0)
                    << "the bytes read are not the text's start: first difference at "
                    << firstDifference(got.bytes, row.text);
            }
        }
    }
}

TEST(ByteSource, ReadsPlainAndGzipFilesWholeAndNamesEachFault) {
    const std::string text = fastaText(400000, 1);
    const std::string a = fastaText(30000, 2), b = fastaText(50000, 3), c = fastaText(1000, 4);
    const std::string member = gzipMember(text);
    const std::string memberA = gzipMember(a);
    const std::string memberB = gzipMember(b);
    const std::string empty = gzipMember("");
    const auto [endingBeforeBlockEnd, textBeforeBlockEnd] = storedMemberOfSize(COMPRESSED_BLOCK_SIZE - 1);
    const auto [endingAtBlockEnd, textAtBlockEnd] = storedMemberOfSize(COMPRESSED_BLOCK_SIZE);
    HeaderFields longFields;
    longFields.name = "proteins.fa";
    longFields.comment = std::string(300000, 'c');  // spans three compressed blocks
    longFields.extra = std::string(60000, 'x');
    HeaderFields checkedFields;
    checkedFields.name = "proteins.fa";
    checkedFields.comment = std::string(2000, 'c');
    checkedFields.extra = std::string(1000, 'x');
    checkedFields.headerCrc = true;
    const std::string checkedMember = gzipMember(c, 6, checkedFields);

    const std::vector<Case> cases = {
        // Plain files: passed through, the two bytes that tell the kind included.
        {"plain FASTA", text, SourceKind::Plain, text},
        {"plain FASTA of more than two mapped blocks", fastaText(2 * MAPPED_BLOCK_SIZE + 100, 5), SourceKind::Plain,
         fastaText(2 * MAPPED_BLOCK_SIZE + 100, 5)},
        {"empty file", "", SourceKind::Plain, ""},
        {"one byte", ">", SourceKind::Plain, ">"},
        {"a lone 0x1f", "\x1f", SourceKind::Plain, "\x1f"},
        {"0x1f then text", "\x1f>a\nAC\n", SourceKind::Plain, "\x1f>a\nAC\n"},

        // Whole gzip streams.
        {"one member", member, SourceKind::Gzip, text},
        {"one member, stored (level 0)", gzipMember(a, 0), SourceKind::Gzip, a},
        {"gzip command", filtered("gzip -c", text), SourceKind::Gzip, text},
        {"igzip command", filtered("igzip -c", text), SourceKind::Gzip, text},
        {"pigz command", filtered("pigz -c", text), SourceKind::Gzip, text},
        {"bgzip command: 64 KiB members, then the empty EOF member", filtered("bgzip -c", text), SourceKind::Gzip, text},
        {"three members", memberA + memberB + gzipMember(c), SourceKind::Gzip, a + b + c},
        {"an empty member between two", memberA + empty + memberB, SourceKind::Gzip, a + b},
        {"only an empty member", empty, SourceKind::Gzip, ""},
        {"name, extra field and a comment longer than a block", gzipMember(c, 6, longFields) + memberA,
         SourceKind::Gzip, c + a},
        {"header CRC", checkedMember + checkedMember, SourceKind::Gzip, c + c},
        // The next member's header, with a header CRC, straddles the end of the first compressed block.
        {"a member ending one byte before a block's end (the magic split)", endingBeforeBlockEnd + checkedMember,
         SourceKind::Gzip, textBeforeBlockEnd + c},
        {"a member ending at a block's end", endingAtBlockEnd + checkedMember, SourceKind::Gzip, textAtBlockEnd + c},

        // Streams that end too soon.
        {"truncated in the middle", member.substr(0, member.size() / 2), SourceKind::Gzip, text, UNEXPECTED_END},
        {"truncated in the trailer", member.substr(0, member.size() - 3), SourceKind::Gzip, text, UNEXPECTED_END},
        {"truncated in the header", member.substr(0, 5), SourceKind::Gzip, "", UNEXPECTED_END},
        {"the magic alone", "\x1f\x8b", SourceKind::Gzip, "", UNEXPECTED_END},
        {"second member truncated in its header", memberA + memberB.substr(0, 4), SourceKind::Gzip, a + b,
         UNEXPECTED_END, a.size()},
        {"a lone 0x1f after a member", memberA + "\x1f", SourceKind::Gzip, a, UNEXPECTED_END, a.size()},

        // Corrupt streams.
        {"CRC corrupted", flipped(member, member.size() - 8), SourceKind::Gzip, text, INVALID_DATA},
        {"length corrupted", flipped(member, member.size() - 1), SourceKind::Gzip, text, INVALID_DATA},
        {"compressed data corrupted", flipped(member, member.size() / 2), SourceKind::Gzip, text, INVALID_DATA, 0, true},
        {"unknown compression method", flipped(member, 2), SourceKind::Gzip, "", INVALID_DATA},
        {"second member corrupted", memberA + flipped(memberB, memberB.size() / 2), SourceKind::Gzip, a + b,
         INVALID_DATA, a.size(), true},

        // Bytes after the last member.
        {"text after a member", memberA + "garbage\n", SourceKind::Gzip, a, TRAILING_GARBAGE, a.size()},
        {"zero bytes after a member", memberA + std::string(512, '\0'), SourceKind::Gzip, a, TRAILING_GARBAGE, a.size()},
        {"one byte after a member", memberA + "\n", SourceKind::Gzip, a, TRAILING_GARBAGE, a.size()},
        {"garbage between two members", memberA + "xy" + memberB, SourceKind::Gzip, a, TRAILING_GARBAGE, a.size()},
    };

    expectEachCaseRead(cases);
}

// The same for bzip2, xz and zstd: their commands' output, several members (as `cat` joins files),
// and each fault of a gzip stream; then what only one of them has (blocks inside a stream, xz's
// padding, pzstd's skippable frames).
TEST(ByteSource, ReadsBzip2XzAndZstdFilesMemberAfterMemberAndNamesEachFault) {
    const std::string text = fastaText(400000, 1);
    const std::string a = fastaText(30000, 2), b = fastaText(50000, 3);
    struct Format {
        const char* name;
        const char* command;
        SourceKind kind;
        std::size_t magicLength;
    };
    const Format formats[] = {
        {"bzip2", "bzip2 -c", SourceKind::Bzip2, 4},
        {"xz", "xz -c", SourceKind::Xz, 6},
        {"zstd", "zstd -q -c", SourceKind::Zstd, 4},
    };
    const std::string gzip = gzipMember(b);
    std::vector<Case> cases;
    for (const Format& f : formats) {
        const std::string whole = filtered(f.command, text);
        const std::string memberA = filtered(f.command, a), memberB = filtered(f.command, b);
        const std::string empty = filtered(f.command, "");
        const std::string magicStart = whole.substr(0, f.magicLength - 1);
        const std::string n = std::string(f.name) + ": ";
        const std::vector<Case> rows = {
            {n + "one member", whole, f.kind, text},
            {n + "three members, the middle one empty", memberA + empty + memberB, f.kind, a + b},
            {n + "only an empty member", empty, f.kind, ""},

            {n + "truncated in the middle", whole.substr(0, whole.size() / 2), f.kind, text, UNEXPECTED_END},
            {n + "the last byte missing", whole.substr(0, whole.size() - 1), f.kind, text, UNEXPECTED_END},
            {n + "the magic alone", whole.substr(0, f.magicLength), f.kind, "", UNEXPECTED_END},
            {n + "second member truncated", memberA + memberB.substr(0, memberB.size() / 2), f.kind, a + b,
             UNEXPECTED_END, a.size()},
            {n + "a start of the magic after a member", memberA + magicStart, f.kind, a, UNEXPECTED_END, a.size()},

            {n + "data corrupted", flipped(whole, whole.size() / 2), f.kind, text, INVALID_DATA, 0, true},
            {n + "second member corrupted", memberA + flipped(memberB, memberB.size() / 2), f.kind, a + b,
             INVALID_DATA, a.size(), true},

            {n + "text after a member", memberA + "garbage\n", f.kind, a, TRAILING_GARBAGE, a.size()},
            {n + "a gzip member after a member", memberA + gzip, f.kind, a, TRAILING_GARBAGE, a.size()},
            {n + "garbage between two members", memberA + "xy" + memberB, f.kind, a, TRAILING_GARBAGE, a.size()},
        };
        cases.insert(cases.end(), rows.begin(), rows.end());
    }
    const std::string xzA = filtered("xz -c", a), xzB = filtered("xz -c", b);
    const std::vector<Case> particular = {
        {"bzip2 -1: blocks of 100 kB inside one stream", filtered("bzip2 -1 -c", text), SourceKind::Bzip2, text},
        {"bzip2: a NUL byte after a stream", filtered("bzip2 -c", a) + std::string(1, '\0'), SourceKind::Bzip2, a,
         TRAILING_GARBAGE, a.size()},
        {"xz -T2: several blocks inside one stream", filtered("xz -T2 --block-size=100000 -c", text), SourceKind::Xz,
         text},
        {"xz: stream padding between streams and after the last", xzA + std::string(4, '\0') + xzB + std::string(8, '\0'),
         SourceKind::Xz, a + b},
        {"xz: padding that is not a multiple of four", xzA + std::string(3, '\0'), SourceKind::Xz, a, INVALID_DATA,
         a.size()},
        {"xz: padding followed by garbage", xzA + std::string(4, '\0') + "x", SourceKind::Xz, a, TRAILING_GARBAGE,
         a.size()},
        {"pzstd: each frame behind a skippable frame", filtered("pzstd -q -p 2 -c", text), SourceKind::Zstd, text},
        {"zstd: a NUL byte after a frame", filtered("zstd -q -c", a) + std::string(1, '\0'), SourceKind::Zstd, a,
         TRAILING_GARBAGE, a.size()},
    };
    cases.insert(cases.end(), particular.begin(), particular.end());
    expectEachCaseRead(cases);
}

// A mapped file cut short under the source: a failed read, never a bus error. Cut below the
// block lent, the bytes of that block past the cut read as zeros, and the next call fails; cut
// beyond it, the next call fails before it lends a byte the file no longer holds.
TEST(ByteSource, AMappedFileThatShrinksIsAFailedReadNotABusError) {
    struct Row {
        const char* label;
        std::size_t cutAt;
        bool byRead;  // the next call is read(), else lend()
    };
    const Row rows[] = {
        {"cut inside the block lent, then lent", MAPPED_BLOCK_SIZE / 2, false},
        {"cut inside the block lent, then read", MAPPED_BLOCK_SIZE / 2, true},
        {"cut inside the next block, then lent", MAPPED_BLOCK_SIZE + 1000, false},
        {"cut to nothing, then read", 0, true},
    };
    const std::string text = fastaText(4 * MAPPED_BLOCK_SIZE, 6);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const int fd = testing::descriptorWith(text);
        const int cutter = ::dup(fd);
        ByteSource source;
        source.mapFiles(true);
        source.attach(fd, true);
        const char* lent = nullptr;
        const long n = source.lend(lent);
        ASSERT_EQ(n, static_cast<long>(MAPPED_BLOCK_SIZE));
        EXPECT_EQ(std::string(lent, 100), text.substr(0, 100));
        ASSERT_EQ(::ftruncate(cutter, static_cast<off_t>(row.cutAt)), 0);
        if (row.cutAt < static_cast<std::size_t>(n)) {
            const volatile char* last = lent + n - 1;
            EXPECT_EQ(*last, '\0');
        }
        std::vector<char> buffer(4096);
        const long next = row.byRead ? source.read(buffer.data(), buffer.size()) : source.lend(lent);
        EXPECT_EQ(next, -1);
        EXPECT_EQ(source.errorText(), "file truncated while it was read");
        EXPECT_EQ(source.lend(lent), -1);
        EXPECT_TRUE(source.hasFailed());
        ::close(cutter);
    }
}

// A mapped file that grows while it is read gives its new bytes too, read from the descriptor
// after the mapped ones.
TEST(ByteSource, AMappedFileThatGrowsIsReadToItsNewEnd) {
    const std::string text = fastaText(MAPPED_BLOCK_SIZE + 5000, 7);
    const std::string added = ">added\nACDE\n";
    const int fd = testing::descriptorWith(text);
    const int writer = ::dup(fd);
    ByteSource source;
    source.mapFiles(true);
    source.attach(fd, true);
    std::string got;
    const char* lent = nullptr;
    long n = source.lend(lent);
    ASSERT_GT(n, 0);
    got.append(lent, static_cast<std::size_t>(n));
    ASSERT_EQ(::pwrite(writer, added.data(), added.size(), static_cast<off_t>(text.size())), static_cast<ssize_t>(added.size()));
    while ((n = source.lend(lent)) > 0) got.append(lent, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << source.errorText();
    EXPECT_TRUE(got == text + added) << got.size() << " bytes read";
    EXPECT_EQ(source.rawBytesRead(), text.size() + added.size());
    ::close(writer);
}

TEST(ByteSource, AFailedReadOfTheDescriptorGivesTheSystemsText) {
    char folder[] = "/tmp/kesto10-byte-source-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    struct Row {
        const char* label;
        const char* path;
        int flags;
        std::string error;
    };
    const Row rows[] = {
        {"a directory", folder, O_RDONLY, "Is a directory"},
        {"a descriptor open for writing only", "/dev/null", O_WRONLY, std::strerror(EBADF)},
    };
    for (const Row& row : rows) {
        for (Taking taking : {Taking::Read, Taking::Lent}) {
            SCOPED_TRACE(std::string(row.label) + (taking == Taking::Lent ? ", lent" : ""));
            const int fd = ::open(row.path, row.flags);
            ASSERT_GE(fd, 0);
            ByteSource source;
            source.attach(fd, true);
            const Outcome got = readAll(source, 4096, taking);
            EXPECT_EQ(got.last, -1);
            EXPECT_TRUE(got.sticky);
            EXPECT_EQ(got.error, row.error);
            EXPECT_EQ(got.bytes, "");
        }
    }
    ::rmdir(folder);
}

TEST(ByteSource, NoDescriptorIsAnEmptySource) {
    for (Taking taking : {Taking::Read, Taking::Lent}) {
        ByteSource source;
        source.attach(-1, true);
        const Outcome got = readAll(source, 4096, taking);
        EXPECT_EQ(got.last, 0);
        EXPECT_TRUE(got.sticky);
        EXPECT_EQ(got.bytes, "");
    }
}

TEST(ByteSource, ClosesOnlyTheDescriptorItOwns) {
    for (bool owns : {true, false}) {
        SCOPED_TRACE(owns ? "owned" : "not owned");
        const int fd = testing::descriptorWith("text");
        {
            ByteSource source;
            source.attach(fd, owns);
        }
        EXPECT_EQ(::fcntl(fd, F_GETFD) >= 0, !owns);
        if (!owns) ::close(fd);
    }
}

// One source for several files in turn, as a run over many files uses it: each attach starts afresh,
// whatever the previous file left (a failure, a gzip state, bytes counted).
TEST(ByteSource, AttachStartsAfreshForEachFile) {
    const std::string a = fastaText(20000, 5);
    const std::string member = gzipMember(a);
    struct Row {
        const char* label;
        std::string file;
        long last;
        std::string text;
    };
    const Row files[] = {
        {"truncated gzip", member.substr(0, member.size() - 100), -1, ""},
        {"plain", "plain\n", 0, "plain\n"},
        {"gzip", member, 0, a},
        {"gzip with garbage after it", member + "x", -1, ""},
        {"gzip again", member + member, 0, a + a},
        {"xz", filtered("xz -c", a), 0, a},
        {"zstd with garbage after it", filtered("zstd -q -c", a) + "x", -1, ""},
        {"bzip2", filtered("bzip2 -c", a), 0, a},
        {"zstd", filtered("zstd -q -c", a), 0, a},
        {"gzip after them", member, 0, a},
    };
    ByteSource source;
    // Read ahead, each file has a read-ahead thread of its own, started at its first read.
    for (Taking taking : {Taking::Read, Taking::Lent, Taking::Read}) {
        for (const Row& row : files) {
            SCOPED_TRACE(std::string(row.label) + (taking == Taking::Lent ? ", lent" : ""));
            source.attach(testing::descriptorWith(row.file), true);
            const Outcome got = readAll(source, 4096, taking);
            EXPECT_EQ(got.last, row.last);
            if (row.last == 0) {
                EXPECT_TRUE(got.bytes == row.text);
                EXPECT_EQ(got.error, "");
                EXPECT_EQ(got.rawBytes, row.file.size());
            }
        }
    }
}

// Interrupted reads: a timer signal (without SA_RESTART) breaks a read of an empty pipe.
int interruptWriteEnd = -1;
bool stopWhenInterrupted() { return true; }
bool feedWhenInterrupted() {
    // The data arrives while the source waits; it must retry and get it.
    const std::string data = gzipMember(">a\nACGT\n");
    EXPECT_EQ(::write(interruptWriteEnd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(interruptWriteEnd);
    return false;
}

TEST(ByteSource, AnInterruptedReadStopsOnlyWhenTheCheckSaysSo) {
    struct sigaction action{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);

    struct Row {
        const char* label;
        ByteSource::InterruptCheck check;
        long last;
        std::string text;
        std::string error;
    };
    const Row rows[] = {
        {"stop", stopWhenInterrupted, -1, "", "interrupted"},
        {"retry", feedWhenInterrupted, 0, ">a\nACGT\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        interruptWriteEnd = ends[1];
        ByteSource source;
        source.attach(ends[0], true);
        source.setInterruptCheck(row.check);
        itimerval timer{};
        timer.it_value.tv_usec = 20000;
        ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
        const Outcome got = readAll(source, 4096);
        EXPECT_EQ(got.last, row.last);
        EXPECT_EQ(got.bytes, row.text);
        EXPECT_EQ(got.error, row.error);
        if (row.check == stopWhenInterrupted) ::close(ends[1]);
    }
    ::sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
}  // namespace kesto
