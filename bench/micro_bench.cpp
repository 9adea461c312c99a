// Micro-benchmarks of the hot paths, in bytes per second, on seeded generated input with
// selective motifs (few or no hits), so that they measure reading and scanning, not reporting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "bench/split_mix.h"
#include "driver/dialogue_scans.h"
#include "driver/search_run.h"
#include "motif/motif_finder.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"

namespace {

using namespace kesto;

const char* const PROTEIN_LETTERS = "AAAAAAAACCDDDDDEEEEEEEFFFFGGGGGGGHHIIIIIIKKKKKKLLLLLLLLLLMMNNNNPPPPPQQQQRRRRRSSSSSSSTTTTTVVVVVVVWYYY";

std::string randomResidues(SplitMix64& random, std::size_t length, bool nucleotide) {
    std::string residues(length, 'A');
    const std::size_t choices = std::strlen(PROTEIN_LETTERS);
    for (char& c : residues) c = nucleotide ? "ACGT"[random.next() & 3] : PROTEIN_LETTERS[random.next() % choices];
    return residues;
}

// FASTA of about `bytes` bytes: entries of 50..1500 residues in lines of 60.
std::string randomFasta(std::size_t bytes, bool nucleotide) {
    SplitMix64 random{42};
    std::string file;
    int entry = 0;
    while (file.size() < bytes) {
        file += ">entry_" + std::to_string(entry++) + " generated\n";
        std::string residues = randomResidues(random, 50 + random.next() % 1451, nucleotide);
        for (std::size_t at = 0; at < residues.size(); at += 60) file += residues.substr(at, 60) + "\n";
    }
    return file;
}

MotifFinder finderFor(const char* motif) {
    MotifMatrix matrix;
    compileMatrix(motif, std::strlen(motif), matrix);
    MotifFinder finder;
    finder.build(matrix);
    return finder;
}

void BM_ReadEntries(benchmark::State& state) {
    const std::string file = randomFasta(64 << 20, false);
    int fd = memfd_create("dfile", 0);
    if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) state.SkipWithError("write");
    auto reader = std::make_unique<FastaEntryReader>();
    auto entry = std::make_unique<SequenceEntry>();
    OutputStream console;
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        reader->attach(::dup(fd), console);
        reader->readFirstLine();
        std::int64_t residues = 0;
        while (int n = reader->readEntry(*entry)) residues += n;
        benchmark::DoNotOptimize(residues);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    ::close(fd);
}
BENCHMARK(BM_ReadEntries)->Unit(benchmark::kMillisecond);

// Entries of 1500 residues scanned one after the other, as the direct mode does.
void directScan(benchmark::State& state, const char* motif) {
    SplitMix64 random{7};
    const std::string residues = randomResidues(random, 1 << 20, false);
    const MotifFinder finder = finderFor(motif);
    for (auto _ : state) {
        std::int64_t hits = 0;
        for (std::size_t at = 0; at + MAX_SEQUENCE_LENGTH <= residues.size(); at += MAX_SEQUENCE_LENGTH) {
            finder.find(reinterpret_cast<const unsigned char*>(residues.data() + at), MAX_SEQUENCE_LENGTH,
                        [&](std::size_t) { ++hits; });
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * residues.size()));
}
void BM_DirectScanZincFinger(benchmark::State& state) { directScan(state, "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH"); }
void BM_DirectScanUnanchored(benchmark::State& state) { directScan(state, "[LIVM][LIVM]XX[DE][DE]XW"); }
BENCHMARK(BM_DirectScanZincFinger);
BENCHMARK(BM_DirectScanUnanchored);

// The batch mode's direct scan with up to K mismatches (-m K), in windows of 65,535 residues as
// the batch mode reads them: K = 0 is the exact finder, K >= 1 the shift-and with K + 1 state
// words. The 12-base motif has about one hit per 2 MB at K = 1, the zinc finger none; both are
// anchored, so K = 0 screens with SSE2. The twelve sets of five letters have no anchor: there
// K = 0 is the exact shift-and, the fair measure of what each state word adds.
void mismatchScan(benchmark::State& state, const char* motif, bool nucleotide) {
    const int maxMismatches = static_cast<int>(state.range(0));
    SplitMix64 random{11};
    const std::string residues = randomResidues(random, 1 << 22, nucleotide);
    const MotifFinder finder = finderFor(motif);
    constexpr std::size_t WINDOW = 65535;
    for (auto _ : state) {
        std::int64_t hits = 0;
        for (std::size_t at = 0; at < residues.size(); at += WINDOW) {
            const std::size_t length = std::min(WINDOW, residues.size() - at);
            finder.findWithMismatches(reinterpret_cast<const unsigned char*>(residues.data() + at), length, maxMismatches,
                                      [&](std::size_t, int mismatches) { hits += 1 + mismatches; });
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * residues.size()));
}
void BM_MismatchScanDna12(benchmark::State& state) { mismatchScan(state, "GATCCGTACGGA", true); }
void BM_MismatchScanZincFinger(benchmark::State& state) { mismatchScan(state, "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH", false); }
void BM_MismatchScanUnanchored(benchmark::State& state) {
    mismatchScan(state, "[ACDEF][GHIKL][MNPQR][STVWY][ACDEF][GHIKL][MNPQR][STVWY][ACDEF][GHIKL][MNPQR][STVWY]", false);
}
BENCHMARK(BM_MismatchScanDna12)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_MismatchScanUnanchored)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_MismatchScanZincFinger)->Arg(0)->Arg(1)->Arg(2);

// Both strands of 1500-base entries: reverse complement, translation of every codon, the finder
// on each frame. Hits are found by the scan but reported nowhere (all output streams are closed).
void BM_TranslatedScanBothStrands(benchmark::State& state) {
    SplitMix64 random{9};
    const std::string bases = randomResidues(random, 1 << 20, true);
    auto run = std::make_unique<SearchRun>(-1);
    const char* motif = "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH";
    compileMatrix(motif, std::strlen(motif), run->matrix);
    run->finder.build(run->matrix);
    for (auto _ : state) {
        for (std::size_t at = 0; at + MAX_SEQUENCE_LENGTH <= bases.size(); at += MAX_SEQUENCE_LENGTH) {
            std::memcpy(run->entry.residues, bases.data() + at, MAX_SEQUENCE_LENGTH);
            run->entry.length = MAX_SEQUENCE_LENGTH;
            TranslatedScanner::scan(*run, run->entry.residues, run->entry.length);
            reverseComplement(*run);
            TranslatedScanner::scan(*run, run->reverseResidues, run->reverseLength);
        }
        benchmark::DoNotOptimize(run->motifFoundCount);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bases.size()));
}
BENCHMARK(BM_TranslatedScanBothStrands);

}  // namespace

BENCHMARK_MAIN();
