// The batch mode's rows: one writer per output format, each a HitSink over an OutputStream (and
// the two outputs that are no table of hits: the records that hold one, the counts).
//
// FormatWriter::make picks the writer. A writer turns each hit it takes into one row: forward-strand
// coordinates from the strand searched and the entry's length, the frame as text, the motif's label,
// and in GFF3 the escapes the format asks for. Writers only write; they keep no hits.
#include "batch/hit_formats.h"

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
void appendEscaped(std::string& out, std::string_view text, bool (*plain)(unsigned char)) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (plain(c)) {
            out += ch;
        } else {
            out += '%';
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 0x0F];
        }
    }
}

class TsvWriter final : public FormatWriter {
public:
    TsvWriter(OutputStream& out, std::vector<std::string> labels, bool showMismatches)
        : FormatWriter(out, std::move(labels), showMismatches) {}

    void writeHead() override {
        out_.write("seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched");
        if (showMismatches_) out_.write("\tmismatches");
        out_.endLine();
        out_.endRecord();
    }

    void take(const Hit& hit) override {
        const std::uint64_t start = forwardStart(hit);
        out_.write(seqId_);
        out_.put('\t');
        out_.write(labels_[static_cast<std::size_t>(hit.motif)]);
        out_.put('\t');
        out_.put(hit.reverse ? '-' : '+');
        out_.put('\t');
        out_.write(frameText(hit));
        out_.put('\t');
        out_.writeNumber(static_cast<std::int64_t>(start + 1));
        out_.put('\t');
        out_.writeNumber(static_cast<std::int64_t>(start + hit.span));
        out_.put('\t');
        out_.write(hit.matched);
        if (showMismatches_) {
            out_.put('\t');
            out_.writeNumber(hit.mismatches);
        }
        out_.endLine();
        out_.endRecord();
        ++rows_;
    }
};

class BedWriter final : public FormatWriter {
public:
    BedWriter(OutputStream& out, std::vector<std::string> labels, bool showMismatches)
        : FormatWriter(out, std::move(labels), showMismatches) {}

    void writeHead() override {}

    void take(const Hit& hit) override {
        const std::uint64_t start = forwardStart(hit);
        out_.write(seqId_);
        out_.put('\t');
        out_.writeNumber(static_cast<std::int64_t>(start));
        out_.put('\t');
        out_.writeNumber(static_cast<std::int64_t>(start + hit.span));
        out_.put('\t');
        out_.write(labels_[static_cast<std::size_t>(hit.motif)]);
        out_.put('\t');
        out_.writeNumber(showMismatches_ ? hit.mismatches : 0);
        out_.put('\t');
        out_.put(hit.reverse ? '-' : '+');
        out_.endLine();
        out_.endRecord();
        ++rows_;
    }
};

class Gff3Writer final : public FormatWriter {
public:
    Gff3Writer(OutputStream& out, std::vector<std::string> labels, bool showMismatches, const std::vector<std::string>& names)
        : FormatWriter(out, std::move(labels), showMismatches) {
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            escapedLabels_.push_back(escapeGffAttribute(labels_[i]));
            if (i < names.size() && !names[i].empty()) escapedLabels_.back() += ";Name=" + escapeGffAttribute(names[i]);
        }
    }

    void writeHead() override {
        out_.write("##gff-version 3");
        out_.endLine();
        out_.endRecord();
    }

    void take(const Hit& hit) override {
        const std::uint64_t start = forwardStart(hit);
        escaped_.clear();
        appendEscaped(escaped_, seqId_, isPlainSeqIdByte);
        out_.write(escaped_);
        out_.write("\tkesto10\tsequence_motif\t");
        out_.writeNumber(static_cast<std::int64_t>(start + 1));
        out_.put('\t');
        out_.writeNumber(static_cast<std::int64_t>(start + hit.span));
        out_.put('\t');
        if (showMismatches_) {
            out_.writeNumber(hit.mismatches);
        } else {
            out_.put('.');
        }
        out_.put('\t');
        out_.put(hit.reverse ? '-' : '+');
        out_.write("\t.\tmotif=");
        out_.write(escapedLabels_[static_cast<std::size_t>(hit.motif)]);
        out_.write(";matched=");
        escaped_.clear();
        appendEscaped(escaped_, hit.matched, isPlainAttributeByte);
        out_.write(escaped_);
        if (hit.frame >= 0) {
            out_.write(";frame=");
            out_.write(frameText(hit));
        }
        if (showMismatches_) {
            out_.write(";mismatches=");
            out_.writeNumber(hit.mismatches);
        }
        out_.endLine();
        out_.endRecord();
        ++rows_;
    }

private:
    std::vector<std::string> escapedLabels_;  // labels_ as attribute values (and a Name), made once
    std::string escaped_;                     // the row's seq_id, then its matched letters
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

std::string_view FormatWriter::frameText(const Hit& hit) const {
    static constexpr std::string_view FORWARD[] = {"1", "2", "3"};
    static constexpr std::string_view REVERSE[] = {"-1", "-2", "-3"};
    if (hit.frame < 0 || hit.frame > 2) return ".";
    return hit.reverse ? REVERSE[hit.frame] : FORWARD[hit.frame];
}

std::string escapeGffSeqId(std::string_view text) {
    std::string out;
    appendEscaped(out, text, isPlainSeqIdByte);
    return out;
}

std::string escapeGffAttribute(std::string_view text) {
    std::string out;
    appendEscaped(out, text, isPlainAttributeByte);
    return out;
}

}  // namespace kesto
