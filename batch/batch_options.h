// BatchOptions: the command line of the batch mode, parsed with getopt_long.
//
//     kesto10 [OPTIONS] -p MOTIF [FILE ...]
//     kesto10 [OPTIONS] -f MOTIF_FILE [FILE ...]
//
// Parsing only reads the command line and the motif files it names; it compiles nothing and opens
// no input. Every problem is one line of text for standard error, without the "kesto10: " prefix.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "motif/profile_model.h"

namespace kesto {

// -F tsv|bed|gff3, or --records, or --count.
enum class OutputFormat { Tsv, Bed, Gff3, Records, Counts };

struct GivenMotif {
    std::string text;   // the motif as written (program syntax, or PROSITE with --prosite)
    std::string name;   // from a ">name" line of a motif file; empty: the text labels the hits
    int mismatches = -1;  // from a ">name <mismatch=K>" line: this motif's -m; -1: not given
    int edits = -1;       // from a ">name <edits=K>" line: this motif's -e; -1: not given
    // From a PROSITE data file: its ID (`name` holds its AC), how messages name it ("FILE: line N:
    // AC", N its first PA line) and its skip flag. `where` empty: no data file's.
    std::string entryId{};
    std::string where{};
    bool skipFlag = false;
    // A MATRIX entry (a profile; `text` empty): its MA lines, read once already (they are valid).
    std::vector<ProfileLine> profileLines{};
    // From a motif file of the program's syntax: "FILE: line N", N the line of its ">name" (or of
    // the motif itself when it has none), for messages. Empty: given with -p.
    std::string origin{};
    const std::string& label() const { return name.empty() ? text : name; }
    bool fromDataFile() const { return !where.empty(); }
    bool isProfile() const { return !profileLines.empty(); }
    bool operator==(const GivenMotif&) const = default;
};

struct BatchOptions {
    std::vector<GivenMotif> motifs;     // -p and -f, in the order given on the command line
    std::vector<std::string> inputs;   // FILE operands; "-" is standard input; none given: {"-"}
    std::vector<std::string> motifFiles;  // -f files, in the order given ("-": standard input)
    bool translated = false;           // -t: protein motifs against nucleotide entries
    bool stopFilter = false;           // --stop-filter: translated, a hit and five codons each side hold no stop
    bool unique = false;               // --unique: translated, a stretch reported once per motif in the run
    bool allHits = false;              // --all-hits given: every hit (the default), kept for older command lines
    bool bothStrands = false;          // -s: the reverse complement too
    OutputFormat format = OutputFormat::Tsv;  // -F tsv|bed|gff3, --records, -c
    std::string outputPath;            // -o; empty: standard output
    int threads = 0;                   // -j; 0: not given (the number of cores)
    bool quiet = false;                // -q: no progress line
    bool prosite = false;              // --prosite
    bool ignoreCase = false;           // -i
    bool iupac = false;                // --iupac
    int maxMismatches = -1;            // -m K; -1: not given
    int maxEdits = -1;                 // -e K: hits within K edits (see search/entry_search.h); -1: not given
    bool circular = false;             // --circular: hits across each entry's end into its start too
    int table = 0;                     // -T N: the genetic code of -t, NCBI's table N; 0: not given (1)
    bool psScan = false;               // --ps-scan: the reporting of a PROSITE scan for -p motifs too
    bool skipFlagged = false;          // --skip-flagged: data-file entries with the skip flag dropped
    int maxX = -1;                     // --max-x N: sequence X's a ps-scan hit may hold; -1: not given (0)
    int level = 0;                     // --level N: the least cut-off level of a profile's hits reported
    bool levelGiven = false;
    // --shard I/N: only the entries that begin in the I-th of N equal byte ranges of the one input
    // (1-based; 0/0: not given). Cut as the parallel reader cuts (batch/stretch_feed.h), so that the
    // N shards' outputs, one after another, are the one run's.
    int shardIndex = 0;
    int shardCount = 0;
    bool sharded() const { return shardCount > 0; }
    std::vector<std::string> notes;    // what reading the motif files passed over, one line each
    // `motif` is searched by the PROSITE scan's rules: a pattern's hits greedy and included ones
    // dropped (psScanPatternOf), a profile's as the scan scores them.
    bool psScanOf(const GivenMotif& motif) const { return psScan || motif.fromDataFile(); }
    bool psScanPatternOf(const GivenMotif& motif) const { return psScanOf(motif) && !motif.isProfile(); }
    bool operator==(const BatchOptions&) const = default;
};

enum class ParseOutcome { Run, Help, Version, UsageError, FileError };

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::Run;
    std::string message;  // UsageError / FileError: the one line to print after "kesto10: "
};

// Parses argv[1..argc-1] into `options` (reset first). Help and Version win over everything else
// given; of the two, the first given. Otherwise the first problem in command-line order is the one
// told. getopt_long moves the operands of argv behind the options (GNU order), so argv's pointers
// may be reordered; the strings are left as they are.
ParseResult parseBatchOptions(int argc, char* const* argv, BatchOptions& options);

// The most bytes a motif file may hold (PROSITE's whole data file is some 30 MB): a larger one, or
// one that does not end (-f /dev/zero), is refused once that much is read.
inline constexpr std::size_t MAX_MOTIF_FILE_BYTES = std::size_t{64} << 20;

// Reads a motif file, plain or compressed (gzip, bzip2, xz, zstd, told by the content). A PROSITE
// data file or a pftools profile file (batch/prosite_data.h, told by its first line) gives its
// PATTERN entries, in PROSITE notation, and its MATRIX entries (profiles, their MA lines checked
// here: a malformed one is "FILE: line N: AC: what"), in file order, named by their AC, each with
// `where` set; a circular profile is passed over, said in one line appended to `notes`. Otherwise it is read as EMBOSS writes pattern files: a ">name" line (its first word names the
// motif; `<mismatch=K>` after it gives the motif its own -m, `<edits=K>` its own -e) followed by the motif, which may be
// wrapped over several lines up to the next ">name"; lines before the first ">name" are one motif
// each. Lines that start with "#" are comments; empty lines are skipped, a CR before the LF is
// dropped. Appends to `motifs`; false with `message` set ("FILE: line N: ...", "FILE: motif file
// larger than 64 MiB", or the system's text) on a problem.
bool readPatternFile(const std::string& path, std::vector<GivenMotif>& motifs, std::vector<std::string>& notes,
                     std::string& message);

// The text of --help (ends with a newline).
std::string usageText();

}  // namespace kesto
