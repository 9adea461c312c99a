// RepeatSet: the stretches of sequence already reported, so that a repeat of one is not reported
// again (the batch mode's --unique, per motif; the dialogue's translated hits, always).
//
// Its policy is its capacity: the batch mode's set is unbounded; the dialogue's keeps at most
// DIALOGUE_REPEAT_KEYS stretches, and a new one offered when it is full is reported without being
// kept (Outcome::Full), so that its repeats are reported too.
//
// A stretch is remembered as a 128-bit hash of its bytes (XXH3, seeded with the motif's number), not
// as the bytes themselves: 16 bytes a stretch whatever its length, and two different stretches that
// share a hash are so unlikely (about 2^-128 a pair) that the memory is exact in practice. It grows
// with the distinct stretches reported (up to its capacity), which is what the rule has to remember.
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

inline constexpr std::size_t DIALOGUE_REPEAT_KEYS = 200;

class RepeatSet {
public:
    enum class Outcome { New, Seen, Full };
    static constexpr std::size_t UNBOUNDED = 0;

    explicit RepeatSet(std::size_t capacity = UNBOUNDED) : capacity_(capacity) {}

    // New: `hash` was stored. Seen: it was offered before. Full: it is new but the set holds its
    // capacity, and nothing was stored.
    Outcome offer(const StretchHash& hash) {
        if (capacity_ != UNBOUNDED && seen_.size() == capacity_) {
            return seen_.count(hash) != 0 ? Outcome::Seen : Outcome::Full;
        }
        return seen_.insert(hash).second ? Outcome::New : Outcome::Seen;
    }
    // True the first time `hash` is offered, false after (the unbounded policy).
    bool firstTime(const StretchHash& hash) { return offer(hash) != Outcome::Seen; }
    std::size_t size() const { return seen_.size(); }

private:
    std::size_t capacity_;
    struct Bucket {
        std::size_t operator()(const StretchHash& hash) const { return static_cast<std::size_t>(hash.low); }
    };
    std::unordered_set<StretchHash, Bucket> seen_;
};

}  // namespace kesto
