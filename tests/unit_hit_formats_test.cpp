// The three output formats: whole outputs for a few hits (strands, frames, the mismatches column),
// GFF3 escapes and their reading back, and the GFF3 of odd names checked by `gt gff3validator`.
#include <gtest/gtest.h>

#include "missing_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "batch/hit_formats.h"
#include "io/output_stream.h"
#include "unit_support.h"

namespace kesto {
namespace {

Hit directHit(int motif, bool reverse, std::uint64_t offset, std::string_view matched, int mismatches = 0) {
    Hit hit;
    hit.motif = motif;
    hit.reverse = reverse;
    hit.offset = offset;
    hit.span = matched.size();
    hit.matched = matched;
    hit.mismatches = mismatches;
    return hit;
}

Hit translatedHit(int motif, bool reverse, int frame, std::uint64_t offset, std::string_view matched) {
    Hit hit = directHit(motif, reverse, offset, matched);
    hit.frame = frame;
    hit.span = 3 * matched.size();
    return hit;
}

// A writer fed as the search feeds it: each entry with its length, each hit by its offset in the
// strand searched; the hit reaches the writer with its start on the forward strand. `asText`: the
// rows are made as text where the hits are found (the writer's RowMaker) and written an entry at
// a time.
class Feeder {
public:
    explicit Feeder(FormatWriter& writer, bool asText = false) : writer_(writer), asText_(asText) {}
    ~Feeder() { writeMade(); }
    void beginEntry(std::string_view seqId, std::uint64_t length) {
        writeMade();
        writer_.beginEntry(seqId);
        seqId_ = seqId;
        length_ = length;
    }
    void take(Hit hit) {
        hit.forwardStart = hit.reverse ? length_ - hit.offset - hit.span : hit.offset;
        if (asText_) {
            writer_.rowMaker()->appendRow(made_, seqId_, hit);
            ++madeCount_;
        } else {
            writer_.take(hit);
        }
    }

private:
    void writeMade() {
        if (madeCount_ > 0) writer_.writeRows(made_, madeCount_);
        made_.clear();
        madeCount_ = 0;
    }

    FormatWriter& writer_;
    bool asText_;
    std::string_view seqId_;
    std::uint64_t length_ = 0;
    std::string made_;
    std::uint64_t madeCount_ = 0;
};

// Everything a writer of `format` writes: its head, then what `feed` gives it.
std::string written(OutputFormat format, std::vector<std::string> labels, bool showMismatches,
                    const std::function<void(Feeder&)>& feed, std::uint64_t* rows = nullptr, bool asText = false) {
    OutputStream out;
    testing::Capture capture(out);
    std::unique_ptr<FormatWriter> writer = FormatWriter::make(format, out, std::move(labels), showMismatches);
    writer->writeHead();
    {
        Feeder feeder(*writer, asText);
        feed(feeder);
    }
    if (rows) *rows = writer->rowsWritten();
    return capture.text();
}

// Two entries. chr1 (20 bases): a forward hit; a reverse one at the start of the reverse strand,
// so at the forward strand's end; and one at the end of the reverse strand, so at base 1. seq|2
// (9 bases), translated: forward frame 3, reverse frame -2.
void feedSample(Feeder& writer) {
    writer.beginEntry("chr1", 20);
    writer.take(directHit(0, false, 2, "GAATTC"));
    writer.take(directHit(0, true, 0, "GAATTC"));
    writer.take(directHit(1, true, 13, "acgtAcg"));
    writer.beginEntry("seq|2", 9);
    writer.take(translatedHit(1, false, 2, 2, "MK"));
    writer.take(translatedHit(0, true, 1, 1, "W*"));
}

const std::vector<std::string> SAMPLE_LABELS = {"EcoRI", "x(2,4);a=b"};

TEST(HitFormats, TsvRows) {
    std::uint64_t rows = 0;
    EXPECT_EQ(written(OutputFormat::Tsv, SAMPLE_LABELS, false, feedSample, &rows),
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\n"
              "chr1\tEcoRI\t+\t.\t3\t8\tGAATTC\n"
              "chr1\tEcoRI\t-\t.\t15\t20\tGAATTC\n"
              "chr1\tx(2,4);a=b\t-\t.\t1\t7\tacgtAcg\n"
              "seq|2\tx(2,4);a=b\t+\t3\t3\t8\tMK\n"
              "seq|2\tEcoRI\t-\t-2\t3\t8\tW*\n");
    EXPECT_EQ(rows, 5u);
}

TEST(HitFormats, BedRows) {
    std::uint64_t rows = 0;
    EXPECT_EQ(written(OutputFormat::Bed, SAMPLE_LABELS, false, feedSample, &rows),
              "chr1\t2\t8\tEcoRI\t0\t+\n"
              "chr1\t14\t20\tEcoRI\t0\t-\n"
              "chr1\t0\t7\tx(2,4);a=b\t0\t-\n"
              "seq|2\t2\t8\tx(2,4);a=b\t0\t+\n"
              "seq|2\t2\t8\tEcoRI\t0\t-\n");
    EXPECT_EQ(rows, 5u);
}

TEST(HitFormats, Gff3Rows) {
    std::uint64_t rows = 0;
    EXPECT_EQ(written(OutputFormat::Gff3, SAMPLE_LABELS, false, feedSample, &rows),
              "##gff-version 3\n"
              "chr1\tkesto10\tsequence_motif\t3\t8\t.\t+\t.\tmotif=EcoRI;matched=GAATTC\n"
              "chr1\tkesto10\tsequence_motif\t15\t20\t.\t-\t.\tmotif=EcoRI;matched=GAATTC\n"
              "chr1\tkesto10\tsequence_motif\t1\t7\t.\t-\t.\tmotif=x(2%2C4)%3Ba%3Db;matched=acgtAcg\n"
              "seq|2\tkesto10\tsequence_motif\t3\t8\t.\t+\t.\tmotif=x(2%2C4)%3Ba%3Db;matched=MK;frame=3\n"
              "seq|2\tkesto10\tsequence_motif\t3\t8\t.\t-\t.\tmotif=EcoRI;matched=W*;frame=-2\n");
    EXPECT_EQ(rows, 5u);
}

// With -m: a mismatches column in TSV, the BED score, the GFF3 score and attribute; zero shown too.
TEST(HitFormats, MismatchesWhenShown) {
    auto feed = [](Feeder& writer) {
        writer.beginEntry("s", 30);
        writer.take(directHit(0, false, 0, "CATG", 0));
        writer.take(directHit(0, true, 4, "CTTG", 2));
        Hit translated = translatedHit(0, false, 0, 9, "KW");
        translated.mismatches = 1;
        writer.take(translated);
    };
    EXPECT_EQ(written(OutputFormat::Tsv, {"C-TG"}, true, feed),
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\n"
              "s\tC-TG\t+\t.\t1\t4\tCATG\t0\n"
              "s\tC-TG\t-\t.\t23\t26\tCTTG\t2\n"
              "s\tC-TG\t+\t1\t10\t15\tKW\t1\n");
    EXPECT_EQ(written(OutputFormat::Bed, {"C-TG"}, true, feed),
              "s\t0\t4\tC-TG\t0\t+\n"
              "s\t22\t26\tC-TG\t2\t-\n"
              "s\t9\t15\tC-TG\t1\t+\n");
    EXPECT_EQ(written(OutputFormat::Gff3, {"C-TG"}, true, feed),
              "##gff-version 3\n"
              "s\tkesto10\tsequence_motif\t1\t4\t0\t+\t.\tmotif=C-TG;matched=CATG;mismatches=0\n"
              "s\tkesto10\tsequence_motif\t23\t26\t2\t-\t.\tmotif=C-TG;matched=CTTG;mismatches=2\n"
              "s\tkesto10\tsequence_motif\t10\t15\t1\t+\t.\tmotif=C-TG;matched=KW;frame=1;mismatches=1\n");
    // Without -m a count the hit carries is not shown.
    EXPECT_EQ(written(OutputFormat::Bed, {"C-TG"}, false, feed),
              "s\t0\t4\tC-TG\t0\t+\n"
              "s\t22\t26\tC-TG\t0\t-\n"
              "s\t9\t15\tC-TG\t0\t+\n");
}

// Heads alone; the stream's CR LF kind is the stream's business, not the writer's.
TEST(HitFormats, HeadsWithoutRows) {
    auto nothing = [](Feeder&) {};
    std::uint64_t rows = 9;
    EXPECT_EQ(written(OutputFormat::Tsv, {"A"}, false, nothing, &rows), "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\n");
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(written(OutputFormat::Bed, {"A"}, true, nothing), "");
    EXPECT_EQ(written(OutputFormat::Gff3, {"A"}, true, nothing), "##gff-version 3\n");
}

// A whole entry searched on both strands, and the last frames of a long entry: numbers beyond 32 bits.
TEST(HitFormats, CoordinatesAtTheEnds) {
    const std::uint64_t length = 5000000000;  // 5 Gbases
    auto feed = [&](Feeder& writer) {
        writer.beginEntry("one", 4);
        writer.take(directHit(0, false, 0, "ACGT"));
        writer.take(directHit(0, true, 0, "ACGT"));
        writer.beginEntry("big", length);
        writer.take(translatedHit(0, false, 1, length - 7, "KW"));
        writer.take(translatedHit(0, true, 2, length - 9, "KW"));
    };
    EXPECT_EQ(written(OutputFormat::Tsv, {"m"}, false, feed),
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\n"
              "one\tm\t+\t.\t1\t4\tACGT\n"
              "one\tm\t-\t.\t1\t4\tACGT\n"
              "big\tm\t+\t2\t4999999994\t4999999999\tKW\n"
              "big\tm\t-\t-3\t4\t9\tKW\n");
    EXPECT_EQ(written(OutputFormat::Bed, {"m"}, false, feed),
              "one\t0\t4\tm\t0\t+\n"
              "one\t0\t4\tm\t0\t-\n"
              "big\t4999999993\t4999999999\tm\t0\t+\n"
              "big\t3\t9\tm\t0\t-\n");
}

TEST(HitFormats, GffEscapes) {
    struct Case {
        std::string text;
        std::string seqId;      // as column 1
        std::string attribute;  // as an attribute value
    };
    const std::vector<Case> cases = {
        // The bytes column 1 keeps as they are; attribute values keep them too.
        {"azAZ09.:^*$@!+_?|-", "azAZ09.:^*$@!+_?|-", "azAZ09.:^*$@!+_?|-"},
        // The attribute's own separators, and the escape character itself.
        {"x(2,4);a=b", "x%282%2C4%29%3Ba%3Db", "x(2%2C4)%3Ba%3Db"},
        {"a&b%c", "a%26b%25c", "a%26b%25c"},
        // Spaces are fine in an attribute value, not in column 1; a leading ">" is escaped there.
        {"> a b", "%3E%20a%20b", "> a b"},
        {"chr#1/[2]{3}<4>~'\"\\`", "chr%231%2F%5B2%5D%7B3%7D%3C4%3E%7E%27%22%5C%60",
         "chr#1/[2]{3}<4>~'\"\\`"},
        // Control bytes, a zero byte, DEL and bytes above it (upper-case hex).
        {std::string("\t\r\n\x01\x1f\0\x7f\x80\xc3\xa9\xff", 11), "%09%0D%0A%01%1F%00%7F%80%C3%A9%FF",
         "%09%0D%0A%01%1F%00%7F%80%C3%A9%FF"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seqId);
        EXPECT_EQ(escapeGffSeqId(c.text), c.seqId);
        EXPECT_EQ(escapeGffAttribute(c.text), c.attribute);
    }
}

// The reader's side of a GFF3 line: columns, column 9 split into tag=value pairs, %XX undone.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

struct Feature {
    std::string seqId;
    std::vector<std::pair<std::string, std::string>> attributes;  // in order, unescaped
};

std::vector<Feature> readGff3(const std::string& text) {
    std::vector<Feature> features;
    for (std::string_view line : split(text, '\n')) {
        if (line.empty() || line.starts_with("#")) continue;
        std::vector<std::string_view> columns = split(line, '\t');
        EXPECT_EQ(columns.size(), 9u) << line;
        if (columns.size() != 9) continue;
        Feature feature;
        feature.seqId = unescaped(columns[0]);
        for (std::string_view pair : split(columns[8], ';')) {
            std::vector<std::string_view> tagValue = split(pair, '=');
            EXPECT_EQ(tagValue.size(), 2u) << pair;
            if (tagValue.size() == 2) feature.attributes.emplace_back(unescaped(tagValue[0]), unescaped(tagValue[1]));
        }
        features.push_back(feature);
    }
    return features;
}

// Names and letters from hostile input: every byte value in seq_ids, labels and matched letters.
const std::vector<std::string> ODD_LABELS = {"x(2,4);a=b", "N-{P}-[ST]-{P}.", "%41=A&B,C", std::string("tab\there\0zero", 13)};

void feedOdd(Feeder& writer, std::vector<std::string>& keep) {
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte) allBytes += static_cast<char>(byte);
    keep = {std::string("id\0zero", 7), ">chr1;x=y %", allBytes, "plain"};
    writer.beginEntry(keep[0], 100);
    writer.take(directHit(0, false, 3, std::string_view("a;b=c,d&e%f", 11)));
    writer.take(directHit(1, true, 10, std::string_view("\t\r\x01\x7f\xfe", 5)));
    writer.beginEntry(keep[1], 100);
    writer.take(translatedHit(2, true, 0, 0, "*K*"));
    writer.beginEntry(keep[2], 300);
    writer.take(directHit(3, false, 0, std::string_view(keep[2]).substr(0, 256)));
    writer.beginEntry(keep[3], 10);
    writer.take(translatedHit(0, false, 2, 2, "MW"));
}

// Rows made as text on a searching thread and written later are the rows the writer writes as it
// takes the hits, for the formats whose rows stand alone; the others make none.
TEST(HitFormats, RowsMadeAsTextEqualRowsWritten) {
    const auto nameless = [](Feeder& writer) {
        writer.beginEntry("", 10);
        writer.take(directHit(0, false, 1, "AC"));
    };
    for (const OutputFormat format : {OutputFormat::Tsv, OutputFormat::Bed, OutputFormat::Gff3}) {
        for (const bool showMismatches : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(format)) + (showMismatches ? ", mismatches" : ""));
            std::vector<std::string> keep;
            const std::vector<std::pair<std::vector<std::string>, std::function<void(Feeder&)>>> feeds = {
                {SAMPLE_LABELS, feedSample}, {SAMPLE_LABELS, nameless}, {ODD_LABELS, [&](Feeder& w) { feedOdd(w, keep); }}};
            for (const auto& [labels, feed] : feeds) {
                std::uint64_t rowsTaken = 0;
                std::uint64_t rowsMade = 0;
                const std::string taken = written(format, labels, showMismatches, feed, &rowsTaken);
                const std::string made = written(format, labels, showMismatches, feed, &rowsMade, true);
                EXPECT_EQ(made, taken);
                EXPECT_EQ(rowsMade, rowsTaken);
            }
        }
    }
    for (const OutputFormat format : {OutputFormat::Records, OutputFormat::Counts}) {
        OutputStream out;
        EXPECT_EQ(FormatWriter::make(format, out, SAMPLE_LABELS, false)->rowMaker(), nullptr);
    }
}

TEST(HitFormats, Gff3AttributesReadBackEqual) {
    std::vector<std::string> seqIds;
    const std::string text = written(OutputFormat::Gff3, ODD_LABELS, true, [&](Feeder& w) { feedOdd(w, seqIds); });
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    std::string allBytes = seqIds[2];
    const std::vector<Feature> features = readGff3(text);
    ASSERT_EQ(features.size(), 5u) << text;
    EXPECT_EQ(features[0].seqId, seqIds[0]);
    EXPECT_EQ(features[0].attributes, (Attributes{{"motif", ODD_LABELS[0]}, {"matched", std::string("a;b=c,d&e%f")}, {"mismatches", "0"}}));
    EXPECT_EQ(features[1].seqId, seqIds[0]);
    EXPECT_EQ(features[1].attributes, (Attributes{{"motif", ODD_LABELS[1]}, {"matched", "\t\r\x01\x7f\xfe"}, {"mismatches", "0"}}));
    EXPECT_EQ(features[2].seqId, seqIds[1]);
    EXPECT_EQ(features[2].attributes, (Attributes{{"motif", ODD_LABELS[2]}, {"matched", "*K*"}, {"frame", "-1"}, {"mismatches", "0"}}));
    EXPECT_EQ(features[3].seqId, allBytes);
    EXPECT_EQ(features[3].attributes, (Attributes{{"motif", ODD_LABELS[3]}, {"matched", allBytes}, {"mismatches", "0"}}));
    EXPECT_EQ(features[4].seqId, "plain");
    EXPECT_EQ(features[4].attributes, (Attributes{{"motif", ODD_LABELS[0]}, {"matched", "MW"}, {"frame", "3"}, {"mismatches", "0"}}));
}

// `gt gff3validator -typecheck so` on the GFF3 of the odd names, with and without -m (see
// missing_support.h where genometools is not installed).
TEST(HitFormats, Gff3PassesGtValidator) {
    if (std::system("command -v gt >/dev/null 2>&1") != 0) {
        KESTO10_MISSING("gt is not installed (Debian: genometools)");
    }
    for (bool showMismatches : {false, true}) {
        SCOPED_TRACE(showMismatches ? "with -m" : "without -m");
        std::vector<std::string> seqIds;
        std::string text = written(OutputFormat::Gff3, ODD_LABELS, showMismatches, [&](Feeder& w) { feedOdd(w, seqIds); });
        text += written(OutputFormat::Gff3, SAMPLE_LABELS, showMismatches, feedSample).substr(std::string("##gff-version 3\n").size());

        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kesto10-gff3.XXXXXX";
        int fd = ::mkstemp(path.data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        std::FILE* gt = ::popen(("gt gff3validator -typecheck so '" + path + "' 2>&1").c_str(), "r");
        ASSERT_NE(gt, nullptr);
        std::string said;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, gt)) > 0;) said.append(buffer, n);
        const int status = ::pclose(gt);
        ::unlink(path.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said << "\non:\n" << text;
        EXPECT_NE(said.find("input is valid GFF3"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace kesto
