// Outside text in messages: what stays as written and what is escaped.
#include <gtest/gtest.h>

#include <string>

#include "base/shown_text.h"

namespace kesto {
namespace {

TEST(ShownText, ControlBytesAndBytesOfNoPrintableCharacterAreEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"N[^P][ST", "N[^P][ST"},
        {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
        {"\0\x01\x1b[31m\x1f\x7f"s, "\\x00\\x01\\x1b[31m\\x1f\\x7f"},
        // UTF-8 characters of two, three and four bytes stay.
        {"\xc3\xa9t\xc3\xa9.fa", "\xc3\xa9t\xc3\xa9.fa"},
        {"\xe2\x82\xac \xf0\x9f\xa7\xac", "\xe2\x82\xac \xf0\x9f\xa7\xac"},
        // A C1 control (U+009B, CSI), a stray continuation byte, a cut character, bytes that are never
        // UTF-8, an overlong form, a surrogate, beyond U+10FFFF.
        {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},
        {"a\x80z", "a\\x80z"},
        {"a\xc3", "a\\xc3"},
        {"\xe2\x82z", "\\xe2\\x82z"},
        {"\xff\xfe\xc0\xaf", "\\xff\\xfe\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownText(c.text), c.shown);
        EXPECT_EQ(quotedText(c.text), "\"" + c.shown + "\"");
    }
    EXPECT_EQ(shownByte('Z'), "'Z'");
    EXPECT_EQ(shownByte(0x1b), "'\\x1b'");
    EXPECT_EQ(shownByte(0xc3), "'\\xc3'");
}

}  // namespace
}  // namespace kesto
