// The profile reader. Entry operation: readProfile.
//
// The MA lines are cut into items, one line at a time: "/NAME:" opens a data block, "KEY=VALUE"
// (up to ";" or the line's end) adds a parameter to it. A block is applied when the next one opens
// or the lines end: the accessory blocks fill the profile's head, /DEFAULT the templates of the
// positions to come, /I and /M append a position made from the templates and its own parameters.
#include "motif/profile_model.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/shown_text.h"

namespace kesto {

namespace {

// One KEY=VALUE parameter. Both views point into the text given to Reader::line, so that text must
// outlive the block's apply, which may come many lines later. A quoted value keeps its quotes
// here; text() takes them off.
struct Item {
    std::string_view key;
    std::string_view value;
    std::size_t line = 0;
};

// The block being collected. Nothing in it is interpreted until apply, so a bad value is reported
// only once the block ends, but with the line number each Item has kept.
struct Block {
    std::string_view name;
    std::size_t line = 0;
    std::vector<Item> items;
};

// Strips spaces and tabs only; a text made of nothing else comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The transition keywords, [from][to] as in ProfileInsert::transition.
constexpr const char* TRANSITION_KEYS[4][4] = {
    {"BM", "BI", "BD", "BE"}, {"MM", "MI", "MD", "ME"}, {"IM", "II", "ID", "IE"}, {"DM", "DI", "DD", "DE"}};

// Turns blocks into a Profile in a single pass. Each step returns false on failure, with the
// message already in error_, and the caller passes that false straight up: reading does not go on
// after a failure. Call line for the lines in order, then finish once, since the last block is
// applied there.
class Reader {
public:
    Reader(Profile& profile, std::string& error) : profile_(profile), error_(error) {}

    bool line(std::string_view text, std::size_t number);
    bool finish(std::size_t lastLine);

private:
    // Returns false so that callers can write "return fail(...)". A later call replaces the
    // message, which count and applyCutOff use to put their own wording over that of integer.
    bool fail(std::size_t line, const std::string& what) {
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }
    bool apply();
    bool applySpec();
    bool applyDisjoint();
    bool applyNormalization();
    bool applyCutOff();
    bool applyPosition(bool defaults, bool insert);
    bool integer(const Item& item, std::int32_t& value);
    bool count(const Item& item, int& value);
    bool real(const Item& item, double& value);
    bool text(const Item& item, std::string& value);
    bool scores(const Item& item, std::vector<std::int32_t>& list);
    bool insertParameter(const Item& item, ProfileInsert& insert);
    // The position appended is a copy of the template as it stands now, so a later /DEFAULT
    // changes no position already made. pushInsert and pushMatch keep lastWasInsert_ in step with
    // the lists; appending to either list elsewhere would break the alternation that applyPosition
    // keeps.
    void pushInsert() { profile_.inserts.push_back(insertDefault_); lastWasInsert_ = true; }
    void pushMatch() { profile_.matches.push_back(matchDefault_); lastWasInsert_ = false; }

    Profile& profile_;
    std::string& error_;
    // Meaningful only while open_ is true.
    Block block_;
    bool open_ = false;        // a block is being read
    bool haveSpec_ = false;
    bool haveDisjoint_ = false;
    bool lastWasInsert_ = false;  // the last position appended is an insert one
    // The templates' score lists are empty until applySpec gives them one entry per letter plus
    // one.
    ProfileInsert insertDefault_;
    ProfileMatch matchDefault_;
};

// A block may run over several lines, but a parameter must end on the line it starts on. For
// "/CUT_OFF: LEVEL=0; SCORE=500;" the '/' branch opens CUT_OFF and moves past the colon, then two
// items are stored: LEVEL with 0 and SCORE with 500.
bool Reader::line(std::string_view text, std::size_t number) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ';')) ++at;
        if (at >= text.size()) break;
        // A '/' opens a block only where a parameter could begin; one inside a value is passed
        // over with that value.
        if (text[at] == '/') {
            const std::size_t colon = text.find(':', at);
            if (colon == std::string_view::npos) return fail(number, "a data block's name without ':'");
            // The finished block must be applied before block_ is overwritten by the new one.
            if (open_ && !apply()) return false;
            block_ = Block{trimmed(text.substr(at + 1, colon - at - 1)), number, {}};
            open_ = true;
            at = colon + 1;
            continue;
        }
        if (!open_) return fail(number, "a parameter outside any data block (a block begins with '/NAME:')");
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) return fail(number, "a parameter without '=': " + quotedText(trimmed(text.substr(at))));
        std::size_t end = equals + 1;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
        // A quoted value may contain ';', so the search for the end starts after the closing
        // quote. Without this, TEXT='a;b' would be cut after the a.
        if (end < text.size() && text[end] == '\'') {
            const std::size_t close = text.find('\'', end + 1);
            if (close == std::string_view::npos) return fail(number, "a quoted value without its closing quote");
            end = close + 1;
        }
        // With no ';' left, find gives npos and min turns it into the line's end. Anything between
        // a closing quote and the ';' stays in the value, and text() then refuses it.
        end = std::min(text.find(';', end), text.size());
        block_.items.push_back(Item{trimmed(text.substr(at, equals - at)), trimmed(text.substr(equals + 1, end - equals - 1)), number});
        at = end;
    }
    return true;
}

// Reads a score, where '*' stands for PROFILE_LOW. Written numbers must lie strictly between
// PROFILE_LOW / 4 and its negation, so none of them can equal the value of '*' and the cast to 32
// bits loses nothing.
bool Reader::integer(const Item& item, std::int32_t& value) {
    if (item.value == "*") {
        value = PROFILE_LOW;
        return true;
    }
    long long number = 0;
    const char* first = item.value.data();
    const char* last = first + item.value.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (first != last && *first == '+') ++first;
    auto [stop, code] = std::from_chars(first, last, number);
    // Testing stop against last refuses trailing characters, as in "12a" or "1.5"; a number too
    // large for long long comes back with an error code.
    if (code != std::errc() || stop != last || first == last || number <= PROFILE_LOW / 4 || number >= -(PROFILE_LOW / 4)) {
        return fail(item.line, shownText(item.key) + ": not a score: " + quotedText(item.value));
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

// As integer, but '*' is refused, since PROFILE_LOW would make no sense as a level, mode or
// position. Negative numbers pass here; callers that need a range check it themselves, as finish
// does for N1 and N2.
bool Reader::count(const Item& item, int& value) {
    std::int32_t number = 0;
    if (item.value == "*" || !integer(item, number)) return fail(item.line, shownText(item.key) + ": not a number: " + quotedText(item.value));
    value = number;
    return true;
}

bool Reader::real(const Item& item, double& value) {
    // strtod needs a terminated string, and a view into the middle of a line has no terminator.
    const std::string copy(item.value);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(copy.c_str(), &end);
    // strtod also reads hexadecimal, "nan" and "inf". Refusing the letters x, n and i shuts out
    // all three spellings, while the e of an exponent still passes. errno catches values out of
    // range.
    if (copy.empty() || end != copy.c_str() + copy.size() || errno != 0 || !std::isfinite(value) ||
        copy.find_first_of("xXnNiI") != std::string::npos) {
        return fail(item.line, shownText(item.key) + ": not a number: " + quotedText(item.value));
    }
    return true;
}

bool Reader::text(const Item& item, std::string& value) {
    // The size test comes first because a lone quote would pass as both the opening and the
    // closing one, and size() - 2 would then wrap around. Two quotes with nothing between them
    // give an empty text.
    if (item.value.size() < 2 || item.value.front() != '\'' || item.value.back() != '\'') {
        return fail(item.line, shownText(item.key) + ": not a quoted text: " + quotedText(item.value));
    }
    value = std::string(item.value.substr(1, item.value.size() - 2));
    return true;
}

// One value for every letter, or a list of one a letter; the last entry (any other letter) stays.
bool Reader::scores(const Item& item, std::vector<std::int32_t>& list) {
    // The list must already have letters + 1 entries, which holds because apply lets no other
    // block through before /GENERAL_SPEC. With the alphabet ACGT the list has 5 entries: "3" sets
    // the first four to 3, "1,2,3,4" sets them one by one, and "1,2" is an error.
    const std::size_t letters = profile_.alphabet.size();
    // Values are gathered here first, so a list that fails halfway leaves the position's scores as
    // they were.
    std::vector<std::int32_t> values;
    std::string_view rest = item.value;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // Each piece borrows the key and line of the whole parameter, so that integer's message
        // names the right one. An empty piece, as after a trailing comma, is refused by integer.
        Item one{item.key, trimmed(rest.substr(0, comma)), item.line};
        std::int32_t value = 0;
        if (!integer(one, value)) return false;
        values.push_back(value);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (values.size() == 1) {
        std::fill(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(letters), values[0]);
    } else if (values.size() == letters) {
        std::copy(values.begin(), values.end(), list.begin());
    } else {
        return fail(item.line, shownText(item.key) + ": " + std::to_string(values.size()) + " values for an alphabet of " +
                                   std::to_string(letters) + " letters");
    }
    return true;
}

// Used both for /I blocks and for the insert half of /DEFAULT. Parameters not given keep what the
// position already holds, which for a new position is the template's value.
bool Reader::insertParameter(const Item& item, ProfileInsert& insert) {
    const std::string_view key = item.key;
    if (key == "B0") return integer(item, insert.b0);
    if (key == "B1") return integer(item, insert.b1);
    if (key == "E0") return integer(item, insert.e0);
    if (key == "E1") return integer(item, insert.e1);
    if (key == "I") return scores(item, insert.insert);
    if (key == "I0") return integer(item, insert.insert.back());
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 4; ++to) {
            // The two indices follow different orders: from counts B, M, I, D and to counts M, I,
            // D, E. So MI is transition[1][1], while IM is transition[2][0].
            if (key == TRANSITION_KEYS[from][to]) return integer(item, insert.transition[from][to]);
        }
    }
    return fail(item.line, "unknown parameter " + quotedText(key) + " of an insert position");
}

// Sends the collected block to its handler by name. Clearing open_ first marks the block as used,
// so it is not applied a second time.
bool Reader::apply() {
    open_ = false;
    const std::string_view name = block_.name;
    if (name == "GENERAL_SPEC") return applySpec();
    // The alphabet sets the size of every score list, so nothing can be read before it is known.
    if (!haveSpec_) return fail(block_.line, "/" + shownText(name) + " before /GENERAL_SPEC");
    if (name == "DISJOINT") return applyDisjoint();
    if (name == "NORMALIZATION") return applyNormalization();
    if (name == "CUT_OFF") return applyCutOff();
    if (name == "DEFAULT") return applyPosition(true, false);
    if (name == "I") return applyPosition(false, true);
    if (name == "M") return applyPosition(false, false);
    return fail(block_.line, "unknown data block " + quotedText("/" + std::string(name)));
}

// Besides the alphabet and the topology, a few known parameters are accepted without their values
// being looked at; any other name is an error.
bool Reader::applySpec() {
    if (haveSpec_) return fail(block_.line, "two /GENERAL_SPEC blocks");
    haveSpec_ = true;
    bool alphabet = false;
    for (const Item& item : block_.items) {
        if (item.key == "ALPHABET") {
            if (!text(item, profile_.alphabet)) return false;
            for (char& c : profile_.alphabet) {
                // The letter is put in upper case in place before it is counted, so "Aa" is caught
                // as a repeat: at the second letter the text has become "AA" and the count is 2.
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (c < 'A' || c > 'Z' || std::count(profile_.alphabet.begin(), profile_.alphabet.end(), c) > 1) {
                    return fail(item.line, "ALPHABET: letters A to Z, each once");
                }
            }
            alphabet = !profile_.alphabet.empty();
        } else if (item.key == "TOPOLOGY") {
            if (item.value != "LINEAR" && item.value != "CIRCULAR") return fail(item.line, "TOPOLOGY: LINEAR or CIRCULAR");
            profile_.circular = item.value == "CIRCULAR";
        } else if (item.key != "LENGTH" && item.key != "BEGIN" && item.key != "END" && item.key != "LOG_BASE" &&
                   item.key != "P0" && item.key != "P") {
            return fail(item.line, "unknown parameter " + quotedText(item.key) + " of /GENERAL_SPEC");
        }
    }
    if (!alphabet) return fail(block_.line, "/GENERAL_SPEC without ALPHABET");
    // One entry more than the alphabet has letters: the last holds the score of any other letter.
    const std::size_t letters = profile_.alphabet.size() + 1;
    insertDefault_.insert.assign(letters, 0);
    matchDefault_.match.assign(letters, 0);
    return true;
}

// N1 and N2 are only stored here. The number of match positions is not known yet, so finish checks
// them, and only for PROTECT.
bool Reader::applyDisjoint() {
    if (haveDisjoint_) return fail(block_.line, "two /DISJOINT blocks");
    haveDisjoint_ = true;
    bool defined = false;
    for (const Item& item : block_.items) {
        if (item.key == "DEFINITION") {
            if (item.value == "UNIQUE") {
                profile_.disjointness = Disjointness::Unique;
            } else if (item.value == "PROTECT") {
                profile_.disjointness = Disjointness::Protect;
            } else {
                return fail(item.line, "unknown disjointness " + quotedText(item.value) + " (UNIQUE or PROTECT)");
            }
            defined = true;
        } else if (item.key == "N1" || item.key == "N2") {
            if (!count(item, item.key == "N1" ? profile_.protectFirst : profile_.protectLast)) return false;
        } else {
            return fail(item.line, "unknown parameter " + quotedText(item.key) + " of /DISJOINT");
        }
    }
    if (!defined) return fail(block_.line, "/DISJOINT without DEFINITION");
    return true;
}

bool Reader::applyNormalization() {
    ProfileNormalization& normalization = profile_.normalizations.emplace_back();
    // Without MODE, a block's mode is its place among the normalisations, counted from 1: the
    // second block gets mode 2.
    normalization.mode = static_cast<int>(profile_.normalizations.size());
    // A negative priority means none was given. It is filled in after the loop, because MODE may
    // come after other parameters and the fallback is the final mode.
    normalization.priority = -1;
    bool function = false;
    int parameters = 0;  // bit k: R(k+1) given
    for (const Item& item : block_.items) {
        if (item.key == "FUNCTION") {
            if (item.value == "LINEAR") {
                normalization.function = NormalizationFunction::Linear;
            } else if (item.value == "GLE_ZSCORE") {
                normalization.function = NormalizationFunction::GleZscore;
            } else {
                return fail(item.line, "unknown normalisation function " + quotedText(item.value) + " (LINEAR or GLE_ZSCORE)");
            }
            function = true;
        } else if (item.key == "MODE") {
            if (!count(item, normalization.mode)) return false;
        } else if (item.key == "PRIORITY") {
            if (!count(item, normalization.priority)) return false;
        } else if (item.key == "TEXT") {
            if (!text(item, normalization.text)) return false;
        } else if (item.key.size() == 2 && item.key[0] == 'R' && item.key[1] >= '1' && item.key[1] <= '5') {
            const int k = item.key[1] - '1';
            if (!real(item, normalization.r[k])) return false;
            // R1 sets bit 0 and R5 bit 4. R1, R2 and R4 together give 0b01011, which covers the
            // 0x3 that LINEAR needs but not the 0x1f of GLE_ZSCORE.
            parameters |= 1 << k;
        } else {
            return fail(item.line, "unknown parameter " + quotedText(item.key) + " of /NORMALIZATION");
        }
    }
    if (!function) return fail(block_.line, "/NORMALIZATION without FUNCTION");
    const int needed = normalization.function == NormalizationFunction::Linear ? 0x3 : 0x1f;
    if ((parameters & needed) != needed) {
        return fail(block_.line, normalization.function == NormalizationFunction::Linear ? "LINEAR needs R1 and R2" : "GLE_ZSCORE needs R1 to R5");
    }
    if (normalization.priority < 0) normalization.priority = normalization.mode;
    return true;
}

// The cut-off is built in a local and appended only once it has passed its checks. Its modes are
// not looked up here, since a /NORMALIZATION block may still follow; finish does that.
bool Reader::applyCutOff() {
    ProfileCutOff cutOff;
    bool score = false;
    for (const Item& item : block_.items) {
        if (item.key == "LEVEL") {
            if (!count(item, cutOff.level)) return false;
        } else if (item.key == "SCORE") {
            // integer accepts '*', but a cut-off needs a real number, so it is refused here.
            if (!integer(item, cutOff.score) || item.value == "*") return fail(item.line, "SCORE: not a score: " + quotedText(item.value));
            score = true;
        } else if (item.key == "N_SCORE" || item.key == "MODE") {
            // N_SCORE and MODE are lists matched by index: the k-th score belongs to the k-th
            // mode. Both may be absent, but their lengths must agree, as tested after the loop.
            std::string_view rest = item.value;
            for (;;) {
                const std::size_t comma = rest.find(',');
                const Item one{item.key, trimmed(rest.substr(0, comma)), item.line};
                if (item.key == "N_SCORE") {
                    if (!real(one, cutOff.nScores.emplace_back())) return false;
                } else if (!count(one, cutOff.modes.emplace_back())) {
                    return false;
                }
                if (comma == std::string_view::npos) break;
                rest = rest.substr(comma + 1);
            }
        } else if (item.key == "TEXT") {
            if (!text(item, cutOff.text)) return false;
        } else {
            return fail(item.line, "unknown parameter " + quotedText(item.key) + " of /CUT_OFF");
        }
    }
    if (!score) return fail(block_.line, "/CUT_OFF without SCORE");
    if (cutOff.nScores.size() != cutOff.modes.size()) return fail(block_.line, "/CUT_OFF: N_SCORE and MODE of different lengths");
    // Levels must be unique, which also leaves no ties in the sort that finish makes.
    for (const ProfileCutOff& other : profile_.cutOffs) {
        if (other.level == cutOff.level) return fail(block_.line, "two /CUT_OFF blocks of level " + std::to_string(cutOff.level));
    }
    profile_.cutOffs.push_back(std::move(cutOff));
    return true;
}

// Handles /DEFAULT, /I and /M with one loop. The pointers choose what is written: the templates
// themselves for /DEFAULT, whose settings therefore add up over several blocks, or the position
// just appended. Nothing is appended inside the loop, so the pointers stay valid.
bool Reader::applyPosition(bool defaults, bool insert) {
    ProfileInsert* insertPosition = &insertDefault_;
    ProfileMatch* matchPosition = &matchDefault_;
    if (!defaults) {
        if (profile_.length() >= MAX_PROFILE_LENGTH) return fail(block_.line, "more than " + std::to_string(MAX_PROFILE_LENGTH) + " match positions");
        // Two positions of a kind in a row: the other kind's default position lies between them.
        const bool first = profile_.inserts.empty() && profile_.matches.empty();
        // Inserts and matches alternate, beginning with an insert, so inserts[i] lies just before
        // matches[i]. /M /M /I appends insert, match, insert, match, insert, the first two inserts
        // being plain defaults. /I /I appends insert, match, insert, the match being a default.
        if (insert) {
            if (!first && lastWasInsert_) pushMatch();
            pushInsert();
            insertPosition = &profile_.inserts.back();
        } else {
            if (first || !lastWasInsert_) pushInsert();
            pushMatch();
            matchPosition = &profile_.matches.back();
        }
    }
    for (const Item& item : block_.items) {
        const std::string_view key = item.key;
        const bool symbol = key == "SY" || key == "SY_I" || key == "SY_M";
        if (symbol) {
            std::string value;
            if (!text(item, value) || value.size() != 1) return fail(item.line, shownText(key) + ": not one quoted letter");
            // SY means the match symbol except in an /I block. An insert symbol is checked for
            // form but not kept, as insert positions take none here.
            if (key == "SY_M" || (key == "SY" && !insert)) matchPosition->symbol = value[0];
            continue;
        }
        const bool matchKey = key == "M" || key == "M0" || key == "D";
        // M, M0 and D belong to match positions and every other remaining key to insert ones.
        // /DEFAULT takes both sorts; /I and /M refuse the other's keys.
        if (matchKey && (defaults || !insert)) {
            if (key == "M" && !scores(item, matchPosition->match)) return false;
            if (key == "M0" && !integer(item, matchPosition->match.back())) return false;
            if (key == "D" && !integer(item, matchPosition->deletion)) return false;
            continue;
        }
        if (matchKey || (!defaults && !insert)) {
            return fail(item.line, "unknown parameter " + quotedText(key) + " of " + (insert ? "an insert" : "a match") + " position");
        }
        if (!insertParameter(item, *insertPosition)) return false;
    }
    return true;
}

// Applies the block still open, then makes the checks that need the whole profile. What is missing
// has no line of its own, so these errors carry the last line's number.
bool Reader::finish(std::size_t lastLine) {
    if (open_ && !apply()) return false;
    if (!haveSpec_) return fail(lastLine, "no /GENERAL_SPEC block");
    if (!haveDisjoint_) return fail(lastLine, "no /DISJOINT block");
    if (profile_.matches.empty()) return fail(lastLine, "no match position (/M)");
    // Closes the alternation: a profile with n matches ends with n + 1 inserts, one before each
    // match and one after the last.
    if (!lastWasInsert_) pushInsert();
    const int length = profile_.length();
    // Positions count from 1, both ends included. With 10 matches, N1=3 N2=8 passes, while N1=0,
    // N2=11, or N1=8 N2=3 fails.
    if (profile_.disjointness == Disjointness::Protect &&
        (profile_.protectFirst < 1 || profile_.protectLast > length || profile_.protectFirst > profile_.protectLast)) {
        return fail(lastLine, "PROTECT N1=" + std::to_string(profile_.protectFirst) + " N2=" + std::to_string(profile_.protectLast) +
                                  " outside the profile's " + std::to_string(length) + " match positions");
    }
    std::sort(profile_.cutOffs.begin(), profile_.cutOffs.end(),
              [](const ProfileCutOff& a, const ProfileCutOff& b) { return a.level < b.level; });
    if (std::none_of(profile_.cutOffs.begin(), profile_.cutOffs.end(), [](const ProfileCutOff& c) { return c.level == 0; })) {
        return fail(lastLine, "no /CUT_OFF of level 0");
    }
    // Done this late so that /CUT_OFF and /NORMALIZATION blocks may come in either order.
    for (const ProfileCutOff& cutOff : profile_.cutOffs) {
        for (int mode : cutOff.modes) {
            if (std::none_of(profile_.normalizations.begin(), profile_.normalizations.end(),
                             [mode](const ProfileNormalization& n) { return n.mode == mode; })) {
                return fail(lastLine, "a /CUT_OFF names normalisation mode " + std::to_string(mode) + ", which is not defined");
            }
        }
    }
    return true;
}

}  // namespace

// The profile is emptied first because the reader appends to its lists and numbers modes by their
// size. The reader's views into lines last only for this call; the texts kept in the profile are
// copies.
bool readProfile(const std::vector<ProfileLine>& lines, Profile& profile, std::string& error) {
    profile = Profile{};
    Reader reader(profile, error);
    std::size_t last = 1;  // no line at all: said at line 1
    for (const ProfileLine& line : lines) {
        if (!reader.line(line.text, line.number)) return false;
        last = line.number;
    }
    if (!reader.finish(last)) {
        profile = Profile{};
        return false;
    }
    return true;
}

// LINEAR gives R1 + R2 * raw and ignores the sequence length. GLE_ZSCORE divides the raw score by
// one expected for that length, then subtracts R4 and divides by R5.
double normalizedScore(const ProfileNormalization& normalization, std::int32_t raw, std::size_t sequenceLength) {
    // In single precision, as PROSITE's scan computes it: its third decimal where a double's would
    // round the other way (1.6564 + 0.0227 * 653 prints as 16.479, not 16.480).
    float r[5];
    // The parameters are narrowed before any arithmetic, so that the products and std::exp are
    // computed in float too; narrowing only the result would round differently.
    for (int k = 0; k < 5; ++k) r[k] = static_cast<float>(normalization.r[static_cast<std::size_t>(k)]);
    const auto x = static_cast<float>(raw);
    if (normalization.function == NormalizationFunction::Linear) return r[0] + r[1] * x;
    // With a negative R2 the exponential shrinks as the sequence grows, so the expected score
    // levels off towards R1.
    const float expected = r[0] * (1.0f - std::exp(r[1] * static_cast<float>(sequenceLength) - r[2]));
    return (x / expected - r[3]) / r[4];
}

// The lowest priority wins, and the earlier block wins a tie. Two blocks without MODE or PRIORITY
// have priorities 1 and 2, so the first is reported; PRIORITY=0 on the second would put it ahead.
// Returns null when the profile has no normalisation. The pointer leads into the profile's own
// list and is good only while that list is unchanged.
const ProfileNormalization* reportedNormalization(const Profile& profile) {
    const ProfileNormalization* best = nullptr;
    for (const ProfileNormalization& normalization : profile.normalizations) {
        if (best == nullptr || normalization.priority < best->priority) best = &normalization;
    }
    return best;
}

}  // namespace kesto
