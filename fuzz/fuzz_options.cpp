// Fuzz target: arbitrary command lines of the batch mode through parseBatchOptions.
//
// Input: the argument words, separated by zero bytes, up to the first 0xFF byte; the bytes after it
// are a motif file (with no 0xFF byte the file is empty). A word "@" becomes that file's name, and
// standard input holds the same bytes, so that "-f @" and "-f -" both read them. A "/" in any other
// word is read as "_": the parse can then open nothing but the motif file and the entries of the
// current folder, never a device that would not end.
//
// Checked for every input: a Run has at least one motif, none empty, none holding a tab or a line
// break in its text or name, no name holding a blank, no motif's own mismatches below -1, at least
// one input, values in their ranges, a --shard of one named input without --unique, and a -T that
// names a known genetic code (or none given); Help
// and Version carry no message; an error carries one line without a control byte. The parse is
// deterministic: a second parse of a fresh copy
// of the words gives the same outcome, message and options; and a Run gives the same again from the
// words in the order the first parse left them (getopt_long moves the operands behind the options).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_options.h"
#include "translation/codon_translator.h"
#include "fuzz_support.h"

namespace {

using namespace kesto;
using kesto::fuzzing::shown;

constexpr unsigned char FILE_SEPARATOR = 0xFF;
constexpr std::size_t MAX_WORDS = 64;

const char* outcomeName(ParseOutcome outcome) {
    switch (outcome) {
    case ParseOutcome::Run: return "Run";
    case ParseOutcome::Help: return "Help";
    case ParseOutcome::Version: return "Version";
    case ParseOutcome::UsageError: return "UsageError";
    case ParseOutcome::FileError: return "FileError";
    }
    return "?";
}

std::string shownWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += " '" + shown(word) + "'";
    return out;
}

struct Parsed {
    ParseResult result;
    BatchOptions options;
    std::vector<std::string> wordsAfter;  // argv[1..] in the order the parse left them
};

Parsed parse(const std::vector<std::string>& words) {
    std::vector<std::string> storage = words;
    std::string program = "kesto10";
    std::vector<char*> argv{program.data()};
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::lseek(STDIN_FILENO, 0, SEEK_SET);
    Parsed parsed;
    parsed.result = parseBatchOptions(static_cast<int>(argv.size() - 1), argv.data(), parsed.options);
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) parsed.wordsAfter.emplace_back(argv[i]);
    return parsed;
}

bool breaksTable(std::string_view text) { return text.find_first_of("\t\r\n") != std::string_view::npos; }

void checkSame(const Parsed& first, const Parsed& again, const std::vector<std::string>& words, const char* how) {
    const std::string context = std::string(how) + ":" + shownWords(words);
    FUZZ_CHECK(again.result.outcome == first.result.outcome,
               context + ": " + outcomeName(first.result.outcome) + " then " + outcomeName(again.result.outcome));
    FUZZ_CHECK(again.result.message == first.result.message,
               context + ": '" + shown(first.result.message) + "' then '" + shown(again.result.message) + "'");
    if (first.result.outcome == ParseOutcome::Run) FUZZ_CHECK(again.options == first.options, context + ": options differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(static_cast<char>(FILE_SEPARATOR));
    const std::string_view line = input.substr(0, split);
    const std::string_view fileBytes = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    // The motif file, also on standard input for the life of this input.
    const int file = fuzzing::memoryFileWith(fileBytes);
    const std::string filePath = "/proc/self/fd/" + std::to_string(file);
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(file, STDIN_FILENO);

    std::vector<std::string> words;
    for (std::size_t at = 0; at <= line.size() && words.size() < MAX_WORDS;) {
        std::size_t end = line.find('\0', at);
        if (end == std::string_view::npos) end = line.size();
        std::string word(line.substr(at, end - at));
        if (word == "@") {
            word = filePath;
        } else {
            for (char& c : word) {
                if (c == '/') c = '_';
            }
        }
        words.push_back(std::move(word));
        at = end + 1;
    }
    if (line.empty()) words.clear();

    const Parsed first = parse(words);
    const ParseResult& result = first.result;
    const std::string context = outcomeName(result.outcome) + std::string(":") + shownWords(words);
    switch (result.outcome) {
    case ParseOutcome::Run: {
        const BatchOptions& o = first.options;
        FUZZ_CHECK(!o.motifs.empty(), context);
        for (const GivenMotif& motif : o.motifs) {
            FUZZ_CHECK(!motif.text.empty(), context + ": an empty motif");
            FUZZ_CHECK(!breaksTable(motif.text) && !breaksTable(motif.name),
                       context + ": motif '" + shown(motif.text) + "' named '" + shown(motif.name) + "'");
            // A motif file's name is one word; its own mismatches are a count or not given.
            FUZZ_CHECK(motif.name.find(' ') == std::string::npos && motif.mismatches >= -1,
                       context + ": name '" + shown(motif.name) + "' mismatches " + std::to_string(motif.mismatches));
        }
        FUZZ_CHECK(!o.inputs.empty(), context + ": no input");
        FUZZ_CHECK(o.threads >= 0 && o.maxMismatches >= -1, context + ": -j " + std::to_string(o.threads) + " -m " +
                                                                std::to_string(o.maxMismatches));
        FUZZ_CHECK(o.outputPath != "-", context + ": -o - kept as a file name");
        FUZZ_CHECK(o.table == 0 || (findGeneticCode(o.table) != nullptr && findGeneticCode(o.table)->id == o.table),
                   context + ": -T " + std::to_string(o.table));
        // --shard: a shard of one named input, never with --unique; or not given at all.
        if (o.sharded()) {
            FUZZ_CHECK(o.shardIndex >= 1 && o.shardIndex <= o.shardCount && o.inputs.size() == 1 && o.inputs[0] != "-" &&
                           !o.unique,
                       context + ": --shard " + std::to_string(o.shardIndex) + "/" + std::to_string(o.shardCount));
        } else {
            FUZZ_CHECK(o.shardIndex == 0, context + ": a shard index without --shard");
        }
        FUZZ_CHECK(result.message.empty(), context + ": " + shown(result.message));
        break;
    }
    case ParseOutcome::Help:
    case ParseOutcome::Version:
        FUZZ_CHECK(result.message.empty(), context + ": " + shown(result.message));
        break;
    case ParseOutcome::UsageError:
    case ParseOutcome::FileError:
        FUZZ_CHECK(fuzzing::isSafeLine(result.message), context + ": '" + shown(result.message) + "'");
        break;
    default:
        FUZZ_CHECK(false, context + ": outcome " + std::to_string(static_cast<int>(result.outcome)));
    }

    checkSame(first, parse(words), words, "parsed again");
    // A Run only: in an error the order matters (in "a.fa -p" the -p has no value; moved behind it,
    // "-p a.fa" is a motif).
    if (result.outcome == ParseOutcome::Run) {
        checkSame(first, parse(first.wordsAfter), first.wordsAfter, "parsed in the order the first parse left");
    }

    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(file);
    return 0;
}
