// StretchMemory: the stretches of sequence already reported, per motif, for `--unique`.
//
// A stretch is remembered as a 128-bit hash of its bytes (XXH3, seeded with the motif's number), not
// as the bytes themselves: 16 bytes a stretch whatever its length, and two different stretches that
// share a hash are so unlikely (about 2^-128 a pair) that the memory is exact in practice. It grows
// with the distinct stretches reported, which is what the rule has to remember.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace kesto {

struct StretchHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const StretchHash&) const = default;
};

// The hash of `bytes[0..length)` for motif `motif`; `raiseCase` hashes them as upper case.
StretchHash hashStretch(int motif, const char* bytes, std::size_t length, bool raiseCase);

class StretchMemory {
public:
    // True the first time `hash` is offered, false after.
    bool firstTime(const StretchHash& hash) { return seen_.insert(hash).second; }
    std::size_t size() const { return seen_.size(); }

private:
    struct Bucket {
        std::size_t operator()(const StretchHash& hash) const { return static_cast<std::size_t>(hash.low); }
    };
    std::unordered_set<StretchHash, Bucket> seen_;
};

}  // namespace kesto
