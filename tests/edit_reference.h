// The plain reference of the edit search (-e K), shared by its unit test and its fuzz target: the
// edit distance of every stretch by the textbook recurrence, then the best local matches picked
// by rules (a) to (c) as they are stated, every stretch against every other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "motif/motif_matrix.h"

namespace kesto::testing {

// (start, end, edits) of each best local match within maxEdits, by rising end, then start.
inline std::vector<std::tuple<std::size_t, std::size_t, int>> referenceEditHits(const MotifMatrix& matrix,
                                                                               const std::string& text, int maxEdits) {
    const std::size_t n = text.size();
    const std::size_t m = static_cast<std::size_t>(matrix.motifLength);
    // dist[i * (n + 1) + j]: the distance of text[i..j), i <= j.
    std::vector<int> dist((n + 1) * (n + 1), 0);
    std::vector<int> row(m + 1), next(m + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t k = 0; k <= m; ++k) row[k] = static_cast<int>(k);
        dist[i * (n + 1) + i] = static_cast<int>(m);
        for (std::size_t j = i + 1; j <= n; ++j) {
            next[0] = static_cast<int>(j - i);
            for (std::size_t k = 1; k <= m; ++k) {
                const int cost = matrix.allows(static_cast<int>(k - 1), static_cast<unsigned char>(text[j - 1])) ? 0 : 1;
                next[k] = std::min({row[k - 1] + cost, row[k] + 1, next[k - 1] + 1});
            }
            row.swap(next);
            dist[i * (n + 1) + j] = row[m];
        }
    }
    auto d = [&](std::size_t i, std::size_t j) { return dist[i * (n + 1) + j]; };
    std::vector<std::tuple<std::size_t, std::size_t, int>> hits;
    for (std::size_t j = 1; j <= n; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            const int here = d(i, j);
            if (here > maxEdits) continue;  // (a)
            bool kept = true;
            for (std::size_t a = i; a <= j && kept; ++a) {  // (b): every stretch inside
                for (std::size_t b = a; b <= j && kept; ++b) {
                    if ((a != i || b != j) && d(a, b) <= here) kept = false;
                }
            }
            for (std::size_t a = 0; a <= i && kept; ++a) {  // (c): every stretch that holds it
                for (std::size_t b = j; b <= n && kept; ++b) {
                    if ((a != i || b != j) && d(a, b) < here) kept = false;
                }
            }
            if (kept) hits.emplace_back(i, j, here);
        }
    }
    return hits;
}

}  // namespace kesto::testing
