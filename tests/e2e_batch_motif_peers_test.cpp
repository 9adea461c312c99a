// The motif options cross-checked against the field's tools on slices of the real data
// (as their Debian packages install them, or under $KESTO10_DATA):
//  - --prosite against fuzzpro on the dolphin proteins: ranges, both anchors. fuzzpro reads x and
//    {..} as matching "*" too; the proteins hold none, so the hit lists must be equal. At a "<"
//    pattern's start fuzzpro reports only the longest form that fits, so there each start's longest
//    end is compared, and fuzzpro's hits must be among ours.
//  - --iupac -s against fuzznuc -complement on the fly upstream regions (lower case, runs of n): both
//    fold case and let a sequence code fit a position that allows all its bases (n fits only N).
//  - EMBOSS's pattern files, as fuzznuc reads them, against fuzznuc on the sequences of EMBOSS's tests.
//  - -m 1 and -m 2, both strands, against seqkit locate -m; our mismatches column is checked
//    against a plain count over the matched letters.
//  - -t -s -T N (genetic codes 2, 4, 5, 11, 25) on the lambda phage and the start of E. coli
//    against seqkit translate -T N of one frame at a time piped to seqkit locate -P, and (codes 2,
//    4, 5, 11) the hit counts against fuzztran -frame 6 -table N.
// The data missing, or a peer not installed, skips a check, and fails it once the install step has run (tests/missing_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A hit as both sides can say it: "seq_id start end" and, when given, the strand.
using HitList = std::vector<std::string>;

HitList sorted(HitList hits) {
    std::sort(hits.begin(), hits.end());
    return hits;
}

const char* const PROTEINS = "protein_tursiops_ensembl.fa.gz";
const char* const FLY = "nuc_dm3_upstream2000.fa.gz";
const char* const LAMBDA = "nuc_lambda_phage_genome.fa.gz";
const char* const ECOLI = "nuc_ecoli_MG1655_genome.fa.gz";

// Slices of the real data, made once per test: the first 40,000 lines of the proteins (about
// 3,300 entries); 570 fly regions, among them a dozen that hold runs of n; the lambda phage and
// the first 280,000 bases of E. coli as two entries of one file.
class MotifPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<PeerFolder>();
        const fs::path proteins = dataFile(PROTEINS);
        const fs::path fly = dataFile(FLY);
        int status = 0;
        if (fs::exists(proteins)) {
            runShell("gzip -dc " + shellQuoted(proteins.string()) + " | head -n 40000 > " + shellQuoted(slice("proteins.fa")),
                     status);
        }
        if (fs::exists(fly)) {
            runShell("gzip -dc " + shellQuoted(fly.string()) +
                         " | awk '/^>/ { n++ } (n > 4500 && n <= 5000) || (n > 21800 && n <= 21870)' > " +
                         shellQuoted(slice("fly.fa")),
                     status);
        }
        const fs::path lambda = dataFile(LAMBDA);
        const fs::path ecoli = dataFile(ECOLI);
        if (fs::exists(lambda) && fs::exists(ecoli)) {
            runShell("(gzip -dc " + shellQuoted(lambda.string()) + "; gzip -dc " + shellQuoted(ecoli.string()) +
                         " | head -n 4000) > " + shellQuoted(slice("phage_coli.fa")),
                     status);
        }
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::string slice(const char* name) { return folder_->path(name).string(); }
    static BatchResult kesto(std::vector<std::string> args, const char* input) { return folder_->kesto(args, input, 1); }
    // The peer's standard output; run in the slices' folder.
    static std::string peer(const std::string& command) { return folder_->peer(command); }

    static std::unique_ptr<PeerFolder> folder_;
};

std::unique_ptr<PeerFolder> MotifPeers::folder_;

// Our TSV rows as hits: seq_id, start, end and, with `strand`, the strand.
HitList kestoHits(const std::string& tsv, bool strand) {
    HitList hits;
    const auto rows = rowsOf(tsv);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& f = rows[r];
        hits.push_back(f[0] + " " + f[4] + " " + f[5] + (strand ? " " + f[2] : ""));
    }
    return hits;
}

// The rows of an EMBOSS "excel" report (a header line before each entry's hits).
HitList embossHits(const std::string& report, bool strand) {
    HitList hits;
    for (const auto& f : rowsOf(report)) {
        if (f.size() < 5 || f[0] == "SeqName") continue;
        hits.push_back(f[0] + " " + f[1] + " " + f[2] + (strand ? " " + f[4] : ""));
    }
    return hits;
}

// Per "seq_id start", the longest end only.
HitList longestPerStart(const HitList& hits) {
    std::map<std::string, long> longest;
    for (const std::string& hit : hits) {
        const std::size_t cut = hit.rfind(' ');
        long& end = longest[hit.substr(0, cut)];
        end = std::max(end, std::stol(hit.substr(cut + 1)));
    }
    HitList out;
    for (const auto& [start, end] : longest) out.push_back(start + " " + std::to_string(end));
    return out;
}

TEST_F(MotifPeers, PrositeHitListsEqualFuzzpro) {
    KESTO10_NEED_DATA(proteins, PROTEINS);
    KESTO10_NEED_TOOL("fuzzpro", "emboss");
    ASSERT_GT(fs::file_size(slice("proteins.fa")), 0u) << "no slice of " << proteins;
    const std::vector<std::string> patterns = {
        "N-{P}-[ST]-{P}",
        "C-x(2,4)-C-x(3)-[LIVMFYWC]-x(8)-H-x(3,5)-H",
        "R-x(2,3)-[ST]-x(0,1)-[DE]",
        "[ST]-x(2)-[DE].",
        "[KRHQSA]-[DENQ]-E-L>",
        "x(3,6)>",
        "<M-[DE]",
    };
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        const HitList ours = sorted(kestoHits(kesto({"--prosite", "-p", pattern}, "proteins.fa").out, false));
        const HitList theirs = sorted(embossHits(
            peer("fuzzpro -auto -sequence proteins.fa -rformat excel -outfile stdout -pattern " + shellQuoted(pattern)),
            false));
        EXPECT_GT(ours.size(), 0u);
        EXPECT_EQ(ours, theirs);
        RecordProperty("fuzzpro " + pattern, static_cast<int>(ours.size()));
    }
    // A range right after "<": fuzzpro gives each start its longest form only.
    const std::string anchored = "<M-x(0,3)-[ST]";
    const HitList ours = sorted(kestoHits(kesto({"--prosite", "-p", anchored}, "proteins.fa").out, false));
    const HitList theirs = sorted(embossHits(
        peer("fuzzpro -auto -sequence proteins.fa -rformat excel -outfile stdout -pattern " + shellQuoted(anchored)),
        false));
    EXPECT_GT(ours.size(), theirs.size());
    EXPECT_TRUE(std::includes(ours.begin(), ours.end(), theirs.begin(), theirs.end()));
    EXPECT_EQ(longestPerStart(ours), longestPerStart(theirs));
}

TEST_F(MotifPeers, NucleotideCodesOnBothStrandsEqualFuzznuc) {
    KESTO10_NEED_DATA(fly, FLY);
    KESTO10_NEED_TOOL("fuzznuc", "emboss");
    ASSERT_GT(fs::file_size(slice("fly.fa")), 0u) << "no slice of " << fly;
    // The last two reach into the runs of n, which only N may cover.
    const std::vector<std::string> patterns = {"GANTC", "TATAWAWR", "CANNTG", "RGGWCY", "gaattc", "GAATTCNNNNN",
                                               "NNNNNGAATTC"};
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        const HitList ours = sorted(kestoHits(kesto({"--iupac", "-s", "-p", pattern}, "fly.fa").out, true));
        const HitList theirs = sorted(embossHits(
            peer("fuzznuc -auto -complement -sequence fly.fa -rformat excel -outfile stdout -pattern " +
                 shellQuoted(pattern)),
            true));
        EXPECT_GT(ours.size(), 0u);
        EXPECT_EQ(ours, theirs);
        RecordProperty("fuzznuc " + pattern, static_cast<int>(ours.size()));
    }
}

// EMBOSS's own pattern files (package emboss-test) on the sequences its tests run them on: names,
// motifs wrapped over lines, <mismatch=K>, fuzznuc's element counts; fuzznuc folds case.
TEST_F(MotifPeers, EmbossPatternFilesGiveFuzznucsHits) {
    KESTO10_NEED_TOOL("fuzznuc", "emboss");
    KESTO10_NEED_TOOL("seqret", "emboss");
    const fs::path tests = "/usr/share/EMBOSS/test";
    if (!fs::exists(tests / "data" / "nuc.pat")) {
        if (missingFails()) FAIL() << "EMBOSS's test files are not installed (emboss-test)";
        GTEST_SKIP() << "EMBOSS's test files are not installed (Debian: emboss-test)";
    }
    peer("seqret -auto -sequence 'embl::" + (tests / "embl" / "vrl.dat").string() + ":L46634' -outseq l46634.fa");
    peer("seqret -auto -sequence " + shellQuoted((tests / "data" / "barcodes.seq").string()) + " -outseq barcodes.fa");
    struct Case {
        const char* file;
        const char* sequences;
        std::vector<std::string> options;  // ours; fuzznuc's are the same in its words
        std::size_t hits;                  // as EMBOSS's own tests count them
    };
    const std::vector<Case> cases = {
        {"nuc.pat", "l46634.fa", {}, 27},
        {"nucseq.pat", "l46634.fa", {}, 2},
        {"nucsimple.pat", "l46634.fa", {}, 13},
        {"barcodes.pat", "barcodes.fa", {"-m", "1"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string patterns = (tests / "data" / c.file).string();
        std::vector<std::string> args = {"--prosite", "-i", "-s", "-f", patterns};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const HitList ours = sorted(kestoHits(kesto(args, c.sequences).out, true));
        const HitList theirs = sorted(embossHits(
            peer(std::string("fuzznuc -auto -complement -rformat excel -outfile stdout") +
                 (c.options.empty() ? "" : " -pmismatch 1") + " -sequence " + c.sequences + " -pattern @" +
                 shellQuoted(patterns)),
            true));
        EXPECT_EQ(ours.size(), c.hits);
        EXPECT_EQ(ours, theirs);
    }
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

TEST_F(MotifPeers, MismatchHitsEqualSeqkitLocate) {
    KESTO10_NEED_DATA(fly, FLY);
    KESTO10_NEED_TOOL("seqkit", "seqkit");
    ASSERT_GT(fs::file_size(slice("fly.fa")), 0u) << "no slice of " << fly;
    struct Check {
        std::string pattern;
        int mismatches;
        bool ignoreCase;
    };
    const std::vector<Check> checks = {{"gaattc", 1, false}, {"GAATTC", 1, true}, {"tataaa", 1, false},
                                       {"gatcgatc", 2, false}};
    for (const Check& check : checks) {
        const std::string k = std::to_string(check.mismatches);
        SCOPED_TRACE(check.pattern + " -m " + k + (check.ignoreCase ? " -i" : ""));
        std::vector<std::string> args = {"-s", "-m", k, "-p", check.pattern};
        if (check.ignoreCase) args.insert(args.begin(), "-i");
        const BatchResult result = kesto(args, "fly.fa");
        const HitList ours = sorted(kestoHits(result.out, true));
        HitList theirs;
        const std::string command = "seqkit locate -j 1 " + std::string(check.ignoreCase ? "-i " : "") + "-m " + k +
                                    " -p " + shellQuoted(check.pattern) + " fly.fa";
        const auto rows = rowsOf(peer(command));
        for (std::size_t r = 1; r < rows.size(); ++r) theirs.push_back(rows[r][0] + " " + rows[r][4] + " " + rows[r][5] + " " + rows[r][3]);
        EXPECT_GT(ours.size(), 0u);
        EXPECT_EQ(ours, sorted(theirs));
        RecordProperty("seqkit " + check.pattern + " -m " + k, static_cast<int>(ours.size()));
        // Each row's count is the number of its matched letters that differ from the motif.
        const auto ourRows = rowsOf(result.out);
        ASSERT_FALSE(ourRows.empty());
        ASSERT_EQ(ourRows[0].back(), "mismatches");
        for (std::size_t r = 1; r < ourRows.size(); ++r) {
            const std::string& matched = ourRows[r][6];
            ASSERT_EQ(matched.size(), check.pattern.size());
            int differ = 0;
            for (std::size_t i = 0; i < matched.size(); ++i) {
                const bool same = check.ignoreCase ? folded(matched[i]) == folded(check.pattern[i]) : matched[i] == check.pattern[i];
                differ += same ? 0 : 1;
            }
            ASSERT_EQ(ourRows[r][7], std::to_string(differ)) << "row " << r;
        }
    }
}


// Protein motifs over the codons the codes below read otherwise than the standard code: TGA (W in
// 2, 4, 5; G in 25), ATA (M in 2, 5), AGA and AGG (stops in 2, S in 5).
const std::vector<std::string> TABLE_MOTIFS = {"MW", "WG", "SSM", "KWG", "GGM", "RR"};

// Our rows, and seqkit's turned into them: "seq_id motif strand frame start end matched".
HitList kestoTranslatedHits(const std::string& tsv) {
    HitList hits;
    const auto rows = rowsOf(tsv);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& f = rows[r];
        hits.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5] + " " + f[6]);
    }
    return hits;
}

TEST_F(MotifPeers, TranslatedHitsByTableEqualSeqkit) {
    KESTO10_NEED_DATA(lambda, LAMBDA);
    KESTO10_NEED_DATA(ecoli, ECOLI);
    KESTO10_NEED_TOOL("seqkit", "seqkit");
    ASSERT_GT(fs::file_size(slice("phage_coli.fa")), 0u);
    std::map<std::string, long> lengths;
    for (const auto& f : rowsOf(peer("seqkit fx2tab -n -i -l phage_coli.fa"))) lengths[f.at(0)] = std::stol(f.at(1));
    ASSERT_EQ(lengths.size(), 2u);
    std::string patterns;
    for (const std::string& motif : TABLE_MOTIFS) patterns += " -p " + motif;
    for (const int table : {2, 4, 5, 11, 25}) {
        SCOPED_TRACE("table " + std::to_string(table));
        std::vector<std::string> args = {"-t", "-s", "-T", std::to_string(table)};
        for (const std::string& motif : TABLE_MOTIFS) args.insert(args.end(), {"-p", motif});
        const HitList ours = sorted(kestoTranslatedHits(kesto(args, "phage_coli.fa").out));
        HitList theirs;
        for (const int frame : {1, 2, 3, -1, -2, -3}) {
            const std::string command = "seqkit translate -T " + std::to_string(table) + " -f " + std::to_string(frame) +
                                        " -w 0 phage_coli.fa | seqkit locate -j 1 -P" + patterns;
            const auto rows = rowsOf(peer(command));
            for (std::size_t r = 1; r < rows.size(); ++r) {
                const auto& f = rows[r];
                // Protein positions to bases: codon p of frame F begins at base |F| + 3(p - 1) of its strand.
                const long first = std::abs(frame) + 3 * (std::stol(f[4]) - 1);
                const long span = 3 * static_cast<long>(f[6].size());
                const long length = lengths.at(f[0]);
                const long start = frame > 0 ? first : length - (first - 1) - span + 1;
                theirs.push_back(f[0] + " " + f[1] + " " + (frame > 0 ? "+" : "-") + " " + std::to_string(frame) + " " +
                                 std::to_string(start) + " " + std::to_string(start + span - 1) + " " + f[6]);
            }
        }
        EXPECT_GT(ours.size(), 100u);
        EXPECT_EQ(ours, sorted(theirs));
        RecordProperty("seqkit table " + std::to_string(table), static_cast<int>(ours.size()));
    }
}

TEST_F(MotifPeers, TranslatedHitCountsByTableEqualFuzztran) {
    KESTO10_NEED_DATA(lambda, LAMBDA);
    KESTO10_NEED_DATA(ecoli, ECOLI);
    KESTO10_NEED_TOOL("fuzztran", "emboss");
    ASSERT_GT(fs::file_size(slice("phage_coli.fa")), 0u);
    for (const int table : {2, 4, 5, 11}) {
        for (const std::string& motif : TABLE_MOTIFS) {
            SCOPED_TRACE("table " + std::to_string(table) + " " + motif);
            const auto ours = rowsOf(kesto({"-t", "-s", "-T", std::to_string(table), "-p", motif}, "phage_coli.fa").out);
            const std::string report = peer("fuzztran -sequence phage_coli.fa -pattern " + motif + " -frame 6 -table " +
                                            std::to_string(table) + " -outfile stdout -auto");
            const std::size_t at = report.find("# HitCount: ");
            ASSERT_NE(at, std::string::npos) << report;
            long total = 0;  // one HitCount line per entry
            for (std::size_t from = at; from != std::string::npos; from = report.find("# HitCount: ", from + 1)) {
                total += std::stol(report.substr(from + 12));
            }
            EXPECT_GT(total, 0);
            EXPECT_EQ(static_cast<long>(ours.size()) - 1, total);
        }
    }
}

}  // namespace
}  // namespace e2e
