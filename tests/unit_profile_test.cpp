// Profiles: the MA-line reader on real entries and on malformed blocks; the scan's dynamic
// programming against the plain whole-matrix reference (tests/profile_reference.h) on seeded
// random profiles and sequences, both disjointness modes; the striped 16-bit first pass in each
// vector form against the reference's best score.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/prosite_data.h"
#include "motif/profile_model.h"
#include "motif/profile_scan.h"
#include "motif/profile_stripes.h"
#include "profile_reference.h"

namespace kesto {
namespace {

std::vector<ProfileLine> linesOf(const std::string& text) {
    std::vector<ProfileLine> lines;
    std::istringstream in(text);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) lines.push_back(ProfileLine{line, number});
    return lines;
}

const std::string SMALL =
    "/GENERAL_SPEC: ALPHABET='ACD'; LENGTH=3;\n"
    "/DISJOINT: DEFINITION=PROTECT; N1=1; N2=3;\n"
    "/NORMALIZATION: MODE=1; FUNCTION=LINEAR; R1=1.5; R2=0.5;\n"
    "   TEXT='NScore';\n"
    "/CUT_OFF: LEVEL=0; SCORE=10; N_SCORE=6.5; MODE=1; TEXT='!';\n"
    "/CUT_OFF: LEVEL=-1; SCORE=8; N_SCORE=5.5; MODE=1; TEXT='?';\n"
    "/DEFAULT: D=-4; I=-3; B1=-9; E1=-9; MI=-7; MD=-7; IM=-7; DM=-7; M0=-2;\n"
    "/I: B1=0; BI=-5; BD=*;\n"
    "/M: SY='A'; M=5,-1,-2;\n"
    "/M: SY='C'; M=-1,6,-2; D=-6;\n"
    "   /I: I=-1; MI=0; IM=0;\n"
    "/M: SY='D'; M=-2,-2,7;\n"
    "/I: E1=0;\n";

// The reader: defaults and implied positions, lists, the low value, the accessory blocks.
TEST(ProfileReader, ReadsTheBlocksOfAnEntry) {
    Profile p;
    std::string error;
    ASSERT_TRUE(readProfile(linesOf(SMALL), p, error)) << error;
    EXPECT_EQ(p.alphabet, "ACD");
    ASSERT_EQ(p.length(), 3);
    ASSERT_EQ(p.inserts.size(), 4u);
    EXPECT_EQ(p.disjointness, Disjointness::Protect);
    EXPECT_EQ(p.protectFirst, 1);
    EXPECT_EQ(p.protectLast, 3);
    ASSERT_EQ(p.normalizations.size(), 1u);
    EXPECT_EQ(p.normalizations[0].text, "NScore");
    EXPECT_DOUBLE_EQ(p.normalizations[0].r[1], 0.5);
    ASSERT_EQ(p.cutOffs.size(), 2u);
    EXPECT_EQ(p.cutOffs[0].level, -1);  // by rising level
    EXPECT_EQ(p.cutOffs[1].text, "!");
    // Match positions: own lists, the default D and M0.
    EXPECT_EQ(p.matches[0].match, (std::vector<std::int32_t>{5, -1, -2, -2}));
    EXPECT_EQ(p.matches[0].deletion, -4);
    EXPECT_EQ(p.matches[1].deletion, -6);
    EXPECT_EQ(p.matches[2].symbol, 'D');
    // Insert 0: its own B1, BI and BD (low); insert 1: implied between /M and /M, the defaults.
    EXPECT_EQ(p.inserts[0].b1, 0);
    EXPECT_EQ(p.inserts[0].transition[FROM_B][TO_I], -5);
    EXPECT_EQ(p.inserts[0].transition[FROM_B][TO_D], PROFILE_LOW);
    EXPECT_EQ(p.inserts[1].b1, -9);
    EXPECT_EQ(p.inserts[1].transition[FROM_M][TO_I], -7);
    EXPECT_EQ(p.inserts[1].transition[FROM_I][TO_I], 0);   // the format's own default
    EXPECT_EQ(p.inserts[1].transition[FROM_D][TO_I], PROFILE_LOW);
    EXPECT_EQ(p.inserts[1].insert, (std::vector<std::int32_t>{-3, -3, -3, 0}));
    EXPECT_EQ(p.inserts[2].insert[0], -1);
    EXPECT_EQ(p.inserts[2].transition[FROM_M][TO_I], 0);
    EXPECT_EQ(p.inserts[3].e1, 0);
    EXPECT_EQ(p.inserts[3].e0, 0);
}

// Each way an MA block is refused, with the line of the fault.
TEST(ProfileReader, RefusesMalformedBlocks) {
    const std::string head = "/GENERAL_SPEC: ALPHABET='ACD';\n/DISJOINT: DEFINITION=UNIQUE;\n/CUT_OFF: SCORE=5;\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {head + "/M: M=1,2;\n", "line 4: M: 2 values for an alphabet of 3 letters"},
        {head + "/M: M=1,x,3;\n", "line 4: M: not a score: \"x\""},
        {head + "/M: Q=1;\n", "line 4: unknown parameter \"Q\" of a match position"},
        {head + "/I: M=1;\n", "line 4: unknown parameter \"M\" of an insert position"},
        {head + "/I: XY=1;\n", "line 4: unknown parameter \"XY\" of an insert position"},
        {head + "/X: A=1;\n", "line 4: unknown data block \"/X\""},
        {head + "/M: M 1;\n", "line 4: a parameter without '='"},
        {head, "line 3: no match position (/M)"},
        {"", "line 1: no /GENERAL_SPEC block"},
        {"/GENERAL\x01SPEC: A=1;\n", "line 1: /GENERAL\\x01SPEC before /GENERAL_SPEC"},  // a control byte shown escaped
        {"M=1;\n", "line 1: a parameter outside any data block (a block begins with '/NAME:')"},
        {"/DISJOINT: DEFINITION=UNIQUE;\n", "line 1: /DISJOINT before /GENERAL_SPEC"},
        {"/GENERAL_SPEC: LENGTH=3;\n", "line 1: /GENERAL_SPEC without ALPHABET"},
        {"/GENERAL_SPEC: ALPHABET='AA';\n", "line 1: ALPHABET: letters A to Z, each once"},
        {"/GENERAL_SPEC: ALPHABET='AC\n", "line 1: a quoted value without its closing quote"},
        {"/GENERAL_SPEC: ALPHABET='AC';\n/CUT_OFF: SCORE=5;\n/M: M=1;\n", "line 3: no /DISJOINT block"},
        {"/GENERAL_SPEC: ALPHABET='AC';\n/DISJOINT: DEFINITION=MAYBE;\n", "line 2: unknown disjointness \"MAYBE\" (UNIQUE or PROTECT)"},
        {"/GENERAL_SPEC: ALPHABET='AC';\n/DISJOINT: DEFINITION=PROTECT; N1=2; N2=5;\n/CUT_OFF: SCORE=5;\n/M: M=1;\n",
         "line 4: PROTECT N1=2 N2=5 outside the profile's 1 match positions"},
        {head + "/NORMALIZATION: FUNCTION=LINEAR; R1=1;\n/M: M=1;\n", "line 4: LINEAR needs R1 and R2"},
        {head + "/NORMALIZATION: FUNCTION=LOG; R1=1;\n", "line 4: unknown normalisation function \"LOG\" (LINEAR or GLE_ZSCORE)"},
        {head + "/NORMALIZATION: FUNCTION=LINEAR; R1=1; R2=z;\n", "line 4: R2: not a number: \"z\""},
        {head + "/CUT_OFF: LEVEL=1; N_SCORE=2;\n", "line 4: /CUT_OFF without SCORE"},
        {head + "/CUT_OFF: LEVEL=1; SCORE=9; N_SCORE=2,3; MODE=1;\n", "line 4: /CUT_OFF: N_SCORE and MODE of different lengths"},
        {head + "/CUT_OFF: LEVEL=1; SCORE=9; N_SCORE=2; MODE=2;\n/M: M=1;\n", "line 5: a /CUT_OFF names normalisation mode 2, which is not defined"},
        {"/GENERAL_SPEC: ALPHABET='AC';\n/DISJOINT: DEFINITION=UNIQUE;\n/CUT_OFF: LEVEL=1; SCORE=5;\n/M: M=1;\n", "line 4: no /CUT_OFF of level 0"},
        {head + "/M: SY='AB'; M=1;\n", "line 4: SY: not one quoted letter"},
        {head + "/M: M=99999999999;\n", "line 4: M: not a score: \"99999999999\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Profile p;
        std::string error;
        EXPECT_FALSE(readProfile(linesOf(c.text), p, error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

// Every MATRIX entry on this machine reads, with as many match positions as its LENGTH says.
TEST(ProfileReader, ReadsTheRealEntries) {
    const char* const files[] = {"/usr/share/EMBOSS/test/data/prosite.dat", "/usr/share/doc/pftools/examples/PS00741_PS50010.dat",
                                 "/usr/share/doc/pftools/examples/prosite13.prf"};
    int read = 0;
    for (const char* file : files) {
        if (!std::filesystem::exists(file)) continue;
        std::ifstream in(file);
        std::stringstream bytes;
        bytes << in.rdbuf();
        PrositeData data;
        std::string message;
        ASSERT_TRUE(readPrositeData(bytes.str(), data, message)) << file << ": " << message;
        for (const PrositeEntry& entry : data.profiles) {
            SCOPED_TRACE(entry.accession);
            Profile p;
            ASSERT_TRUE(readProfile(entry.profileLines, p, message)) << message;
            int length = 0;
            for (const ProfileLine& line : entry.profileLines) {
                const std::size_t at = line.text.find("LENGTH=");
                if (at != std::string::npos) length = std::stoi(line.text.substr(at + 7));
            }
            EXPECT_EQ(p.length(), length);
            EXPECT_EQ(p.disjointness, Disjointness::Protect);
            ++read;
        }
    }
    if (read == 0) GTEST_SKIP() << "no PROSITE profile on this machine";
    EXPECT_EQ(read, 21);
}

// A random profile of the real ones' shapes: local begins and ends dear but for the profile's own
// ends, gaps dear except in a few loose stretches; scores small enough never to leave 16 bits.
Profile randomProfile(std::mt19937& random, int length, bool protect) {
    std::uniform_int_distribution<int> score(-12, 12);
    std::uniform_int_distribution<int> coin(0, 9);
    Profile p;
    p.alphabet = "ACDEFGHIKLMNPQRSTVWY";
    const std::size_t columns = p.alphabet.size() + 1;
    p.disjointness = protect ? Disjointness::Protect : Disjointness::Unique;
    p.protectFirst = 1 + length / 10;
    p.protectLast = length - length / 10;
    p.cutOffs.push_back(ProfileCutOff{0, 30, {}, {}, "!"});
    for (int i = 0; i <= length; ++i) {
        ProfileInsert& in = p.inserts.emplace_back();
        const bool loose = coin(random) < 2;
        const bool edge = i == 0 || i == length;
        in.b1 = edge ? 0 : -20 - coin(random);
        in.e1 = edge ? 0 : -20 - coin(random);
        in.b0 = coin(random) < 8 ? 0 : -5;
        in.e0 = 0;
        in.transition[FROM_M][TO_M] = coin(random) < 5 ? 0 : 1;
        in.transition[FROM_M][TO_I] = loose ? -2 : -30;
        in.transition[FROM_M][TO_D] = loose ? -3 : -30;
        in.transition[FROM_I][TO_M] = loose ? 0 : -30;
        in.transition[FROM_D][TO_M] = loose ? 0 : -30;
        in.transition[FROM_I][TO_D] = coin(random) == 0 ? -9 : PROFILE_LOW;
        in.transition[FROM_D][TO_I] = coin(random) == 0 ? -9 : PROFILE_LOW;
        in.transition[FROM_I][TO_E] = coin(random) == 0 ? -4 : PROFILE_LOW;
        in.transition[FROM_D][TO_E] = coin(random) == 0 ? -4 : PROFILE_LOW;
        if (i == 0) {
            in.transition[FROM_B][TO_I] = -10;
            in.transition[FROM_B][TO_D] = -10;
        }
        in.insert.assign(columns, loose ? -1 : -4);
        if (i < length) {
            ProfileMatch& m = p.matches.emplace_back();
            for (std::size_t c = 0; c < columns; ++c) m.match.push_back(score(random) - 2);
            m.match[static_cast<std::size_t>(coin(random)) * 2] = 10 + coin(random);  // a favoured residue
            m.deletion = loose ? -1 : -6;
        }
    }
    return p;
}

std::string randomProtein(std::mt19937& random, std::size_t length, const std::string& motifFrom) {
    static const char LETTERS[] = "ACDEFGHIKLMNPQRSTVWYX";
    std::uniform_int_distribution<int> letter(0, 20);
    std::string s;
    for (std::size_t k = 0; k < length; ++k) s.push_back(LETTERS[letter(random)]);
    // Now and then the profile's favoured residues, so that hits exist.
    if (!motifFrom.empty() && length > motifFrom.size()) s.replace(length / 3, motifFrom.size(), motifFrom);
    return s;
}

// The favoured residue of each match position: a sequence the profile scores well.
std::string consensus(const Profile& p) {
    std::string s;
    for (const ProfileMatch& m : p.matches) {
        std::size_t best = 0;
        for (std::size_t c = 0; c + 1 < m.match.size(); ++c) {
            if (m.match[c] > m.match[best]) best = c;
        }
        s.push_back(p.alphabet[best]);
    }
    return s;
}

// The reference's hits: the best alignment, then (PROTECT) the best whose protected residues
// overlap no earlier one's, while it reaches the cut-off.
std::vector<ProfileHit> referenceHits(const Profile& p, const std::string& seq, std::int32_t cutOff) {
    std::vector<ProfileHit> hits;
    std::vector<bool> barred(seq.size(), false);
    const bool protect = p.disjointness == Disjointness::Protect;
    const int n1 = protect ? p.protectFirst : 1, n2 = protect ? p.protectLast : p.length();
    for (;;) {
        const reference::Alignment a = reference::bestAlignment(p, seq, barred, n1, n2);
        if (a.score < cutOff || a.start >= a.end) break;
        hits.push_back(ProfileHit{a.start, a.end, static_cast<std::int32_t>(a.score), static_cast<double>(a.score), 0, a.first + 1, a.last});
        if (!protect) break;
        // The residues the path aligns at protected states, from the first to the last.
        std::size_t j = a.start;
        int i = a.first;
        std::size_t first = seq.size(), last = 0;
        for (char step : a.path) {
            if (step == 'M') {
                ++i;
                if (i >= n1 && i <= n2) first = std::min(first, j), last = j;
                ++j;
            } else if (step == 'I') {
                if (i >= n1 && i < n2) first = std::min(first, j), last = j;
                ++j;
            } else {
                ++i;
            }
        }
        if (first > last) break;
        for (std::size_t r = first; r <= last; ++r) barred[r] = true;
    }
    std::sort(hits.begin(), hits.end(), [](const ProfileHit& a, const ProfileHit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    return hits;
}

std::string shown(const std::vector<ProfileHit>& hits) {
    std::string text;
    for (const ProfileHit& h : hits) {
        text += std::to_string(h.start) + "-" + std::to_string(h.end) + ":" + std::to_string(h.raw) + " [" +
                std::to_string(h.profileFirst) + "," + std::to_string(h.profileLast) + "] ";
    }
    return text;
}

// The scan's hits (start, end, raw score, profile span) are the reference's, seed by seed, in both
// disjointness modes; and its first pass, in every vector form, bounds them exactly.
TEST(ProfileScan, EqualsThePlainReference) {
    std::mt19937 random(20261218);
    std::vector<std::int16_t> work;
    for (int round = 0; round < 60; ++round) {
        const bool protect = round % 2 == 0;
        const int length = 5 + static_cast<int>(random() % 60);
        Profile p = randomProfile(random, length, protect);
        const std::string motif = consensus(p);
        CompiledProfile compiled;
        compileProfile(p, compiled, -5);
        for (int s = 0; s < 4; ++s) {
            const std::size_t seqLength = 1 + random() % 300;
            std::string seq = randomProtein(random, seqLength, s % 2 == 0 ? motif : "");
            if (s == 3 && seqLength > 2 * motif.size()) seq.replace(seqLength - motif.size(), motif.size(), motif);  // a second one
            SCOPED_TRACE("round " + std::to_string(round) + " sequence " + seq);
            const std::vector<ProfileHit> expected = referenceHits(p, seq, 30);
            std::vector<ProfileHit> hits;
            scanProfileExactly(compiled, seq, -5, hits);
            EXPECT_EQ(shown(hits), shown(expected));
            scanProfile(compiled, seq, -5, hits);
            EXPECT_EQ(shown(hits), shown(expected));
            // The first pass: the best score itself (nothing leaves 16 bits here).
            std::vector<bool> none(seq.size(), false);
            const std::int64_t best = reference::bestAlignment(p, seq, none, 1, p.length()).score;
            std::vector<std::uint8_t> columns;
            for (char c : seq) columns.push_back(compiled.letterIndex[static_cast<unsigned char>(c)]);
#if defined(KESTO10_SSE2)
            EXPECT_EQ(profileBoundIn(VectorForm::Sse2, compiled.narrow, columns.data(), columns.size(), work), best);
#endif
#if defined(KESTO10_AVX2)
            if (hasVectorForm(VectorForm::Avx2)) {
                EXPECT_EQ(profileBoundIn(VectorForm::Avx2, compiled.wide, columns.data(), columns.size(), work), best);
            }
#endif
            if (!protect) continue;
            // Residues an earlier hit took (a stretch in the middle), barred from the protected area.
            std::vector<bool> barred(seq.size(), false);
            for (std::size_t j = seq.size() / 3; j < 2 * seq.size() / 3; ++j) {
                barred[j] = true;
                columns[j] = static_cast<std::uint8_t>(columns[j] + compiled.columns);
            }
            const std::int64_t left = reference::bestAlignment(p, seq, barred, p.protectFirst, p.protectLast).score;
#if defined(KESTO10_SSE2)
            EXPECT_EQ(profileBoundIn(VectorForm::Sse2, compiled.narrow, columns.data(), columns.size(), work), std::max<std::int64_t>(left, -32768));
#endif
#if defined(KESTO10_AVX2)
            if (hasVectorForm(VectorForm::Avx2)) {
                EXPECT_EQ(profileBoundIn(VectorForm::Avx2, compiled.wide, columns.data(), columns.size(), work), std::max<std::int64_t>(left, -32768));
            }
#endif
        }
    }
}

// Saturation only raises the bound: scores far beyond 16 bits, and forbidden steps, never make it
// fall below the best score.
TEST(ProfileScan, TheBoundNeverFallsBelowTheBestScore) {
    std::mt19937 random(7);
    std::vector<std::int16_t> work;
    for (int round = 0; round < 20; ++round) {
        Profile p = randomProfile(random, 20 + round, false);
        for (ProfileMatch& m : p.matches) {
            for (std::int32_t& v : m.match) v *= 400;  // sums beyond 32767 and below -32768
        }
        CompiledProfile compiled;
        compileProfile(p, compiled);
        const std::string seq = randomProtein(random, 200, consensus(p));
        std::vector<bool> none(seq.size(), false);
        const std::int64_t best = reference::bestAlignment(p, seq, none, 1, p.length()).score;
        std::vector<std::uint8_t> columns;
        for (char c : seq) columns.push_back(compiled.letterIndex[static_cast<unsigned char>(c)]);
        SCOPED_TRACE(round);
        EXPECT_GE(profileBoundIn(VectorForm::Sse2, compiled.narrow, columns.data(), columns.size(), work), std::min<std::int64_t>(best, 32767));
#if defined(KESTO10_AVX2)
        if (hasVectorForm(VectorForm::Avx2)) {
            EXPECT_GE(profileBoundIn(VectorForm::Avx2, compiled.wide, columns.data(), columns.size(), work), std::min<std::int64_t>(best, 32767));
        }
#endif
    }
}

// Normalisation in single precision, the level from the normalised cut-offs, selection at -1.
TEST(ProfileScan, NormalisedScoresAndLevels) {
    Profile p;
    std::string error;
    ASSERT_TRUE(readProfile(linesOf(SMALL), p, error)) << error;
    EXPECT_EQ(normalizedScore(p.normalizations[0], 10, 100), 6.5);
    ProfileNormalization prosite{1, 1, NormalizationFunction::Linear, {1.6564, 0.0227, 0, 0, 0}, ""};
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", normalizedScore(prosite, 653, 1));
    EXPECT_STREQ(text, "16.479");  // a double gives 16.480
    // GLE_ZSCORE: (X / (R1 * (1 - exp(R2 * length - R3))) - R4) / R5.
    ProfileNormalization gle{1, 1, NormalizationFunction::GleZscore, {200.0, -0.0041, 0.9030, 1.011, 0.149}, ""};
    EXPECT_NEAR(normalizedScore(gle, 300, 250), (300 / (200.0 * (1 - std::exp(-0.0041 * 250 - 0.9030))) - 1.011) / 0.149, 1e-4);
    CompiledProfile compiled;
    compileProfile(p, compiled);
    EXPECT_EQ(compiled.selecting->level, -1);
    EXPECT_EQ(cutOffLevel(compiled, 10, 6.5), 0);
    EXPECT_EQ(cutOffLevel(compiled, 9, 6.0), -1);
    EXPECT_EQ(cutOffLevel(compiled, 7, 5.0), -2);
    // A, C, K inserted (MI 0, I0 0, IM 0), D: 5 + 6 + 0 + 7, begun at insert 0 (B1 0) and ended at
    // insert 3 (E1 0): 18, normalised 1.5 + 0.5 * 18.
    std::vector<ProfileHit> hits;
    scanProfile(compiled, "GGACKDGG", -1, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (ProfileHit{2, 6, 18, 10.5, 0, 1, 3}));
}

}  // namespace
}  // namespace kesto
