// The hints of a batch run (see batch/run_hints.h): their conditions and their words.
#include "batch/run_hints.h"

#include "base/shown_text.h"
#include "batch/batch_options.h"
#include "batch/progress_line.h"

namespace kesto {

namespace {

// "L, I, F" for "LIF"; "'.', '{', '}'" with `quote`.
std::string listed(const std::string& characters, bool quote) {
    std::string list;
    for (const char c : characters) {
        // The separator goes before each character but the first, so one character gives no comma
        // and an empty text gives an empty list.
        if (!list.empty()) list += ", ";
        list += quote ? "'" + std::string(1, c) + "'" : std::string(1, c);
    }
    return list;
}

}  // namespace

// The options are read here and not kept: a hint they rule out simply starts as already said. The
// regular-expression hint has no option to rule it out, since regexHabits is empty for a motif it
// does not concern.
RunHints::RunHints(const BatchOptions& options, std::vector<MotifHintFacts> motifs)
    : motifs_(std::move(motifs)),
      quiet_(options.quiet),
      caseHint_(!options.ignoreCase && !options.iupac && !options.translated && !options.prosite),
      iupacHint_(!options.iupac && !options.translated),
      proteinHint_(!options.translated),
      regexHint_(true) {}

void RunHints::say(const std::string& line) {
    if (!quiet_) sayError(line);
}

void RunHints::sayMotifHints() {
    for (const MotifHintFacts& motif : motifs_) {
        // Only the first motif with such habits is named; once the flag is down the rest are
        // skipped.
        if (!regexHint_ || motif.regexHabits.empty()) continue;
        regexHint_ = false;
        const bool one = motif.regexHabits.size() == 1;
        say("motif " + quotedText(motif.label) + ": " + listed(motif.regexHabits, true) +
            (one ? " is a letter here, not a regular expression's operator" : " are letters here, not a regular expression's operators") +
            ": X stands for any residue (with --prosite, x or x(2))");
    }
}

// Called for each input; the flags last across calls, so a hint goes to the first input and motif
// that meet its condition. Each flag is lowered before say, hence also under -q.
void RunHints::takeSample(const std::string& shownInput, const LetterCensus& sample) {
    for (const MotifHintFacts& motif : motifs_) {
        const MotifLetters& letters = motif.letters;
        if (caseHint_ && ((letters.upperOnly && sample.lowerCase) || (letters.lowerOnly && sample.upperCase))) {
            caseHint_ = false;
            say(letters.upperOnly && sample.lowerCase
                    ? shownInput + ": lower-case residues that upper-case motifs do not match; -i matches either case"
                    : shownInput + ": upper-case residues that lower-case motifs do not match; -i matches either case");
        }
        // The case hint stands before this test because it applies to protein input as well; the
        // two below make sense on nucleotides only.
        if (!sample.nucleotides()) continue;
        // Once this hint was said, a protein motif falls through to the next condition, which is
        // why that one asks again for proteinLetters to be empty.
        if (proteinHint_ && !letters.proteinLetters.empty()) {
            proteinHint_ = false;
            const bool one = letters.proteinLetters.size() == 1;
            say(shownInput + ": motif " + quotedText(motif.label) + " is a protein motif (" + listed(letters.proteinLetters, false) +
                (one ? " is no nucleotide code" : " are no nucleotide codes") +
                "), searched as letters of these nucleotides; -t searches their translations");
        } else if (iupacHint_ && motif.programSyntax && letters.proteinLetters.empty() && !letters.iupacCodes.empty()) {
            iupacHint_ = false;
            // Chooses singular or plural: "N" gives "the IUPAC code N matches only itself", "NR"
            // gives "the IUPAC codes N, R match only themselves".
            const bool one = letters.iupacCodes.size() == 1;
            say(shownInput + ": motif " + quotedText(motif.label) + ": the IUPAC " + (one ? "code " : "codes ") +
                listed(letters.iupacCodes, false) + (one ? " matches only itself" : " match only themselves") +
                "; --iupac reads " + (one ? "it as the bases it names" : "them as the bases they name"));
        }
    }
}

}  // namespace kesto
