// BGZF output (-o NAME.gz, -o NAME.bgz), end to end: read back by gzip, bgzip and zlib equal to the
// plain output byte for byte, every block holding whole rows and the last one bgzip's end-of-file
// marker, indexed and queried by tabix; the file a write that fails part way leaves, and the one a
// SIGTERM leaves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// The texts of the gzip members of `bytes`, in their order; fails the test on a member that is
// damaged or cut short.
std::vector<std::string> gzipMembers(const std::string& bytes) {
    std::vector<std::string> members;
    std::size_t at = 0;
    while (at < bytes.size()) {
        z_stream z{};
        EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        z.avail_in = static_cast<uInt>(bytes.size() - at);
        std::string text;
        int status = Z_OK;
        while (status == Z_OK) {
            char buffer[65536];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_NO_FLUSH);
            text.append(buffer, sizeof buffer - z.avail_out);
        }
        const std::size_t used = bytes.size() - at - z.avail_in;
        inflateEnd(&z);
        if (status != Z_STREAM_END) {
            ADD_FAILURE() << "member " << members.size() << " at offset " << at << " does not end (zlib " << status << ")";
            return members;
        }
        members.push_back(std::move(text));
        at += used;
    }
    return members;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

// bgzip's end-of-file marker: what it writes for no text.
std::string bgzipEndMarker() {
    int status = 0;
    const std::string marker = runShell("printf '' | bgzip -c", status);
    EXPECT_EQ(status, 0);
    return marker;
}

// Every member but the last holds whole rows, the last is the end-of-file marker.
void expectWholeBlocksAndMarker(const std::string& file, const std::vector<std::string>& members) {
    ASSERT_FALSE(members.empty());
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
        ASSERT_FALSE(members[i].empty()) << "block " << i;
        EXPECT_EQ(members[i].back(), '\n') << "block " << i << " ends inside a row";
        EXPECT_LE(members[i].size(), 0xff00u) << "block " << i;
    }
    EXPECT_EQ(members.back(), "");
    const std::string marker = bgzipEndMarker();
    ASSERT_GE(file.size(), marker.size());
    EXPECT_EQ(file.substr(file.size() - marker.size()), marker);
}

// Entries e0, e1, ... each "ACCACCA": the motif CC at 2-3 and 5-6, forward, so that the rows are
// sorted by sequence and start as tabix wants them.
std::string twoHitEntries(int count) {
    std::string fasta;
    for (int i = 0; i < count; ++i) fasta += ">e" + std::to_string(i) + "\nACCACCA\n";
    return fasta;
}

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

struct TabixCase {
    const char* format;  // -F
    const char* preset;  // tabix -p
    int startColumn;     // 0-based column of the start, and the end after it
    bool zeroBased;      // BED's half-open starts from 0
};

// The rows of `table` on `seq` that overlap the 1-based positions from..to, as tabix finds them.
std::string rowsOverlapping(const std::string& table, const TabixCase& c, const std::string& seq, long from, long to) {
    std::string rows;
    std::stringstream in(table);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = columns(line);
        const long start = std::stol(f[c.startColumn]) + (c.zeroBased ? 1 : 0);
        const long end = std::stol(f[c.startColumn + 1]);
        if (f[0] == seq && start <= to && end >= from) rows += line + "\n";
    }
    return rows;
}

TEST(BatchBgzf, BedAndGff3ReadBackAndAreIndexedByTabix) {
    KESTO10_NEED_TOOL("bgzip", "tabix");
    KESTO10_NEED_TOOL("tabix", "tabix");
    const std::string fasta = twoHitEntries(12000);  // some 300 KB of rows: several blocks, several buffers
    for (const TabixCase& c : {TabixCase{"bed", "bed", 1, true}, TabixCase{"gff3", "gff", 3, false}}) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.format) + ", -j " + threads);
            const BatchResult plain = runBatch({"-j", threads, "-F", c.format, "-p", "CC", "-o", "rows.txt", "in.fa"}, "",
                                               {{"in.fa", fasta}});
            const BatchResult packed = runBatch({"-j", threads, "-F", c.format, "-p", "CC", "-o", "rows.gz", "in.fa"}, "",
                                                {{"in.fa", fasta}});
            ASSERT_EQ(plain.exitStatus, 0) << plain.err;
            ASSERT_EQ(packed.exitStatus, 0) << packed.err;
            EXPECT_EQ(packed.err, "");
            const std::string& table = plain.written.at("rows.txt");
            const std::string& file = packed.written.at("rows.gz");
            const std::vector<std::string> members = gzipMembers(file);
            EXPECT_GT(members.size(), 4u);
            EXPECT_EQ(joined(members), table);
            expectWholeBlocksAndMarker(file, members);

            TempDir dir;
            const fs::path gz = dir.path() / "rows.gz";
            std::ofstream(gz, std::ios::binary) << file;
            int status = 0;
            EXPECT_EQ(runShell("bgzip -dc '" + gz.string() + "' 2>&1", status), table);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(runShell("gzip -dc < '" + gz.string() + "' 2>&1", status), table);
            EXPECT_EQ(status, 0);
            runShell(std::string("tabix -p ") + c.preset + " '" + gz.string() + "' 2>&1", status);
            ASSERT_EQ(status, 0);
            for (const auto& [seq, from, to] : {std::tuple<std::string, long, long>{"e0", 1, 7}, {"e5000", 5, 6},
                                                {"e11999", 2, 3}, {"e7", 7, 9}}) {
                SCOPED_TRACE(seq + ":" + std::to_string(from) + "-" + std::to_string(to));
                const std::string region = seq + ":" + std::to_string(from) + "-" + std::to_string(to);
                const std::string found = runShell("tabix '" + gz.string() + "' " + region + " 2>&1", status);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(found, rowsOverlapping(table, c, seq, from, to));
            }
        }
    }
}

TEST(BatchBgzf, WhichNamesGetBgzf) {
    // .gz and .bgz: BGZF; any other name, and standard output: the plain rows.
    const std::string fasta = twoHitEntries(3);
    const BatchResult plain = runBatch({"-p", "CC", "in.fa"}, "", {{"in.fa", fasta}});
    ASSERT_EQ(plain.exitStatus, 0);
    for (const char* name : {"rows.tsv.gz", "rows.bgz", ".gz"}) {
        SCOPED_TRACE(name);
        const BatchResult r = runBatch({"-p", "CC", "-o", name, "in.fa"}, "", {{"in.fa", fasta}});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::string& file = r.written.at(name);
        const std::vector<std::string> members = gzipMembers(file);
        EXPECT_EQ(joined(members), plain.out);
        expectWholeBlocksAndMarker(file, members);
    }
    for (const char* name : {"rows.GZ", "rows.gzip", "rows.gz.tsv", "rows.tgz"}) {
        SCOPED_TRACE(name);
        const BatchResult r = runBatch({"-p", "CC", "-o", name, "in.fa"}, "", {{"in.fa", fasta}});
        EXPECT_EQ(r.written.at(name), plain.out);
    }
    // No row: the head line in one block, then the marker.
    const BatchResult none = runBatch({"-p", "GGG", "-o", "none.gz", "in.fa"}, "", {{"in.fa", fasta}});
    EXPECT_EQ(none.exitStatus, 1);
    const std::vector<std::string> members = gzipMembers(none.written.at("none.gz"));
    EXPECT_EQ(joined(members), kTsvHead);
    expectWholeBlocksAndMarker(none.written.at("none.gz"), members);
}

TEST(BatchBgzf, ADiskThatFillsUpLeavesWholeBlocksOfWholeRows) {
    // The file may not grow past 30,000 bytes: it is cut back to the end of a block, and what its
    // blocks hold is the table's start, whole rows only (no end-of-file marker: readers say so).
    std::string fasta;
    std::string table = kTsvHead;
    for (int i = 0; i < 40000; ++i) {
        const std::string name = "e" + std::to_string(i);
        fasta += ">" + name + "\nCACCA\n";
        table += name + "\tCC\t+\t.\t3\t4\tCC\n";
    }
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        BatchRun run;
        run.args = {"-j", threads, "-p", "CC", "-o", "out.tsv.gz", "in.fa"};
        run.files = {{"in.fa", fasta}};
        run.fileSizeLimit = 30000;
        const BatchResult r = runBatch(run);
        EXPECT_EQ(r.err, "kesto10: out.tsv.gz: write error\n");
        EXPECT_EQ(r.exitStatus, 2);
        const std::string& kept = r.written.at("out.tsv.gz");
        EXPECT_LE(kept.size(), 30000u);
        const std::vector<std::string> members = gzipMembers(kept);
        ASSERT_FALSE(members.empty()) << "nothing kept of " << kept.size() << " bytes";
        const std::string text = joined(members);
        EXPECT_EQ(text, table.substr(0, text.size()));
        for (const std::string& member : members) EXPECT_EQ(member.back(), '\n');
    }
}

TEST(BatchBgzf, SigtermDuringARunLeavesAFileThatReadsBack) {
    KESTO10_NEED_TOOL("bgzip", "tabix");
    // 3 million rows; the signal comes once the file holds blocks of rows (past the head line's block,
    // which goes out alone when the search first waits for the input).
    TempDir dir;
    const int entries = 15000, length = 200;
    writePieces(dir.path() / "in.fa", {{">e\n" + std::string(length, 'A') + "\n", static_cast<std::size_t>(entries)}});
    const fs::path out = dir.path() / "out.tsv.gz";
    int status = 0;
    const std::string said = runShell("cd '" + dir.path().string() + "' && { '" KESTO10_BINARY
                                      "' -q -p A -o out.tsv.gz in.fa & pid=$!; "
                                      "until [ \"$(stat -c %s out.tsv.gz 2>/dev/null || echo 0)\" -gt 2000 ] || ! kill -0 $pid 2>/dev/null; "
                                      "do sleep 0.01; done; "
                                      "kill -TERM $pid; wait $pid; echo $?; }",
                                      status);
    EXPECT_EQ(said, std::to_string(128 + SIGTERM) + "\n");
    const std::string file = readFileBytes(out);
    const std::vector<std::string> members = gzipMembers(file);
    expectWholeBlocksAndMarker(file, members);
    const std::string text = joined(members);
    // The head and then the rows in their order, none missing, none cut.
    ASSERT_EQ(text.substr(0, kTsvHead.size()), kTsvHead);
    std::size_t at = kTsvHead.size();
    long rows = 0;
    while (at < text.size()) {
        const int position = static_cast<int>(rows % length) + 1;
        const std::string row = "e\tA\t+\t.\t" + std::to_string(position) + "\t" + std::to_string(position) + "\tA\n";
        ASSERT_EQ(text.compare(at, row.size(), row), 0) << "row " << rows << ": " << text.substr(at, 60);
        at += row.size();
        ++rows;
    }
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, static_cast<long>(entries) * length) << "the run ended before the signal";
    const std::string read = runShell("bgzip -dc '" + out.string() + "' 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read, text);  // no word of a missing end-of-file marker
}

}  // namespace

namespace {

TEST(BatchBgzf, ARepeatedEntryNameIsWarnedOfOnceForTabix) {
    // Entry 3 repeats the name of entry 1 (and entry 5 again): tabix refuses the rows as written;
    // sorted by name and start they are indexed. Only a table to NAME.gz or NAME.bgz is watched;
    // entries without rows do not count; -q keeps the warning (it is about what was written).
    const std::string fasta = ">a\nACCA\n>b\nCCAA\n>a\nGCC\n>c\nGGG\n>a\nCC\n>d\nAAA\n>d\nAAA\n";
    const std::vector<InputFile> files = {{"rep.fa", fasta}, {"once.fa", ">a\nCC\n>b\nCC\n>a\nGG\n"}};
    const std::string warning = "kesto10: rep.fa: entry 3 (a) has the name of an earlier entry: the rows of OUT are not sorted "
                                "as tabix wants them (sort them by name and start, or make the names unique)\n";
    struct Case {
        std::vector<std::string> args;
        bool warned;
    };
    const std::vector<Case> cases = {
        {{"-F", "bed", "-o", "OUT", "rep.fa"}, true},
        {{"-F", "gff3", "-o", "OUT", "rep.fa"}, true},
        {{"-q", "-o", "OUT", "rep.fa"}, true},
        {{"--records", "-o", "OUT", "rep.fa"}, false},
        {{"-F", "bed", "-o", "OUT", "once.fa"}, false},
    };
    for (const Case& c : cases) {
        for (const char* out : {"x.gz", "x.bgz", "x.bed"}) {
            for (const char* threads : {"1", "3"}) {
                std::vector<std::string> args = c.args;
                for (std::string& arg : args) {
                    if (arg == "OUT") arg = out;
                }
                args.insert(args.begin(), {"-j", threads, "-p", "CC"});
                SCOPED_TRACE(testing::PrintToString(args));
                const BatchResult r = runBatch(args, "", files);
                EXPECT_EQ(r.exitStatus, 0);
                const bool warned = c.warned && std::string(out) != "x.bed";
                std::string expected = warned ? warning : "";
                if (warned) expected.replace(expected.find("OUT"), 3, out);
                EXPECT_EQ(r.err, expected);
            }
        }
    }
    KESTO10_NEED_TOOL("tabix", "tabix");
    TempDir dir;
    writeFile(dir.path() / "rep.fa", fasta);
    int status = 0;
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    runShell(cd + "'" KESTO10_BINARY "' -q -F bed -p CC -o x.bed.gz rep.fa 2>/dev/null; tabix -p bed x.bed.gz 2>/dev/null", status);
    EXPECT_NE(status, 0) << "tabix indexed the rows as written";
    runShell(cd + "gzip -dc x.bed.gz | sort -k1,1 -k2,2n | bgzip > s.bed.gz && tabix -p bed s.bed.gz", status);
    EXPECT_EQ(status, 0) << "tabix refused the sorted rows";
}

}  // namespace
