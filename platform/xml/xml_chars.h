// The characters and names XML can hold, and the UTF-8 form of text inside the DOM.
//
// Contract:
// - IsXmlChar(c): c may appear in an XML 1.0 document: tab, line feed, carriage return, U+0020..U+D7FF,
//   U+E000..U+FFFD, U+10000..U+10FFFF. Control characters, lone surrogates, U+FFFE and U+FFFF may not.
// - IsNameStartChar / IsNameChar(c): the name characters of XML 1.0 (fifth edition) without the colon:
//   the DOM here has no namespaces, so every element and attribute name is an NCName.
// - IsNCName(name): a non-empty name whose first character is a start character and the others name
//   characters; a surrogate pair counts as the character it encodes, a lone surrogate fails.
// - ToUtf8(text, out): UTF-16 to UTF-8; false (out unspecified) when the text holds a lone surrogate or
//   a character that is not IsXmlChar, so nothing written into a tree can keep it from loading again.
// - FromUtf8(text): UTF-8 of a tree (always well-formed) to UTF-16; a null text gives "".
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace xml {

bool IsXmlChar(char32_t c);
bool IsNameStartChar(char32_t c);
bool IsNameChar(char32_t c);
bool IsNCName(std::u16string_view name);
bool ToUtf8(std::u16string_view text, std::string& out);
std::u16string FromUtf8(const char* text);
std::u16string FromUtf8(std::string_view text);

// The code point at text[i] and the code units it takes (1 or 2); a lone surrogate is returned as itself
// with 1 unit.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t& units);

}  // namespace xml
