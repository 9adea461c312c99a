// The profile scan's first pass: the best score of any alignment of a profile in a sequence,
// computed in 16-bit lanes by striped dynamic programming (the profile's insert positions dealt
// round the lanes of a vector, segment by segment; the deletion chain along the profile settled by
// a second, lazy pass), with saturating sums. Saturation only ever raises a cell, so the result is
// never below the exact best score: a sequence whose bound stays below the profile's lowest cut-off
// holds no hit, and the exact pass (profile_scan.cpp) is spared. Where no sum leaves the 16-bit
// range and no step is forbidden, the bound is the exact best score.
//
// SSE2 (8 lanes) and AVX2 (16 lanes) forms, chosen at run time (base/simd.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/simd.h"
#include "motif/profile_model.h"

namespace kesto {

// A profile's tables in striped order for `lanes` lanes: entry s * lanes + k is insert position
// k * segments + s (positions past the profile's end score as forbidden).
struct ProfileStripes {
    int lanes = 0;
    int segments = 0;
    int columns = 0;                    // letters + 1
    std::vector<std::int16_t> match;    // [column][entry]: the match score of match position p (p >= 1) at entry p
    std::vector<std::int16_t> insert;   // [column][entry]
    // Per entry p (insert position p): the transitions out of p, with the begin there folded in
    // (internal and external), the deletion step into p, the termination.
    enum Table {
        BEGIN_M_INTERNAL, BEGIN_M_EXTERNAL, BEGIN_I_INTERNAL, BEGIN_I_EXTERNAL, BEGIN_D_INTERNAL, BEGIN_D_EXTERNAL,
        MM, IM, DM, MI, II, DI, MD, ID, DD_INTO,  // DD_INTO: DD of p - 1 plus the deletion score of p
        DELETE_INTO,                              // the deletion score of match position p
        ME, IE, DE, END_INTERNAL, END_EXTERNAL, TABLES
    };
    std::vector<std::int16_t> tables;   // [Table][entry]
    const std::int16_t* table(Table t) const { return tables.data() + static_cast<std::size_t>(t) * entries(); }
    std::size_t entries() const { return static_cast<std::size_t>(lanes) * static_cast<std::size_t>(segments); }
};

// Builds the stripes of `profile` for `lanes` lanes (8 or 16).
void buildStripes(const Profile& profile, int lanes, ProfileStripes& stripes);

// The bound of the best score of `stripes` in `columns` (each residue's column, as
// CompiledProfile::letterIndex gives it), in the widest form the process has (of the stripes
// given: `narrow` for 8 lanes, `wide` for 16). `work` is room the pass reuses.
std::int32_t profileBound(const ProfileStripes& narrow, const ProfileStripes& wide, const std::uint8_t* columns,
                          std::size_t length, std::vector<std::int16_t>& work);

// The same in a given form (for the tests): Sse2 or Avx2 (the processor must have it).
std::int32_t profileBoundIn(VectorForm form, const ProfileStripes& stripes, const std::uint8_t* columns, std::size_t length,
                            std::vector<std::int16_t>& work);

}  // namespace kesto
