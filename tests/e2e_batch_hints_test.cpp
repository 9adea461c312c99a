// The hints of the batch mode, end to end: a motif of one case on residues of the other (soft-masked
// input), IUPAC codes without --iupac, a protein motif on nucleotides without -t, a regular
// expression's habits; each one line, at most once a run over every file and entry; the options
// that make each needless keep it unsaid; -q silences them and the notes, never a warning or an
// error; the rows and the exit status are those of the run without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace e2e {
namespace {

const std::string SOFT = ">soft\nacgtgaattcacgtGAATTCacgt\n";
const std::string UPPER = ">up\nACGTGAATTCACGTGAGTCACGT\n>up2\nGAATTC\n";
const std::string PROTEIN = ">p\nMKCPECGKSFSQSSNLQKHQRTHLLL\n";

const std::vector<InputFile> FILES = {
    {"soft.fa", SOFT}, {"soft2.fa", SOFT + SOFT}, {"up.fa", UPPER}, {"prot.fa", PROTEIN},
    {"low.pat", "gaattc\n"}, {"mixed.pat", ">low\ngaattc\n>up\nGAATTC\n"},
};

const std::string ZINC = "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH";

struct Case {
    std::vector<std::string> args;
    std::string err;  // the hints, exactly; empty: none
};

TEST(BatchHints, EachHintOnceARunAndOnlyWhereItHelps) {
    const std::string lowerHint = "kesto10: soft.fa: lower-case residues that upper-case motifs do not match; -i matches either case\n";
    const std::vector<Case> cases = {
        // Soft-masked input and an upper-case motif; once for two files of three entries.
        {{"-s", "-p", "GAATTC", "soft.fa"}, lowerHint},
        {{"-s", "-p", "GAATTC", "soft.fa", "soft2.fa", "up.fa"}, lowerHint},
        {{"-p", "GAATTC", "-p", "ACGT", "soft.fa"}, lowerHint},
        // A lower-case motif file on upper-case input; a file of both cases on either input.
        {{"-f", "low.pat", "up.fa"}, "kesto10: up.fa: upper-case residues that lower-case motifs do not match; -i matches either case\n"},
        {{"-f", "mixed.pat", "up.fa"}, "kesto10: up.fa: upper-case residues that lower-case motifs do not match; -i matches either case\n"},
        {{"-f", "mixed.pat", "soft.fa"}, "kesto10: soft.fa: upper-case residues that lower-case motifs do not match; -i matches either case\n"},
        // Needless: either case matched, a motif that names no letter, input of the motif's case,
        // translations (one case), the wildcard and an excluded set.
        {{"-i", "-p", "GAATTC", "soft.fa"}, ""},
        {{"--iupac", "-p", "GAATTC", "soft.fa"}, ""},
        {{"-p", "GAATTC", "up.fa"}, ""},
        {{"-p", "XX", "-p", "[^P]", "soft.fa"}, ""},
        {{"-t", "-p", "CXXC", "soft.fa"}, ""},
        {{"-p", "XXXX", "-p", "[^Q]", "up.fa"}, ""},
        // IUPAC codes on nucleotides, one and several; needless with --iupac, on proteins, with -t.
        {{"-p", "GANTC", "up.fa"}, "kesto10: up.fa: motif \"GANTC\": the IUPAC code N matches only itself; --iupac reads it as the bases it names\n"},
        {{"-p", "GTGYCAC", "-p", "R[AT]NG", "up.fa"},
         "kesto10: up.fa: motif \"GTGYCAC\": the IUPAC code Y matches only itself; --iupac reads it as the bases it names\n"},
        {{"-p", "R[AT]NG", "up.fa"},
         "kesto10: up.fa: motif \"R[AT]NG\": the IUPAC codes R, N match only themselves; --iupac reads them as the bases they name\n"},
        {{"--iupac", "-p", "GANTC", "up.fa"}, ""},
        {{"-p", "KSFS", "prot.fa"}, ""},
        // A protein motif on nucleotides, without -t; not with -t, not on proteins; a letter that
        // is a nucleotide code (C, H) does not tell it.
        {{"-p", ZINC, "up.fa"},
         "kesto10: up.fa: motif \"" + ZINC + "\" is a protein motif (F, I, L are no nucleotide codes), searched as letters of these "
         "nucleotides; -t searches their translations\n"},
        {{"-p", "CEEC", "-p", ZINC, "up.fa"},
         "kesto10: up.fa: motif \"CEEC\" is a protein motif (E is no nucleotide code), searched as letters of these nucleotides; -t "
         "searches their translations\n"},
        {{"-t", "-p", ZINC, "up.fa"}, ""},
        {{"-p", ZINC, "prot.fa"}, ""},
        {{"-p", "CHHC", "prot.fa"}, ""},
        // A regular expression's habits: said before the search, once; not inside a set, not for a
        // brace that holds no count, not in PROSITE notation.
        {{"-p", "GA..TC", "up.fa"},
         "kesto10: motif \"GA..TC\": '.' is a letter here, not a regular expression's operator: X stands for any residue (with "
         "--prosite, x or x(2))\n"},
        {{"-p", "C.{2}C", "-p", "A+", "prot.fa"},
         "kesto10: motif \"C.{2}C\": '.', '{', '}' are letters here, not a regular expression's operators: X stands for any residue "
         "(with --prosite, x or x(2))\n"},
        {{"-p", "[.+]A{B}", "prot.fa"}, ""},
        {{"--prosite", "-p", "C-x(2)-C.", "prot.fa"}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        const BatchResult said = runBatch(c.args, "", FILES);
        EXPECT_EQ(said.err, c.err);
        std::vector<std::string> quiet = c.args;
        quiet.insert(quiet.begin(), "-q");
        const BatchResult silent = runBatch(quiet, "", FILES);
        EXPECT_EQ(silent.err, "");
        EXPECT_EQ(silent.out, said.out);
        EXPECT_EQ(silent.exitStatus, said.exitStatus);
        EXPECT_NE(said.exitStatus, 2);
    }
}

TEST(BatchHints, TheRowsAreThoseOfTheRunWithoutAHint) {
    // fuzznuc folds case and finds 4; the case-sensitive search finds the 2 upper-case sites, -i all 4.
    const BatchResult hinted = runBatch({"-s", "-p", "GAATTC", "soft.fa"}, "", FILES);
    EXPECT_EQ(hinted.out, kTsvHead +
                              "soft\tGAATTC\t+\t.\t15\t20\tGAATTC\n"
                              "soft\tGAATTC\t-\t.\t15\t20\tGAATTC\n");
    EXPECT_EQ(hinted.exitStatus, 0);
    const BatchResult folded = runBatch({"-i", "-s", "-p", "GAATTC", "soft.fa"}, "", FILES);
    EXPECT_EQ(folded.out, kTsvHead +
                              "soft\tGAATTC\t+\t.\t5\t10\tgaattc\n"
                              "soft\tGAATTC\t-\t.\t5\t10\tgaattc\n"
                              "soft\tGAATTC\t+\t.\t15\t20\tGAATTC\n"
                              "soft\tGAATTC\t-\t.\t15\t20\tGAATTC\n");
    // No row: exit 1, hint or not.
    const BatchResult none = runBatch({"-p", "GANTC", "up.fa"}, "", FILES);
    EXPECT_EQ(none.out, kTsvHead);
    EXPECT_EQ(none.exitStatus, 1);
}

TEST(BatchHints, QuietSilencesHintsAndNotesButNoWarningNorError) {
    const std::string data =
        "ID   SOME_DOMAIN; MATRIX.\nAC   PS50001;\nMA   /GENERAL_SPEC: ALPHABET='ACGT'; LENGTH=1; TOPOLOGY=CIRCULAR;\n"
        "MA   /DISJOINT: DEFINITION=UNIQUE;\nMA   /CUT_OFF: SCORE=5;\nMA   /M: M=1;\n//\n"
        "ID   TWO_C; PATTERN.\nAC   PS90001;\nPA   C-C.\n//\n";
    std::vector<InputFile> files = FILES;
    files.push_back({"db.dat", data});
    files.push_back({"nameless.fa", ">\nGAATTC\n"});
    struct Quiet {
        std::vector<std::string> args;
        std::string loud;   // standard error without -q
        std::string quiet;  // with -q
    };
    // A circular profile is passed over, with a note.
    const std::string note = "kesto10: db.dat: line 3: PS50001: a circular profile (TOPOLOGY=CIRCULAR) passed over: only linear ones are searched\n";
    const std::string nameless = "kesto10: nameless.fa: entry 1 has no name; written as \".\"\n";
    const std::vector<Quiet> cases = {
        {{"-f", "db.dat", "prot.fa"}, note, ""},
        // The nameless entry's warning and an idle option's warning stay; the hint goes.
        {{"--unique", "-p", "GA.TTC", "-p", "GAATTC", "nameless.fa"},
         "kesto10: --unique does nothing without -t\n"
         "kesto10: motif \"GA.TTC\": '.' is a letter here, not a regular expression's operator: X stands for any residue (with "
         "--prosite, x or x(2))\n" + nameless,
         "kesto10: --unique does nothing without -t\n" + nameless},
        // An error stays.
        {{"-p", "GAATTC", "missing.fa", "soft.fa"},
         "kesto10: missing.fa: No such file or directory\n"
         "kesto10: soft.fa: lower-case residues that upper-case motifs do not match; -i matches either case\n",
         "kesto10: missing.fa: No such file or directory\n"},
    };
    for (const Quiet& c : cases) {
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(runBatch(c.args, "", files).err, c.loud);
        std::vector<std::string> quiet = c.args;
        quiet.insert(quiet.begin(), "--quiet");
        EXPECT_EQ(runBatch(quiet, "", files).err, c.quiet);
    }
}

TEST(BatchHints, OnTheRealDataTheHintAndWhatItPointsTo) {
    // The fly upstream regions are all lower case; the E. coli genome upper case. Each run finds
    // nothing and says why once; the option the hint names finds the sites (fuzznuc's counts: it folds
    // case and reads IUPAC codes by default).
    KESTO10_NEED_DATA(fly, "nuc_dm3_upstream2000.fa.gz");
    KESTO10_NEED_DATA(ecoli, "nuc_ecoli_MG1655_genome.fa.gz");
    struct Case {
        std::vector<std::string> args;
        std::string hint;   // after "kesto10: FILE: "
        std::string fixed;  // the option the hint names
        long sites;         // with it, both strands
    };
    const std::vector<Case> cases = {
        {{"-s", "-p", "GAATTC", fly.string()}, "lower-case residues that upper-case motifs do not match; -i matches either case", "-i",
         31398},
        {{"-s", "-p", "GANTC", ecoli.string()}, "motif \"GANTC\": the IUPAC code N matches only itself; --iupac reads it as the bases it names",
         "--iupac", 21484},
        {{"-s", "-p", "CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH", ecoli.string()},
         "motif \"CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH\" is a protein motif (F, I, L are no nucleotide codes), searched as letters of "
         "these nucleotides; -t searches their translations",
         "-t", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const BatchResult hinted = runBatch(c.args);
        EXPECT_EQ(hinted.out, kTsvHead);
        EXPECT_EQ(hinted.err, "kesto10: " + c.args.back() + ": " + c.hint + "\n");
        EXPECT_EQ(hinted.exitStatus, 1);
        std::vector<std::string> fixed = c.args;
        fixed.insert(fixed.begin(), {"-c", c.fixed});
        const BatchResult found = runBatch(fixed);
        EXPECT_EQ(found.err, "");
        long sites = 0;
        const auto rows = rowsOf(found.out);
        for (std::size_t r = 1; r < rows.size(); ++r) sites += std::stol(rows[r][2]);
        if (c.sites > 0) {
            EXPECT_EQ(sites, c.sites);
        } else {
            EXPECT_GT(sites, 0);
        }
    }
}

}  // namespace
}  // namespace e2e
