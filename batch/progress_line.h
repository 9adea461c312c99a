// ProgressLine: the batch mode's progress line on standard error, and the way every diagnostic of a
// batch run reaches standard error while that line may stand there.
//
// The line is shown only when standard error is a terminal (and -q is not given), redrawn in place a
// few times a second. Nothing else may be glued to it: a diagnostic clears it, is written on a line of
// its own and the line is drawn again after it; rows written to the same terminal (standard output
// on it too) do the same through the stream's WriteWatcher. At the end the line is cleared for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/output_stream.h"

namespace kesto {

class ProgressLine : public WriteWatcher {
public:
    // `enabled`: shown at all. The line made last stands in for every diagnostic until it is destroyed.
    explicit ProgressLine(bool enabled);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void beginInput(const std::string& name, std::uint64_t totalBytes);
    // Redraws the line, at most a few times a second.
    void update(std::uint64_t bytesRead, std::uint64_t entries, std::uint64_t rows);
    // Clears the line for good (until the next update).
    void clear();

    // Other bytes are about to reach the terminal: the line is taken away, then drawn again.
    void beforeWrite() override { hide(); }
    void afterWrite() override { show(); }

private:
    void hide();
    void show();

    bool enabled_;
    bool shown_ = false;   // the line stands on the terminal now
    bool hidden_ = false;  // it was taken away for other bytes and is to be drawn again
    std::string name_;
    std::uint64_t total_ = 0;
    std::string text_;     // the line last drawn, controls included
    std::chrono::steady_clock::time_point last_{};
};

// Writes "kesto10: WHAT\n" to standard error, on a line of its own even while a progress line is shown.
void sayError(std::string_view what);

}  // namespace kesto
