// The batch mode's command line: getopt_long over argv, motif files read as they come.
//
// parseBatchOptions walks the options once, in command-line order. The first problem found is kept
// and the walk goes on only to see whether -h or -V comes later, since they win over everything;
// after a problem no further motif file is read. getopt prints nothing itself (opterr = 0 and a
// leading ':'), so every message is one of ours.
#include "batch/batch_options.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "batch/prosite_data.h"
#include "io/byte_source.h"
#include "base/shown_text.h"
#include "translation/codon_translator.h"

namespace kesto {
namespace {

// getopt values of the options without a short form: beyond every byte, so never a short option.
enum : int {
    OPT_ALL_HITS = 256, OPT_STOP_FILTER, OPT_UNIQUE, OPT_PROSITE, OPT_IUPAC, OPT_RECORDS, OPT_CIRCULAR, OPT_PS_SCAN,
    OPT_SKIP_FLAGGED, OPT_MAX_X, OPT_LEVEL, OPT_SHARD
};

// The leading ':' makes getopt tell a missing value (':') apart from an unknown option ('?').
constexpr char SHORT_OPTIONS[] = ":p:f:tT:sF:o:j:qhVim:e:c";

// The last field is what getopt_long returns: the letter of SHORT_OPTIONS where there is a short
// form, so that one case in parseBatchOptions serves both spellings. An option that takes a value
// needs required_argument here and, if it has a letter, a colon after it there. The null entry at
// the end stops getopt_long, isOptionValue and candidates.
const option LONG_OPTIONS[] = {
    {"pattern", required_argument, nullptr, 'p'},
    {"pattern-file", required_argument, nullptr, 'f'},
    {"translated", no_argument, nullptr, 't'},
    {"table", required_argument, nullptr, 'T'},
    {"all-hits", no_argument, nullptr, OPT_ALL_HITS},
    {"stop-filter", no_argument, nullptr, OPT_STOP_FILTER},
    {"unique", no_argument, nullptr, OPT_UNIQUE},
    {"both-strands", no_argument, nullptr, 's'},
    {"format", required_argument, nullptr, 'F'},
    {"output", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"prosite", no_argument, nullptr, OPT_PROSITE},
    {"ignore-case", no_argument, nullptr, 'i'},
    {"iupac", no_argument, nullptr, OPT_IUPAC},
    {"records", no_argument, nullptr, OPT_RECORDS},
    {"count", no_argument, nullptr, 'c'},
    {"max-mismatches", required_argument, nullptr, 'm'},
    {"max-edits", required_argument, nullptr, 'e'},
    {"circular", no_argument, nullptr, OPT_CIRCULAR},
    {"ps-scan", no_argument, nullptr, OPT_PS_SCAN},
    {"skip-flagged", no_argument, nullptr, OPT_SKIP_FLAGGED},
    {"max-x", required_argument, nullptr, OPT_MAX_X},
    {"level", required_argument, nullptr, OPT_LEVEL},
    {"shard", required_argument, nullptr, OPT_SHARD},
    {nullptr, 0, nullptr, 0},
};

// Serves the '?' case, where optopt holds either the value of a known long option or the letter of
// an unknown short one. The two cannot be confused as long as each letter of SHORT_OPTIONS is also
// a value in LONG_OPTIONS.
bool isOptionValue(int value) {
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
        if (o->val == value) return true;
    }
    return false;
}

// The option as the user wrote it: "--name" when taken in its long form, else "-c".
std::string optionName(int value, int longIndex) {
    // The OPT_ values do not fit the cast to char below; they come only from long forms, which
    // have an index and return here.
    if (longIndex >= 0) return std::string("--") + LONG_OPTIONS[longIndex].name;
    return std::string("-") + static_cast<char>(value);
}

// A long option word without its "=value".
std::string longWord(std::string_view word) {
    // Without a '=' find gives npos and substr keeps the whole word, so "--format" and
    // "--format=bed" both give "--format".
    return std::string(word.substr(0, word.find('=')));
}

// The long options a "--abbrev" word could stand for, as "--a, --b".
std::string candidates(std::string_view word) {
    // Drops the two dashes, which word must therefore hold: the caller gets here only with optopt
    // at 0, getopt's sign of a long word that it could not settle.
    const std::string name = longWord(word).substr(2);
    std::string list;
    if (name.empty()) return list;  // "--=x": no option at all
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
        // "--p" fits four names and gives "--pattern, --pattern-file, --prosite, --ps-scan"; the
        // caller takes a comma in the list as the sign of an ambiguous word.
        if (std::string_view(o->name).starts_with(name)) {
            if (!list.empty()) list += ", ";
            list += std::string("--") + o->name;
        }
    }
    return list;
}

// What in a motif text or name would break the rows of a table; nullptr when nothing.
const char* tableBreaker(std::string_view text) {
    // The tab is looked for first, so a text with both a tab and a line break is said to hold a
    // tab. The results are string literals, so callers may keep the pointer.
    if (text.find('\t') != std::string_view::npos) return "a tab";
    if (text.find_first_of("\r\n") != std::string_view::npos) return "a line break";
    return nullptr;
}

// The text goes through quotedText, so the very tab or line break complained of shows as \t, \r or
// \n and the message stays one line.
std::string breaksTableMessage(const char* what, std::string_view text, const char* breaker) {
    return std::string(what) + " " + quotedText(text) + " holds " + breaker + ", which would break the output's columns";
}

// A decimal number of at least `least`, the whole word; false for anything else.
bool parseCount(const char* word, int least, int& value) {
    // from_chars takes a minus sign but no plus sign and no leading blank, and reports overflow as
    // an error. So "12" passes, while "+3", " 3", "3x" and "" do not. A refused word may still
    // have written to value ("3x" leaves 3, "0" with a least of 1 leaves 0), so callers must set
    // it anew after false.
    const char* end = word + std::strlen(word);
    auto [stop, error] = std::from_chars(word, end, value);
    return error == std::errc() && stop == end && stop != word && value >= least;
}

bool isStandardInput(std::string_view path) { return path == "-"; }

// "I/N" with 1 <= I <= N: the shard and the count of --shard.
bool parseShard(std::string_view word, int& index, int& count) {
    // Cut at the first slash: "2/4" gives 2 and 4, while "2/4/8" fails because "4/8" is no whole
    // number. "5/4" fails only at the last test, with index and count already written, so the
    // caller resets both after false.
    const std::size_t slash = word.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string first(word.substr(0, slash));
    const std::string second(word.substr(slash + 1));
    return parseCount(first.c_str(), 1, index) && parseCount(second.c_str(), 1, count) && index <= count;
}

// Only Whole leaves bytes that readPatternFile goes on to parse; with the other two it holds a
// part of the input.
enum class ReadEnd { Whole, Failed, TooLarge };

// Reads all of `fd`, decompressed, up to MAX_MOTIF_FILE_BYTES: Failed with `error` set on a failed
// read or a corrupt file, TooLarge as soon as there is more (an endless file such as /dev/zero ends
// there).
ReadEnd readAll(int fd, bool ownsFd, std::string& bytes, std::string& error) {
    ByteSource source;
    source.attach(fd, ownsFd);
    char buffer[16384];
    ReadEnd end = ReadEnd::Whole;
    for (;;) {
        // One byte beyond the cap tells a file of exactly the cap from a larger one.
        const std::size_t room = MAX_MOTIF_FILE_BYTES + 1 - bytes.size();
        // The request is never for zero bytes, which could be taken for the end of the input: the
        // loop stops once bytes is over the cap, so room is at least 1 on every pass.
        const long n = source.read(buffer, std::min(sizeof buffer, room));
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > MAX_MOTIF_FILE_BYTES) end = ReadEnd::TooLarge;
        } else if (n < 0) {
            error = source.errorText();
            end = ReadEnd::Failed;
        }
        // A read of 0 is the end of the input and leaves end at Whole, so an empty file is Whole
        // too; readPatternFile then finds no motif in it.
        if (n <= 0 || end != ReadEnd::Whole) break;
    }
    source.close();
    return end;
}

// A ">name" line after its ">": the name is its first word (up to a blank); after it, `<mismatch=K>`
// sets the motif's own -m; other words describe it and are passed over. False with `problem`.
bool readNameLine(std::string_view line, GivenMotif& motif, std::string& problem) {
    // The test for both attributes below takes 0 or more as given, so nothing of an earlier motif
    // may be left in these fields.
    motif = GivenMotif{};
    auto words = [&]() {
        // Each call eats one word from the front of line and returns it: "kinase <mismatch=2>
        // note" gives "kinase", "<mismatch=2>", "note", then an empty word, which ends the loop
        // below. Only the space separates words, so a tab stays inside its word and a name with
        // one is refused by tableBreaker.
        const std::size_t from = line.find_first_not_of(' ');
        line = from == std::string_view::npos ? std::string_view() : line.substr(from);
        const std::size_t to = line.find(' ');
        const std::string_view word = line.substr(0, to);
        line = to == std::string_view::npos ? std::string_view() : line.substr(to);
        return word;
    };
    const std::string_view name = words();
    if (name.empty()) {
        problem = "empty name after \">\"";
        return false;
    }
    if (const char* breaker = tableBreaker(name)) {
        problem = breaksTableMessage("name", name, breaker);
        return false;
    }
    motif.name = std::string(name);
    for (std::string_view word = words(); !word.empty(); word = words()) {
        // A word in angle brackets is not passed over when unknown, so that a misspelt attribute
        // is told and not silently lost.
        if (!word.starts_with('<')) continue;
        constexpr std::string_view MISMATCH = "<mismatch=";
        constexpr std::string_view EDITS = "<edits=";
        const std::string_view key = word.starts_with(MISMATCH) ? MISMATCH : word.starts_with(EDITS) ? EDITS : std::string_view();
        int value = 0;
        // The number is what lies between the key and the closing '>': "<mismatch=12>" has 13
        // characters and its key 10, which leaves 13 - 10 - 1 = 2, the "12". The test for '>' must
        // come before the subtraction: for the bare word "<mismatch=" the length would wrap around
        // below zero.
        if (key.empty() || !word.ends_with('>') ||
            !parseCount(std::string(word.substr(key.size(), word.size() - key.size() - 1)).c_str(), 0, value)) {
            problem = "unknown attribute " + quotedText(word) + " (only <mismatch=K> or <edits=K>)";
            return false;
        }
        (key == EDITS ? motif.edits : motif.mismatches) = value;
        // 0 counts as given, so "<mismatch=0> <edits=0>" is refused as well. The same attribute
        // written twice is accepted, and the later number holds.
        if (motif.edits >= 0 && motif.mismatches >= 0) {
            problem = "<mismatch=K> cannot go with <edits=K>";
            return false;
        }
    }
    return true;
}

// The PATTERN and MATRIX entries of a PROSITE data file, `bytes` as read from `shownPath`.
bool readDataFile(const std::string& shownPath, std::string_view bytes, std::vector<GivenMotif>& motifs,
                  std::vector<std::string>& notes, std::string& message) {
    // Motifs are appended one by one, so after false those of the entries before the bad one are
    // still in motifs; the caller must treat the run as failed.
    PrositeData data;
    if (!readPrositeData(bytes, data, message)) {
        message = shownPath + ": " + message;
        return false;
    }
    if (data.patterns.empty() && data.profiles.empty()) {
        message = shownPath + ": no PATTERN entry in the PROSITE data file";
        return false;
    }
    std::size_t nextPattern = 0;
    std::size_t nextProfile = 0;
    // data.order has one flag per entry, in the order of the file, while patterns and profiles sit
    // in two lists, each with its own cursor. The flags false, true, false take patterns[0],
    // profiles[0] and patterns[1], so the motifs keep the order of the file.
    for (const bool isProfile : data.order) {
        PrositeEntry& entry = isProfile ? data.profiles[nextProfile++] : data.patterns[nextPattern++];
        // A profile must have at least one line here, since front() of an empty list is undefined.
        const std::size_t line = isProfile ? entry.profileLines.front().number : entry.patternLine;
        const std::string where = shownPath + ": line " + std::to_string(line) + ": " + entry.accession;
        if (isProfile) {
            Profile profile;
            std::string error;
            // The profile built here serves only this check and the test of its topology; the
            // motif takes the lines themselves. Reading it now lets a bad profile be told with its
            // file and line while the options are parsed.
            if (!readProfile(entry.profileLines, profile, error)) {
                // "line N: what" becomes "FILE: line N: AC: what".
                const std::size_t colon = error.find(": ");
                // The line number is the one readProfile reports, inside the profile, and not that
                // of the entry's first line as in where. The cut relies on error holding ": "
                // after its line number, since colon + 2 skips exactly those two characters.
                message = shownPath + ": " + error.substr(0, colon) + ": " + entry.accession + ": " + error.substr(colon + 2);
                return false;
            }
            if (profile.circular) {
                notes.push_back(where + ": a circular profile (TOPOLOGY=CIRCULAR) passed over: only linear ones are searched");
                // No motif is added, so a file of nothing but circular profiles succeeds with
                // notes alone; parseBatchOptions then ends at its test for an empty motif list,
                // unless other options gave motifs.
                continue;
            }
        } else if (const char* breaker = tableBreaker(entry.pattern)) {
            message = where + ": " + breaksTableMessage("pattern", entry.pattern, breaker);
            return false;
        }
        GivenMotif& motif = motifs.emplace_back();
        // The moves empty parts of entry, which is fine because the cursors pass each entry once
        // and where was built before them.
        motif.text = std::move(entry.pattern);
        motif.name = entry.accession;
        motif.entryId = std::move(entry.id);
        motif.where = where;
        motif.skipFlag = entry.skipFlag;
        motif.profileLines = std::move(entry.profileLines);
    }
    return true;
}

// What the PROSITE scan's reporting cannot go with, as one line; empty when nothing.
std::string psScanProblem(const BatchOptions& options) {
    bool any = false;
    // -m 0 asks for nothing beyond an exact match and may go with a scan, so only numbers above 0
    // count. For -e, 0 counts too: the default is negative, and any -e given is a conflict.
    bool mismatches = options.maxMismatches > 0;
    bool edits = options.maxEdits >= 0;
    for (const GivenMotif& motif : options.motifs) {
        // A motif that is not reported as a scan may have mismatches or edits of its own beside a
        // data file; its attributes are no conflict. The -m and -e of the command line, taken
        // above, count for the whole run.
        if (!options.psScanOf(motif)) continue;
        any = true;
        mismatches |= motif.mismatches > 0;
        edits |= motif.edits >= 0;
    }
    const bool programSyntax = !options.prosite && std::any_of(options.motifs.begin(), options.motifs.end(),
                                                               [](const GivenMotif& motif) { return !motif.fromDataFile(); });
    // The tests up to the return for no scanned motif concern options that would have nothing to
    // act on, so they must come before it: --max-x without any scanned motif would otherwise pass
    // unnoticed.
    if (options.psScan && programSyntax) return "--ps-scan goes with --prosite";
    if (options.maxX >= 0 && !any) return "--max-x goes with --ps-scan or a PROSITE data file";
    if (options.levelGiven && std::none_of(options.motifs.begin(), options.motifs.end(), [](const GivenMotif& m) { return m.isProfile(); })) {
        return "--level goes with profiles (the MATRIX entries of a PROSITE data file)";
    }
    if (!any) return "";
    // Profiles score proteins: translated frames are not what their scores and cut-offs mean.
    if (options.translated && std::any_of(options.motifs.begin(), options.motifs.end(), [](const GivenMotif& m) { return m.isProfile(); })) {
        return "the profiles of a PROSITE data file (MATRIX entries) cannot go with -t: they score proteins";
    }
    const std::string what = options.psScan ? "--ps-scan" : "the motifs of a PROSITE data file (searched as --ps-scan)";
    // Translated, each frame is read as the scan reads a protein; the stop filter and --unique would
    // take rows out of, or across, the scan's order.
    if (options.translated && options.stopFilter) return what + " cannot go with --stop-filter";
    if (options.translated && options.unique) return what + " cannot go with --unique";
    // With -t the strands are those of the nucleotides, so -s is refused only without it.
    if (options.bothStrands && !options.translated) return what + " cannot go with -s: they search proteins";
    if (mismatches) return what + " cannot go with mismatches (-m, <mismatch=K>)";
    if (edits) return what + " cannot go with edits (-e, <edits=K>)";
    if (options.circular) return what + " cannot go with --circular";
    return "";
}

}  // namespace

// Adds to motifs and does not clear it, since several -p and -f options build one list. After
// false, message says why, and motifs may hold what was read before the failure.
bool readPatternFile(const std::string& path, std::vector<GivenMotif>& motifs, std::vector<std::string>& notes,
                     std::string& message) {
    const bool standardInput = isStandardInput(path);
    const std::string shownPath = standardInput ? "standard input" : shownText(path);
    std::string bytes;
    std::string error;
    int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read at once, before another call can change it.
    if (fd < 0) error = std::strerror(errno);
    // Ownership is passed on only for a descriptor opened here; standard input belongs to the
    // process.
    const ReadEnd end = fd < 0 ? ReadEnd::Failed : readAll(fd, !standardInput, bytes, error);
    if (end == ReadEnd::Failed) message = shownPath + ": " + error;
    if (end == ReadEnd::TooLarge) {
        message = shownPath + ": motif file larger than " + std::to_string(MAX_MOTIF_FILE_BYTES >> 20) + " MiB";
    }
    if (end != ReadEnd::Whole) return false;
    // The content decides and not the file's name, so this needs the whole text and must come
    // before the split into lines: a data file read as plain lines would turn each of them into a
    // motif.
    if (looksLikePrositeData(bytes)) return readDataFile(shownPath, bytes, motifs, notes, message);

    // motifs may already hold those of earlier options, so whether this file gave any is told by
    // comparing with the size at the start.
    const std::size_t firstNew = motifs.size();
    std::string_view rest = bytes;
    std::size_t lineNumber = 0;
    std::size_t nameLine = 0;  // line of the ">name" whose motif is being read; 0: none
    GivenMotif named;          // that motif: its name, its mismatches, its lines so far
    auto lineMessage = [&](std::size_t line, const std::string& what) {
        // Returns false so that a caller can set the message and fail in one return statement.
        message = shownPath + ": line " + std::to_string(line) + ": " + what;
        return false;
    };
    // The motif of the ">name" being read is complete; false (said) when it has no line.
    auto endNamed = [&]() {
        // Called at each new name and once after the last line. With no name open there is nothing
        // to close, which is the case at the first name and in a file without names.
        if (nameLine == 0) return true;
        if (named.text.empty()) return lineMessage(nameLine, "name " + quotedText(named.name) + " is not followed by a motif");
        motifs.push_back(std::move(named));
        // A moved-from motif has unspecified content, and named.text must be empty before lines
        // are appended to it.
        named = GivenMotif{};
        nameLine = 0;
        return true;
    };
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line feed empties rest, and so does a line feed at the very end:
        // "AC\n" is one line, not one and an empty one.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;
        // Takes off the one CR of a CRLF ending. Any other CR stays in the line and is refused by
        // tableBreaker as a line break.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Blank and comment lines are counted, as lineNumber is already raised, but do not close a
        // name: a motif wrapped around one of them is still joined.
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '>') {
            // Must come before readNameLine, which overwrites named: the motif collected so far
            // would be lost.
            if (!endNamed()) return false;
            std::string problem;
            if (!readNameLine(line.substr(1), named, problem)) return lineMessage(lineNumber, problem);
            nameLine = lineNumber;
            named.origin = shownPath + ": line " + std::to_string(lineNumber);
            continue;
        }
        if (const char* breaker = tableBreaker(line)) {
            return lineMessage(lineNumber, breaksTableMessage("motif", line, breaker));
        }
        if (nameLine != 0) {
            // Lines are joined with nothing between them: ">a", "GK", "ST" gives the motif "GKST".
            // Blanks inside or at the end of a line are kept.
            named.text.append(line);  // a motif wrapped over several lines
            continue;
        }
        // Reached only before the first name of the file: from then on nameLine is not 0 at this
        // point, so every later line belongs to a name.
        GivenMotif& motif = motifs.emplace_back(GivenMotif{std::string(line), "", -1});
        motif.origin = shownPath + ": line " + std::to_string(lineNumber);
    }
    // The last named motif has no further name after it to close it.
    if (!endNamed()) return false;
    if (motifs.size() == firstNew) {
        message = shownPath + ": no motif in the file";
        return false;
    }
    return true;
}

ParseResult parseBatchOptions(int argc, char* const* argv, BatchOptions& options) {
    // The tests for an option given twice read the defaults (0 for table and threads, -1 for the
    // mismatches, edits and X's), so a structure used before must be reset.
    options = BatchOptions{};
    ParseResult result;
    ParseOutcome first = ParseOutcome::Run;  // Help or Version, whichever came first; Run: neither
    bool formatGiven = false;
    std::string formatName;  // -F as written, once given
    bool recordsGiven = false;
    bool countGiven = false;
    bool outputGiven = false;
    bool readsMotifsFromStandardInput = false;
    auto fail = [&](ParseOutcome outcome, std::string message) {
        if (result.outcome != ParseOutcome::Run) return;  // the first problem is the one told
        result.outcome = outcome;
        result.message = std::move(message);
    };

    optind = 0;  // glibc: start over, as for a new argv
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        // getopt_long sets longIndex only for a long option. It is therefore new in every round: a
        // value left from the round before would make optionName call a short option by the wrong
        // long name.
        const int c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, &longIndex);
        if (c == -1) break;
        // The word getopt has just passed: the option itself for ':' and for a long '?'.
        const char* word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        // Inside a cluster such as "-Zq" getopt has not yet passed the word, and argv[optind - 1]
        // is still the one before. That is why short options are named from optopt in the messages
        // below, not from word.
        const bool longForm = std::string_view(word).starts_with("--");
        const bool failed = result.outcome != ParseOutcome::Run;
        switch (c) {
        case 'h':
        case 'V':
            if (first == ParseOutcome::Run) first = c == 'h' ? ParseOutcome::Help : ParseOutcome::Version;
            break;
        case ':':
            // In "-qo" at the end of the line the value is missing for -o, so the letter is shown
            // and not the cluster. A long word is shown as typed, even when abbreviated.
            fail(ParseOutcome::UsageError,
                 "option '" + shownText(longForm ? longWord(word) : std::string("-") + static_cast<char>(optopt)) + "' needs a value");
            break;
        case '?':
            // getopt returns '?' for several mistakes. "--quiet=yes" leaves the option's value 'q'
            // in optopt; an unknown "-Z" leaves the letter; a long word without a match, or with
            // several, leaves 0. For the last, candidates decides: "--pat" fits --pattern and
            // --pattern-file and is ambiguous, "--xyz" fits nothing and is unknown.
            if (optopt != 0 && isOptionValue(optopt)) {
                fail(ParseOutcome::UsageError, "option '" + shownText(longWord(word)) + "' takes no value");
            } else if (optopt != 0) {
                fail(ParseOutcome::UsageError, "unknown option '" + shownText(std::string("-") + static_cast<char>(optopt)) + "'");
            } else if (std::string list = candidates(word); list.find(',') != std::string::npos) {
                fail(ParseOutcome::UsageError, "option '" + shownText(longWord(word)) + "' is ambiguous (" + list + ")");
            } else {
                const std::string named = longWord(word);
                // "--=x" has nothing before its '=', so the whole word is shown, not a bare "--".
                fail(ParseOutcome::UsageError, "unknown option '" + shownText(named == "--" ? word : named) + "'");
            }
            break;
        case 'p':
            if (*optarg == '\0') {
                fail(ParseOutcome::UsageError, "empty motif");
            } else if (const char* breaker = tableBreaker(optarg)) {
                fail(ParseOutcome::UsageError, breaksTableMessage("motif", optarg, breaker));
            } else {
                options.motifs.push_back(GivenMotif{optarg, "", -1});
            }
            break;
        case 'f': {
            if (failed) break;
            if (*optarg == '\0') {
                fail(ParseOutcome::UsageError, "empty file name for " + optionName(c, longIndex));
                break;
            }
            // Only noted here: whether the sequences come from standard input too is known after
            // the walk, once the inputs are collected.
            readsMotifsFromStandardInput |= isStandardInput(optarg);
            options.motifFiles.push_back(optarg);
            std::string message;
            if (!readPatternFile(optarg, options.motifs, options.notes, message)) fail(ParseOutcome::FileError, message);
            break;
        }
        case 't': options.translated = true; break;
        case OPT_ALL_HITS: options.allHits = true; break;
        case OPT_STOP_FILTER: options.stopFilter = true; break;
        case OPT_UNIQUE: options.unique = true; break;
        case 's': options.bothStrands = true; break;
        case 'q': options.quiet = true; break;
        case OPT_PROSITE: options.prosite = true; break;
        case OPT_PS_SCAN: options.psScan = true; break;
        case OPT_SKIP_FLAGGED: options.skipFlagged = true; break;
        case 'i': options.ignoreCase = true; break;
        case OPT_IUPAC: options.iupac = true; break;
        // Only noted, like -c: the output format is set after the walk, so that a clash with -F or
        // between the two is found whatever their order.
        case OPT_RECORDS: recordsGiven = true; break;
        case OPT_CIRCULAR: options.circular = true; break;
        case 'c': countGiven = true; break;
        case 'F': {
            const std::string_view value = optarg;
            if (formatGiven) {
                fail(ParseOutcome::UsageError, "option '" + optionName(c, longIndex) + "' given twice");
            } else if (value == "tsv") {
                options.format = OutputFormat::Tsv;
            } else if (value == "bed") {
                options.format = OutputFormat::Bed;
            } else if (value == "gff3" || value == "gff") {
                // "gff" as the field's tools take it: GFF3.
                options.format = OutputFormat::Gff3;
            } else {
                fail(ParseOutcome::UsageError, "bad value for " + optionName(c, longIndex) + ": '" + shownText(optarg) + "' (tsv, bed or gff3)");
            }
            formatGiven = true;
            formatName = optionName(c, longIndex);
            break;
        }
        case 'o':
            // A flag of its own is needed, because "-o -" leaves outputPath empty, just as no -o
            // does.
            if (outputGiven) {
                fail(ParseOutcome::UsageError, "option '" + optionName(c, longIndex) + "' given twice");
            } else if (*optarg == '\0') {
                fail(ParseOutcome::UsageError, "empty file name for " + optionName(c, longIndex));
            } else {
                // "-o -" is standard output, as no -o is.
                options.outputPath = std::string_view(optarg) == "-" ? "" : optarg;
            }
            outputGiven = true;
            break;
        case 'T': {
            int value = 0;
            if (options.table != 0) {
                fail(ParseOutcome::UsageError, "option '" + optionName(c, longIndex) + "' given twice");
            } else if (!parseCount(optarg, INT_MIN, value) || findGeneticCode(value) == nullptr) {
                fail(ParseOutcome::UsageError, "unknown genetic code for " + optionName(c, longIndex) + ": '" + shownText(optarg) +
                                                   "' (NCBI's tables " + knownGeneticCodes() + ")");
            }
            // After a repeated -T value is still 0, and after an unknown number it holds that
            // number. Both store 1, since a 0 in table would read as not given.
            options.table = value != 0 && findGeneticCode(value) != nullptr ? value : 1;  // still given, for a second one
            break;
        }
        case OPT_LEVEL: {
            int value = 0;
            // A flag tells whether it was given, since every number from -1000 to 1000 is a valid
            // level and none is free to mean "not given".
            if (options.levelGiven) {
                fail(ParseOutcome::UsageError, "option '" + optionName(c, longIndex) + "' given twice");
            } else if (!parseCount(optarg, -1000, value) || value > 1000) {
                fail(ParseOutcome::UsageError, "bad number for " + optionName(c, longIndex) + ": '" + shownText(optarg) + "'");
            }
            options.level = value;
            options.levelGiven = true;
            break;
        }
        case OPT_SHARD:
            if (options.sharded()) {
                fail(ParseOutcome::UsageError, "option '" + optionName(c, longIndex) + "' given twice");
            } else if (!parseShard(optarg, options.shardIndex, options.shardCount)) {
                fail(ParseOutcome::UsageError, "bad value for " + optionName(c, longIndex) + ": '" + shownText(optarg) +
                                                   "' (I/N: the I-th of N shards, 1 <= I <= N)");
                options.shardIndex = options.shardCount = 1;  // still given, for a second one
            }
            break;
        case 'j':
        case 'm':
        case 'e':
        case OPT_MAX_X: {
            // The four options share one path and differ in the field they fill, the least number
            // and the mark for "not given". That mark is 0 for threads, where 1 is the least, and
            // -1 for the others, where 0 is a real value: after "-m 0" the field is 0, and a
            // second -m is refused.
            int& field = c == 'j' ? options.threads : c == 'm' ? options.maxMismatches : c == 'e' ? options.maxEdits : options.maxX;
            const int least = c == 'j' ? 1 : 0;
            const bool given = c == 'j' ? field != 0 : field != -1;
            int value = 0;
            if (given) {
                fail(ParseOutcome::UsageError, "option '" + optionName(c, longIndex) + "' given twice");
                break;
            }
            if (!parseCount(optarg, least, value)) {
                // The second reading, without a lower limit, tells a number that is too small from
                // a word that is no number: "-j 0" gets the hint "(1 or more)", "-j x" does not,
                // nor does a number too large for an int.
                std::string why = parseCount(optarg, INT_MIN, value) ? " (" + std::to_string(least) + " or more)" : "";
                fail(ParseOutcome::UsageError, "bad number for " + optionName(c, longIndex) + ": '" + shownText(optarg) + "'" + why);
                value = least;  // still given, so that a second one is told as such
            }
            field = value;
            break;
        }
        default:
            break;  // every value of LONG_OPTIONS has its case
        }
    }
    if (first != ParseOutcome::Run) return ParseResult{first, ""};
    if (result.outcome != ParseOutcome::Run) return result;

    // glibc moves the operands behind the options as it walks, so what is left from optind on is
    // the inputs, even where the user mixed them with options.
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    if (options.inputs.empty()) options.inputs.emplace_back("-");
    // From here on the tests look at options in combination, which needs the walk to be complete.
    // Each returns at once, so their order decides which of several conflicts is told.
    if (options.motifs.empty()) return ParseResult{ParseOutcome::UsageError, "no motif given (use -p or -f)"};
    if (options.maxEdits >= 0 && options.maxMismatches >= 0) {
        return ParseResult{ParseOutcome::UsageError, "-e cannot go with -m: a hit has either mismatches or edits"};
    }
    // Comes before --skip-flagged drops motifs, so that a conflict does not depend on whether the
    // motif causing it is a flagged one.
    if (const std::string problem = psScanProblem(options); !problem.empty()) {
        return ParseResult{ParseOutcome::UsageError, problem};
    }
    if (options.skipFlagged) {
        std::erase_if(options.motifs, [](const GivenMotif& motif) { return motif.skipFlag; });
        // Tested again after the drop, with its own message: the motif list was not empty before.
        // When no motif is flagged the option changes nothing.
        if (options.motifs.empty()) return ParseResult{ParseOutcome::UsageError, "--skip-flagged dropped every motif"};
    }
    // When both filters are given with --all-hits, only --stop-filter is named.
    if (options.allHits && (options.stopFilter || options.unique)) {
        return ParseResult{ParseOutcome::UsageError,
                           std::string("--all-hits cannot go with ") + (options.stopFilter ? "--stop-filter" : "--unique")};
    }
    // --records and --count are outputs of their own, instead of a table of hits.
    if (recordsGiven && countGiven) return ParseResult{ParseOutcome::UsageError, "--records cannot go with --count"};
    if (recordsGiven || countGiven) {
        const char* output = recordsGiven ? "--records" : "--count";
        // Tests whether -F was given and not its value: "-F tsv" asks for the default but is a
        // conflict all the same. formatName repeats it as the user wrote it, "-F" or "--format".
        if (formatGiven) return ParseResult{ParseOutcome::UsageError, "option '" + formatName + "' cannot go with " + output};
        options.format = recordsGiven ? OutputFormat::Records : OutputFormat::Counts;
    }
    if (options.sharded()) {
        // inputs[0] exists even when no file was named, since "-" was put in above; that case is
        // refused here as standard input.
        if (options.inputs.size() != 1 || isStandardInput(options.inputs[0])) {
            return ParseResult{ParseOutcome::UsageError, "--shard cuts one named file: give one input file"};
        }
        if (options.unique) {
            return ParseResult{ParseOutcome::UsageError,
                               "--unique cannot go with --shard: it holds back repeats across the whole run"};
        }
    }
    // Must follow the default for inputs: "-f -" without any FILE would read both from standard
    // input, and is found only because "-" is now in the list.
    if (readsMotifsFromStandardInput) {
        for (const std::string& input : options.inputs) {
            if (isStandardInput(input)) {
                return ParseResult{ParseOutcome::UsageError,
                                   "standard input cannot hold both the motifs (-f -) and the sequences"};
            }
        }
    }
    return result;
}

// Written by hand, apart from LONG_OPTIONS and the defaults: a new option, a changed default or a
// changed limit must be entered here too.
std::string usageText() {
    return "Usage: kesto10 [OPTIONS] -p MOTIF [FILE ...]\n"
           "  or:  kesto10 [OPTIONS] -f MOTIF_FILE [FILE ...]\n"
           "Search FASTA or FASTQ files (plain or compressed) for motifs: one row per hit,\n"
           "or the records that hold hits, or their counts.\n"
           "With no FILE, or when FILE is -, read standard input.\n"
           "\n"
           "Options:\n"
           "  -p, --pattern=MOTIF       search for MOTIF (repeatable)\n"
           "  -f, --pattern-file=FILE   motifs from FILE: each after a >name line, which may\n"
           "                            give it <mismatch=K> or <edits=K>; lines before\n"
           "                            any name one\n"
           "                            each; or PROSITE's data file (prosite.dat) or a\n"
           "                            profile file (.prf): patterns and profiles, each\n"
           "                            profile hit with its raw and normalised score\n"
           "  -t, --translated          protein motifs against translated nucleotides\n"
           "  -T, --table=N             translated: the genetic code of NCBI's table N\n"
           "                            (1, the standard code, by default)\n"
           "      --stop-filter         translated: only hits that hold no stop codon, nor\n"
           "                            within five codons on each side\n"
           "      --unique              translated: a stretch of sequence reported once per\n"
           "                            motif in the run (the first time it is found)\n"
           "      --all-hits            every hit (the default): neither of the two above\n"
           "  -s, --both-strands        search the reverse complement too\n"
           "  -F, --format=FORMAT       tsv (the default), bed or gff3 (or gff)\n"
           "      --records             write each record that holds a hit, whole, as read\n"
           "                            (FASTA or FASTQ), instead of the rows\n"
           "  -c, --count               write the number of hits per entry and motif\n"
           "                            (seq_id, motif, count), instead of the rows\n"
           "  -o, --output=FILE         write the rows to FILE, not standard output; a FILE\n"
           "                            named .gz or .bgz gets them as BGZF (bgzip's blocked\n"
           "                            gzip, which tabix indexes); .zst, .xz or .bz2 as\n"
           "                            zstd, xz or bzip2\n"
           "  -j, --threads=N           search on N threads (1 or more; by default as many\n"
           "                            as the CPUs the process may run on: its affinity\n"
           "                            mask, within its cgroup's CPU quota): the same rows\n"
           "                            for every N\n"
           "  -q, --quiet               no progress line on the terminal, no notes nor\n"
           "                            hints (errors and warnings stay)\n"
           "      --prosite             motifs in PROSITE notation\n"
           "      --ps-scan             with --prosite: hits as a PROSITE scan reports them\n"
           "                            (the longest at each start, none inside another);\n"
           "                            the default for the patterns of a data file\n"
           "      --skip-flagged        leave out the data file's frequent patterns (those\n"
           "                            with /SKIP-FLAG=TRUE)\n"
           "      --max-x=N             PROSITE scan: a hit may hold up to N X's of the\n"
           "                            sequence at named residues (default 0)\n"
           "      --level=N             profiles (a data file's MATRIX entries): report the\n"
           "                            hits at cut-off level N or above (default 0; -1\n"
           "                            adds the weaker '?' ones)\n"
           "  -i, --ignore-case         letters of the motifs match either case\n"
           "      --iupac               IUPAC nucleotide codes in motifs stand for sets\n"
           "  -m, --max-mismatches=K    hits may differ at up to K motif positions\n"
           "  -e, --max-edits=K         hits within K edits (a substitution, an inserted\n"
           "                            or a missing letter each) of motifs of one length:\n"
           "                            the best local matches, with edits and cigar\n"
           "      --circular            the entries are circular: hits may run across an\n"
           "                            entry's end into its start (end beyond its length)\n"
           "      --shard=I/N           only the entries that begin in the I-th of N equal\n"
           "                            parts of the one (plain) FILE; shards 1 to N, one\n"
           "                            after another, write what the whole FILE gives\n"
           "  -h, --help                show this help and exit\n"
           "  -V, --version             show the version and exit\n"
           "\n"
           "Exit status:\n"
           "  0  at least one row was written\n"
           "  1  no row was written\n"
           "  2  an error: bad usage, an unreadable file, a failed write, an output\n"
           "     that is also an input, out of memory\n"
           "\n"
           "Without any argument, kesto10 runs its interactive dialogue instead: it asks\n"
           "for a motif and searches dfile.txt in the current folder.\n";
}

}  // namespace kesto
