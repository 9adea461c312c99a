// SearchRun: the one record of a run, created first and handed to every component.
//
// It holds the answers of the dialogue, the compiled motif, the current entry and its reverse strand,
// the set of reported contexts, the counters and every stream the run reads or writes. All buffers
// have fixed sizes; nothing in it grows with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/console_input.h"
#include "io/fasta_reader.h"
#include "driver/match_report.h"
#include "io/output_stream.h"
#include "motif/motif_finder.h"
#include "motif/motif_matrix.h"
#include "translation/codon_screen.h"
#include "translation/codon_translator.h"
#include "search/entry_search.h"
#include "search/repeat_set.h"
#include "translation/translated_frames.h"

namespace kesto {

inline constexpr std::size_t SEARCH_NAME_SIZE = 512;  // 511 characters and a terminator
inline constexpr std::size_t MOTIF_TEXT_SIZE = 100;   // 99 characters and a terminator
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
    CodonScreen screen;  // translated mode: where a hit can be, from the bases (the search has its own)
    SequenceEntry entry;
    char reverseResidues[MAX_SEQUENCE_LENGTH + 1] = {};  // upper-case reverse complement, terminated
    int reverseLength = 0;
    RepeatSet reportedContexts{DIALOGUE_REPEAT_KEYS};  // the context keys of the translated hits reported
    bool repeatsFullWarned = false;
    // The searches of the dialogue's scans, by kind (see dialogue_scans.cpp), made on first use.
    std::unique_ptr<EntrySearch> searches[3];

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

// Fills run.reverseResidues (terminated, and its length) with the dialogue's reverse strand of the
// current entry, and marks the entry as reversed.
inline void reverseComplement(SearchRun& run) {
    const std::size_t kept = reverseComplement(run.entry.residues, static_cast<std::size_t>(run.entry.length),
                                               run.reverseResidues, ReverseStrandRule::DropUnpairedRaiseCase);
    run.reverseResidues[kept] = 0;
    run.reverseLength = static_cast<int>(kept);
    run.entry.isReverseStrand = true;
}

}  // namespace kesto
