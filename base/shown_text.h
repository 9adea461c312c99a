// Outside text as a message shows it: motif text, file names, seq_ids. Every message of the batch
// mode that shows such text on standard error goes through here, so that it stays one line and
// writes no control byte to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace kesto {

// `text` with every byte that is not printable text escaped: tab, CR and LF as \t, \r, \n; other
// control bytes (below 0x20, DEL) and bytes of no well-formed UTF-8 character, or of a UTF-8 C1
// control (U+0080..U+009F), as \xHH. Printable ASCII and UTF-8 characters stay as they are.
std::string shownText(std::string_view text);

// shownText(text) between double quotes.
std::string quotedText(std::string_view text);

// One byte between single quotes: 'c' when printable ASCII, else '\xHH'.
std::string shownByte(unsigned char c);

}  // namespace kesto
