// MatchReport and SequenceFileWriter: the text of the results. They decide nothing and keep no
// state; the scans call them for each hit they report and for the warnings that go with the hits.
#pragma once

#include "search/hit_sink.h"

namespace kesto {

struct SearchRun;

// The dialogue's sink: each hit a scan reports becomes, when the user asked for the sequence file,
// a copy of the entry in seqout.txt, then its block on the console and in matches.txt. A hit's
// text is the whole strand searched.
class DialogueReport : public HitSink {
public:
    explicit DialogueReport(SearchRun& run) : run_(run) {}
    void take(const Hit& hit) override;
    void repeatsNoLongerSuppressed() override;

private:
    SearchRun& run_;
};

namespace MatchReport {
// The direct block in matches.txt with its console echo; from the second hit of an entry on
// (ordinal >= 2) the repeat block after it. start is 0-based and shown 1-based.
void reportDirectHit(SearchRun& run, const char* residues, int length, int start, int ordinal);

// The translated block, on the console and in matches.txt: name, strand, frame, 0-based offset,
// the hit context and its translation.
void reportTranslatedHit(SearchRun& run, const char* residues, int length, int frame, int offset, bool reverse);
// The same, on the strand run.entry.isReverseStrand names.
void reportTranslatedHit(SearchRun& run, const char* residues, int length, int frame, int offset);

// The console line that the set of reported contexts is full: from here on a hit whose key is new
// is reported without its key being kept, so its repeats are reported too.
void warnContextsFull(SearchRun& run);
}  // namespace MatchReport

namespace SequenceFileWriter {
// One record of the current entry in seqout.txt: a header line, then the residues in lines of
// SEQUENCE_LINE_WIDTH, the last one holding the remainder (empty when length is a multiple of it).
// `reverse`: the residues are its reverse strand.
void writeEntry(SearchRun& run, const char* residues, int length, bool reverse);
// The same, of the strand run.entry.isReverseStrand names.
void writeEntry(SearchRun& run, const char* residues, int length);
}  // namespace SequenceFileWriter

}  // namespace kesto
