// Hit blocks, their console echo, and the records of the sequence file. Each hit block and each
// sequence-file record ends a record of its stream; a hit's console echo is written before its block
// ends, so that the end of the block is a safe point for every stream.
#include "driver/match_report.h"

#include "driver/search_run.h"
#include "translation/codon_translator.h"
#include "translation/translated_frames.h"

namespace kesto {

namespace {

void writeName(OutputStream& out, const SequenceEntry& entry) {
    out.write(entry.name, static_cast<std::size_t>(entry.nameLength));
}

void writeSpan(OutputStream& out, const char* residues, int from, int to) {
    if (to > from) out.write(residues + from, static_cast<std::size_t>(to - from));
}

}  // namespace

void MatchReport::reportDirectHit(SearchRun& run, const char* residues, int length, int start, int ordinal) {
    OutputStream& matches = run.matches;
    OutputStream& console = run.console;
    const int m = run.matrix.motifLength;
    const int spanEnd = start + m;
    const int leadStart = start >= FLANK_LENGTH ? start - FLANK_LENGTH : 0;
    const int trailEnd = spanEnd + FLANK_LENGTH < length ? spanEnd + FLANK_LENGTH : length;

    matches.endLine();
    matches.write("+++++++++++++++++++++++++++");
    matches.endLine();
    writeName(matches, run.entry);
    matches.endLine();
    writeName(console, run.entry);
    matches.write(" matches at : ");
    matches.writeNumber(start + 1);
    matches.endLine();
    writeSpan(matches, residues, leadStart, start);
    matches.write("  ");
    writeSpan(matches, residues, start, spanEnd);
    matches.write("  ");
    writeSpan(matches, residues, spanEnd, trailEnd);
    matches.endLine();
    console.write("matches at:");
    console.writeNumber(start + 1);
    console.endLine();

    if (ordinal >= 2) {
        console.endLine();
        matches.endLine();
        matches.write("match at");
        matches.writeNumber(start + 1);
        matches.endLine();
        writeSpan(matches, residues, leadStart, trailEnd);
        matches.endLine();
    }
    // The block is whole, and so is its console echo, written before it ends.
    matches.endRecord();
}

namespace {

// A line written the same on the console and in matches.txt.
void writeBoth(SearchRun& run, const char* text, std::size_t length) {
    run.console.write(text, length);
    run.console.endLine();
    run.matches.write(text, length);
    run.matches.endLine();
}

void writeBothNumber(SearchRun& run, std::string_view label, int value) {
    run.console.write(label);
    run.console.writeNumber(value);
    run.console.endLine();
    run.matches.write(label);
    run.matches.writeNumber(value);
    run.matches.endLine();
}

}  // namespace

void MatchReport::reportTranslatedHit(SearchRun& run, const char* residues, int length, int frame, int offset) {
    reportTranslatedHit(run, residues, length, frame, offset, run.entry.isReverseStrand);
}

void MatchReport::reportTranslatedHit(SearchRun& run, const char* residues, int length, int frame, int offset,
                                      bool reverse) {
    OutputStream& matches = run.matches;
    OutputStream& console = run.console;
    console.write("dbname:");
    writeName(console, run.entry);
    console.endLine();
    matches.write("+++++++++++++++++++");
    matches.endLine();
    matches.write("dbname:");
    writeName(matches, run.entry);
    matches.endLine();
    if (reverse) writeBoth(run, "Reverse strand", 14);
    writeBothNumber(run, "frame:", frame);
    writeBothNumber(run, "Matches at:", offset);

    HitContext context = hitContext(offset, run.matrix.motifLength, length);
    const char* text = residues + context.start;
    writeBoth(run, text, static_cast<std::size_t>(context.length));

    // One letter per codon of the context, a last codon of two characters included.
    for (int p = 0; p + 1 < context.length; p += 3) {
        char letter[3] = {translateCodon(text + p, static_cast<std::size_t>(context.length - p)), ' ', ' '};
        console.write(letter, 3);
        matches.write(letter, 3);
    }
    console.endLine();
    matches.endLine();
    matches.endRecord();  // after the last line of the console echo
}

void MatchReport::warnContextsFull(SearchRun& run) {
    static_assert(DIALOGUE_REPEAT_KEYS == 200, "the warning names the capacity");
    run.console.write("WARNING: more than 200 distinct hits; repeats are no longer suppressed");
    run.console.endLine();
}

void SequenceFileWriter::writeEntry(SearchRun& run, const char* residues, int length) {
    writeEntry(run, residues, length, run.entry.isReverseStrand);
}

void SequenceFileWriter::writeEntry(SearchRun& run, const char* residues, int length, bool reverse) {
    OutputStream& out = run.seqout;
    out.put('>');
    writeName(out, run.entry);
    if (reverse) out.write("--REVERSE STRAND");
    out.endLine();
    for (int from = 0; from <= length; from += SEQUENCE_LINE_WIDTH) {
        int to = from + SEQUENCE_LINE_WIDTH < length ? from + SEQUENCE_LINE_WIDTH : length;
        writeSpan(out, residues, from, to);
        out.endLine();
    }
    out.endRecord();
}

void DialogueReport::take(const Hit& hit) {
    const char* strand = hit.text.data();
    const int length = static_cast<int>(hit.text.size());
    const int offset = static_cast<int>(hit.offset);
    // A strand scanned on its own may be the reverse one, made by the dialogue (reverseComplement).
    const bool reverse = hit.reverse || run_.entry.isReverseStrand;
    if (run_.options.sequenceFileAnswer) SequenceFileWriter::writeEntry(run_, strand, length, reverse);
    if (hit.frame < 0) {
        MatchReport::reportDirectHit(run_, strand, length, offset, static_cast<int>(hit.ordinal));
    } else {
        MatchReport::reportTranslatedHit(run_, strand, length, hit.frame, offset, reverse);
    }
}

void DialogueReport::repeatsNoLongerSuppressed() {
    if (run_.repeatsFullWarned) return;
    run_.repeatsFullWarned = true;
    MatchReport::warnContextsFull(run_);
}

}  // namespace kesto
