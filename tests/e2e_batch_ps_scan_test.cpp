// PROSITE data files' patterns cross-checked against ps_scan.pl -r (pftools) on a slice of the dolphin proteins
// (the first 10,000 lines, some 860 entries, many holding X's): every hit, entry by entry and
// position by position, for emboss-test's excerpt of prosite.dat, pftools' example entries and
// tests/fixtures/prosite_cases.dat (published patterns with ranges, both anchors, "[G>]", "{..}",
// the skip flag, and a few made for a case); by default, and the last also with -x 1 (--max-x 1)
// and with -s (--skip-flagged). One quirk is not followed (doc/batch.md): ps_scan lets the "<" inside the
// brackets of a first element ([<M]) bind again where its scan resumes after each hit, so there its
// hits are checked to hold ours.
// The data missing, or ps_scan.pl not installed, skips a check, and fails it when CI is set.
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
        const fs::path proteins = dataFolder() / "protein_tursiops_ensembl.fa.gz";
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
            if (inCi()) FAIL() << file << " is missing (emboss-test, pftools), and CI is set";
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
