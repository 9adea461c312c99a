// Fuzz target: arbitrary motif text (its first MAX_TEXT bytes) through the motif compiler.
//
// Checked for every input: compileMatrix gives exactly the table, length and flags of a plain
// reference compiler written from the motif rules below, at the dialogue's limit of 40 positions and
// at the batch mode's of 256, motifLength stays within 0..40 (0..256), and the
// run's compile step writes its console lines for that outcome and builds the same matrix; the
// batch mode's compile of the text refuses what it should (a '^' out of place among it) in one line
// without a control byte.
// A write outside the table's 256 positions is caught by the bounds sanitizer (the positions are the
// inner index of `allowed`) or, past the record, by the address sanitizer; cells beyond the motif that
// the rules do not write are caught by the table comparison.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "batch/batch_run.h"
#include "driver/console_input.h"
#include "driver/motif_step.h"
#include "io/output_stream.h"
#include "fuzz_support.h"
#include "motif/motif_matrix.h"

namespace {

using kesto::MAX_BATCH_MOTIF_POSITIONS;
using kesto::MAX_MOTIF_POSITIONS;

constexpr std::size_t MAX_TEXT = 400;

// The motif rules:
//   "["           opens a set;                       writes nothing, stays.
//   "^"           every byte allowed, negates the set; writes the position, stays.
//   "]"           closes the set (and its negation);  writes nothing, moves on.
//   "X" or "-"    every byte but "*";                 writes the position, moves on.
//   other, outside a set: that byte;                 writes the position, moves on.
//   other, inside a set:  that byte allowed, or not allowed when negated; writes the position, stays.
// A motif is cut before the first character that would write at position `limit` (40, or 256 in
// the batch mode) or beyond, or move beyond it; the unclosed-set error is not given for a cut motif.
struct ReferenceMatrix {
    std::array<std::array<std::uint8_t, 256>, MAX_BATCH_MOTIF_POSITIONS> cells{};  // [position][byte]
    int length = 0;
    bool cut = false;
    bool unclosed = false;
};

ReferenceMatrix referenceCompile(std::string_view text, int limit) {
    ReferenceMatrix ref;
    int position = 0;
    bool inSet = false;
    bool negated = false;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool special = c == '[' || c == ']' || c == '^' || c == 'X' || c == '-';
        const bool writes = c != '[' && c != ']';
        const bool moves = c == ']' || c == 'X' || c == '-' || (!special && !inSet);
        if ((writes && position >= limit) || (moves && position + 1 > limit)) {
            ref.cut = true;
            break;
        }
        if (c == '[') {
            inSet = true;
        } else if (c == ']') {
            inSet = false;
            negated = false;
        } else if (c == '^') {
            ref.cells.at(static_cast<std::size_t>(position)).fill(1);
            negated = true;
        } else if (c == 'X' || c == '-') {
            ref.cells.at(static_cast<std::size_t>(position)).fill(1);
            ref.cells.at(static_cast<std::size_t>(position)).at('*') = 0;
        } else {
            ref.cells.at(static_cast<std::size_t>(position)).at(c) = inSet && negated ? 0 : 1;
        }
        if (moves) ++position;
    }
    ref.length = position;
    ref.unclosed = inSet && !ref.cut;
    return ref;
}

void checkEqual(const kesto::MotifMatrix& matrix, const ReferenceMatrix& ref, std::string_view text, int limit) {
    using kesto::fuzzing::shown;
    FUZZ_CHECK(matrix.motifLength >= 0 && matrix.motifLength <= limit, std::to_string(matrix.motifLength));
    FUZZ_CHECK(matrix.motifLength == ref.length, "motif " + shown(text) + ": length " + std::to_string(matrix.motifLength) +
                                                     ", reference " + std::to_string(ref.length));
    for (int position = 0; position < MAX_BATCH_MOTIF_POSITIONS; ++position) {
        for (int byte = 0; byte < 256; ++byte) {
            FUZZ_CHECK(matrix.allowed[byte][position] == ref.cells[static_cast<std::size_t>(position)][static_cast<std::size_t>(byte)],
                       "motif " + shown(text) + ": cell of byte " + std::to_string(byte) + " at position " +
                           std::to_string(position) + " is " + std::to_string(matrix.allowed[byte][position]));
        }
    }
}

// The batch mode's compile of the same text: it refuses a blank, a '^' anywhere but right after '[', a cut
// or unclosed motif, one without a position and one with a position that allows nothing, each in
// one line without a control byte; else it gives one form, the compiler's.
void checkBatchCompile(std::string_view text, const ReferenceMatrix& ref) {
    using kesto::fuzzing::shown;
    bool strayCaret = false;
    for (std::size_t i = 0; i < text.size(); ++i) strayCaret |= text[i] == '^' && (i == 0 || text[i - 1] != '[');
    bool allowsNothing = false;
    for (int position = 0; position < ref.length; ++position) {
        const auto& cells = ref.cells[static_cast<std::size_t>(position)];
        allowsNothing |= std::find(cells.begin(), cells.end(), 1) == cells.end();
    }
    kesto::SearchMotif motif;
    std::string message;
    const bool ok = kesto::compileMotif(kesto::GivenMotif{std::string(text), ""}, kesto::BatchOptions{}, motif, message);
    // Sequences are read without blanks: a blank in a motif could never match, and is refused.
    const bool blank = text.find_first_of(" \t") != std::string_view::npos;
    const bool expectedOk = !blank && !strayCaret && !ref.cut && !ref.unclosed && ref.length > 0 && !allowsNothing;
    FUZZ_CHECK(ok == expectedOk, "motif " + shown(text) + ": batch compile " + (ok ? "accepts" : "refuses: " + shown(message)));
    if (!ok) {
        FUZZ_CHECK(kesto::fuzzing::isSafeLine(message), "motif " + shown(text) + ": message " + shown(message));
        const std::string_view caret = ": '^' stands only right after '['";
        FUZZ_CHECK(std::string_view(message).ends_with(caret) == (strayCaret && !blank), "motif " + shown(text) + ": " + shown(message));
        return;
    }
    FUZZ_CHECK(motif.variants.size() == 1 && motif.variants[0].length == ref.length, "motif " + shown(text) + ": batch form");
    // The hints' view of it: letters named once each, upper case; the operators among the text's bytes.
    kesto::MotifLetters letters;
    kesto::SearchMotif again;
    FUZZ_CHECK(kesto::compileMotif(kesto::GivenMotif{std::string(text), ""}, kesto::BatchOptions{}, again, message, &letters),
               "motif " + shown(text) + ": compiles once, not twice");
    for (const std::string* list : {&letters.iupacCodes, &letters.proteinLetters}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            FUZZ_CHECK((*list)[i] >= 'A' && (*list)[i] <= 'Z' && list->find((*list)[i]) == i, "motif " + shown(text) + ": letters");
        }
    }
    for (char c : kesto::regexHabitsOf(text)) FUZZ_CHECK(text.find(c) != std::string_view::npos, "motif " + shown(text) + ": habits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesto;
    using kesto::fuzzing::shown;
    const std::string_view text(reinterpret_cast<const char*>(data), size < MAX_TEXT ? size : MAX_TEXT);
    const ReferenceMatrix ref = referenceCompile(text, MAX_MOTIF_POSITIONS);

    // Heap records of their exact size, so that a write past one is seen by the address sanitizer.
    auto matrix = std::make_unique<MotifMatrix>();
    const CompileResult result = compileMatrix(text.data(), text.size(), *matrix);
    checkEqual(*matrix, ref, text, MAX_MOTIF_POSITIONS);
    FUZZ_CHECK(result.cutAtMaxPositions == ref.cut, "motif " + shown(text) + ": cut flag");
    FUZZ_CHECK(result.bracketNotClosed == ref.unclosed, "motif " + shown(text) + ": unclosed flag");
    // The batch mode's limit.
    const auto batchRef = std::make_unique<ReferenceMatrix>(referenceCompile(text, MAX_BATCH_MOTIF_POSITIONS));
    auto batchMatrix = std::make_unique<MotifMatrix>();
    const CompileResult batchResult = compileMatrix(text.data(), text.size(), *batchMatrix, {}, MAX_BATCH_MOTIF_POSITIONS);
    checkEqual(*batchMatrix, *batchRef, text, MAX_BATCH_MOTIF_POSITIONS);
    FUZZ_CHECK(batchResult.cutAtMaxPositions == batchRef->cut, "motif " + shown(text) + ": cut flag at 256");
    FUZZ_CHECK(batchResult.bracketNotClosed == batchRef->unclosed, "motif " + shown(text) + ": unclosed flag at 256");

    // The run's compile step, over a matrix left dirty by an earlier motif.
    auto compiled = std::make_unique<MotifMatrix>();
    compiled->allowed[0][0] = compiled->allowed[255][39] = compiled->allowed[STOP_SYMBOL][MAX_MOTIF_POSITIONS - 1] =
        compiled->allowed[1][MAX_BATCH_MOTIF_POSITIONS - 1] = 1;
    compiled->motifLength = 7;
    OutputStream console;
    fuzzing::Capture consoleText(console);
    StdinSource noInput(-1);
    LineReader pauseReader(noInput);
    MotifCompiler::compile(text.data(), text.size(), *compiled, console, pauseReader);
    checkEqual(*compiled, ref, text, MAX_MOTIF_POSITIONS);
    std::string expected = "matrixzeroed\n";
    if (ref.cut) expected += "WARNING: motif cut to 40 positions\n";
    if (ref.unclosed) expected += "ERROR: bracket not closed in query motif\n";
    expected += "qlenth:" + std::to_string(ref.length) + "\n";
    const std::string written = consoleText.text();
    FUZZ_CHECK(written == expected, "motif " + shown(text) + ": console " + shown(written) + "\nexpected " + shown(expected));

    checkBatchCompile(text, *batchRef);
    return 0;
}
