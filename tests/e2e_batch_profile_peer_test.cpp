// Profiles cross-checked against ps_scan.pl -m (pftools) hit for hit: sequence, AC, start, end,
// raw score, normalised score as printed (three decimals) and level, for every MATRIX entry on
// this machine (emboss-test's excerpt of prosite.dat, pftools' PS00741_PS50010.dat and
// prosite13.prf), at the default level and at --level -1 (ps_scan's -l -1). The proteins: the
// first entries of the dolphin proteome and some thirty further on that hold hits of each profile
// (several of one profile among them: the PROTECT disjointness), so that the run stays short.
// The data missing, or ps_scan.pl not installed, skips a check (or fails it, see tests/missing_support.h).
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

using HitList = std::vector<std::string>;  // "seq_id AC start end raw norm level", sorted

// Entries past the first ones that hold hits of the profiles (found with ps_scan on the first
// 1,200 entries of the proteome).
const char* const WITH_HITS =
    "ENSTTRP00000000048 ENSTTRP00000000129 ENSTTRP00000000292 ENSTTRP00000000294 ENSTTRP00000000379 "
    "ENSTTRP00000000727 ENSTTRP00000001932 ENSTTRP00000002001 ENSTTRP00000002795 ENSTTRP00000002807 "
    "ENSTTRP00000004114 ENSTTRP00000005854 ENSTTRP00000006930 ENSTTRP00000007207 ENSTTRP00000007941 "
    "ENSTTRP00000007985 ENSTTRP00000009441 ENSTTRP00000010206 ENSTTRP00000010658 ENSTTRP00000012238 "
    "ENSTTRP00000012693 ENSTTRP00000013243 ENSTTRP00000013259 ENSTTRP00000013264 ENSTTRP00000013584 "
    "ENSTTRP00000013711 ENSTTRP00000014370 ENSTTRP00000014651 ENSTTRP00000014657 ENSTTRP00000015734";

class ProfilePeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const fs::path proteins = dataFile("protein_tursiops_ensembl.fa.gz");
        int status = 0;
        if (fs::exists(proteins)) {
            runShell("gzip -dc " + shellQuoted(proteins.string()) + " | awk -v ids=" + shellQuoted(WITH_HITS) +
                         " 'BEGIN { n = split(ids, list, \" \"); for (i = 1; i <= n; ++i) wanted[\">\" list[i]] = 1 }"
                         " /^>/ { keep = NR <= 300 || ($1 in wanted) } keep' > " + shellQuoted(slice()),
                     status);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::string slice() { return (dir_->path() / "proteins.fa").string(); }

    // ps_scan's GFF rows: column 6 the normalised score, "Level L ; RawScore R" among the attributes.
    static HitList psScan(const std::string& dataFile, const std::string& options) {
        int status = -1;
        const std::string out =
            runShell("ps_scan.pl -m -o gff " + options + " -d " + shellQuoted(dataFile) + " " + shellQuoted(slice()), status);
        EXPECT_EQ(status, 0);
        return psScanProfileHits(out);
    }

    static HitList ours(const std::string& dataFile, std::vector<std::string> args) {
        args.insert(args.end(), {"-q", "-f", dataFile, slice()});
        const BatchResult result = runBatch(args);
        EXPECT_LE(result.exitStatus, 1) << result.err;
        HitList hits;
        const auto rows = rowsOf(result.out);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& f = rows[r];
            if (f.size() < 10 || f[7] == ".") continue;  // a pattern's row
            hits.push_back(f[0] + " " + f[1] + " " + f[4] + " " + f[5] + " " + f[7] + " " + f[8] + " " + f[9]);
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> ProfilePeer::dir_;

TEST_F(ProfilePeer, EveryHitEqualsPsScan) {
    KESTO10_NEED_DATA(proteins, "protein_tursiops_ensembl.fa.gz");
    KESTO10_NEED_TOOL("ps_scan.pl", "pftools");
    const std::vector<std::string> files = {"/usr/share/EMBOSS/test/data/prosite.dat",
                                            "/usr/share/doc/pftools/examples/PS00741_PS50010.dat",
                                            "/usr/share/doc/pftools/examples/prosite13.prf"};
    struct Run {
        std::string psScanOptions;
        std::vector<std::string> ours;
    };
    const Run runs[] = {{"", {}}, {"-l -1", {"--level", "-1"}}};
    for (const std::string& file : files) {
        if (!fs::exists(file)) {
            if (missingFails()) FAIL() << file << " is missing (emboss-test, pftools)";
            continue;
        }
        for (const Run& run : runs) {
            SCOPED_TRACE(file + " " + run.psScanOptions);
            const HitList theirs = psScan(file, run.psScanOptions);
            EXPECT_FALSE(theirs.empty());
            EXPECT_EQ(ours(file, run.ours), theirs);
            RecordProperty(fs::path(file).filename().string() + run.psScanOptions, static_cast<int>(theirs.size()));
        }
    }
}

}  // namespace
}  // namespace e2e
