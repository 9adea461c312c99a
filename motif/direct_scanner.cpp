// The direct scan. Entry operation: DirectScanner::scan.
#include "motif/direct_scanner.h"

#include "driver/match_report.h"
#include "driver/search_run.h"

namespace kesto {

void DirectScanner::scan(SearchRun& run, const char* residues, int length) {
    int ordinal = 0;
    const bool copyEntry = run.options.sequenceFileAnswer;
    run.finder.find(reinterpret_cast<const unsigned char*>(residues), static_cast<std::size_t>(length),
                    [&](std::size_t start) {
                        ++ordinal;
                        ++run.entriesReported;
                        ++run.motifFoundCount;
                        if (copyEntry) SequenceFileWriter::writeEntry(run, residues, length);
                        MatchReport::reportDirectHit(run, residues, length, static_cast<int>(start), ordinal);
                    });
}

}  // namespace kesto
