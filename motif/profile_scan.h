// The profile scan: a protein against a generalised profile (motif/profile_model.h), its hits as
// PROSITE's profile scan reports them.
//
// The score of an alignment is the sum of its parts (initiation, extensions, transitions,
// termination); a hit is an optimal local alignment. A UNIQUE profile gives at most one, the best;
// a PROTECT one gives the best, then the best of those whose residues aligned to match positions
// N1..N2 (and the inserts between them) overlap no earlier hit's, and so on, while the score reaches
// the lowest cut-off. Ties go to the alignment that ends first, then to the one that begins last.
//
// ProfileScanner holds the tables of one profile and the rows of one scan; a scanner per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motif/profile_model.h"
#include "motif/profile_stripes.h"

namespace kesto {

struct ProfileHit {
    std::size_t start = 0;       // 0-based offset of the first residue aligned
    std::size_t end = 0;         // exclusive
    std::int32_t raw = 0;        // raw score
    double normalized = 0;       // under the reported normalisation (the raw score without one)
    int level = 0;               // the highest cut-off level the hit reaches
    int profileFirst = 0;        // the first and last match positions aligned (1-based)
    int profileLast = 0;
    bool operator==(const ProfileHit&) const = default;
};

// A profile made ready for scans: its scores by residue byte, its cut-offs.
struct CompiledProfile {
    Profile profile;
    std::array<std::uint8_t, 256> letterIndex{};  // byte -> column in the score lists (the last: any other letter)
    int columns = 0;                              // letters of the alphabet + 1
    const ProfileNormalization* normalization = nullptr;  // the reported one (in profile)
    // The cut-off that selects the hits (PROSITE's scan selects at level -1, or the next level up
    // where the profile has none; lower when asked for): a hit reaches its normalised score under
    // the reported mode (or its raw score where it gives none).
    const ProfileCutOff* selecting = nullptr;
    double selectingNormalized = 0;               // its N_SCORE under the reported mode
    bool selectsNormalized = false;
    ProfileStripes narrow;                        // the first pass's tables, 8 lanes and 16
    ProfileStripes wide;
    CompiledProfile() = default;
    CompiledProfile(const CompiledProfile&) = delete;
    CompiledProfile& operator=(const CompiledProfile&) = delete;
};

// Makes `profile` ready (moved into `compiled`), its hits selected at level -1 or the lowest
// level at least `leastLevel` (see CompiledProfile::selecting).
void compileProfile(Profile profile, CompiledProfile& compiled, int leastLevel = 0);

// The least raw score a hit in a sequence of `length` residues needs to be selected, less one
// (for rounding): no hit scores below it.
std::int32_t selectionRaw(const CompiledProfile& compiled, std::size_t length);

// The cut-off level of a hit of raw score `raw` and normalised score `normalized`: the highest level
// it reaches (by the normalised score of the reported mode where the cut-off gives one, else by
// the raw score); below every level, the lowest level minus 1.
int cutOffLevel(const CompiledProfile& compiled, std::int32_t raw, double normalized);

// The hits of `compiled` in `residues` (letters as read, either case), at level `leastLevel` or
// above, in the order of their starts. A sequence whose first-pass bound stays below the lowest
// cut-off is passed at once.
void scanProfile(const CompiledProfile& compiled, std::string_view residues, int leastLevel, std::vector<ProfileHit>& hits);

// The exact pass alone (every sequence scored in full), for the tests.
void scanProfileExactly(const CompiledProfile& compiled, std::string_view residues, int leastLevel, std::vector<ProfileHit>& hits);

}  // namespace kesto
