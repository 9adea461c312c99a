// The batch mode on slices of the real data of the project's shared folder: against the dialogue
// (the same hits where both search the same residues), its BED proved by `bedtools getfasta -s`,
// its GFF3 by `gt gff3validator -typecheck so` and read back. The data are found through
// KESTO10_DATA; a missing file or tool skips the test, or fails it once the install step has run (tests/missing_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_batch_support.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr char kFly[] = "nuc_dm3_upstream2000.fa.gz";
constexpr char kPhage[] = "nuc_lambda_phage_genome.fa.gz";
constexpr char kProteins[] = "protein_tursiops_ensembl.fa.gz";
constexpr std::size_t kDialogueLength = 1500;  // residues of an entry the dialogue searches

struct Entry {
    std::string header;    // after ">"
    std::string residues;
};

// The first `count` entries of a FASTA text (all when 0).
std::vector<Entry> parseEntries(const std::string& text, std::size_t count) {
    std::vector<Entry> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '>') {
            if (count != 0 && entries.size() == count) break;
            entries.push_back({line.substr(1), ""});
        } else if (!entries.empty()) {
            entries.back().residues += line;
        }
    }
    return entries;
}

// The first `count` entries of a gzip FASTA file (all when 0). Only the start of the file is
// decompressed, as much as the entries take.
std::vector<Entry> readEntries(const fs::path& file, std::size_t count = 0) {
    for (std::size_t limit = count * 4096;; limit *= 2) {
        const std::string text = gunzipFile(file, limit);
        // The entries are all there once a header follows the last one, or the file has ended.
        std::size_t headers = 1;
        for (std::size_t at = 0; (at = text.find("\n>", at)) != std::string::npos; ++at) ++headers;
        if (limit == 0 || headers > count || text.size() < limit) return parseEntries(text, count);
    }
}

// Entries cut to `length` residues, or cut into pieces of `length` named NAME_1, NAME_2, ...
std::vector<Entry> cutTo(std::vector<Entry> entries, std::size_t length) {
    for (Entry& e : entries) e.residues.resize(std::min(e.residues.size(), length));
    return entries;
}
std::vector<Entry> cutIntoPieces(const Entry& entry, const std::string& name, std::size_t length) {
    std::vector<Entry> pieces;
    for (std::size_t at = 0; at < entry.residues.size(); at += length) {
        pieces.push_back({name + "_" + std::to_string(pieces.size() + 1), entry.residues.substr(at, length)});
    }
    return pieces;
}

std::string fastaText(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries) {
        text += ">" + e.header + "\n";
        for (std::size_t at = 0; at < e.residues.size(); at += 70) text += e.residues.substr(at, 70) + "\n";
    }
    return text;
}

std::string firstWord(const std::string& header) { return header.substr(0, header.find_first_of(" \t")); }

std::vector<std::string> splitOn(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
        parts.push_back(text.substr(from, at - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The rows of a TSV table after its header, each split into its columns.
std::vector<std::vector<std::string>> tsvRows(const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines = splitOn(table, "\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty()) rows.push_back(splitOn(lines[i], "\t"));
    }
    return rows;
}

// ---- the dialogue's matches.txt as the batch rows it stands for -------------------------------

struct DialogueHits {
    std::string rows;       // TSV rows, one per reported hit
    std::size_t reported = 0;
    long found = -1;        // "motif found N times"
};

// Direct blocks: "+++..." (27), the name, " matches at : P", then lead, two blanks, the span. The
// lead holds the 15 residues before the hit, fewer near the entry's start.
// Translated blocks: "+++..." (19), "dbname:" and the name, "Reverse strand" on that strand,
// "frame:F" (0-2), "Matches at:OFFSET" (0-based in the strand searched), the context, and its
// translation as "L  " per codon; the hit's letters follow 5 codons of context when the offset is
// 15 or more.
DialogueHits parseMatches(const std::string& matches, const std::string& motif, int positions,
                          const std::map<std::string, std::size_t>& lengths) {
    DialogueHits hits;
    const std::vector<std::string> lines = splitOn(matches, "\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == std::string(27, '+') && i + 3 < lines.size()) {
            const std::string id = firstWord(lines[i + 1]);
            const long position = std::stol(lines[i + 2].substr(std::string(" matches at : ").size()));
            const std::size_t lead = static_cast<std::size_t>(std::min<long>(15, position - 1));
            const std::string span = lines[i + 3].substr(lead + 2, static_cast<std::size_t>(positions));
            hits.rows += id + "\t" + motif + "\t+\t.\t" + std::to_string(position) + "\t" +
                         std::to_string(position + positions - 1) + "\t" + span + "\n";
            ++hits.reported;
            i += 3;
        } else if (line == std::string(19, '+') && i + 5 < lines.size()) {
            const std::string id = firstWord(lines[i + 1].substr(std::string("dbname:").size()));
            std::size_t k = i + 2;
            const bool reverse = lines[k] == "Reverse strand";
            if (reverse) ++k;
            const int frame = std::stoi(lines[k].substr(std::string("frame:").size()));
            const long offset = std::stol(lines[k + 1].substr(std::string("Matches at:").size()));
            const std::string& translation = lines[k + 3];
            std::string letters;
            const std::size_t first = offset >= 15 ? 5 : 0;
            for (std::size_t c = first; c < first + static_cast<std::size_t>(positions); ++c) letters += translation.at(3 * c);
            const long span = 3L * positions;
            const long length = static_cast<long>(lengths.at(id));
            const long start = reverse ? length - offset - span + 1 : offset + 1;
            hits.rows += id + "\t" + motif + "\t" + (reverse ? "-" : "+") + "\t" + (reverse ? "-" : "") +
                         std::to_string(frame + 1) + "\t" + std::to_string(start) + "\t" +
                         std::to_string(start + span - 1) + "\t" + letters + "\n";
            ++hits.reported;
            i = k + 3;
        } else if (line.rfind("motif found ", 0) == 0) {
            hits.found = std::stol(line.substr(std::string("motif found ").size()));
        }
    }
    return hits;
}

struct Agreement {
    const char* label;
    std::vector<Entry> entries;  // at most 1500 residues each
    std::string motif;
    int positions;
    bool translated;
};

// Runs the dialogue and the batch mode on the same entries: the batch rows with the dialogue's two
// rules (--stop-filter --unique) are the dialogue's reported hits, and by default (every hit) as
// many as it found.
void expectAgreement(const Agreement& a) {
    SCOPED_TRACE(a.label);
    const std::string fasta = fastaText(a.entries);
    std::map<std::string, std::size_t> lengths;
    for (const Entry& e : a.entries) {
        ASSERT_LE(e.residues.size(), kDialogueLength);
        ASSERT_TRUE(lengths.emplace(firstWord(e.header), e.residues.size()).second) << "two entries named " << e.header;
    }
    const RunResult dialogue = runKesto(answers("agree", a.motif, a.translated ? "1\n1\n0\n" : "0\n0\n"), fasta);
    ASSERT_EQ(dialogue.exitStatus, 0);
    const DialogueHits hits = parseMatches(dialogue.matches.bytes, a.motif, a.positions, lengths);
    ASSERT_GT(hits.reported, 10u) << "too few hits to compare";
    if (a.translated) {
        // The dialogue remembers 200 distinct stretches; beyond, the two may differ.
        ASSERT_LE(hits.reported, 200u);
        ASSERT_EQ(dialogue.console.find("more than 200 distinct"), std::string::npos);
    }

    std::vector<std::string> args = {"-p", a.motif, "in.fa"};
    if (a.translated) args.insert(args.begin(), {"-t", "-s"});
    std::vector<std::string> ruled = args;
    if (a.translated) ruled.insert(ruled.begin(), {"--stop-filter", "--unique"});
    const BatchResult batch = runBatch(ruled, "", {{"in.fa", fasta}});
    EXPECT_EQ(batch.exitStatus, 0);
    EXPECT_EQ(batch.err, "");
    // The same rows; the batch mode writes them in coordinate order, the dialogue by strand and frame.
    EXPECT_EQ(sortedTable(batch.out), sortedTable(kTsvHead + hits.rows));

    const BatchResult all = runBatch(args, "", {{"in.fa", fasta}});
    EXPECT_EQ(all.exitStatus, 0);
    EXPECT_EQ(static_cast<long>(tsvRows(all.out).size()), hits.found);
}

TEST(BatchOnRealData, DirectHitsAreTheDialogues) {
    KESTO10_NEED_DATA(proteins, kProteins);
    KESTO10_NEED_DATA(fly, kFly);
    const std::vector<Entry> someProteins = cutTo(readEntries(proteins, 3000), kDialogueLength);
    expectAgreement({"N-glycosylation sites, 3000 dolphin proteins", someProteins, "N[^P][ST][^P]", 4, false});
    expectAgreement({"C2H2 zinc fingers, 3000 dolphin proteins", someProteins, "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH", 21, false});
    expectAgreement({"tataaa, 1000 fly regions", cutTo(readEntries(fly, 1000), kDialogueLength), "tataaa", 6, false});
}

TEST(BatchOnRealData, TranslatedHitsOnBothStrandsAreTheDialogues) {
    KESTO10_NEED_DATA(phage, kPhage);
    KESTO10_NEED_DATA(fly, kFly);
    const std::vector<Entry> genome = readEntries(phage);
    ASSERT_EQ(genome.size(), 1u);
    expectAgreement({"CXXC, the phage genome in pieces of 1500", cutIntoPieces(genome[0], "lambda", kDialogueLength),
                     "CXXC", 4, true});
    expectAgreement({"C[ST]XXH, 1000 fly regions", cutTo(readEntries(fly, 1000), kDialogueLength), "C[ST]XXH", 5, true});
}

// ---- BED against bedtools getfasta -s ---------------------------------------------------------

// The standard genetic code, either case; a codon with an undetermined third base gives the amino
// acid of its fourfold-degenerate family, any other undetermined codon X.
char translateCodon(const std::string& codon) {
    static const std::string kBases = "TCAG";
    static const std::string kTable = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
    int index = 0;
    int known = 0;
    for (int k = 0; k < 3; ++k) {
        char base = static_cast<char>(std::toupper(static_cast<unsigned char>(codon[k])));
        if (base == 'U') base = 'T';
        const std::size_t at = kBases.find(base);
        if (at == std::string::npos) break;
        index = index * 4 + static_cast<int>(at);
        ++known;
    }
    if (known == 3) return kTable[static_cast<std::size_t>(index)];
    if (known == 2) {
        const char family = kTable[static_cast<std::size_t>(index * 4)];
        bool fourfold = true;
        for (int third = 1; third < 4; ++third) fourfold &= kTable[static_cast<std::size_t>(index * 4 + third)] == family;
        if (fourfold) return family;
    }
    return 'X';
}

std::string translate(const std::string& bases) {
    std::string letters;
    for (std::size_t at = 0; at + 3 <= bases.size(); at += 3) letters += translateCodon(bases.substr(at, 3));
    return letters;
}

void expectBedGivesBackTheMatchedLetters(const char* label, const std::vector<Entry>& entries,
                                         std::vector<std::string> args) {
    SCOPED_TRACE(label);
    const bool translated = std::find(args.begin(), args.end(), "-t") != args.end();
    const std::string fasta = fastaText(entries);
    args.push_back("in.fa");
    const BatchResult tsv = runBatch(args, "", {{"in.fa", fasta}});
    args.insert(args.begin(), {"-F", "bed"});
    const BatchResult bed = runBatch(args, "", {{"in.fa", fasta}});
    ASSERT_EQ(tsv.exitStatus, 0);
    ASSERT_EQ(bed.exitStatus, 0);
    const auto rows = tsvRows(tsv.out);
    std::size_t reverseRows = 0;
    for (const auto& row : rows) reverseRows += row[2] == "-";
    ASSERT_GT(reverseRows, 5u);
    ASSERT_GT(rows.size() - reverseRows, 5u);

    TempDir temp;
    writeFile(temp.path() / "in.fa", fasta);
    writeFile(temp.path() / "hits.bed", bed.out);
    int status = 0;
    const std::string got = runShell("cd '" + temp.path().string() +
                                         "' && bedtools getfasta -fi in.fa -bed hits.bed -s -tab 2>said.txt",
                                     status);
    ASSERT_EQ(status, 0) << readFileBytes(temp.path() / "said.txt");
    std::vector<std::string> lines = splitOn(got, "\n");
    ASSERT_EQ(lines.back(), "");
    lines.pop_back();
    ASSERT_EQ(lines.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string bases = lines[i].substr(lines[i].find('\t') + 1);
        ASSERT_EQ(translated ? translate(bases) : bases, rows[i][6]) << "row " << i + 1 << ": " << lines[i];
    }
}

TEST(BatchOnRealData, BedIsProvedByBedtoolsGetfasta) {
    KESTO10_NEED_TOOL("bedtools", "bedtools");
    KESTO10_NEED_DATA(phage, kPhage);
    KESTO10_NEED_DATA(fly, kFly);
    const std::vector<Entry> genome = readEntries(phage);
    const std::vector<Entry> regions = readEntries(fly, 300);  // whole: 2000 bases each, lower case
    expectBedGivesBackTheMatchedLetters("direct, the phage genome", genome, {"-s", "-p", "ACGCT"});
    expectBedGivesBackTheMatchedLetters("translated, the phage genome", genome, {"-t", "-s", "--all-hits", "-p", "CXXC"});
    expectBedGivesBackTheMatchedLetters("direct, lower-case fly regions", regions, {"-s", "-p", "tataaa"});
    expectBedGivesBackTheMatchedLetters("translated, lower-case fly regions", regions, {"-t", "-s", "-p", "C[ST]XXH"});
}

// ---- GFF3 against gt gff3validator, and read back --------------------------------------------

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void expectValidGff3ThatReadsBack(const char* label, const std::string& fasta, std::vector<std::string> args) {
    SCOPED_TRACE(label);
    args.push_back("in.fa");
    const BatchResult tsv = runBatch(args, "", {{"in.fa", fasta}});
    args.insert(args.begin(), {"-F", "gff3"});
    const BatchResult gff = runBatch(args, "", {{"in.fa", fasta}});
    ASSERT_EQ(tsv.exitStatus, 0);
    ASSERT_EQ(gff.exitStatus, 0);

    TempDir temp;
    writeFile(temp.path() / "hits.gff3", gff.out);
    int status = 0;
    const std::string said =
        runShell("gt gff3validator -typecheck so '" + (temp.path() / "hits.gff3").string() + "' 2>&1", status);
    EXPECT_EQ(status, 0) << said;

    const auto rows = tsvRows(tsv.out);
    std::vector<std::string> lines = splitOn(gff.out, "\n");
    ASSERT_EQ(lines.front(), "##gff-version 3");
    ASSERT_EQ(lines.back(), "");
    ASSERT_EQ(lines.size(), rows.size() + 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i + 1]);
        const std::vector<std::string> columns = splitOn(lines[i + 1], "\t");
        ASSERT_EQ(columns.size(), 9u);
        const std::vector<std::string>& row = rows[i];
        EXPECT_EQ(percentDecoded(columns[0]), row[0]);
        EXPECT_EQ(columns[1], "kesto10");
        EXPECT_EQ(columns[2], "sequence_motif");
        EXPECT_EQ(columns[3], row[4]);
        EXPECT_EQ(columns[4], row[5]);
        EXPECT_EQ(columns[6], row[2]);
        std::map<std::string, std::string> attributes;
        for (const std::string& pair : splitOn(columns[8], ";")) {
            const std::size_t equals = pair.find('=');
            ASSERT_NE(equals, std::string::npos);
            ASSERT_TRUE(attributes.emplace(pair.substr(0, equals), percentDecoded(pair.substr(equals + 1))).second);
        }
        EXPECT_EQ(attributes["motif"], row[1]);
        EXPECT_EQ(attributes["matched"], row[6]);
        if (row[3] == ".") {
            EXPECT_EQ(attributes.count("frame"), 0u);
        } else {
            EXPECT_EQ(attributes["frame"], row[3]);
        }
    }
}

TEST(BatchOnRealData, Gff3PassesGtGff3validatorAndReadsBack) {
    KESTO10_NEED_TOOL("gt", "genometools");
    KESTO10_NEED_DATA(proteins, kProteins);
    KESTO10_NEED_DATA(phage, kPhage);
    const std::string proteinText = fastaText(readEntries(proteins, 1000));
    expectValidGff3ThatReadsBack("N-glycosylation sites of dolphin proteins", proteinText, {"-p", "N[^P][ST][^P]"});
    expectValidGff3ThatReadsBack("translated, both strands, the phage genome", fastaText(readEntries(phage)),
                                 {"-t", "-s", "-p", "CXXC"});
    // A motif that is GFF3 syntax itself, named by a motif file with the same characters, and a
    // seq_id that needs escapes, among real proteins.
    const std::string odd = ">odd%id,1;x=y description\nMKx(2,4);a=bLL\n";
    expectValidGff3ThatReadsBack("a motif written x(2,4);a=b", odd + proteinText, {"-p", "x(2,4);a=b", "-p", "N[^P][ST][^P]"});
}

}  // namespace
