// The edit search's checks: the stretches ending at a candidate end measured back from it, rules
// (b) and (c) of the best local matches, and the alignment written as a CIGAR. Entry operation:
// EditFinder::find (the header's template), which calls decideEnd at each end the scan names.
#include "motif/edit_finder.h"

#include <algorithm>

namespace kesto {

void EditFinder::build(const MotifFinder& finder, int length) {
    length_ = length;
    words_ = static_cast<std::size_t>((length + 63) / 64);
    if (words_ == 0) words_ = 1;
    peq_.assign(BYTE_VALUES * words_, 0);
    for (int byte = 0; byte < BYTE_VALUES; ++byte) {
        for (int k = 0; k < length; ++k) {
            if (finder.allows(k, static_cast<unsigned char>(byte))) {
                peq_[static_cast<std::size_t>(byte) * words_ + static_cast<std::size_t>(k >> 6)] |= std::uint64_t{1} << (k & 63);
            }
        }
    }
}

namespace {

std::uint16_t least3(int a, int b, int c) { return static_cast<std::uint16_t>(std::min({a, b, c})); }

}  // namespace

// A motif of more than 64 positions: the plain recurrence, a column per residue, its top row 0.
void EditFinder::findEndsPlain(const unsigned char* text, std::size_t length, int maxEdits, EditScratch& scratch,
                               std::vector<std::size_t>& ends, std::size_t from) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t i = from; i < length; ++i) {
        int diag = c[0];
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        if (c[static_cast<std::size_t>(m)] <= maxEdits) ends.push_back(i + 1);
    }
}

int EditFinder::distance(const unsigned char* text, std::size_t start, std::size_t end, int limit,
                         EditScratch& scratch) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t i = start; i < end; ++i) {
        int diag = c[0];
        c[0] = static_cast<std::uint16_t>(std::min<std::size_t>(i + 1 - start, 0xFFFF));
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
    }
    return std::min<int>(c[static_cast<std::size_t>(m)], limit + 1);
}

// The stretches ending at `end`: measured back from it (the motif read from its last position,
// the text from end - 1 down), each then tried against rules (b) and (c).
void EditFinder::decideEnd(const unsigned char* text, std::size_t length, std::size_t end, int maxEdits,
                           EditScratch& scratch, std::vector<std::pair<std::size_t, int>>& hits) const {
    const int m = length_;
    const std::size_t longest = std::min(end, static_cast<std::size_t>(m + maxEdits));
    std::vector<std::uint16_t>& column = scratch.column;  // column[l]: distance of text[end - l..end)
    column.assign(longest + 1, static_cast<std::uint16_t>(maxEdits + 1));
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t l = 1; l <= longest; ++l) {
        const unsigned char byte = text[end - l];
        int diag = c[0];
        c[0] = static_cast<std::uint16_t>(l);
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(m - k, byte) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        column[l] = std::min<std::uint16_t>(c[static_cast<std::size_t>(m)], static_cast<std::uint16_t>(maxEdits + 1));
    }
    const std::size_t shortest = static_cast<std::size_t>(m - maxEdits);
    for (std::size_t l = longest; l >= shortest && l > 0; --l) {
        const int edits = column[l];
        if (edits > maxEdits) continue;
        // (b) at this end: a later start, as close or closer.
        bool inner = true;
        for (std::size_t shorter = l - 1; shorter >= shortest && shorter > 0 && inner; --shorter) inner = column[shorter] > edits;
        if (!inner) continue;
        const std::size_t start = end - l;
        if (!innerClear(text, start, end, edits, scratch)) continue;
        if (!outerClear(text, length, start, end, edits, maxEdits, scratch)) continue;
        hits.emplace_back(start, edits);
    }
    std::reverse(hits.begin(), hits.end());
}

// The stretches inside [start, end) that end before `end`: the plain recurrence from `start`, any
// start at or after it (top row 0).
bool EditFinder::innerClear(const unsigned char* text, std::size_t start, std::size_t end, int edits,
                            EditScratch& scratch) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    for (std::size_t i = start; i + 1 < end; ++i) {
        int diag = c[0];
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        if (c[static_cast<std::size_t>(m)] <= edits) return false;
    }
    return true;
}

// A stretch that holds [start, end) and is closer than `edits` (at most maxEdits) is shorter than
// the motif's length + maxEdits, so it lies in [end - m - maxEdits, start + m + maxEdits).
bool EditFinder::outerClear(const unsigned char* text, std::size_t length, std::size_t start, std::size_t end,
                            int edits, int maxEdits, EditScratch& scratch) const {
    if (edits == 0) return true;
    const std::size_t reach = static_cast<std::size_t>(length_ + maxEdits);
    const std::size_t from = end > reach ? end - reach : 0;
    const std::size_t to = std::min(length, start + reach);
    if (start > from && leastHolding(text, from, to, start - 1, end, edits - 1, scratch) < edits) return false;
    return !(end < to && leastHolding(text, from, to, start, end + 1, edits - 1, scratch) < edits);
}

int EditFinder::leastHolding(const unsigned char* text, std::size_t from, std::size_t to, std::size_t lastStart,
                             std::size_t firstEnd, int limit, EditScratch& scratch) const {
    const int m = length_;
    std::vector<std::uint16_t>& c = scratch.rows;
    c.resize(static_cast<std::size_t>(m) + 1);
    for (int k = 0; k <= m; ++k) c[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
    int least = limit + 1;
    for (std::size_t i = from; i < to; ++i) {
        int diag = c[0];
        // Row 0 after residue i: the residues since the latest start allowed, each a letter the
        // motif lacks.
        c[0] = static_cast<std::uint16_t>(i + 1 > lastStart ? std::min<std::size_t>(i + 1 - lastStart, 0xFFFF) : 0);
        for (int k = 1; k <= m; ++k) {
            const int up = c[static_cast<std::size_t>(k)];
            c[static_cast<std::size_t>(k)] = least3(diag + (allows(k - 1, text[i]) ? 0 : 1), up + 1, c[static_cast<std::size_t>(k) - 1] + 1);
            diag = up;
        }
        if (i + 1 >= firstEnd) least = std::min<int>(least, c[static_cast<std::size_t>(m)]);
    }
    return least;
}

int EditFinder::cigar(const unsigned char* text, std::size_t start, std::size_t end, EditScratch& scratch,
                      std::string& out) const {
    const std::size_t m = static_cast<std::size_t>(length_);
    const std::size_t n = end - start;
    const std::size_t width = n + 1;
    std::vector<std::uint16_t>& d = scratch.matrix;  // d[k * width + l]: motif's first k against the first l residues
    d.assign((m + 1) * width, 0);
    for (std::size_t l = 0; l <= n; ++l) d[l] = static_cast<std::uint16_t>(l);
    for (std::size_t k = 1; k <= m; ++k) {
        d[k * width] = static_cast<std::uint16_t>(k);
        for (std::size_t l = 1; l <= n; ++l) {
            const int cost = allows(static_cast<int>(k - 1), text[start + l - 1]) ? 0 : 1;
            d[k * width + l] = least3(d[(k - 1) * width + l - 1] + cost, d[k * width + l - 1] + 1, d[(k - 1) * width + l] + 1);
        }
    }
    std::string ops;  // from the end
    std::size_t k = m, l = n;
    while (k > 0 || l > 0) {
        const int here = d[k * width + l];
        if (k > 0 && l > 0) {
            const bool fits = allows(static_cast<int>(k - 1), text[start + l - 1]);
            if (here == d[(k - 1) * width + l - 1] + (fits ? 0 : 1)) {
                ops.push_back(fits ? '=' : 'X');
                --k;
                --l;
                continue;
            }
        }
        if (l > 0 && here == d[k * width + l - 1] + 1) {
            ops.push_back('I');
            --l;
            continue;
        }
        ops.push_back('D');
        --k;
    }
    for (std::size_t at = ops.size(); at > 0;) {
        const char op = ops[at - 1];
        std::size_t run = 0;
        while (at > 0 && ops[at - 1] == op) {
            ++run;
            --at;
        }
        out += std::to_string(run);
        out.push_back(op);
    }
    return d[m * width + n];
}

}  // namespace kesto
