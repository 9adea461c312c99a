// The batch mode's three output formats: TSV (the default), BED6 and GFF3.
//
// Each is a HitSink that writes one row per hit it takes, as one whole record of the stream, in
// the order it takes them. Coordinates are the hit's start on the forward strand and its span:
// start and end on the forward strand, whatever strand the hit is on.
//
// TSV: the header "seq_id motif strand frame start end matched" (tab-separated; "mismatches"
// appended when asked, then "edits" and "cigar" in an edit search), then rows: start and end 1-based inclusive, frame "." in a direct search,
// 1..3 on the forward strand, -1..-3 on the reverse. BED6: seq_id, 0-based start, exclusive end,
// motif, score (the mismatches, 0 without -m; the edits with -e), strand. GFF3: "##gff-version 3", then one feature a
// hit: source kesto10, type sequence_motif, the motif (and a PROSITE entry's ID as Name), frame and
// matched letters as escaped attributes.
//
// Profiles (showScores): TSV appends "raw_score norm_score level" (the normalised score with three
// decimals; "." in a pattern's row), BED's score is the normalised score, GFF3's column 6 too, with
// "level=L;raw_score=R" after the motif's attributes.
//
// Records (--records): each entry that had a hit, once, its bytes as read. Counts (--count): the
// header "seq_id motif count", then a row per entry and motif with hits, their number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_options.h"
#include "search/hit_sink.h"

namespace kesto {

class OutputStream;

// How a row of the entry whose header gives no name shows its seq_id: an empty first column is no
// valid BED or GFF3.
inline constexpr std::string_view NAMELESS_SEQ_ID = ".";

class FormatWriter : public HitSink {
public:
    // labels[i]: the motif column of motif i. showMismatches: the TSV's mismatches column. names[i],
    // when given and not empty: GFF3's Name attribute of motif i, after its motif attribute.
    static std::unique_ptr<FormatWriter> make(OutputFormat format, OutputStream& out,
                                              std::vector<std::string> labels, bool showMismatches,
                                              const std::vector<std::string>& names = {});
    ~FormatWriter() override = default;

    virtual void writeHead() = 0;  // the TSV header line, the GFF3 pragma; nothing for BED
    // The run has profiles: their scores are shown (before writeHead).
    void showScores() { showScores_ = true; }
    // The entry whose hits follow: its seq_id as read, empty when it has none (kept as a view: it
    // must stand until the next call).
    void beginEntry(std::string_view seqId) { seqId_ = shownSeqId(seqId); }
    // The entry's hits have all been taken; `record` holds its bytes as read (--records), unless
    // `recordCut`. False when the entry had a hit and its record was needed but cut.
    virtual bool endEntry(std::string_view record, bool recordCut) {
        (void)record;
        (void)recordCut;
        return true;
    }
    // Where each row is made of its hit and its entry's seq_id alone (TSV, BED, GFF3): the writer as
    // a RowMaker, whose rows (made on any thread) writeRows writes in their place; else nullptr.
    virtual const RowMaker* rowMaker() const { return nullptr; }
    // `rows`: `count` whole rows made by rowMaker(), written as they are.
    void writeRows(std::string_view rows, std::uint64_t count);
    std::uint64_t rowsWritten() const { return rows_; }
    // The TSV's edits and cigar columns (-e, <edits=K>): set before writeHead.
    void showEdits(bool shown) { showEdits_ = shown; }
    // The seq_id a row shows of an entry named `seqId` as read.
    static std::string_view shownSeqId(std::string_view seqId) { return seqId.empty() ? NAMELESS_SEQ_ID : seqId; }

protected:
    FormatWriter(OutputStream& out, std::vector<std::string> labels, bool showMismatches)
        : out_(out), labels_(std::move(labels)), showMismatches_(showMismatches) {}
    OutputStream& out_;
    std::vector<std::string> labels_;
    bool showMismatches_ = false;
    bool showScores_ = false;
    bool showEdits_ = false;
    std::string_view seqId_ = NAMELESS_SEQ_ID;
    std::uint64_t rows_ = 0;
};

// GFF3 escapes (percent-encoding): for column 1, every byte outside [a-zA-Z0-9.:^*$@!+_?|-]; for
// an attribute value, ";", "=", "&", ",", "%", tab, and every byte below 0x20 or at 0x7F and above.
std::string escapeGffSeqId(std::string_view text);
std::string escapeGffAttribute(std::string_view text);

}  // namespace kesto
