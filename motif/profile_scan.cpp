// The profile scan. Entry operations: compileProfile, cutOffLevel, scanProfile.
//
// A forward pass over the sequence, row by row, keeps for every profile insert position i the best
// scores of the paths that arrive at (i, j) by a match, an insert or a deletion step, with where
// each path began and which residues it aligned to the protected area. The best termination over
// all cells is the hit; a PROTECT profile then bars those residues from the protected area and
// passes again, until no path reaches the lowest cut-off.
#include "motif/profile_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesto {

namespace {

// A path's score and what the hit needs of it.
struct Cell {
    std::int32_t score = PROFILE_LOW;
    std::int32_t start = 0;       // the sequence coordinate it began at (residues before it)
    std::int32_t first = 0;       // the insert position it began at
    std::int32_t guardFirst = -1; // the first and last residues (0-based) aligned to the protected area; -1: none
    std::int32_t guardLast = -1;
};

std::int32_t clampLow(std::int64_t score) {
    return score < PROFILE_LOW ? PROFILE_LOW : static_cast<std::int32_t>(score);
}

// `to` takes `from` extended by `add` when that scores more (the earlier candidate wins ties).
void offer(Cell& to, const Cell& from, std::int64_t add) {
    const std::int32_t score = clampLow(from.score + add);
    if (score > to.score) {
        to = from;
        to.score = score;
    }
}

struct Best {
    std::int32_t score = PROFILE_LOW;
    Cell cell;
    std::int32_t end = 0;   // sequence coordinate
    std::int32_t last = 0;  // insert position
};

}  // namespace

void compileProfile(Profile profile, CompiledProfile& compiled, int leastLevel) {
    compiled.profile = std::move(profile);
    const Profile& p = compiled.profile;
    compiled.columns = static_cast<int>(p.alphabet.size()) + 1;
    compiled.letterIndex.fill(static_cast<std::uint8_t>(p.alphabet.size()));
    for (std::size_t k = 0; k < p.alphabet.size(); ++k) {
        const auto letter = static_cast<unsigned char>(p.alphabet[k]);
        compiled.letterIndex[letter] = static_cast<std::uint8_t>(k);
        compiled.letterIndex[letter - 'A' + 'a'] = static_cast<std::uint8_t>(k);
    }
    compiled.normalization = reportedNormalization(p);
    // The lowest level at least min(leastLevel, -1); the lowest level when there is none.
    const int from = std::min(leastLevel, -1);
    compiled.selecting = &p.cutOffs.front();
    for (const ProfileCutOff& cutOff : p.cutOffs) {
        if (cutOff.level >= from) {
            compiled.selecting = &cutOff;
            break;
        }
    }
    compiled.selectsNormalized = false;
    for (std::size_t k = 0; compiled.normalization != nullptr && k < compiled.selecting->modes.size(); ++k) {
        if (compiled.selecting->modes[k] != compiled.normalization->mode) continue;
        compiled.selectsNormalized = true;
        compiled.selectingNormalized = compiled.selecting->nScores[k];
    }
    buildStripes(p, 8, compiled.narrow);
    buildStripes(p, 16, compiled.wide);
}

std::int32_t selectionRaw(const CompiledProfile& compiled, std::size_t length) {
    if (!compiled.selectsNormalized) return compiled.selecting->score - 1;
    const ProfileNormalization& n = *compiled.normalization;
    const std::array<double, 5>& r = n.r;
    const double wanted = compiled.selectingNormalized;
    double raw = PROFILE_LOW;
    if (n.function == NormalizationFunction::Linear) {
        if (r[1] <= 0) return PROFILE_LOW;  // a score that falls as the raw one rises: no bound
        raw = (wanted - r[0]) / r[1];
    } else {
        const double expected = r[0] * (1.0 - std::exp(r[1] * static_cast<double>(length) - r[2]));
        if (!(expected > 0) || !(r[4] > 0)) return PROFILE_LOW;
        raw = (wanted * r[4] + r[3]) * expected;
    }
    if (!(raw > PROFILE_LOW / 2)) return PROFILE_LOW;
    if (raw > -(PROFILE_LOW / 2)) return -(PROFILE_LOW / 2);
    return static_cast<std::int32_t>(std::floor(raw)) - 1;
}

int cutOffLevel(const CompiledProfile& compiled, std::int32_t raw, double normalized) {
    const Profile& p = compiled.profile;
    int level = p.cutOffs.front().level - 1;
    for (const ProfileCutOff& cutOff : p.cutOffs) {
        bool reached = raw >= cutOff.score;
        if (compiled.normalization != nullptr) {
            for (std::size_t k = 0; k < cutOff.modes.size(); ++k) {
                if (cutOff.modes[k] == compiled.normalization->mode) reached = normalized >= cutOff.nScores[k];
            }
        }
        if (reached) level = cutOff.level;
    }
    return level;
}

void scanProfile(const CompiledProfile& compiled, std::string_view residues, int leastLevel, std::vector<ProfileHit>& hits) {
    hits.clear();
    thread_local std::vector<std::uint8_t> columns;
    thread_local std::vector<std::int16_t> work;
    columns.resize(residues.size());
    for (std::size_t j = 0; j < residues.size(); ++j) columns[j] = compiled.letterIndex[static_cast<unsigned char>(residues[j])];
    const std::int32_t bound = profileBound(compiled.narrow, compiled.wide, columns.data(), columns.size(), work);
    // A bound at the top of the 16-bit range may stand for any larger score.
    if (bound < std::min<std::int32_t>(selectionRaw(compiled, residues.size()), std::numeric_limits<std::int16_t>::max())) return;
    scanProfileExactly(compiled, residues, leastLevel, hits);
}

void scanProfileExactly(const CompiledProfile& compiled, std::string_view residues, int leastLevel, std::vector<ProfileHit>& hits) {
    hits.clear();
    const Profile& p = compiled.profile;
    const int length = p.length();
    const auto n = static_cast<std::int32_t>(residues.size());
    const bool protect = p.disjointness == Disjointness::Protect;
    const int guardFrom = protect ? p.protectFirst : 1;
    const int guardTo = protect ? p.protectLast : length;
    const std::int32_t least = selectionRaw(compiled, residues.size());
    std::vector<bool> barred(residues.size(), false);
    std::vector<Cell> match(length + 1), insert(length + 1), deletion(length + 1);
    std::vector<Cell> lastMatch(length + 1), lastInsert(length + 1), lastDeletion(length + 1);
    for (;;) {
        Best best;
        for (std::int32_t j = 0; j <= n; ++j) {
            std::swap(match, lastMatch);
            std::swap(insert, lastInsert);
            std::swap(deletion, lastDeletion);
            const int column = j > 0 ? compiled.letterIndex[static_cast<unsigned char>(residues[j - 1])] : 0;
            for (int i = 0; i <= length; ++i) {
                const ProfileInsert& here = p.inserts[i];
                Cell begin{j == 0 ? here.b0 : here.b1, j, i, -1, -1};
                // A match step of match position i, from (i-1, j-1).
                Cell m;
                if (i > 0 && j > 0) {
                    const ProfileInsert& before = p.inserts[i - 1];
                    Cell beginBefore{j - 1 == 0 ? before.b0 : before.b1, j - 1, i - 1, -1, -1};
                    offer(m, beginBefore, before.transition[FROM_B][TO_M]);
                    offer(m, lastMatch[i - 1], before.transition[FROM_M][TO_M]);
                    offer(m, lastInsert[i - 1], before.transition[FROM_I][TO_M]);
                    offer(m, lastDeletion[i - 1], before.transition[FROM_D][TO_M]);
                    const bool guarded = i >= guardFrom && i <= guardTo;
                    const std::int32_t add = guarded && barred[j - 1] ? PROFILE_LOW : p.matches[i - 1].match[column];
                    m.score = clampLow(std::int64_t{m.score} + add);
                    if (guarded) {
                        if (m.guardFirst < 0) m.guardFirst = j - 1;
                        m.guardLast = j - 1;
                    }
                }
                // An insert step at insert position i, from (i, j-1).
                Cell ins;
                if (j > 0) {
                    Cell beginAbove{j - 1 == 0 ? here.b0 : here.b1, j - 1, i, -1, -1};
                    offer(ins, beginAbove, here.transition[FROM_B][TO_I]);
                    offer(ins, lastMatch[i], here.transition[FROM_M][TO_I]);
                    offer(ins, lastInsert[i], here.transition[FROM_I][TO_I]);
                    offer(ins, lastDeletion[i], here.transition[FROM_D][TO_I]);
                    const bool guarded = i >= guardFrom && i < guardTo;
                    const std::int32_t add = guarded && barred[j - 1] ? PROFILE_LOW : here.insert[column];
                    ins.score = clampLow(std::int64_t{ins.score} + add);
                    if (guarded) {
                        if (ins.guardFirst < 0) ins.guardFirst = j - 1;
                        ins.guardLast = j - 1;
                    }
                }
                // A deletion step of match position i, from (i-1, j).
                Cell del;
                if (i > 0) {
                    const ProfileInsert& before = p.inserts[i - 1];
                    Cell beginBefore{j == 0 ? before.b0 : before.b1, j, i - 1, -1, -1};
                    offer(del, beginBefore, before.transition[FROM_B][TO_D]);
                    offer(del, match[i - 1], before.transition[FROM_M][TO_D]);
                    offer(del, insert[i - 1], before.transition[FROM_I][TO_D]);
                    offer(del, deletion[i - 1], before.transition[FROM_D][TO_D]);
                    del.score = clampLow(std::int64_t{del.score} + p.matches[i - 1].deletion);
                }
                match[i] = m;
                insert[i] = ins;
                deletion[i] = del;
                (void)begin;
                // The path ends here.
                const std::int32_t closing = j == n ? here.e0 : here.e1;
                Cell end;
                offer(end, m, std::int64_t{here.transition[FROM_M][TO_E]} + closing);
                offer(end, ins, std::int64_t{here.transition[FROM_I][TO_E]} + closing);
                offer(end, del, std::int64_t{here.transition[FROM_D][TO_E]} + closing);
                if (end.score > best.score) {
                    best.score = end.score;
                    best.cell = end;
                    best.end = j;
                    best.last = i;
                }
            }
        }
        if (best.score < least || best.cell.start >= best.end) break;
        ProfileHit hit;
        hit.start = static_cast<std::size_t>(best.cell.start);
        hit.end = static_cast<std::size_t>(best.end);
        hit.raw = best.score;
        hit.normalized = compiled.normalization != nullptr ? normalizedScore(*compiled.normalization, best.score, residues.size())
                                                           : best.score;
        // The best left is not selected: neither is any other.
        if (compiled.selectsNormalized ? hit.normalized < compiled.selectingNormalized : hit.raw < compiled.selecting->score) break;
        hit.level = cutOffLevel(compiled, hit.raw, hit.normalized);
        hit.profileFirst = best.cell.first + 1;
        hit.profileLast = best.last;
        if (hit.level >= leastLevel) hits.push_back(hit);
        if (!protect || best.cell.guardFirst < 0) break;
        for (std::int32_t r = best.cell.guardFirst; r <= best.cell.guardLast; ++r) barred[r] = true;
    }
    std::sort(hits.begin(), hits.end(), [](const ProfileHit& a, const ProfileHit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
}

}  // namespace kesto
