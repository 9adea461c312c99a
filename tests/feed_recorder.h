// FeedRecorder: an entry consumer that writes down every call of a feed, with the hits of every
// window (and the name of their entry), as text; two feeds of one input that agree give the same
// text. It may lend the feed a RowMaker, which writes the hits down where they are found. The
// bytes read by the end of each entry are left out (a feed that reads in stretches counts them
// its own way).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "batch/entry_feed.h"
#include "batch/stretch_feed.h"
#include "search/entry_search.h"

namespace kesto {

class FeedRecorder : public EntryConsumer {
public:
    // `search`: what window() gets is searched with it here (a feed that searches on workers
    // hands the hits to searched() instead, or their rows to searchedRows() with `makesRows`).
    explicit FeedRecorder(EntrySearch* search = nullptr, bool makesRows = false)
        : search_(search), makesRows_(makesRows) {}

    void beginEntry(std::string_view id, bool idCut) override {
        text += "begin " + std::string(id) + (idCut ? " (cut)\n" : "\n");
        id_.assign(id);
    }
    void window(const char* text, std::size_t length, std::uint64_t base, bool last) override {
        noteWindow(text, length, base, last);
        if (search_ == nullptr) return;
        Sink sink(*this);
        search_->scanWindow(text, length, base, last, sink);
    }
    void searched(const char* text, std::size_t length, std::uint64_t base, bool last, const Hit* hits,
                  std::size_t count) override {
        noteWindow(text, length, base, last);
        for (std::size_t i = 0; i < count; ++i) noteHit(hits[i]);
    }
    void searchedRows(const char* text, std::size_t length, std::uint64_t base, bool last, std::string_view rows,
                      std::size_t count) override {
        noteWindow(text, length, base, last);
        this->text.append(rows);
        if (static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')) != count) this->text += "(row count wrong)\n";
    }
    const RowMaker* rowMaker() const override { return makesRows_ ? &rows_ : nullptr; }
    void endEntry(const EntryEnd& end) override {
        if (search_ != nullptr) {
            Sink sink(*this);
            search_->finishEntry(end.length, sink);
        }
        text += "end " + std::to_string(end.length) + (end.recordCut ? " (record cut) " : " ") + std::string(end.record) + "\n";
    }
    void dropEntry() override {
        text += "drop\n";
        if (search_ != nullptr) search_->dropEntry();
    }

    std::string text;

private:
    // A hit as noteHit writes it down, where it is found.
    class Rows : public RowMaker {
    public:
        void appendRow(std::string& rows, std::string_view seqId, const Hit& hit) const override {
            rows += hitLine(seqId, hit);
        }
    };

    class Sink : public HitSink {
    public:
        explicit Sink(FeedRecorder& recorder) : recorder_(recorder) {}
        void take(const Hit& hit) override { recorder_.noteHit(hit); }

    private:
        FeedRecorder& recorder_;
    };

    void noteWindow(const char* window, std::size_t length, std::uint64_t base, bool last) {
        text += "window " + std::to_string(base) + (last ? " last " : " ") + std::string(window, length) + "\n";
    }
    static std::string hitLine(std::string_view id, const Hit& hit) {
        return "hit of " + std::string(id) + ": " + std::to_string(hit.motif) + (hit.reverse ? " - " : " + ") +
               std::to_string(hit.forwardStart) + " " + std::to_string(hit.span) + " " + std::to_string(hit.mismatches) +
               " " + std::string(hit.matched) + "\n";
    }
    void noteHit(const Hit& hit) { text += hitLine(id_, hit); }

    EntrySearch* search_;
    bool makesRows_;
    Rows rows_;
    std::string id_;  // the entry begun last
};

// The searches of a run of `motifs` (the program's syntax), both strands, windows searched apart:
// `count` of them, as the feeds that search on workers take them.
inline std::vector<std::unique_ptr<EntrySearch>> piecewiseSearches(const std::vector<std::string>& motifs, std::size_t count) {
    BatchOptions options;
    std::vector<SearchMotif> compiled;
    for (const std::string& text : motifs) {
        SearchMotif motif;
        std::string message;
        if (compileMotif(GivenMotif{text, ""}, options, motif, message)) compiled.push_back(std::move(motif));
    }
    EntrySearchSettings settings;
    settings.bothStrands = true;
    settings.piecewise = true;
    std::vector<std::unique_ptr<EntrySearch>> searches;
    for (std::size_t i = 0; i < count; ++i) searches.push_back(std::make_unique<EntrySearch>(compiled, settings));
    return searches;
}

}  // namespace kesto
