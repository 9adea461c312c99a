// PROSITE data files' patterns cross-checked against ps_scan.pl -r (pftools) on a slice of the dolphin proteins
// (the first 10,000 lines, some 860 entries, many holding X's): every hit, entry by entry and
// position by position, for emboss-test's excerpt of prosite.dat, pftools' example entries and
// tests/fixtures/prosite_cases.dat (published patterns with ranges, both anchors, "[G>]", "{..}",
// the skip flag, and a few made for a case); by default, and the last also with -x 1 (--max-x 1)
// and with -s (--skip-flagged). One quirk is not followed (doc/batch.md): ps_scan lets the "<" inside the
// brackets of a first element ([<M]) bind again where its scan resumes after each hit, so there its
// hits are checked to hold ours.
// The data missing, or ps_scan.pl not installed, skips a check, and fails it once the install step has run (tests/missing_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using HitList = std::vector<std::string>;  // "seq_id AC start end", sorted

const char* const QUIRK_AC = "PS90003";

class PsScanPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const fs::path proteins = dataFile("protein_tursiops_ensembl.fa.gz");
        int status = 0;
        if (fs::exists(proteins)) {
            runShell("gzip -dc " + shellQuoted(proteins.string()) + " | head -n 10000 > " + shellQuoted(slice()), status);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::string slice() { return (dir_->path() / "proteins.fa").string(); }

    // ps_scan's GFF rows as hits.
    static HitList psScan(const std::string& dataFile, const std::string& options) {
        int status = -1;
        const std::string out =
            runShell("ps_scan.pl -r -o gff " + options + " -d " + shellQuoted(dataFile) + " " + shellQuoted(slice()), status);
        EXPECT_EQ(status, 0);
        HitList hits;
        for (const auto& f : rowsOf(out)) {
            if (f.size() >= 5) hits.push_back(f[0] + " " + f[2] + " " + f[3] + " " + f[4]);
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static HitList ours(const std::string& dataFile, std::vector<std::string> args) {
        args.insert(args.end(), {"-q", "-f", dataFile, slice()});
        const BatchResult result = runBatch(args);
        EXPECT_LE(result.exitStatus, 1) << result.err;
        HitList hits;
        const auto rows = rowsOf(result.out);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            // The profiles' rows (a raw score) are e2e_batch_profile_peer_test's.
            if (rows[r].size() > 7 && rows[r][7] != ".") continue;
            hits.push_back(rows[r][0] + " " + rows[r][1] + " " + rows[r][4] + " " + rows[r][5]);
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> PsScanPeer::dir_;

bool isQuirk(const std::string& hit) { return hit.find(std::string(" ") + QUIRK_AC + " ") != std::string::npos; }

HitList without(const HitList& hits, bool quirk) {
    HitList out;
    for (const std::string& hit : hits) {
        if (isQuirk(hit) == quirk) out.push_back(hit);
    }
    return out;
}

TEST_F(PsScanPeer, EveryHitEqualsPsScan) {
    KESTO10_NEED_DATA(proteins, "protein_tursiops_ensembl.fa.gz");
    KESTO10_NEED_TOOL("ps_scan.pl", "pftools");
    const std::vector<std::string> files = {"/usr/share/EMBOSS/test/data/prosite.dat",
                                            "/usr/share/doc/pftools/examples/PS00741_PS50010.dat",
                                            std::string(KESTO10_FIXTURES) + "/prosite_cases.dat"};
    struct Run {
        std::string psScanOptions;
        std::vector<std::string> ours;
    };
    const Run runs[] = {{"", {}}, {"-x 1", {"--max-x", "1"}}, {"-s", {"--skip-flagged"}}};
    for (const std::string& file : files) {
        if (!fs::exists(file)) {
            if (missingFails()) FAIL() << file << " is missing (emboss-test, pftools)";
            continue;
        }
        for (const Run& run : runs) {
            if (!run.psScanOptions.empty() && file != files.back()) continue;
            SCOPED_TRACE(file + " " + run.psScanOptions);
            const HitList theirs = psScan(file, run.psScanOptions);
            const HitList mine = ours(file, run.ours);
            EXPECT_EQ(without(mine, false), without(theirs, false));
            const HitList quirkTheirs = without(theirs, true);
            const HitList quirkMine = without(mine, true);
            EXPECT_TRUE(std::includes(quirkTheirs.begin(), quirkTheirs.end(), quirkMine.begin(), quirkMine.end()));
            RecordProperty(fs::path(file).filename().string() + run.psScanOptions, static_cast<int>(mine.size()));
        }
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A data file's patterns with -t: each frame is scanned as the PROSITE scan reads a protein. The
// reference: seqkit translate's six frames of each genome, searched directly (the scan checked
// against ps_scan above), their rows put back on the genome; equal to ours row for row, at -j 1
// and -j 3, one strand and both (the E. coli genome is searched in many windows).
TEST(PsScanTranslated, EachFrameIsScannedAsAProteinIs) {
    KESTO10_NEED_TOOL("seqkit", "seqkit");
    KESTO10_NEED_DATA(lambda, "nuc_lambda_phage_genome.fa.gz");
    KESTO10_NEED_DATA(ecoli, "nuc_ecoli_MG1655_genome.fa.gz");
    const std::string patterns = std::string(KESTO10_FIXTURES) + "/prosite_cases.dat";
    for (const fs::path& genome : {lambda, ecoli}) {
        SCOPED_TRACE(genome.filename().string());
        std::uint64_t length = 0;
        for (const std::string& line : [&] {
                 std::vector<std::string> lines;
                 std::string text = gunzipFile(genome);
                 std::size_t from = 0;
                 while (from < text.size()) {
                     const std::size_t end = text.find('\n', from);
                     lines.push_back(text.substr(from, end - from));
                     from = end == std::string::npos ? text.size() : end + 1;
                 }
                 return lines;
             }()) {
            if (!line.starts_with(">")) length += line.size();
        }
        TempDir dir;
        int status = 0;
        runShell("seqkit translate -f 6 -F -w 0 " + shellQuoted(genome.string()) + " > " + shellQuoted((dir.path() / "frames.fa").string()),
                 status);
        ASSERT_EQ(status, 0);
        const BatchResult direct = runBatch({"-q", "-f", patterns, (dir.path() / "frames.fa").string()});
        ASSERT_EQ(direct.exitStatus, 0) << direct.err;
        for (bool both : {false, true}) {
            std::vector<std::string> expected;
            const auto rows = rowsOf(direct.out);
            for (std::size_t r = 1; r < rows.size(); ++r) {
                const std::vector<std::string>& f = rows[r];
                const std::size_t cut = f[0].rfind("_frame=");
                const int frame = std::stoi(f[0].substr(cut + 7));
                if (frame < 0 && !both) continue;
                const std::uint64_t span = 3 * f[6].size();
                const std::uint64_t offset = static_cast<std::uint64_t>(std::abs(frame) - 1) + 3 * (std::stoull(f[4]) - 1);
                const std::uint64_t start = frame > 0 ? offset + 1 : length - offset - span + 1;
                expected.push_back(f[0].substr(0, cut) + "\t" + f[1] + "\t" + (frame > 0 ? "+" : "-") + "\t" + std::to_string(frame) +
                                   "\t" + std::to_string(start) + "\t" + std::to_string(start + span - 1) + "\t" + f[6] + "\n");
            }
            std::sort(expected.begin(), expected.end());
            std::string single;
            for (const char* threads : {"1", "3"}) {
                SCOPED_TRACE(std::string(both ? "-t -s" : "-t") + " -j " + threads);
                std::vector<std::string> args = {"-q", "-t", "-j", threads, "-f", patterns, genome.string()};
                if (both) args.insert(args.begin() + 1, "-s");
                const BatchResult r = runBatch(args);
                ASSERT_EQ(r.exitStatus, 0) << r.err;
                if (single.empty()) single = r.out;
                EXPECT_TRUE(r.out == single) << "-j " << threads << " differs from -j 1";
                std::vector<std::string> ours;
                const auto ourRows = rowsOf(r.out);
                for (std::size_t i = 1; i < ourRows.size(); ++i) {
                    std::string row;
                    for (std::size_t c = 0; c < ourRows[i].size(); ++c) row += (c > 0 ? "\t" : "") + ourRows[i][c];
                    ours.push_back(row + "\n");
                }
                std::sort(ours.begin(), ours.end());
                EXPECT_GT(ours.size(), 1000u);
                EXPECT_TRUE(ours == expected) << ours.size() << " rows, " << expected.size() << " expected";
            }
        }
    }
}

}  // namespace
}  // namespace e2e
