// The direct scan. Entry operation: DirectScanner::scan.
#include "motif/direct_scanner.h"

#include "driver/search_run.h"

namespace kesto {

// Has the run's finder search the residues and passes each start it reports to the sink as a Hit.
// One Hit serves the whole entry, so its ordinal counts up from hit to hit.
void DirectScanner::scan(SearchRun& run, const char* residues, int length) {
    Hit hit;
    hit.span = static_cast<std::uint64_t>(run.matrix.motifLength);
    hit.text = std::string_view(residues, static_cast<std::size_t>(length));
    run.finder.find(reinterpret_cast<const unsigned char*>(residues), static_cast<std::size_t>(length),
                    [&](std::size_t start) {
                        ++hit.ordinal;
                        ++run.entriesReported;
                        ++run.motifFoundCount;
                        hit.offset = start;
                        // A view into the caller's residues, not a copy.
                        hit.matched = hit.text.substr(start, hit.span);
                        run.sink->take(hit);
                    });
}

}  // namespace kesto
