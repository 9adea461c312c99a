// Profiles made here with the real ones' shapes, cross-checked against ps_scan.pl -m (pftools) hit
// for hit as tests/e2e_batch_profile_peer_test.cpp does it for the real ones: lengths from 50 to
// 500, cheap inserts and deletions in places, both disjointness modes, both normalisation
// functions PROSITE's profiles use (LINEAR, GLE_ZSCORE), two cut-off levels. The proteins: random
// ones, most holding a copy or two of a profile's consensus with substitutions, insertions and
// deletions. Seeded, so that every run scores the same files. ps_scan.pl not installed skips it
// (or fails it, see tests/missing_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string ALPHABET = "ABCDEFGHIKLMNPQRSTVWYZ";
const std::string RESIDUES = "ACDEFGHIKLMNPQRSTVWY";

struct Shape {
    int length;
    bool protect;
    bool gle;  // GLE_ZSCORE, else LINEAR
};

int draw(std::mt19937& random, int from, int to) { return from + static_cast<int>(random() % static_cast<unsigned>(to - from + 1)); }

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One entry in PROSITE's data file format, and its consensus (the best letter of each match
// position) through `consensus`.
std::string makeProfile(std::mt19937& random, int number, const Shape& shape, std::string& consensus) {
    const int L = shape.length;
    std::string ma;
    auto line = [&ma](const std::string& text) { ma += "MA   " + text + "\n"; };
    line("/GENERAL_SPEC: ALPHABET='" + ALPHABET + "'; LENGTH=" + std::to_string(L) + ";");
    line(shape.protect ? "/DISJOINT: DEFINITION=PROTECT; N1=6; N2=" + std::to_string(L - 5) + ";" : "/DISJOINT: DEFINITION=UNIQUE;");
    // The cut-offs from the consensus's score: level 0 at a third of it, level -1 at a fifth.
    consensus.clear();
    std::vector<std::string> positions;
    long best = 0;
    for (int k = 0; k < L; ++k) {
        const int top = draw(random, 0, static_cast<int>(RESIDUES.size()) - 1);
        consensus += RESIDUES[static_cast<std::size_t>(top)];
        std::string m = "/M: SY='" + std::string(1, RESIDUES[static_cast<std::size_t>(top)]) + "'; M=";
        int highest = -1000;
        for (std::size_t c = 0; c < ALPHABET.size(); ++c) {
            int score = draw(random, -30, 8);
            if (ALPHABET[c] == RESIDUES[static_cast<std::size_t>(top)]) score = draw(random, 20, 60);
            highest = std::max(highest, score);
            m += (c > 0 ? "," : "") + std::to_string(score);
        }
        best += highest;
        const int kind = draw(random, 0, 19);
        if (kind == 0) m += "; D=-4";  // a cheap deletion
        m += ";";
        positions.push_back(m);
    }
    const long level0 = best / 3, level1 = best / 5;
    const double r1 = 0.5 + draw(random, 0, 1000) / 1000.0, r2 = 0.010 + draw(random, 0, 1000) / 100000.0;
    // GLE_ZSCORE: (raw / (R1 * (1 - exp(R2 * length - R3))) - R4) / R5, R2 below 0 as in PROSITE's.
    const double g1 = 150 + draw(random, 0, 100), g2 = -0.004, g3 = 0.9, g4 = 1.0, g5 = 0.15;
    auto normalised = [&](long raw) {
        if (!shape.gle) return r1 + r2 * static_cast<double>(raw);
        return (static_cast<double>(raw) / (g1 * (1 - std::exp(g2 * 400 - g3))) - g4) / g5;  // at 400 residues
    };
    if (shape.gle) {
        line("/NORMALIZATION: MODE=1; FUNCTION=GLE_ZSCORE; R1=" + fixed(g1, 1) + "; R2=" + fixed(g2, 4) + "; R3=" + fixed(g3, 4) +
             "; R4=" + fixed(g4, 4) + "; R5=" + fixed(g5, 4) + "; TEXT='NScore';");
    } else {
        line("/NORMALIZATION: MODE=1; FUNCTION=LINEAR; R1=" + fixed(r1, 4) + "; R2=" + fixed(r2, 6) + "; TEXT='NScore';");
    }
    line("/CUT_OFF: LEVEL=0; SCORE=" + std::to_string(level0) + "; N_SCORE=" + fixed(normalised(level0), 3) + "; MODE=1; TEXT='!';");
    line("/CUT_OFF: LEVEL=-1; SCORE=" + std::to_string(level1) + "; N_SCORE=" + fixed(normalised(level1), 3) + "; MODE=1; TEXT='?';");
    line("/DEFAULT: D=-20; I=-20; B1=-60; E1=-60; MI=-105; MD=-105; IM=-105; DM=-105;");
    line("/I: B1=0; BI=-105; BD=-105;");
    for (int k = 0; k < L; ++k) {
        line(positions[static_cast<std::size_t>(k)]);
        // Now and then an insert position where residues come cheap.
        if (k + 1 < L && draw(random, 0, 24) == 0) line("/I: I=-6; MI=0; IM=0; B1=-50;");
    }
    line("/I: E1=0; IE=-105; DE=-105;");
    char ac[16];
    std::snprintf(ac, sizeof ac, "PS9%04d", number);
    return "ID   GENERATED_" + std::to_string(number) + "; MATRIX.\nAC   " + ac + ";\nDE   A generated profile.\n" + ma + "//\n";
}

// `consensus` with a tenth to nearly half of its letters changed and a few residues inserted and
// left out.
std::string mutated(std::mt19937& random, const std::string& consensus) {
    const int percent = draw(random, 10, 45);
    std::string copy;
    for (char c : consensus) {
        const int roll = draw(random, 0, 99);
        if (roll < 2) continue;                                                                  // left out
        if (roll < 4) copy += RESIDUES[static_cast<std::size_t>(draw(random, 0, 19))];           // inserted
        copy += roll < 4 + percent ? RESIDUES[static_cast<std::size_t>(draw(random, 0, 19))] : c;
    }
    return copy;
}

std::string randomResidues(std::mt19937& random, int length) {
    std::string text;
    for (int k = 0; k < length; ++k) text += RESIDUES[static_cast<std::size_t>(draw(random, 0, 19))];
    return text;
}

class GeneratedProfilePeer : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(34);
        const Shape shapes[] = {{50, true, false}, {120, false, false}, {260, true, true}, {500, true, false},
                                {80, false, true}, {340, false, false}};
        std::vector<std::string> consensuses;
        std::ofstream profiles(dir_.path() / "profiles.dat");
        for (std::size_t k = 0; k < std::size(shapes); ++k) {
            std::string consensus;
            profiles << makeProfile(random, static_cast<int>(k + 1), shapes[k], consensus);
            consensuses.push_back(consensus);
        }
        std::ofstream proteins(dir_.path() / "proteins.fa");
        for (int k = 0; k < 36; ++k) {
            std::string seq = randomResidues(random, draw(random, 30, 300));
            const int copies = k % 6 == 5 ? 0 : k % 3 == 0 ? 2 : 1;
            for (int c = 0; c < copies; ++c) {
                seq += mutated(random, consensuses[static_cast<std::size_t>(draw(random, 0, static_cast<int>(consensuses.size()) - 1))]);
                seq += randomResidues(random, draw(random, 10, 200));
            }
            proteins << ">gen" << k << "\n";
            for (std::size_t at = 0; at < seq.size(); at += 60) proteins << seq.substr(at, 60) << "\n";
        }
    }

    // As in e2e_batch_profile_peer_test.cpp: "seq_id AC start end raw norm level", sorted.
    std::vector<std::string> psScan(const std::string& options) {
        int status = -1;
        const std::string out = runShell("ps_scan.pl -m -o gff " + options + " -d " + shellQuoted((dir_.path() / "profiles.dat").string()) +
                                             " " + shellQuoted((dir_.path() / "proteins.fa").string()),
                                         status);
        EXPECT_EQ(status, 0);
        return psScanProfileHits(out);
    }

    std::vector<std::string> ours(std::vector<std::string> args) {
        args.insert(args.end(), {"-q", "-f", (dir_.path() / "profiles.dat").string(), (dir_.path() / "proteins.fa").string()});
        const BatchResult result = runBatch(args);
        EXPECT_LE(result.exitStatus, 1) << result.err;
        std::vector<std::string> hits;
        const auto rows = rowsOf(result.out);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& f = rows[r];
            if (f.size() < 10) continue;
            hits.push_back(f[0] + " " + f[1] + " " + f[4] + " " + f[5] + " " + f[7] + " " + f[8] + " " + f[9]);
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    TempDir dir_;
};

TEST_F(GeneratedProfilePeer, EveryHitEqualsPsScan) {
    KESTO10_NEED_TOOL("ps_scan.pl", "pftools");
    struct Run {
        std::string psScanOptions;
        std::vector<std::string> ours;
    };
    const Run runs[] = {{"", {}}, {"-l -1", {"--level", "-1"}}};
    std::size_t counts[2] = {0, 0};
    for (std::size_t r = 0; r < 2; ++r) {
        const Run& run = runs[r];
        SCOPED_TRACE(run.psScanOptions);
        const std::vector<std::string> theirs = psScan(run.psScanOptions);
        // Every profile is found somewhere (the planted copies), so that each shape is compared.
        for (int k = 1; k <= 6; ++k) {
            const std::string ac = " PS9000" + std::to_string(k) + " ";
            EXPECT_TRUE(std::any_of(theirs.begin(), theirs.end(), [&](const std::string& hit) { return hit.find(ac) != std::string::npos; }))
                << ac;
        }
        EXPECT_EQ(ours(run.ours), theirs);
        counts[r] = theirs.size();
        RecordProperty("hits" + run.psScanOptions, static_cast<int>(theirs.size()));
    }
    EXPECT_GT(counts[1], counts[0]);  // copies changed enough to reach level -1 alone
}

}  // namespace
}  // namespace e2e
