// EntrySearch with motifs of several fixed-length forms (PROSITE ranges): forms that give the same
// start and end are one hit, merged as they are found, with the least mismatch count of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "search/entry_search.h"
#include "io/fasta_reader.h"

namespace kesto {
namespace {

struct Row {
    std::uint64_t offset;
    std::uint64_t span;
    int mismatches;
    bool operator==(const Row&) const = default;
};

class Rows : public HitSink {
public:
    void take(const Hit& hit) override { rows.push_back(Row{hit.forwardStart, hit.span, hit.mismatches}); }
    std::vector<Row> rows;
};

SearchMotif prositeMotif(const std::string& text, int maxMismatches) {
    BatchOptions options;
    options.prosite = true;
    options.maxMismatches = maxMismatches;
    SearchMotif motif;
    std::string message;
    EXPECT_TRUE(compileMotif(GivenMotif{text, ""}, options, motif, message)) << message;
    return motif;
}

// One entry of `residues`, in one window; the most hits held at once, and the rows.
struct Searched {
    std::uint64_t held;
    std::vector<Row> rows;
};

Searched searchOne(const std::string& pattern, int maxMismatches, const std::string& residues) {
    std::vector<SearchMotif> motifs;
    motifs.push_back(prositeMotif(pattern, maxMismatches));
    EntrySearch search(std::move(motifs), EntrySearchSettings{});
    std::string window = residues;
    window.resize(residues.size() + BUFFER_SLACK);
    Rows rows;
    search.scanWindow(window.data(), residues.size(), 0, true, rows);
    search.finishEntry(residues.size(), rows);
    Searched searched{search.mostHeld(), rows.rows};
    return searched;
}

TEST(EntrySearch, FormsOfARangeHoldOneHitPerStartAndEnd) {
    // x(0,19)-A-x(0,19): 400 forms, and on poly-A every start and end 1 to 39 residues apart is
    // found by each form that fits there: one row each, and no more held than rows.
    const std::string polyA(100, 'A');
    const Searched searched = searchOne("x(0,19)-A-x(0,19)", 0, polyA);
    std::vector<Row> expected;
    for (std::uint64_t start = 0; start < polyA.size(); ++start) {
        for (std::uint64_t span = 1; span <= 39 && start + span <= polyA.size(); ++span) expected.push_back(Row{start, span, 0});
    }
    EXPECT_EQ(searched.rows, expected);
    EXPECT_EQ(searched.held, expected.size());
}

TEST(EntrySearch, MergedFormsKeepTheirLeastMismatchCount) {
    // x(0,1)-A-A-x(0,1) with -m 1 spells AA, AAx, xAA, xAAx (AAx before xAA). At the first start
    // of "CAA" AAx finds 1 mismatch and xAA later 0; of "AAC" AAx finds 0 first and xAA 1.
    struct Case {
        std::string residues;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"CAA", {{0, 2, 1}, {0, 3, 0}, {1, 2, 0}}},
        {"AAC", {{0, 2, 0}, {0, 3, 0}, {1, 2, 1}}},
    };
    for (const Case& c : cases) {
        const Searched searched = searchOne("x(0,1)-A-A-x(0,1)", 1, c.residues);
        EXPECT_EQ(searched.rows, c.rows) << c.residues;
        EXPECT_EQ(searched.held, c.rows.size()) << c.residues;
    }
}

}  // namespace
}  // namespace kesto
