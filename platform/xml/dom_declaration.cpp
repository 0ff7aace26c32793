/*
 * Pulls the encoding pseudo-attribute out of an XML declaration at the start of a text, reading
 * pseudo-attributes one at a time until the first "?>". Any departure from the declaration's
 * syntax gives an empty result rather than an error. For example, `<?xml version="1.0"
 * encoding='ISO-8859-1'?>` gives "ISO-8859-1", while `<?xml version="1.0"encoding="x"?>` gives
 * nothing, because no blank comes before encoding.
 */
#include "platform/xml/dom_declaration.h"

namespace xml::dom {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A letter, then letters, digits, ".", "_" and "-".
bool IsEncodingName(std::string_view name) {
    if (name.empty() || !IsLetter(name[0])) return false;
    for (const char c : name)
        if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

std::string DeclaredEncoding(std::string_view text) {
    constexpr std::string_view kOpen = "<?xml";
    if (text.substr(0, kOpen.size()) != kOpen) return {};
    size_t at = kOpen.size();
    // "<?xml-stylesheet" and its like are processing instructions, not the declaration.
    if (at >= text.size() || !IsBlank(text[at])) return {};
    std::string_view encoding;
    for (;;) {
        // Every pseudo-attribute must follow at least one blank. Remembering the position lets a
        // missing blank, or text that ends before "?>", return empty.
        const size_t before = at;
        while (at < text.size() && IsBlank(text[at])) ++at;
        // A declaration without an encoding ends here with an empty string. So does one whose
        // encoding name begins with a digit, such as "8bit".
        if (text.substr(at, 2) == "?>")
            return IsEncodingName(encoding) ? std::string(encoding) : std::string();
        if (at == before) return {};
        const size_t name = at;
        while (at < text.size() && IsLetter(text[at])) ++at;
        const std::string_view pseudoAttribute = text.substr(name, at - name);
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (pseudoAttribute.empty() || at >= text.size() || text[at] != '=') return {};
        ++at;
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return {};
        // A value runs to the next quote of the same kind; no escapes exist inside it.
        const size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) return {};
        if (pseudoAttribute == "encoding") {
            // A second encoding pseudo-attribute, or an empty one on the next check, makes the
            // whole declaration count as not well-formed.
            if (!encoding.empty()) return {};
            encoding = text.substr(at + 1, close - at - 1);
            if (encoding.empty()) return {};
        }
        at = close + 1;
    }
}

}  // namespace xml::dom
