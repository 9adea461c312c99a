// The batch mode's rows: one writer per output format, each a HitSink over an OutputStream (and
// the two outputs that are no table of hits: the records that hold one, the counts).
//
// FormatWriter::make picks the writer. A writer turns each hit it takes into one row: forward-strand
// coordinates from the strand searched and the entry's length, the frame as text, the motif's label,
// and in GFF3 the escapes the format asks for. Writers only write; they keep no hits. A row of TSV,
// BED or GFF3 is made of its hit and its entry's seq_id alone, by one function per format that makes
// it into the stream or, for a search on another thread, into text (RowMaker) written later.
#include "batch/hit_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/output_stream.h"

namespace kesto {
namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";


bool isPlainSeqIdByte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '.': case ':': case '^': case '*': case '$': case '@': case '!': case '+': case '_': case '?': case '|': case '-':
        return true;
    default:
        return false;
    }
}

bool isPlainAttributeByte(unsigned char c) {
    if (c < 0x20 || c >= 0x7F) return false;  // tab among them
    return c != ';' && c != '=' && c != '&' && c != ',' && c != '%';
}

// Appends `text` to `out`, each byte `plain` refuses as %XX (upper-case hex).
template <typename Out>
void putEscaped(Out& out, std::string_view text, bool (*plain)(unsigned char)) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (plain(c)) {
            out.put(ch);
        } else {
            out.put('%');
            out.put(HEX_DIGITS[c >> 4]);
            out.put(HEX_DIGITS[c & 0x0F]);
        }
    }
}

// Rows made as text, for RowMaker::appendRow: the calls of an OutputStream that a row makes, into
// room for at most `most` bytes (on the stack but for long rows), appended to `rows` by `commit`
// (which may run out of memory: never in a destructor).
class RowText {
public:
    RowText(std::string& rows, std::size_t most) : rows_(rows) {
        if (most > sizeof local_) {
            spill_.resize(most);
            begin_ = spill_.data();
        }
        at_ = begin_;
    }
    void commit() { rows_.append(begin_, static_cast<std::size_t>(at_ - begin_)); }
    RowText(const RowText&) = delete;
    RowText& operator=(const RowText&) = delete;

    void write(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void put(char byte) { *at_++ = byte; }
    void writeNumber(std::int64_t value) {
        char room[24];
        write(decimalText(value, room));
    }
    void endLine() { *at_++ = '\n'; }  // the batch rows end their lines with LF

private:
    std::string& rows_;
    char local_[1024];
    std::string spill_;
    char* begin_ = local_;
    char* at_;
};

// A profile hit's normalised score as PROSITE's scan prints it: three decimals.
template <typename Out>
void putNormalized(Out& out, double score) {
    char room[48];
    const int length = std::snprintf(room, sizeof room, "%.3f", score);
    out.write(std::string_view(room, length > 0 ? static_cast<std::size_t>(length) : 0));
}

// The TSV's score columns of a row: "\traw\tnorm\tlevel", dots for a pattern's hit.
template <typename Out>
void putScoreColumns(Out& out, const Hit& hit) {
    if (hit.score == nullptr) {
        out.write("\t.\t.\t.");
        return;
    }
    out.put('\t');
    out.writeNumber(hit.score->raw);
    out.put('\t');
    putNormalized(out, hit.score->normalized);
    out.put('\t');
    out.writeNumber(hit.score->level);
}

// GFF3's attributes of a profile hit: ";level=L;raw_score=R".
template <typename Out>
void putScoreAttributes(Out& out, const Hit& hit) {
    if (hit.score == nullptr) return;
    out.write(";level=");
    out.writeNumber(hit.score->level);
    out.write(";raw_score=");
    out.writeNumber(hit.score->raw);
}

// "." direct; "1".."3" forward; "-1".."-3" reverse.
std::string_view frameText(const Hit& hit) {
    static constexpr std::string_view FORWARD[] = {"1", "2", "3"};
    static constexpr std::string_view REVERSE[] = {"-1", "-2", "-3"};
    if (hit.frame < 0 || hit.frame > 2) return ".";
    return hit.reverse ? REVERSE[hit.frame] : FORWARD[hit.frame];
}

// The edit search's parts of a row (-e, <edits=K>), kept apart from the rest: a hit of an edit
// search carries its CIGAR, any other none. TSV: the columns "edits" and "cigar" (each "." for a
// hit of a motif searched without edits); BED: the edits as the score; GFF3: the edits as the score
// and "edits=K;cigar=..." as attributes.
bool isEditHit(const Hit& hit) { return !hit.cigar.empty(); }

void writeEditHead(OutputStream& out) { out.write("\tedits\tcigar"); }

template <typename Out>
void writeEditColumns(Out& out, const Hit& hit) {
    out.put('\t');
    if (!isEditHit(hit)) {
        out.write(".\t.");
        return;
    }
    out.writeNumber(hit.mismatches);
    out.put('\t');
    out.write(hit.cigar);
}

template <typename Out>
void writeEditAttributes(Out& out, const Hit& hit) {
    if (!isEditHit(hit)) return;
    out.write(";edits=");
    out.writeNumber(hit.mismatches);
    out.write(";cigar=");
    out.write(hit.cigar);  // digits and =XID: nothing to escape
}

// A writer whose rows stand alone: `Rows::row(out, seqId, hit)` makes one, into the stream as a
// record when it takes a hit, or as text for appendRow.
template <typename Rows>
class StandAloneWriter : public FormatWriter, public RowMaker {
public:
    using FormatWriter::FormatWriter;
    void take(const Hit& hit) override {
        static_cast<const Rows&>(*this).row(out_, seqId_, hit);
        out_.endRecord();
        ++rows_;
    }
    const RowMaker* rowMaker() const override { return this; }
    void appendRow(std::string& rows, std::string_view seqId, const Hit& hit) const override {
        const std::string_view shown = shownSeqId(seqId);
        // Every byte of the seq_id and the letters escaped, the longest label, six numbers and
        // what the formats write around them.
        RowText text(rows, 3 * (shown.size() + hit.matched.size()) + 2 * hit.cigar.size() + labelRoom_ + 6 * 24 + 128);
        static_cast<const Rows&>(*this).row(text, shown, hit);
        text.commit();
    }

protected:
    // The derived writer's longest label as its rows write it.
    void roomForLabels(const std::vector<std::string>& written) {
        for (const std::string& label : written) labelRoom_ = std::max(labelRoom_, label.size());
    }

private:
    std::size_t labelRoom_ = 0;
};

class TsvWriter final : public StandAloneWriter<TsvWriter> {
public:
    TsvWriter(OutputStream& out, std::vector<std::string> labels, bool showMismatches)
        : StandAloneWriter(out, std::move(labels), showMismatches) {
        roomForLabels(labels_);
    }

    void writeHead() override {
        out_.write("seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched");
        if (showMismatches_) out_.write("\tmismatches");
        if (showEdits_) writeEditHead(out_);
        if (showScores_) out_.write("\traw_score\tnorm_score\tlevel");
        out_.endLine();
        out_.endRecord();
    }

    template <typename Out>
    void row(Out& out, std::string_view seqId, const Hit& hit) const {
        const std::uint64_t start = hit.forwardStart;
        out.write(seqId);
        out.put('\t');
        out.write(labels_[static_cast<std::size_t>(hit.motif)]);
        out.put('\t');
        out.put(hit.reverse ? '-' : '+');
        out.put('\t');
        out.write(frameText(hit));
        out.put('\t');
        out.writeNumber(static_cast<std::int64_t>(start + 1));
        out.put('\t');
        out.writeNumber(static_cast<std::int64_t>(start + hit.span));
        out.put('\t');
        out.write(hit.matched);
        if (showMismatches_) {
            out.put('\t');
            if (isEditHit(hit)) {
                out.put('.');
            } else {
                out.writeNumber(hit.mismatches);
            }
        }
        if (showEdits_) writeEditColumns(out, hit);
        if (showScores_) putScoreColumns(out, hit);
        out.endLine();
    }
};

class BedWriter final : public StandAloneWriter<BedWriter> {
public:
    BedWriter(OutputStream& out, std::vector<std::string> labels, bool showMismatches)
        : StandAloneWriter(out, std::move(labels), showMismatches) {
        roomForLabels(labels_);
    }

    void writeHead() override {}

    template <typename Out>
    void row(Out& out, std::string_view seqId, const Hit& hit) const {
        const std::uint64_t start = hit.forwardStart;
        out.write(seqId);
        out.put('\t');
        out.writeNumber(static_cast<std::int64_t>(start));
        out.put('\t');
        out.writeNumber(static_cast<std::int64_t>(start + hit.span));
        out.put('\t');
        out.write(labels_[static_cast<std::size_t>(hit.motif)]);
        out.put('\t');
        if (hit.score != nullptr) {
            putNormalized(out, hit.score->normalized);
        } else {
            out.writeNumber(showMismatches_ || isEditHit(hit) ? hit.mismatches : 0);
        }
        out.put('\t');
        out.put(hit.reverse ? '-' : '+');
        out.endLine();
    }
};

class Gff3Writer final : public StandAloneWriter<Gff3Writer> {
public:
    Gff3Writer(OutputStream& out, std::vector<std::string> labels, bool showMismatches, const std::vector<std::string>& names)
        : StandAloneWriter(out, std::move(labels), showMismatches) {
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            escapedLabels_.push_back(escapeGffAttribute(labels_[i]));
            if (i < names.size() && !names[i].empty()) escapedLabels_.back() += ";Name=" + escapeGffAttribute(names[i]);
        }
        roomForLabels(escapedLabels_);
    }

    void writeHead() override {
        out_.write("##gff-version 3");
        out_.endLine();
        out_.endRecord();
    }

    template <typename Out>
    void row(Out& out, std::string_view seqId, const Hit& hit) const {
        const std::uint64_t start = hit.forwardStart;
        putEscaped(out, seqId, isPlainSeqIdByte);
        out.write("\tkesto10\tsequence_motif\t");
        out.writeNumber(static_cast<std::int64_t>(start + 1));
        out.put('\t');
        out.writeNumber(static_cast<std::int64_t>(start + hit.span));
        out.put('\t');
        if (hit.score != nullptr) {
            putNormalized(out, hit.score->normalized);
        } else if (showMismatches_ || isEditHit(hit)) {
            out.writeNumber(hit.mismatches);
        } else {
            out.put('.');
        }
        out.put('\t');
        out.put(hit.reverse ? '-' : '+');
        out.write("\t.\tmotif=");
        out.write(escapedLabels_[static_cast<std::size_t>(hit.motif)]);
        putScoreAttributes(out, hit);
        out.write(";matched=");
        putEscaped(out, hit.matched, isPlainAttributeByte);
        if (hit.frame >= 0) {
            out.write(";frame=");
            out.write(frameText(hit));
        }
        if (showMismatches_ && !isEditHit(hit)) {
            out.write(";mismatches=");
            out.writeNumber(hit.mismatches);
        }
        writeEditAttributes(out, hit);
        out.endLine();
    }

private:
    std::vector<std::string> escapedLabels_;  // labels_ as attribute values (and a Name), made once
};

// --records: an entry's record once, whole, as read, when it had a hit; an LF is added to a record
// whose last line has none, so that the next one begins a line.
class RecordsWriter final : public FormatWriter {
public:
    RecordsWriter(OutputStream& out, std::vector<std::string> labels)
        : FormatWriter(out, std::move(labels), false) {}

    void writeHead() override {}
    void take(const Hit&) override { hit_ = true; }

    bool endEntry(std::string_view record, bool recordCut) override {
        if (!hit_) return true;
        hit_ = false;
        if (recordCut) return false;
        out_.write(record);
        if (record.empty() || record.back() != '\n') out_.put('\n');
        out_.endRecord();
        ++rows_;
        return true;
    }

private:
    bool hit_ = false;  // the current entry had a hit
};

// --count: "seq_id motif count", one row per entry and motif with hits, in the motifs' order, once
// the entry has ended (its hits come in coordinate order, the motifs mixed).
class CountWriter final : public FormatWriter {
public:
    CountWriter(OutputStream& out, std::vector<std::string> labels)
        : FormatWriter(out, std::move(labels), false), counts_(labels_.size(), 0) {}

    void writeHead() override {
        out_.write("seq_id\tmotif\tcount");
        out_.endLine();
        out_.endRecord();
    }

    void take(const Hit& hit) override { ++counts_[static_cast<std::size_t>(hit.motif)]; }

    bool endEntry(std::string_view, bool) override {
        for (std::size_t motif = 0; motif < counts_.size(); ++motif) {
            if (counts_[motif] == 0) continue;
            out_.write(seqId_);
            out_.put('\t');
            out_.write(labels_[motif]);
            out_.put('\t');
            out_.writeNumber(static_cast<std::int64_t>(counts_[motif]));
            out_.endLine();
            out_.endRecord();
            ++rows_;
            counts_[motif] = 0;
        }
        return true;
    }

private:
    std::vector<std::uint64_t> counts_;  // the current entry's hits, per motif
};

}  // namespace

std::unique_ptr<FormatWriter> FormatWriter::make(OutputFormat format, OutputStream& out, std::vector<std::string> labels,
                                                 bool showMismatches, const std::vector<std::string>& names) {
    switch (format) {
    case OutputFormat::Bed:
        return std::unique_ptr<FormatWriter>(new BedWriter(out, std::move(labels), showMismatches));
    case OutputFormat::Gff3:
        return std::unique_ptr<FormatWriter>(new Gff3Writer(out, std::move(labels), showMismatches, names));
    case OutputFormat::Records:
        return std::unique_ptr<FormatWriter>(new RecordsWriter(out, std::move(labels)));
    case OutputFormat::Counts:
        return std::unique_ptr<FormatWriter>(new CountWriter(out, std::move(labels)));
    case OutputFormat::Tsv:
        break;
    }
    return std::unique_ptr<FormatWriter>(new TsvWriter(out, std::move(labels), showMismatches));
}

void FormatWriter::writeRows(std::string_view rows, std::uint64_t count) {
    out_.writeLines(rows);
    rows_ += count;
}

std::string escapeGffSeqId(std::string_view text) {
    std::string out;
    RowText escaped(out, 3 * text.size());
    putEscaped(escaped, text, isPlainSeqIdByte);
    escaped.commit();
    return out;
}

std::string escapeGffAttribute(std::string_view text) {
    std::string out;
    RowText escaped(out, 3 * text.size());
    putEscaped(escaped, text, isPlainAttributeByte);
    escaped.commit();
    return out;
}

}  // namespace kesto
