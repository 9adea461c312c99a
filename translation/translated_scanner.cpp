// The translated scan. Entry operation: TranslatedScanner::scan.
#include "translation/translated_scanner.h"

#include <cstring>

#include "driver/match_report.h"
#include "driver/search_run.h"
#include "translation/codon_translator.h"

namespace kesto {

namespace {

std::uint64_t hashKey(const char* key, int length) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (int i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(key[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

ReportedContextSet::Outcome ReportedContextSet::insertIfNew(const char* key, int length) {
    std::uint64_t hash = hashKey(key, length);
    for (int slot = 0; slot < used; ++slot) {
        if (hashes[slot] == hash && lengths[slot] == length &&
            std::memcmp(slots[slot], key, static_cast<std::size_t>(length)) == 0) {
            return Outcome::Seen;
        }
    }
    if (used == MAX_REPORTED_CONTEXTS) return Outcome::Full;
    hashes[used] = hash;
    lengths[used] = length;
    std::memcpy(slots[used], key, static_cast<std::size_t>(length));
    ++used;
    return Outcome::New;
}

void translateFrames(const char* strand, int length, TranslationFrames& frames) {
    for (int f = 0; f < 3; ++f) frames.count[f] = length >= f ? (length - f) / 3 : 0;
    const unsigned char* bases = reinterpret_cast<const unsigned char*>(strand);
    auto code = [bases](int i) { return static_cast<unsigned>(BASE_INDEX[bases[i]]); };
    auto letter = [](unsigned first, unsigned second, unsigned third) {
        return static_cast<unsigned char>(CODON_LOOKUP[(first << 6) | (second << 3) | third]);
    };
    // Three codons per step, one per frame, each looked up from its own three base codes, so that
    // no step waits for the one before it.
    int codon = 0;
    int i = 0;
    for (; i + 5 <= length; i += 3, ++codon) {
        unsigned c0 = code(i), c1 = code(i + 1), c2 = code(i + 2), c3 = code(i + 3), c4 = code(i + 4);
        frames.letters[0][codon] = letter(c0, c1, c2);
        frames.letters[1][codon] = letter(c1, c2, c3);
        frames.letters[2][codon] = letter(c2, c3, c4);
    }
    for (int frame = 0; i + frame + 3 <= length; ++frame) {
        frames.letters[frame][codon] = letter(code(i + frame), code(i + frame + 1), code(i + frame + 2));
    }
}

HitContext hitContext(int offset, int motifLength, int strandLength) {
    HitContext context;
    int span = 3 * motifLength;
    int wanted = offset >= FLANK_LENGTH ? span + 2 * FLANK_LENGTH : span + FLANK_LENGTH;
    context.start = offset >= FLANK_LENGTH ? offset - FLANK_LENGTH : offset;
    int available = strandLength - context.start;
    context.length = available < wanted ? available : wanted;
    return context;
}

namespace {

// The stop test of a hit's context and the offer of its key; true when the hit is reported.
bool isReportable(SearchRun& run, const char* strand, int length, int frame, int codon) {
    const int m = run.matrix.motifLength;
    // The context's complete codons are those of the hit's frame from five before the hit (none
    // when the hit starts within the first 15 bases) to five after it; a partial codon cut by the
    // strand's end is never a stop.
    int firstCodon = codon >= FLANK_LENGTH / 3 ? codon - FLANK_LENGTH / 3 : codon;
    int endCodon = codon + m + FLANK_LENGTH / 3;
    if (endCodon > run.frames.count[frame]) endCodon = run.frames.count[frame];
    if (endCodon > firstCodon &&
        std::memchr(run.frames.letters[frame] + firstCodon, STOP_SYMBOL, static_cast<std::size_t>(endCodon - firstCodon))) {
        return false;
    }
    int offset = frame + 3 * codon;
    HitContext context = hitContext(offset, m, length);
    int keyLength = context.length < 3 * m + FLANK_LENGTH ? context.length : 3 * m + FLANK_LENGTH;
    ReportedContextSet& set = run.reportedContexts;
    switch (set.insertIfNew(strand + context.start, keyLength)) {
        case ReportedContextSet::Outcome::Seen:
            return false;
        case ReportedContextSet::Outcome::New:
            break;
        case ReportedContextSet::Outcome::Full:
            if (!set.fullWarningShown) {
                set.fullWarningShown = true;
                run.console.write("WARNING: more than 200 distinct hits; repeats are no longer suppressed");
                run.console.endLine();
            }
            break;
    }
    ++run.entriesReported;
    return true;
}

}  // namespace

void TranslatedScanner::scan(SearchRun& run, const char* strand, int length) {
    translateFrames(strand, length, run.frames);
    for (int frame = 0; frame < 3; ++frame) {
        if (length < frame) continue;  // not even an empty codon fits
        run.finder.find(run.frames.letters[frame], static_cast<std::size_t>(run.frames.count[frame]),
                        [&](std::size_t codon) {
                            ++run.motifFoundCount;
                            int at = static_cast<int>(codon);
                            if (!isReportable(run, strand, length, frame, at)) return;
                            if (run.options.sequenceFileAnswer) SequenceFileWriter::writeEntry(run, strand, length);
                            MatchReport::reportTranslatedHit(run, strand, length, frame, frame + 3 * at);
                        });
    }
}

}  // namespace kesto
