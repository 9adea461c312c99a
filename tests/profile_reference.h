// A plain reference of the profile scan, for the tests: the documented recurrences over a whole
// matrix (every cell of every state kept), the best termination found by a plain walk over it and
// its path traced back. Slow and simple on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motif/profile_model.h"

namespace kesto::reference {

struct Alignment {
    std::int64_t score = PROFILE_LOW;
    std::size_t start = 0, end = 0;  // sequence coordinates (residues before the path, at its end)
    int first = 0, last = 0;         // insert positions it begins and ends at
    std::string path;                // per step: 'M', 'I', 'D'
};

inline std::int64_t low(std::int64_t v) { return std::max<std::int64_t>(v, PROFILE_LOW); }

// Column of `residue` in the profile's score lists.
inline std::size_t columnOf(const Profile& p, char residue) {
    char upper = residue >= 'a' && residue <= 'z' ? static_cast<char>(residue - 'a' + 'A') : residue;
    const std::size_t at = p.alphabet.find(upper);
    return at == std::string::npos ? p.alphabet.size() : at;
}

// The best alignment of `p` in `seq` whose residues aligned at guarded states are not barred
// (barred[r]: residue r may not be aligned to match positions n1..n2 nor the inserts between them).
inline Alignment bestAlignment(const Profile& p, std::string_view seq, const std::vector<bool>& barred, int n1, int n2) {
    const int L = p.length();
    const std::size_t n = seq.size();
    const std::int64_t NONE = PROFILE_LOW;
    auto at = [&](std::size_t j, int i) { return j * static_cast<std::size_t>(L + 1) + static_cast<std::size_t>(i); };
    std::vector<std::int64_t> M((n + 1) * (L + 1), NONE), I(M), D(M);
    // fromOf[state][cell]: 0 begin, 1 M, 2 I, 3 D
    std::vector<int> fM(M.size(), -1), fI(M.size(), -1), fD(M.size(), -1);
    auto begin = [&](std::size_t j, int i) -> std::int64_t { return j == 0 ? p.inserts[i].b0 : p.inserts[i].b1; };
    auto pick = [&](std::size_t j, int i, int to, std::int64_t& best, int& from) {
        const auto& t = p.inserts[i].transition;
        const std::int64_t c[4] = {low(begin(j, i) + t[FROM_B][to]), low(M[at(j, i)] + t[FROM_M][to]), low(I[at(j, i)] + t[FROM_I][to]),
                                   low(D[at(j, i)] + t[FROM_D][to])};
        best = NONE;
        from = -1;
        for (int k = 0; k < 4; ++k) {
            if (c[k] > best) {
                best = c[k];
                from = k;
            }
        }
    };
    for (std::size_t j = 0; j <= n; ++j) {
        for (int i = 0; i <= L; ++i) {
            std::int64_t best = 0;
            int from = 0;
            if (i > 0 && j > 0) {
                pick(j - 1, i - 1, TO_M, best, from);
                const bool guarded = i >= n1 && i <= n2 && barred[j - 1];
                M[at(j, i)] = low(best + (guarded ? PROFILE_LOW : p.matches[i - 1].match[columnOf(p, seq[j - 1])]));
                fM[at(j, i)] = from;
            }
            if (j > 0) {
                pick(j - 1, i, TO_I, best, from);
                const bool guarded = i >= n1 && i < n2 && barred[j - 1];
                I[at(j, i)] = low(best + (guarded ? PROFILE_LOW : p.inserts[i].insert[columnOf(p, seq[j - 1])]));
                fI[at(j, i)] = from;
            }
            if (i > 0) {
                pick(j, i - 1, TO_D, best, from);
                D[at(j, i)] = low(best + p.matches[i - 1].deletion);
                fD[at(j, i)] = from;
            }
        }
    }
    Alignment a;
    int endState = -1;
    for (std::size_t j = 0; j <= n; ++j) {
        for (int i = 0; i <= L; ++i) {
            const auto& t = p.inserts[i].transition;
            const std::int64_t close = j == n ? p.inserts[i].e0 : p.inserts[i].e1;
            const std::int64_t c[3] = {low(M[at(j, i)] + t[FROM_M][TO_E] + close), low(I[at(j, i)] + t[FROM_I][TO_E] + close),
                                       low(D[at(j, i)] + t[FROM_D][TO_E] + close)};
            for (int k = 0; k < 3; ++k) {
                if (c[k] > a.score) {
                    a.score = c[k];
                    a.end = j;
                    a.last = i;
                    endState = k + 1;
                }
            }
        }
    }
    // Trace back.
    std::size_t j = a.end;
    int i = a.last;
    int state = endState;
    while (state > 0) {
        const int from = state == 1 ? fM[at(j, i)] : state == 2 ? fI[at(j, i)] : fD[at(j, i)];
        a.path.push_back(state == 1 ? 'M' : state == 2 ? 'I' : 'D');
        if (state == 1) {
            --i;
            --j;
        } else if (state == 2) {
            --j;
        } else {
            --i;
        }
        state = from;
    }
    std::reverse(a.path.begin(), a.path.end());
    a.start = j;
    a.first = i;
    return a;
}

}  // namespace kesto::reference
