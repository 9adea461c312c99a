// gen_fasta: writes seeded synthetic FASTA to standard output, the input of the end-to-end
// benchmark (bench/compare.sh).
//
//   gen_fasta protein    SIZE_BYTES SEED > proteins.fa
//   gen_fasta nucleotide SIZE_BYTES SEED > genome.fa
//
// Entries hold 50 to 1500 residues (no entry is cut by the program), protein in 60-column
// lines with an average amino-acid composition, nucleotides in 70-column lines of A, C, G, T
// with a GC content that varies from entry to entry. Only upper-case letters: no '*', no
// blanks, no ambiguity letters, so that peers which fold case or drop blanks see the same
// residues as kesto10. Output stops after the first entry that reaches SIZE_BYTES.
//
// The same arguments give the same bytes on every platform and library version: the random
// numbers come from SplitMix64 (split_mix.h), and every draw is plain integer arithmetic on them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "split_mix.h"  // beside this file: bench/compare.sh builds it alone, without include paths

namespace {

constexpr int MIN_ENTRY_LENGTH = 50;     // residues
constexpr int MAX_ENTRY_LENGTH = 1500;   // residues, the longest entry kesto10 keeps whole
constexpr int PROTEIN_LINE_WIDTH = 60;   // residues per line
constexpr int NUCLEOTIDE_LINE_WIDTH = 70;
constexpr int TABLE_BITS = 12;           // a residue is drawn from 12 random bits
constexpr int TABLE_SIZE = 1 << TABLE_BITS;
constexpr int GC_LEVELS = 16;            // nucleotide tables, GC from 35% to 57.5%
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 20;

// Average amino-acid composition of UniProtKB/Swiss-Prot, in hundredths of a percent.
struct Frequency {
    char letter;
    int weight;
};
constexpr Frequency AMINO_ACID_FREQUENCIES[] = {
    {'A', 825}, {'R', 553}, {'N', 406}, {'D', 545}, {'C', 137}, {'Q', 393}, {'E', 675},
    {'G', 707}, {'H', 227}, {'I', 596}, {'L', 966}, {'K', 584}, {'M', 242}, {'F', 386},
    {'P', 470}, {'S', 656}, {'T', 534}, {'W', 108}, {'Y', 292}, {'V', 687},
};

// Fills a TABLE_SIZE-entry table in which each letter fills a share proportional to its
// weight, so that one index of TABLE_BITS random bits draws a letter.
template <std::size_t N>
void fillTable(char (&table)[TABLE_SIZE], const Frequency (&frequencies)[N]) {
    long total = 0;
    for (const Frequency& f : frequencies) total += f.weight;
    long cumulative = 0;
    int filled = 0;
    for (std::size_t i = 0; i < N; ++i) {
        cumulative += frequencies[i].weight;
        int end = (i + 1 == N) ? TABLE_SIZE : static_cast<int>(cumulative * TABLE_SIZE / total);
        while (filled < end) table[filled++] = frequencies[i].letter;
    }
}

class Output {
public:
    Output() : buffer_(static_cast<char*>(std::malloc(OUTPUT_BUFFER_SIZE))) {}
    ~Output() {
        flush();
        std::free(buffer_);
    }
    // Room for at least `bytes` more bytes; returns where to write them.
    char* reserve(std::size_t bytes) {
        if (used_ + bytes > OUTPUT_BUFFER_SIZE) flush();
        return buffer_ + used_;
    }
    void commit(std::size_t bytes) {
        used_ += bytes;
        written_ += bytes;
    }
    std::uint64_t written() const { return written_; }
    bool failed() const { return failed_; }
    void flush() {
        if (used_ != 0 && std::fwrite(buffer_, 1, used_, stdout) != used_) failed_ = true;
        used_ = 0;
    }

private:
    char* buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

// Writes one entry of `length` residues drawn from `table`, `width` residues per line.
void writeEntry(Output& out, SplitMix64& rng, const char* prefix, std::uint64_t ordinal,
                int length, int width, const char (&table)[TABLE_SIZE]) {
    char* header = out.reserve(64);
    int headerLength = std::snprintf(header, 64, ">%s_%06llu synthetic\n", prefix,
                                     static_cast<unsigned long long>(ordinal));
    out.commit(static_cast<std::size_t>(headerLength));

    constexpr int PER_DRAW = 64 / TABLE_BITS;  // residues per 64-bit draw
    char* line = out.reserve(static_cast<std::size_t>(length + length / width + 2));
    char* p = line;
    int column = 0;
    std::uint64_t bits = 0;
    int bitsLeft = 0;
    for (int i = 0; i < length; ++i) {
        if (bitsLeft == 0) {
            bits = rng.next();
            bitsLeft = PER_DRAW;
        }
        *p++ = table[bits & (TABLE_SIZE - 1)];
        bits >>= TABLE_BITS;
        --bitsLeft;
        if (++column == width) {
            *p++ = '\n';
            column = 0;
        }
    }
    if (column != 0) *p++ = '\n';
    out.commit(static_cast<std::size_t>(p - line));
}

// Entry lengths from 50 to 1500, the smaller of two uniform draws: short entries are common
// and long ones rare, as in real proteomes; the mean is about 530.
int drawLength(SplitMix64& rng) {
    constexpr std::uint32_t SPAN = MAX_ENTRY_LENGTH - MIN_ENTRY_LENGTH + 1;
    std::uint32_t a = rng.below(SPAN);
    std::uint32_t b = rng.below(SPAN);
    return MIN_ENTRY_LENGTH + static_cast<int>(a < b ? a : b);
}

int usage() {
    std::fputs("usage: gen_fasta protein|nucleotide SIZE_BYTES SEED > FILE\n", stderr);
    return 2;
}

bool parseNumber(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    std::string_view kind = argv[1];
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
    if ((kind != "protein" && kind != "nucleotide") || !parseNumber(argv[2], size) ||
        !parseNumber(argv[3], seed))
        return usage();

    SplitMix64 rng{seed};
    Output out;
    std::uint64_t ordinal = 0;
    if (kind == "protein") {
        static char table[TABLE_SIZE];
        fillTable(table, AMINO_ACID_FREQUENCIES);
        while (out.written() < size && !out.failed())
            writeEntry(out, rng, "gen_prot", ++ordinal, drawLength(rng), PROTEIN_LINE_WIDTH,
                       table);
    } else {
        // GC content from 35% to 57.5% in steps of 1.5%, chosen per entry; A = T, C = G.
        static char tables[GC_LEVELS][TABLE_SIZE];
        for (int level = 0; level < GC_LEVELS; ++level) {
            int gc = 350 + 15 * level;  // per mille
            const Frequency bases[] = {
                {'A', (1000 - gc) / 2}, {'C', gc / 2}, {'G', gc / 2}, {'T', (1000 - gc) / 2}};
            fillTable(tables[level], bases);
        }
        while (out.written() < size && !out.failed()) {
            int level = static_cast<int>(rng.below(GC_LEVELS));
            writeEntry(out, rng, "gen_nuc", ++ordinal, drawLength(rng), NUCLEOTIDE_LINE_WIDTH,
                       tables[level]);
        }
    }
    out.flush();
    if (out.failed() || std::fflush(stdout) != 0) {
        std::fputs("gen_fasta: write failed\n", stderr);
        return 1;
    }
    return 0;
}
