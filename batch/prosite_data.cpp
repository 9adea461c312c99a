// The PROSITE data file's reader. Entry operations: looksLikePrositeData, readPrositeData.
//
// One pass over the lines: each code line goes into the entry being read, "//" closes it; a closed
// entry is checked, then kept (a pattern or a profile) or passed over (the preamble).
#include "batch/prosite_data.h"

#include "base/shown_text.h"

namespace kesto {

namespace {

// Digits count as code bytes here, so a line such as "12   text" passes as a code line and is then
// passed over by take. looksLikePrositeData asks more: it wants both bytes to be letters.
bool isCodeByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// An empty text is no name, which is what refuses "; PATTERN." on an ID line and a bare ";" on an
// AC line.
bool isName(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isNameByte(c)) return false;
    }
    return true;
}

// A code line: two code bytes, then nothing or three blanks and the text.
bool splitCodeLine(std::string_view line, std::string_view& code, std::string_view& text) {
    if (line.size() < 2 || !isCodeByte(line[0]) || !isCodeByte(line[1])) return false;
    code = line.substr(0, 2);
    if (line.size() == 2) {
        text = {};
        return true;
    }
    // At least five bytes are needed before the text is cut off: "DE   " gives an empty text,
    // while "DE " and "DE  " are refused.
    if (line.size() < 5 || line.substr(2, 3) != "   ") return false;
    text = line.substr(5);
    return true;
}

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The entry being read, before it is checked.
struct Draft {
    std::size_t firstLine = 0;   // 0: no line yet
    // With idLine and acLine the latest such line is noted, so a message about a doubled line
    // points at the second one.
    std::size_t idLine = 0;
    std::size_t acLine = 0;
    int idLines = 0;
    int acLines = 0;
    bool onlyComments = true;    // CC lines alone so far
    std::string idText;
    // A view into the caller's bytes, unlike idText, which is a copy. It holds because those bytes
    // outlive the whole pass.
    std::string_view acText;
    PrositeEntry entry;
};

// Works by reference on the caller's data and message. line is called with the lines in file order
// until one returns false, then end once if none did. The draft collects everything until "//", so
// data_ never receives half an entry.
class Reader {
public:
    Reader(PrositeData& data, std::string& message) : data_(data), message_(message) {}

    bool line(std::string_view text, std::size_t number);
    bool end(std::size_t lastLine);

private:
    bool fail(std::size_t line, std::string_view what) {
        const std::string name = draft_.entry.accession.empty() ? std::string("entry without AC") : draft_.entry.accession;
        message_ = "line " + std::to_string(line) + ": " + name + ": " + std::string(what);
        return false;
    }
    bool take(std::string_view code, std::string_view text, std::size_t number);
    bool close();

    PrositeData& data_;
    std::string& message_;
    Draft draft_;
};

bool Reader::line(std::string_view text, std::size_t number) {
    // The CR goes first, so that an empty line of a CRLF file is seen as empty and "//" as the end
    // of an entry.
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.empty()) return true;
    // Tested before firstLine is set: a "//" with nothing before it finds firstLine still 0 and
    // close passes over it.
    if (trimmedEnd(text) == "//") return close();
    std::string_view code;
    std::string_view rest;
    if (draft_.firstLine == 0) draft_.firstLine = number;
    if (!splitCodeLine(text, code, rest)) return fail(number, "not a line of a PROSITE data file (a two-letter code and three blanks)");
    return take(code, trimmedEnd(rest), number);
}

bool Reader::take(std::string_view code, std::string_view text, std::size_t number) {
    PrositeEntry& entry = draft_.entry;
    // Even a code that is otherwise passed over, such as DT, makes the block an entry, which close
    // then requires to have its AC and ID lines.
    if (code != "CC") draft_.onlyComments = false;
    if (code == "ID") {
        ++draft_.idLines;
        draft_.idLine = number;
        draft_.idText = std::string(text);
    } else if (code == "AC") {
        ++draft_.acLines;
        draft_.acLine = number;
        draft_.acText = text;
        // The AC names the entry in later messages as soon as it is read.
        const std::string_view name = text.substr(0, text.find(';'));
        if (draft_.acLines == 1 && isName(name)) entry.accession = std::string(name);
    } else if (code == "DE") {
        if (!entry.description.empty()) entry.description += ' ';
        entry.description.append(text);
    } else if (code == "PA") {
        // A nonzero patternLine is also the sign that a PA line was seen: close tests it and not
        // the pattern's text.
        if (entry.patternLine == 0) entry.patternLine = number;
        entry.pattern.append(text);
    } else if (code == "MA") {
        entry.profileLines.push_back(ProfileLine{std::string(text), number});
    } else if (code == "CC") {
        if (text.find("/SKIP-FLAG=TRUE") != std::string_view::npos) entry.skipFlag = true;
    }
    return true;
}

// "//": the entry is complete.
bool Reader::close() {
    Draft& draft = draft_;
    // The draft is reset here too, or the preamble's firstLine and skipFlag would carry over into
    // the first real entry.
    if (draft.firstLine == 0 || draft.onlyComments) {
        draft_ = Draft{};
        return true;
    }
    const std::size_t at = draft.firstLine;
    if (draft.acLines == 0) return fail(at, "no AC line");
    if (draft.acLines > 1) return fail(draft.acLine, "two AC lines");
    // The accession is empty when the text before the semicolon was no name. The comparison then
    // demands that nothing else stands on the line: "PS00001" and "PS00001; X" both fail.
    if (draft.entry.accession.empty() || draft.acText != draft.entry.accession + ";") return fail(draft.acLine, "AC line is not \"NAME;\"");
    if (draft.idLines == 0) return fail(at, "no ID line");
    if (draft.idLines > 1) return fail(draft.idLine, "two ID lines");
    // id and type look into draft.idText, which is not part of draft.entry, so moving the entry
    // away leaves them valid. They end when draft_ is reset.
    const std::string_view id = draft.idText;
    // In "ASN_GLYCOSYLATION; PATTERN." the semicolon is at 17, so the type starts at 19 and is
    // "PATTERN.", its full stop included.
    const std::size_t semicolon = id.find("; ");
    const std::string_view type = semicolon == std::string_view::npos ? std::string_view() : id.substr(semicolon + 2);
    if (semicolon == std::string_view::npos || !isName(id.substr(0, semicolon)) || !type.ends_with('.')) {
        return fail(draft.idLine, "ID line is not \"NAME; TYPE.\"");
    }
    if (type == "MATRIX.") {
        if (!draft.entry.profile()) return fail(draft.idLine, "MATRIX entry without MA lines");
        draft.entry.id = std::string(id.substr(0, semicolon));
        data_.profiles.push_back(std::move(draft.entry));
        // One flag is added with each entry kept, so order is as long as patterns and profiles
        // together, and walking it while advancing in the one or the other gives back the file's
        // order.
        data_.order.push_back(true);
    } else if (type == "PATTERN.") {
        if (draft.entry.patternLine == 0) return fail(draft.idLine, "PATTERN entry without PA lines");
        draft.entry.id = std::string(id.substr(0, semicolon));
        data_.patterns.push_back(std::move(draft.entry));
        data_.order.push_back(false);
    } else {
        // The type is known to end with a full stop here, so it has at least one byte and the
        // subtraction cannot wrap.
        return fail(draft.idLine, "unknown entry type " + shownText(type.substr(0, type.size() - 1)) + " (PATTERN or MATRIX)");
    }
    draft_ = Draft{};
    return true;
}

// Comment lines alone after the last "//" are no open entry, so they are accepted.
bool Reader::end(std::size_t lastLine) {
    if (draft_.firstLine == 0 || draft_.onlyComments) return true;
    return fail(lastLine, "the file ends inside the entry (no \"//\")");
}

}  // namespace

bool looksLikePrositeData(std::string_view bytes) {
    // Only empty lines let the loop go round again: the first other line decides.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        std::string_view code;
        std::string_view text;
        // A code alone ("CC", "AG") is as likely a motif: the three blanks tell.
        return trimmedEnd(line) == "//" ||
               (line.size() > 5 && splitCodeLine(line, code, text) && code[0] >= 'A' && code[1] >= 'A');
    }
    return false;
}

bool readPrositeData(std::string_view bytes, PrositeData& data, std::string& message) {
    data = PrositeData{};
    Reader reader(data, message);
    std::size_t number = 0;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!reader.line(line, ++number)) return false;
    }
    // A final LF opens no further line, so number is that of the last real line. Empty bytes give
    // 0 and succeed with no entries.
    return reader.end(number);
}

}  // namespace kesto
