// The PROSITE reader. Entry operation: readProsite.
//
// One pass over the text reads the elements, each into one column of a MotifMatrix (element k is
// position k there) with its repeat range; then the forms are spelled out, each a copy of the
// columns its repeat counts ask for. At most 256 elements ever exist: each takes at least one
// position of the longest form, which may not exceed 256 (the batch mode's motifs).
#include "motif/prosite.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/shown_text.h"

namespace kesto {

namespace {

// The same limit sizes elements_ and the counts in spellForms and caps the longest form, so a
// column index or a position that passes the checks fits both the arrays and a matrix.
constexpr int MAX_ELEMENTS = MAX_BATCH_MOTIF_POSITIONS;
// A repeat count (and the longest form) is read up to this; beyond, it stays at NUMBER_CAP + 1,
// which messages tell as "more than NUMBER_CAP".
constexpr int NUMBER_CAP = 100000;

// After reading, 0 <= least <= most and most >= 1 hold: readRange refuses anything else, and a set
// with "<" or ">" inside gets 0..1.
struct Element {
    int least = 1;               // repeat range: least..most times
    int most = 1;
    bool orStart = false;        // "[<..]": absent (count 0) means bound to the start
    bool orEnd = false;          // "[..>]": absent (count 0) means bound to the end
    bool listed = false;         // a letter or "[..]": its residues are named (not "x", not "{..}")
    std::size_t textBegin = 0;   // the element as written: text[textBegin..textEnd)
    std::size_t textEnd = 0;
};

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// A Reader serves one pattern: read() does not reset at_, elementCount_ or the bound flags.
// Element k, its column k in columns_ and its entry in elements_ share one index throughout.
class Reader {
public:
    // The text is not copied, so it must outlive the Reader; it needs no terminating zero, as each
    // scan is bounded by the length.
    Reader(const char* text, std::size_t length, const LetterRules& rules)
        : text_(text), length_(length), rules_(rules) {}

    bool read(std::vector<FixedMotif>& forms, std::string& error);

private:
    // Returns false so that a caller can record the reason and give up in one statement.
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }
    bool atEndOfText() const { return at_ >= length_; }
    // Has no bounds check of its own: test atEndOfText() first. The cast keeps bytes above 127
    // from turning negative where char is signed.
    unsigned char peek() const { return static_cast<unsigned char>(text_[at_]); }
    void skipDashes() {
        while (!atEndOfText() && peek() == '-') ++at_;
    }

    bool readElements();
    bool readElement();
    bool readSet(int column, bool excluded);
    bool readRange(Element& element);
    bool readNumber(int& value);
    bool markResidue(int column, unsigned char c, std::uint8_t value);
    bool checkElements();
    void spellForms(std::vector<FixedMotif>& forms) const;

    const char* text_;
    std::size_t length_;
    LetterRules rules_;
    std::size_t at_ = 0;
    std::string error_;
    bool atStart_ = false;         // "<"
    bool atEnd_ = false;           // ">"
    MotifMatrix columns_;          // position k: the residues element k allows
    Element elements_[MAX_ELEMENTS];
    int elementCount_ = 0;
    int formCount_ = 0;            // forms the elements spell out, once checked
};

// Forms are spelled only after every check has passed, so a failure leaves `forms` empty; `error`
// is written on failure alone.
bool Reader::read(std::vector<FixedMotif>& forms, std::string& error) {
    forms.clear();
    if (!readElements() || !checkElements()) {
        error = error_;
        return false;
    }
    spellForms(forms);
    return true;
}

// Reads elements until the text ends or a ">" or "." closes the pattern. Dashes are skipped
// wherever an element may begin, so "A-B", "AB" and "A--B" read alike.
bool Reader::readElements() {
    skipDashes();
    if (!atEndOfText() && peek() == '<') {
        atStart_ = true;
        ++at_;
    }
    for (;;) {
        skipDashes();
        if (atEndOfText()) return true;
        const unsigned char c = peek();
        if (c == '>' || c == '.') {
            atEnd_ = c == '>';
            ++at_;
            // A "." may still follow ">", as in "L>.", but nothing may follow a ".", not even a
            // dash.
            if (c == '>') {
                skipDashes();
                if (!atEndOfText() && peek() == '.') ++at_;
            }
            if (!atEndOfText()) return fail(c == '>' ? "'>' only at the end" : "text after the final '.'");
            return true;
        }
        if (c == '<') return fail("'<' only at the start");
        // Must come before readElement, which writes to elements_[elementCount_] at once.
        if (elementCount_ == MAX_ELEMENTS) return fail("more than " + std::to_string(MAX_ELEMENTS) + " positions");
        if (!readElement()) return false;
    }
}

// Fills the column at elementCount_ and counts the element only at the very end, so a failed
// element is never counted.
bool Reader::readElement() {
    const int column = elementCount_;
    Element& element = elements_[column];
    element = Element{};
    element.textBegin = at_;
    const unsigned char c = peek();
    ++at_;
    // Tested before isLetter, which would otherwise take "x" for a residue.
    if (c == 'x' || c == 'X') {
        for (int byte = 0; byte < BYTE_VALUES; ++byte) columns_.allowed[byte][column] = byte == STOP_SYMBOL ? 0 : 1;
    } else if (isLetter(c)) {
        // markResidue sets only the bytes of its own letter, so the rest of the column is cleared
        // first.
        for (int byte = 0; byte < BYTE_VALUES; ++byte) columns_.allowed[byte][column] = 0;
        if (!markResidue(column, c, 1)) return false;
        element.listed = true;
    } else if (c == '[' || c == '{') {
        element.listed = c == '[';
        if (!readSet(column, c == '{')) return false;
    } else if (c == ']' || c == '}') {
        return fail(std::string("unbalanced ") + shownByte(c));
    } else if (c == '(') {
        return fail("range without an element");
    } else {
        return fail("unknown element " + shownByte(c));
    }
    // The "(" must follow the element directly: in "A-(2)" the dash ends the element, and "(" is
    // then refused as a range without one.
    if (!atEndOfText() && peek() == '(' && !readRange(element)) return false;
    element.textEnd = at_;
    // The place of "<" can be judged here, but whether an element with ">" is the last is known
    // only once all are read, so checkElements judges that.
    if (element.orStart && column != 0) return fail("'<' inside brackets only in the first element");
    if (element.orStart && atStart_) return fail("'<' both before and inside the first element");
    ++elementCount_;
    return true;
}

// A set "[..]" or an excluded set "{..}", its opening bracket read.
bool Reader::readSet(int column, bool excluded) {
    Element& element = elements_[column];
    const unsigned char close = excluded ? '}' : ']';
    // Brackets start from nothing allowed and each letter adds; braces start from everything but
    // the stop symbol and each letter removes.
    for (int byte = 0; byte < BYTE_VALUES; ++byte) columns_.allowed[byte][column] = excluded && byte != STOP_SYMBOL ? 1 : 0;
    int letters = 0;
    for (;;) {
        if (atEndOfText()) return fail(excluded ? "brace not closed" : "bracket not closed");
        const unsigned char c = peek();
        ++at_;
        if (c == close) break;
        // at_ is already past the "<", so at_ - 2 is the byte before it; equal to textBegin, that
        // byte is the opening bracket. In "[<A]" at offset 0, "<" is at 1, at_ is 2, and 2 - 2 =
        // 0.
        if (!excluded && c == '<' && letters == 0 && !element.orStart && at_ - 2 == element.textBegin) {
            element.orStart = true;
        } else if (!excluded && c == '>' && !atEndOfText() && peek() == close) {
            element.orEnd = true;
        } else if (c == '<' || c == '>') {
            return fail(shownByte(c) + " inside " + (excluded ? "braces" : "brackets") + " out of place");
        } else if (c == 'x' || c == 'X') {
            return fail(std::string("'x' inside ") + (excluded ? "braces" : "brackets"));
        } else if (isLetter(c)) {
            if (!markResidue(column, c, excluded ? 0 : 1)) return false;
            ++letters;
        } else if (c == '[' || c == '{' || c == ']' || c == '}') {
            return fail(shownByte(c) + " inside " + (excluded ? "braces" : "brackets"));
        } else {
            return fail("unknown element " + shownByte(c) + " inside " + (excluded ? "braces" : "brackets"));
        }
    }
    // "<" and ">" do not count as letters, so "[<]" and "[>]" are refused as empty.
    if (letters == 0) return fail(excluded ? "empty braces" : "empty brackets");
    if (element.orStart || element.orEnd) {
        element.least = 0;
        element.most = 1;
    }
    return true;
}

// "(n)" or "(n,m)" after an element, at its "(".
bool Reader::readRange(Element& element) {
    // The range is copied as written before at_ moves, for use in the messages; without a ")" the
    // copy runs to the end of the text.
    std::size_t close = at_;
    while (close < length_ && text_[close] != ')') ++close;
    const std::string written = shownText(std::string_view(text_ + at_, (close < length_ ? close + 1 : close) - at_));
    ++at_;
    int least = 0;
    int most = 0;
    // readNumber refuses a "-" as it does any non-digit; noting the sign first lets the message
    // say "negative" rather than "bad range".
    const bool negative = (!atEndOfText() && peek() == '-');
    bool read = readNumber(least);
    // "(n)" leaves both ends equal: "(3)" becomes 3..3.
    most = least;
    if (read && !atEndOfText() && peek() == ',') {
        ++at_;
        const bool negativeMost = !atEndOfText() && peek() == '-';
        read = readNumber(most);
        if (negativeMost) return fail("negative range " + written);
    }
    if (negative) return fail("negative range " + written);
    if (!read || atEndOfText() || peek() != ')') return fail("bad range '" + written + "': (n) or (n,m) expected");
    ++at_;
    if (element.orStart || element.orEnd) return fail("an element with '<' or '>' inside its brackets takes no range");
    // Tested before the empty range, so "(3,0)" is told as reversed, while "(0)" and "(0,0)" are
    // told as empty.
    if (least > most) return fail("reversed range " + written);
    if (most == 0) return fail("empty range " + written);
    element.least = least;
    element.most = most;
    return true;
}

// A repeat count: digits, read up to NUMBER_CAP (NUMBER_CAP + 1 beyond); false when there is none.
bool Reader::readNumber(int& value) {
    if (atEndOfText() || peek() < '0' || peek() > '9') return false;
    value = 0;
    while (!atEndOfText() && peek() >= '0' && peek() <= '9') {
        value = value * 10 + (peek() - '0');
        // Clamping at each digit keeps the product small (at most 100001 * 10 + 9) however many
        // digits follow; they are all still consumed, so the "," or ")" is found.
        if (value > NUMBER_CAP) value = NUMBER_CAP + 1;
        ++at_;
    }
    return true;
}

// Writes `value` for every byte letterBytes gives for the residue: 1 to allow, 0 to exclude. The
// message shows the letter as typed, not its upper case.
bool Reader::markResidue(int column, unsigned char c, std::uint8_t value) {
    const unsigned char residue = upper(c);
    if (rules_.nucleotideCodes && !isNucleotideCode(residue)) return fail(shownByte(c) + " is not a nucleotide code");
    unsigned char bytes[MAX_LETTER_BYTES];
    const int count = letterBytes(residue, rules_, bytes);
    for (int b = 0; b < count; ++b) columns_.allowed[bytes[b]][column] = value;
    return true;
}

// Checks what only the whole pattern can show and counts its forms; spellForms relies on these
// limits and checks nothing itself.
bool Reader::checkElements() {
    if (elementCount_ == 0) return fail("no element");
    const Element& last = elements_[elementCount_ - 1];
    for (int k = 0; k + 1 < elementCount_; ++k) {
        if (elements_[k].orEnd) return fail("'>' inside brackets only in the last element");
    }
    if (last.orEnd && atEnd_) return fail("'>' both inside and after the last element");
    columns_.motifLength = elementCount_;
    if (rules_.nucleotideCodes) settleNucleotideCodes(columns_);
    int shortest = 0;
    int longest = 0;
    int forms = 1;
    for (int k = 0; k < elementCount_; ++k) {
        const Element& element = elements_[k];
        bool any = false;
        // Tested after the nucleotide codes are settled, on the columns as the forms will copy
        // them.
        for (int byte = 0; byte < BYTE_VALUES && !any; ++byte) any = columns_.allows(k, static_cast<unsigned char>(byte));
        if (!any) return fail(quotedText(std::string_view(text_ + element.textBegin, element.textEnd - element.textBegin)) + " allows nothing");
        shortest += element.least;
        longest += element.most;
        // Clamped after each addition, so up to 256 large repeat counts cannot overflow the sum.
        if (longest > NUMBER_CAP) longest = NUMBER_CAP + 1;
        const int choices = element.most - element.least + 1;
        // Dividing tests for excess without forming the product: for x(0,2)-x(1,4), 1 * 3 = 3,
        // then 3 <= 1000 / 4, giving 12. Once past the limit, the count stays at MAX_PROSITE_FORMS
        // + 1 whatever follows.
        forms = forms > MAX_PROSITE_FORMS / choices ? MAX_PROSITE_FORMS + 1 : forms * choices;
    }
    if (longest > MAX_ELEMENTS) {
        const std::string upTo = longest > NUMBER_CAP ? "more than " + std::to_string(NUMBER_CAP) : std::to_string(longest);
        return fail("more than " + std::to_string(MAX_ELEMENTS) + " positions (up to " + upTo + ")");
    }
    if (forms > MAX_PROSITE_FORMS) return fail("more than " + std::to_string(MAX_PROSITE_FORMS) + " fixed-length forms");
    // The first form takes every least count, so a sum of 0 means a form of no length, as "x(0,2)"
    // alone would give.
    if (shortest == 0) return fail("a form without any position");
    formCount_ = forms;
    return true;
}

// Walks the repeat counts like an odometer: A(1,2)-B(0,1) gives the counts 1,0 then 1,1 then 2,0
// then 2,1.
void Reader::spellForms(std::vector<FixedMotif>& forms) const {
    forms.reserve(static_cast<std::size_t>(formCount_));
    int counts[MAX_ELEMENTS];
    for (int k = 0; k < elementCount_; ++k) counts[k] = elements_[k].least;
    for (;;) {
        FixedMotif& form = forms.emplace_back();
        int position = 0;
        for (int k = 0; k < elementCount_; ++k) {
            for (int r = 0; r < counts[k]; ++r, ++position) {
                // The bound also guards the shift, which is undefined at 64 or more; later
                // positions go unrecorded.
                if (elements_[k].listed && position < LISTED_POSITIONS) form.listed |= std::uint64_t{1} << position;
                for (int byte = 0; byte < BYTE_VALUES; ++byte) form.matrix.allowed[byte][position] = columns_.allowed[byte][k];
            }
        }
        form.matrix.motifLength = position;
        // "[<A]-B" gives B alone, bound to the start, then A-B, which is not bound.
        form.atStart = atStart_ || (elements_[0].orStart && counts[0] == 0);
        form.atEnd = atEnd_ || (elements_[elementCount_ - 1].orEnd && counts[elementCount_ - 1] == 0);
        // The next combination: the last element turns fastest.
        int k = elementCount_ - 1;
        // Each element at its most goes back to its least and carries to the one before; when the
        // carry passes the first element, every combination has been spelled.
        while (k >= 0 && counts[k] == elements_[k].most) {
            counts[k] = elements_[k].least;
            --k;
        }
        if (k < 0) return;
        ++counts[k];
    }
}

}  // namespace

bool readProsite(const char* text, std::size_t length, const LetterRules& rules, std::vector<FixedMotif>& forms,
                 std::string& error) {
    // The Reader holds a whole matrix and the element array within itself, so it is kept on the
    // heap rather than the caller's stack.
    auto reader = std::make_unique<Reader>(text, length, rules);
    return reader->read(forms, error);
}

}  // namespace kesto
