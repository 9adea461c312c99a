// Outside text made safe for a message line: escapes for control bytes and for bytes that are no
// printable UTF-8.
#include "base/shown_text.h"

#include <cstddef>

namespace kesto {

namespace {

void appendHex(std::string& out, unsigned char c) {
    constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the well-formed, printable UTF-8 character of two or more bytes at text[at]; 0 when
// there is none (a stray or overlong byte, a surrogate, beyond U+10FFFF, a C1 control).
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(byte(k))) return 0;
    }
    return length;
}

}  // namespace

std::string shownText(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = c >= 0x80 ? utf8Length(text, at) : 0; length > 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        } else {
            appendHex(out, c);
        }
        ++at;
    }
    return out;
}

std::string quotedText(std::string_view text) { return "\"" + shownText(text) + "\""; }

std::string shownByte(unsigned char c) {
    std::string out = "'";
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else {
        appendHex(out, c);
    }
    return out + "'";
}

}  // namespace kesto
