// The edit search (-e K, <edits=K>) end to end: the rows of doc/batch.md's example in every format;
// an entry longer than many windows, on both strands, with one motif and with enough motifs for
// the shared screen, at -j 1 and -j 3, against the edit finder run on the whole entry at once; a
// circular entry against the finder run on the entry with its two ends copied round; --records,
// --count and -e 0; the errors; and Biostrings' matchPattern(with.indels = TRUE) on the lambda
// phage, for primers of 15 bases and more (where it keeps its own rule).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_batch_support.h"
#include "motif/edit_finder.h"
#include "motif/motif_finder.h"
#include "motif/motif_matrix.h"

namespace {

using namespace e2e;

const std::string kHead = "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tedits\tcigar\n";

// The example of doc/batch.md: ACATC within 2 edits. CAC (13-15, 2 edits) lies inside CACATC
// (13-18, 1 edit), which holds ACATC (14-18, 0): only ACATC of the three is a best local match.
TEST(BatchEdits, TheDocExampleInEveryFormat) {
    const std::vector<InputFile> files = {{"a.fa", ">s1\nCTTCTCATGTAGCACATCGGC\n"}};
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-p", "ACATC", "-e", "2", "a.fa"},
         kHead +
             "s1\tACATC\t+\t.\t1\t4\tCTTC\t2\t1D1=1X2=\n"
             "s1\tACATC\t+\t.\t4\t6\tCTC\t2\t1D1=1D2=\n"
             "s1\tACATC\t+\t.\t6\t8\tCAT\t2\t1D3=1D\n"
             "s1\tACATC\t+\t.\t14\t18\tACATC\t0\t5=\n"},
        // The reverse strand GCCGATGTGCTACATGAGAAG holds ACAT (its 12-15, forward 7-10) missing its C.
        {{"-p", "ACATC", "--max-edits=1", "-s", "a.fa"},
         kHead +
             "s1\tACATC\t-\t.\t7\t10\tACAT\t1\t4=1D\n"
             "s1\tACATC\t+\t.\t14\t18\tACATC\t0\t5=\n"},
        {{"-p", "ACATC", "-e", "1", "-s", "-F", "bed", "a.fa"}, "s1\t6\t10\tACATC\t1\t-\ns1\t13\t18\tACATC\t0\t+\n"},
        {{"-p", "ACATC", "-e", "1", "-s", "-F", "gff3", "a.fa"},
         "##gff-version 3\n"
         "s1\tkesto10\tsequence_motif\t7\t10\t1\t-\t.\tmotif=ACATC;matched=ACAT;edits=1;cigar=4=1D\n"
         "s1\tkesto10\tsequence_motif\t14\t18\t0\t+\t.\tmotif=ACATC;matched=ACATC;edits=0;cigar=5=\n"},
        {{"-p", "ACATC", "-e", "2", "-c", "a.fa"}, "seq_id\tmotif\tcount\ns1\tACATC\t4\n"},
        {{"-p", "ACATC", "-e", "2", "--records", "a.fa"}, ">s1\nCTTCTCATGTAGCACATCGGC\n"},
        // -e 0: the plain search's hits.
        {{"-p", "ACA", "-e", "0", "a.fa"}, kHead + "s1\tACA\t+\t.\t14\t16\tACA\t0\t3=\n"},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "3"}) {
            std::vector<std::string> args = {"-j", threads};
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(testing::PrintToString(args));
            const BatchResult r = runBatch(args, "", files);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exitStatus, 0);
        }
    }
}

// A motif file's <edits=K> beside a motif of -m's kind: each row has the columns of its kind.
TEST(BatchEdits, AMotifFileMixesEditsAndMismatches) {
    const std::vector<InputFile> files = {{"a.fa", ">s1\nCTTCTCATGTAGCACATCGGC\n"},
                                          {"m.pat", ">indel <edits=1>\nACATC\n>subst <mismatch=1>\nGTAGC\n"}};
    const BatchResult r = runBatch({"-f", "m.pat", "a.fa"}, "", files);
    EXPECT_EQ(r.out,
              "seq_id\tmotif\tstrand\tframe\tstart\tend\tmatched\tmismatches\tedits\tcigar\n"
              "s1\tsubst\t+\t.\t9\t13\tGTAGC\t0\t.\t.\n"
              "s1\tindel\t+\t.\t14\t18\tACATC\t.\t0\t5=\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST(BatchEdits, ErrorsSearchNothing) {
    const std::vector<InputFile> files = {{"a.fa", ">s1\nACGT\n"}, {"both.pat", ">n <edits=1> <mismatch=1>\nACGT\n"}};
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-e", "1", "-m", "1", "-p", "ACGT", "a.fa"}, "kesto10: -e cannot go with -m: a hit has either mismatches or edits\n"},
        {{"-e", "1", "--prosite", "-p", "A-C-x(2,3)", "a.fa"},
         "kesto10: motif \"A-C-x(2,3)\": -e 1 takes motifs of one length: a range (x(2,4)) gives several\n"},
        {{"-e", "1", "--prosite", "-p", "<A-C-G", "a.fa"}, "kesto10: motif \"<A-C-G\": -e 1 cannot go with an anchor ('<', '>')\n"},
        {{"-e", "4", "-p", "ACGT", "a.fa"}, "kesto10: motif \"ACGT\": -e 4 is not below its length (4 positions)\n"},
        {{"-e", "1", "--prosite", "--ps-scan", "-p", "A-C-G", "a.fa"}, "kesto10: --ps-scan cannot go with edits (-e, <edits=K>)\n"},
        {{"-e", "x", "-p", "ACGT", "a.fa"}, "kesto10: bad number for -e: 'x'\n"},
        {{"-f", "both.pat", "a.fa"}, "kesto10: both.pat: line 1: <mismatch=K> cannot go with <edits=K>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const BatchResult r = runBatch(c.args, "", files);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 2);
    }
}

std::string randomBases(std::mt19937& random, std::size_t length) {
    std::string bases(length, 'A');
    for (char& c : bases) c = "ACGT"[random() % 4];
    return bases;
}

std::string reverseComplement(const std::string& bases) {
    std::string out(bases.rbegin(), bases.rend());
    for (char& c : out) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return out;
}

// `copy` with `edits` substitutions, insertions or deletions at random.
std::string altered(std::mt19937& random, std::string copy, int edits) {
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = random() % copy.size();
        switch (random() % 3) {
            case 0: copy[at] = "ACGT"[random() % 4]; break;
            case 1: copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), "ACGT"[random() % 4]); break;
            default: copy.erase(at, 1); break;
        }
    }
    return copy;
}

struct Compiled {
    kesto::MotifMatrix matrix;
    kesto::MotifFinder finder;
    kesto::EditFinder edits;
    explicit Compiled(const std::string& motif) {
        kesto::compileMatrix(motif.data(), motif.size(), matrix, {}, kesto::MAX_BATCH_MOTIF_POSITIONS);
        finder.build(matrix);
        edits.build(finder, matrix.motifLength);
    }
};

struct Row {
    std::uint64_t start, end;  // forward, 0-based, end exclusive
    std::size_t motif;
    bool reverse;
    std::string matched, cigar;
    int edits;
    bool operator<(const Row& o) const {
        return std::tie(start, end, motif, reverse) < std::tie(o.start, o.end, o.motif, o.reverse);
    }
};

// The rows of `motifs` on `text` (one call of the finder per strand), with `shift` taken off each
// start, kept when `keep` says so.
template <typename Keep>
void finderRows(const std::vector<std::string>& motifs, const std::string& text, bool both, int k, std::int64_t shift,
                Keep keep, std::vector<Row>& rows) {
    kesto::EditScratch scratch;
    const std::string reverse = reverseComplement(text);
    for (std::size_t m = 0; m < motifs.size(); ++m) {
        Compiled motif(motifs[m]);
        for (int strand = 0; strand < (both ? 2 : 1); ++strand) {
            const std::string& t = strand == 0 ? text : reverse;
            const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
            motif.edits.find(bytes, t.size(), k, scratch, [&](std::size_t from, std::size_t to, int edits) {
                Row row;
                const std::int64_t forward = strand == 0 ? static_cast<std::int64_t>(from) : static_cast<std::int64_t>(t.size() - to);
                if (!keep(forward, static_cast<std::int64_t>(to - from))) return;
                row.start = static_cast<std::uint64_t>(forward - shift);
                row.end = row.start + (to - from);
                row.motif = m;
                row.reverse = strand == 1;
                row.matched = t.substr(from, to - from);
                motif.edits.cigar(bytes, from, to, scratch, row.cigar);
                row.edits = edits;
                rows.push_back(row);
            });
        }
    }
}

std::string tsvOf(const std::string& name, const std::vector<std::string>& motifs, std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end());
    std::string out = kHead;
    for (const Row& r : rows) {
        out += name + "\t" + motifs[r.motif] + "\t" + (r.reverse ? "-" : "+") + "\t.\t" + std::to_string(r.start + 1) + "\t" +
               std::to_string(r.end) + "\t" + r.matched + "\t" + std::to_string(r.edits) + "\t" + r.cigar + "\n";
    }
    return out;
}

// 300,000 bases, cut into windows of 65,535; altered copies of the motifs every few hundred bases
// and around every place a window may end, so that hits and their neighbours straddle each cut.
TEST(BatchEdits, ALongEntryGivesTheRowsOfTheWholeEntry) {
    std::mt19937 random(33);
    const std::vector<std::string> motifs = {"ACGTTGCAGGTACCATGAGC", "TTGACCAGTAGGCATTACGA", "GGCATCCTAGATTGCAAGTC",
                                             "CAGTCAGTCAGTTTGA"};
    std::string entry;
    while (entry.size() < 300000) {
        const bool nearCut = entry.size() % 65000 > 64000;
        entry += randomBases(random, nearCut ? random() % 12 : 50 + random() % 400);
        std::string copy = motifs[random() % motifs.size()];
        if (random() % 2) copy = reverseComplement(copy);
        entry += altered(random, copy, static_cast<int>(random() % 4));
    }
    std::string fasta = ">long\n";
    for (std::size_t at = 0; at < entry.size(); at += 70) fasta += entry.substr(at, 70) + "\n";
    for (const std::size_t count : {std::size_t{1}, motifs.size()}) {
        const std::vector<std::string> used(motifs.begin(), motifs.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<Row> rows;
        finderRows(used, entry, true, 2, 0, [](std::int64_t, std::int64_t) { return true; }, rows);
        ASSERT_GT(rows.size(), 100u);
        const std::string expected = tsvOf("long", used, rows);
        for (const char* threads : {"1", "3"}) {
            std::vector<std::string> args = {"-j", threads, "-s", "-e", "2"};
            for (const std::string& motif : used) args.insert(args.end(), {"-p", motif});
            args.push_back("in.fa");
            SCOPED_TRACE(std::to_string(count) + " motifs, -j " + threads);
            const BatchResult r = runBatch(args, "", {{"in.fa", fasta}});
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        }
    }
}

// A circular entry: its rows are those of the entry with its last bases copied before it and its
// first ones after it, of the hits that begin on the entry itself (a hit across its end runs on
// beyond its length).
TEST(BatchEdits, ACircularEntryIsSearchedRoundItsEnd) {
    std::mt19937 random(7);
    const std::vector<std::string> motifs = {"ACGTTGCAGGTACCATGAGC", "TTGACCAGTAGGCATTACGA", "CAGTCAGTCAGTTTGA"};
    for (int round = 0; round < 6; ++round) {
        std::string entry = randomBases(random, 200 + random() % 200);
        // A copy across the end, one at each end, one inside.
        const std::string across = altered(random, motifs[round % 3], static_cast<int>(random() % 3));
        const std::size_t cut = 1 + random() % (across.size() - 1);
        entry = across.substr(cut) + entry + altered(random, motifs[(round + 1) % 3], 1) + across.substr(0, cut);
        entry.insert(entry.size() / 2, reverseComplement(altered(random, motifs[(round + 2) % 3], 2)));
        const std::int64_t length = static_cast<std::int64_t>(entry.size());
        const std::int64_t pad = 60;
        const std::string round3 = entry.substr(entry.size() - pad) + entry + entry.substr(0, pad);
        std::vector<Row> rows;
        finderRows(motifs, round3, true, 2, pad,
                   [&](std::int64_t start, std::int64_t) { return start >= pad && start < pad + length; }, rows);
        const std::string expected = tsvOf("c", motifs, rows);
        std::vector<std::string> args = {"--circular", "-s", "-e", "2"};
        for (const std::string& motif : motifs) args.insert(args.end(), {"-p", motif});
        args.push_back("in.fa");
        SCOPED_TRACE(entry);
        const BatchResult r = runBatch(args, "", {{"in.fa", ">c\n" + entry + "\n"}});
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
}

// A circular entry shorter than the motif and its context: the junction holds it twice, and a
// stretch near both of its ends is still one row, within K edits.
TEST(BatchEdits, AShortCircularEntryGivesEachRowOnce) {
    std::mt19937 random(11);
    const std::string motif = "CAGTCAGTCAGTTTGA";
    Compiled compiled(motif);
    kesto::EditScratch scratch;
    for (int round = 0; round < 20; ++round) {
        const std::string copy = altered(random, motif, static_cast<int>(random() % 3));
        std::string entry = copy + randomBases(random, random() % 12);
        std::rotate(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(random() % entry.size()), entry.end());
        SCOPED_TRACE(entry);
        const BatchResult r = runBatch({"--circular", "-s", "-e", "3", "-p", motif, "in.fa"}, "", {{"in.fa", ">c\n" + entry + "\n"}});
        const auto rows = rowsOf(r.out);
        std::vector<std::string> seen;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string key = rows[i].at(2) + " " + rows[i].at(4) + " " + rows[i].at(5);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << key;
            seen.push_back(key);
            const std::string& matched = rows[i].at(6);
            EXPECT_LE(compiled.edits.distance(reinterpret_cast<const unsigned char*>(matched.data()), 0, matched.size(), 3, scratch),
                      std::stoi(rows[i].at(7)));
        }
        EXPECT_EQ(r.err, "");
    }
}

// -t: the edits are counted on the protein. MAWKHWP whole in frame 1, and MAWHWP (its K missing).
TEST(BatchEdits, TranslatedHitsCountEditsOnTheProtein) {
    const std::vector<InputFile> files = {{"t.fa", ">t\nATGGCTTGGAAACATTGGCCCTAAATGGCTTGGCATTGGCCCAAA\n"}};
    const BatchResult r = runBatch({"-t", "-s", "-e", "1", "-p", "MAWKHWP", "t.fa"}, "", files);
    EXPECT_EQ(r.out, kHead +
                         "t\tMAWKHWP\t+\t1\t1\t21\tMAWKHWP\t0\t7=\n"
                         "t\tMAWKHWP\t+\t1\t25\t42\tMAWHWP\t1\t3=1D3=\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// Biostrings' matchPattern(with.indels = TRUE) on the lambda phage, both strands: primers taken
// from the phage and altered, and one with IUPAC codes (fixed = "subject", as --iupac reads them).
TEST(BatchEditsPeers, BiostringsFindsTheSameStretchesOnTheLambdaPhage) {
    KESTO10_NEED_DATA(lambda, "nuc_lambda_phage_genome.fa.gz");
    KESTO10_NEED_TOOL("Rscript", "r-bioc-biostrings");
    int status = 0;
    runShell("Rscript -e 'suppressMessages(library(Biostrings))' 2>/dev/null", status);
    if (status != 0) {
        KESTO10_MISSING("Biostrings is not installed (Debian: r-bioc-biostrings)");
    }
    const std::string fasta = gunzipFile(lambda);
    std::string genome;
    for (std::size_t at = fasta.find('\n') + 1; at < fasta.size(); ++at) {
        if (fasta[at] != '\n' && fasta[at] != '\r') genome += fasta[at];
    }
    std::mt19937 random(48502);
    std::vector<std::string> primers;
    for (int p = 0; p < 8; ++p) {
        const std::size_t length = 15 + random() % 11;
        primers.push_back(altered(random, genome.substr(random() % (genome.size() - 40), length), static_cast<int>(random() % 3)));
    }
    // IUPAC codes in place of some of a stretch's bases, each code naming the base it replaces.
    std::string coded = genome.substr(20000, 20);
    for (std::size_t at : {3u, 9u, 15u}) coded[at] = coded[at] == 'A' || coded[at] == 'G' ? 'R' : 'Y';
    coded[12] = 'N';
    primers.push_back(coded);
    PeerFolder folder;
    std::FILE* file = std::fopen(folder.path("g.fa").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, ">g\n%s\n", genome.c_str());
    std::fclose(file);
    // Biostrings: each primer on the forward strand, and its reverse complement (the reverse
    // strand's matches, in forward coordinates); one line "primer strand start end" a match.
    std::string list;
    for (const std::string& primer : primers) list += (list.empty() ? "'" : ", '") + primer + "'";
    const std::string script =
        "suppressMessages(library(Biostrings)); g <- readDNAStringSet('g.fa')[[1]]; ps <- c(" + list + "); "
        "for (p in ps) { d <- DNAString(p); fx <- if (grepl('[^ACGT]', p)) 'subject' else TRUE; "
        "for (s in c('+', '-')) { q <- if (s == '+') d else reverseComplement(d); "
        "m <- matchPattern(q, g, max.mismatch = 2, with.indels = TRUE, fixed = fx); "
        "if (length(m)) cat(paste(p, s, start(m), end(m)), sep = '\\n'); cat('') } }";
    const std::string theirs = folder.peer("Rscript -e " + shellQuoted(script));
    std::vector<std::string> peer;
    for (std::size_t at = 0; at < theirs.size();) {
        const std::size_t stop = theirs.find('\n', at);
        const std::string line = theirs.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        if (!line.empty()) peer.push_back(line);
        at = stop == std::string::npos ? theirs.size() : stop + 1;
    }
    std::vector<std::string> mine;
    for (const std::string& primer : primers) {
        std::vector<std::string> args = {"-s", "-e", "2", "-p", primer};
        if (primer.find_first_not_of("ACGT") != std::string::npos) args.push_back("--iupac");
        const BatchResult ours = folder.kesto(args, "g.fa", 1);
        const auto rows = rowsOf(ours.out);
        EXPECT_GT(rows.size(), 1u) << primer;
        for (std::size_t r = 1; r < rows.size(); ++r) mine.push_back(primer + " " + rows[r].at(2) + " " + rows[r].at(4) + " " + rows[r].at(5));
    }
    std::sort(mine.begin(), mine.end());
    std::sort(peer.begin(), peer.end());
    EXPECT_EQ(mine, peer);
}

}  // namespace
