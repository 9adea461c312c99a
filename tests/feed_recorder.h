// FeedRecorder: an entry consumer that writes down every call of a feed, with the hits of every
// window, as text; two feeds of one input that agree give the same text. The bytes read by the
// end of each entry are left out (a feed that reads in stretches counts them its own way).
#pragma once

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
    // hands the hits to searched() instead).
    explicit FeedRecorder(EntrySearch* search = nullptr) : search_(search) {}

    void beginEntry(std::string_view id, bool idCut) override {
        text += "begin " + std::string(id) + (idCut ? " (cut)\n" : "\n");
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
    void endEntry(const EntryEnd& end) override {
        if (search_ != nullptr) {
            Sink sink(*this);
            search_->finishEntry(end.length, sink);
        }
        // A record longer than the reader keeps is cut: which of its bytes were kept is no rule.
        text += "end " + std::to_string(end.length) + (end.recordCut ? " (record cut)" : " " + std::string(end.record)) + "\n";
    }
    void dropEntry() override {
        text += "drop\n";
        if (search_ != nullptr) search_->dropEntry();
    }

    std::string text;

private:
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
    void noteHit(const Hit& hit) {
        text += "hit " + std::to_string(hit.motif) + (hit.reverse ? " - " : " + ") + std::to_string(hit.forwardStart) +
                " " + std::to_string(hit.span) + " " + std::to_string(hit.mismatches) + " " + std::string(hit.matched) + "\n";
    }

    EntrySearch* search_;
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
