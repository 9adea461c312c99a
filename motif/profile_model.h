// A generalised profile (PROSITE's MATRIX entries, pftools' .prf files): its MA lines read into
// tables the scorer indexes.
//
//     MA   /GENERAL_SPEC: ALPHABET='ABCDEFGHIKLMNPQRSTVWYZ'; LENGTH=53;
//     MA   /DISJOINT: DEFINITION=PROTECT; N1=6; N2=48;
//     MA   /NORMALIZATION: MODE=1; FUNCTION=LINEAR; R1=0.2888; R2=0.0148; TEXT='NScore';
//     MA   /CUT_OFF: LEVEL=0; SCORE=417; N_SCORE=8.5; MODE=1; TEXT='!';
//     MA   /DEFAULT: D=-20; I=-20; B1=-60; E1=-60; MI=-105; MD=-105; IM=-105; DM=-105;
//     MA   /I: B1=0; BI=-105; BD=-105;
//     MA   /M: SY='K'; M=-7,-4,-25,-5,4,...;
//
// The text of the MA lines is one list of data blocks ("/NAME:" then "KEY=VALUE;" pairs); a block
// may run over several lines and a line may hold several blocks. A profile alternates insert and
// match positions, beginning and ending with an insert one; a default insert or match position is
// implied where two of a kind follow each other (and at both ends). /DEFAULT blocks set the values
// of the positions that follow. A value is an integer, "*" (the low value, a forbidden step), a
// real (normalisation parameters), a quoted text, or for M and I a comma-separated list of one
// value per letter of the alphabet. Pure: no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// The low value: a forbidden step. Sums of low values stay far below any real score and far above
// the int32 range's end (a path holds at most a few thousand steps).
inline constexpr std::int32_t PROFILE_LOW = -(1 << 26);

// The most match positions a profile may have.
inline constexpr int MAX_PROFILE_LENGTH = 10000;

// The states of a path: begin, match, insert, deletion, end. Transitions go from {B,M,I,D} to
// {M,I,D,E}: TRANSITION[from][to], from B=0 M=1 I=2 D=3, to M=0 I=1 D=2 E=3.
enum ProfileFrom { FROM_B = 0, FROM_M = 1, FROM_I = 2, FROM_D = 3 };
enum ProfileTo { TO_M = 0, TO_I = 1, TO_D = 2, TO_E = 3 };

// An insert position (the gap between match positions i and i+1; 0 before the first, L after the
// last) with the scores PROSITE keeps there.
struct ProfileInsert {
    std::int32_t b0 = 0;  // external initiation: the path begins at the sequence's start
    std::int32_t b1 = 0;  // internal initiation: it begins elsewhere
    std::int32_t e0 = 0;  // external termination: the path ends at the sequence's end
    std::int32_t e1 = 0;  // internal termination
    // [ProfileFrom][ProfileTo]; the format's implicit defaults: B, M, I and D each go on as they
    // are (BM, MM, II, DD) and M ends (ME) at no cost, every other transition is forbidden.
    std::array<std::array<std::int32_t, 4>, 4> transition{{{0, PROFILE_LOW, PROFILE_LOW, PROFILE_LOW},
                                                           {0, PROFILE_LOW, PROFILE_LOW, 0},
                                                           {PROFILE_LOW, 0, PROFILE_LOW, PROFILE_LOW},
                                                           {PROFILE_LOW, PROFILE_LOW, 0, PROFILE_LOW}}};
    std::vector<std::int32_t> insert;  // per letter of the alphabet, then the score of any other letter (I0)
};

// A match position (1-based in the profile).
struct ProfileMatch {
    std::vector<std::int32_t> match;  // per letter of the alphabet, then any other letter (M0)
    std::int32_t deletion = 0;        // D
    char symbol = 'X';                // SY
};

enum class Disjointness { Unique, Protect };

enum class NormalizationFunction { Linear, GleZscore };

struct ProfileNormalization {
    int mode = 0;          // MODE; 1, 2, ... in file order when absent
    int priority = 0;      // PRIORITY; the mode's number when absent. The lowest is the one reported
    NormalizationFunction function = NormalizationFunction::Linear;
    std::array<double, 5> r{};  // R1..R5
    std::string text;      // TEXT
};

struct ProfileCutOff {
    int level = 0;               // LEVEL (0 when absent)
    std::int32_t score = 0;      // SCORE, raw units
    std::vector<double> nScores; // N_SCORE, one per mode of `modes`
    std::vector<int> modes;      // MODE
    std::string text;            // TEXT, e.g. "!" or "?"
};

struct Profile {
    std::string alphabet;        // the letters of the M and I lists, in their order (upper case)
    bool circular = false;       // TOPOLOGY=CIRCULAR
    Disjointness disjointness = Disjointness::Unique;
    int protectFirst = 0;        // PROTECT: N1 and N2, match positions (1-based, inclusive)
    int protectLast = 0;
    std::vector<ProfileNormalization> normalizations;  // by mode
    std::vector<ProfileCutOff> cutOffs;                 // by rising level
    std::vector<ProfileInsert> inserts;  // length() + 1
    std::vector<ProfileMatch> matches;   // length(); matches[k] is match position k + 1
    int length() const { return static_cast<int>(matches.size()); }
};

// One MA line: its text after "MA   " and its line number in the file (1-based).
struct ProfileLine {
    std::string text;
    std::size_t number = 0;
    bool operator==(const ProfileLine&) const = default;
};

// Reads the MA lines of one entry into `profile` (reset first). False with `error` set to
// "line N: what" (N, the line of the fault) on a malformed block: an unknown block or keyword, a
// value that does not read, a list of the wrong length, no GENERAL_SPEC (or one after a position),
// no DISJOINT or an unknown definition, PROTECT N1..N2 outside the profile, an unknown
// normalisation function or one missing its parameters, a CUT_OFF without SCORE, none at level 0,
// N_SCORE and MODE of different lengths or naming a mode not defined, no match position.
bool readProfile(const std::vector<ProfileLine>& lines, Profile& profile, std::string& error);

// The normalised score of `raw` under `normalization`, for a sequence of `sequenceLength` residues
// (computed in single precision).
double normalizedScore(const ProfileNormalization& normalization, std::int32_t raw, std::size_t sequenceLength);

// The normalisation reported: the one of lowest priority; nullptr when the profile has none.
const ProfileNormalization* reportedNormalization(const Profile& profile);

}  // namespace kesto
