// SearchRun: the one record of a run, created first and handed to every component.
//
// It holds the answers of the dialogue, the compiled motif, the current entry and its reverse strand,
// the set of reported contexts, the counters and every stream the run reads or writes. All buffers
// have fixed sizes; nothing in it grows with the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/console_input.h"
#include "io/fasta_reader.h"
#include "driver/match_report.h"
#include "io/output_stream.h"
#include "motif/motif_finder.h"
#include "motif/motif_matrix.h"
#include "translation/codon_screen.h"
#include "translation/translated_scanner.h"

namespace kesto {

inline constexpr std::size_t SEARCH_NAME_SIZE = 512;  // 511 characters and a terminator
inline constexpr std::size_t MOTIF_TEXT_SIZE = 100;   // 99 characters and a terminator
inline constexpr int FLANK_LENGTH = 15;               // context characters on each side of a hit
inline constexpr int SEQUENCE_LINE_WIDTH = 100;       // residues per line of the sequence file
inline constexpr std::int64_t PROGRESS_INTERVAL = 1000;

enum class SearchMode { Direct = 0, Translated = 1 };

struct SearchOptions {
    char searchName[SEARCH_NAME_SIZE] = {};
    std::size_t searchNameLength = 0;
    char motifText[MOTIF_TEXT_SIZE] = {};
    std::size_t motifTextLength = 0;
    SearchMode mode = SearchMode::Direct;
    int reverseStrandAnswer = 0;  // 1: the reverse strand is searched too
    bool sequenceFileAnswer = false;
};

struct SearchRun {
    explicit SearchRun(int stdinFd) : stdinSource(stdinFd), lineReader(stdinSource), numberReader(stdinSource) {}
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    SearchOptions options;
    MotifMatrix matrix;
    MotifFinder finder;  // derived from the matrix once it is compiled
    CodonScreen screen;  // translated mode: where a hit can be, from the bases (unused when unusable)
    SequenceEntry entry;
    char reverseResidues[MAX_SEQUENCE_LENGTH + 1] = {};  // upper-case reverse complement, terminated
    int reverseLength = 0;
    ReportedContextSet reportedContexts;
    TranslationFrames frames;

    // Counters only grow; 64 bits so that no input can make them wrap.
    std::int64_t entriesSearched = 0;
    std::int64_t motifFoundCount = 0;
    std::int64_t entriesReported = 0;

    DialogueReport report{*this};
    HitSink* sink = &report;  // where the scans hand the hits they report

    FastaEntryReader input;  // dfile.txt
    OutputStream console;
    OutputStream matches;    // matches.txt
    OutputStream seqout;     // seqout.txt

    StdinSource stdinSource;
    LineReader lineReader;
    NumberReader numberReader;
};

}  // namespace kesto
