// The progress line and the diagnostics written around it. Entry operations: ProgressLine, sayError.
#include "batch/progress_line.h"

#include <cstdio>
#include <unistd.h>

namespace kesto {

namespace {

// The line standing on standard error, if any: diagnostics take it away while they are written.
ProgressLine* standing = nullptr;

// Return to column one and erase to the end of the line. Each progress text begins with it, so a
// redraw replaces the line before it.
constexpr char CLEAR[] = "\r\033[K";

// A short write goes on with the bytes left; a write that fails or takes nothing drops the rest
// silently.
void writeError(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n <= 0) return;  // nowhere to say it
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {
    if (enabled_) standing = this;
}

ProgressLine::~ProgressLine() {
    // A line enabled later may have taken the place; only the one still registered withdraws, so
    // no dangling pointer stays behind.
    if (standing == this) standing = nullptr;
}

// A `totalBytes` of 0 means the size is unknown: update() then leaves out the "of N MiB" part.
void ProgressLine::beginInput(const std::string& name, std::uint64_t totalBytes) {
    name_ = name;
    total_ = totalBytes;
}

void ProgressLine::update(std::uint64_t bytesRead, std::uint64_t entries, std::uint64_t rows) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most one redraw per 250 ms, but with neither flag set (at the start, or after clear())
    // the line is drawn at once.
    if ((shown_ || hidden_) && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    char line[512];
    const double mib = static_cast<double>(bytesRead) / (1024.0 * 1024.0);
    int n;
    if (total_ > 0) {
        n = std::snprintf(line, sizeof line, "%skesto10: %.200s: %.1f of %.1f MiB, %llu entries, %llu hits", CLEAR,
                          name_.c_str(), mib, static_cast<double>(total_) / (1024.0 * 1024.0),
                          static_cast<unsigned long long>(entries), static_cast<unsigned long long>(rows));
    } else {
        n = std::snprintf(line, sizeof line, "%skesto10: %.200s: %.1f MiB, %llu entries, %llu hits", CLEAR,
                          name_.c_str(), mib, static_cast<unsigned long long>(entries),
                          static_cast<unsigned long long>(rows));
    }
    if (n <= 0) return;
    // snprintf returns the untruncated length, so a result of 600 would keep the 511 bytes that
    // stand before the terminating null.
    text_.assign(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
    if (hidden_) return;  // drawn when the bytes that took it away are out
    writeError(text_);
    shown_ = true;
}

// Also forgets a hidden line, so a later show() draws nothing.
void ProgressLine::clear() {
    hidden_ = false;
    if (!shown_) return;
    shown_ = false;
    writeError(CLEAR);
}

// Unlike clear(), remembers that a line stood here: text_ stays for show(), and update() may renew
// it meanwhile.
void ProgressLine::hide() {
    if (!shown_ || hidden_) return;
    writeError(CLEAR);
    shown_ = false;
    hidden_ = true;
}

void ProgressLine::show() {
    if (!hidden_) return;
    hidden_ = false;
    writeError(text_);
    shown_ = true;
}

void sayError(std::string_view what) {
    // Built whole first, so that the message normally goes out in one write.
    std::string line = "kesto10: ";
    line.append(what);
    line += '\n';
    if (standing != nullptr) standing->beforeWrite();
    writeError(line);
    if (standing != nullptr) standing->afterWrite();
}

}  // namespace kesto
