/*
 * Holds an initialisation file as its lines and answers lookups and edits by classifying lines on
 * each call, without keeping an index. Parse strips a UTF-8 byte order mark, converts the text to
 * UTF-16 and splits it at "\n", dropping a "\r" just before one. The first ended line decides
 * whether Serialize writes "\r\n" or "\n". Every query and edit finds its section through
 * FindSection, which takes the first header whose trimmed name matches without case, and reads
 * lines through Classify. Comments, blank lines and unrecognised lines therefore pass through
 * edits unchanged.
 */
#include "platform/kernel/profile_document.h"

#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"

namespace profile {
namespace {

// A stray carriage return (one that ends no line) is blank too, so no line is a name made of it.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Compares unit by unit after towupper, so "main" matches "MAIN", but names that differ in length
// in UTF-16 units never match.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (crt::towupper(a[i]) != crt::towupper(b[i])) return false;
    return true;
}

// Other covers blank lines, comments, and lines such as "=value" that name nothing.
enum class Kind { Other, Section, Key };

struct Line {
    Kind kind = Kind::Other;
    std::u16string_view name;
    std::optional<std::u16string_view> value;  // keys only; none without "="
};

// For "  Name = spaced value  " the result is a Key named "Name" with the value "spaced value";
// quotes inside the value are kept.
Line Classify(std::u16string_view text) {
    Line line;
    const std::u16string_view t = Trim(text);
    // A line is a comment only when ';' is its first non-blank character.
    if (t.empty() || t.front() == u';') return line;
    if (t.front() == u'[') {
        // Text after "]" is ignored, and without a "]" the name runs to the end of the line, so
        // "[Unclosed" names "Unclosed".
        const size_t close = t.find(u']');
        line.kind = Kind::Section;
        line.name =
            Trim(t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
        return line;
    }
    const size_t equals = t.find(u'=');
    // Without "=" the whole line is the name, so "bare" is a key with no value.
    line.name = Trim(t.substr(0, equals));
    if (line.name.empty()) return line;  // "=value" names nothing
    line.kind = Kind::Key;
    if (equals != std::u16string_view::npos) line.value = Trim(t.substr(equals + 1));
    return line;
}

// Keeps the first spelling met; later names that match it without case are dropped.
void AddOnce(std::vector<std::u16string>& names, std::u16string_view name) {
    for (const auto& known : names)
        if (SameName(known, name)) return;
    names.emplace_back(name);
}

}  // namespace

ProfileDocument ProfileDocument::Parse(std::string_view utf8) {
    ProfileDocument document;
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") {
        document.byteOrderMark_ = true;
        utf8.remove_prefix(3);
    }
    const std::u16string text = text::Utf8ToUtf16(utf8);
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        const bool ended = end != std::u16string::npos;
        if (!ended) end = text.size();
        size_t stop = end;
        // Only a "\r" just before the "\n", or at the end of an unterminated last line, is
        // dropped; any other "\r" stays in the text.
        if (stop > start && text[stop - 1] == u'\r') --stop;
        // Only the first line that has a "\n" decides, so a file without any "\n" gets "\n" line
        // ends.
        if (first && ended) document.crlf_ = stop != end;
        first = false;
        document.lines_.emplace_back(text, start, stop - start);
        // A final "\n" ends the loop without adding an empty line, so "a\n" is one line and
        // "a\n\n" is two.
        start = end + 1;
    }
    return document;
}

std::string ProfileDocument::Serialize() const {
    std::string out = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
    for (const auto& line : lines_) {
        out += text::Utf16ToUtf8(line);
        // Every line gets a line end, the last one included.
        out += crlf_ ? "\r\n" : "\n";
    }
    return out;
}

std::optional<ProfileDocument::Range> ProfileDocument::FindSection(std::u16string_view section) const {
    const std::u16string_view wanted = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind != Kind::Section || !SameName(line.name, wanted)) continue;
        size_t end = i + 1;
        while (end < lines_.size() && Classify(lines_[end]).kind != Kind::Section) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::vector<std::u16string> ProfileDocument::SectionNames() const {
    std::vector<std::u16string> names;
    for (const auto& text : lines_) {
        const Line line = Classify(text);
        if (line.kind == Kind::Section) AddOnce(names, line.name);
    }
    return names;
}

std::vector<std::u16string> ProfileDocument::KeyNames(std::u16string_view section) const {
    std::vector<std::u16string> names;
    const auto range = FindSection(section);
    if (!range) return names;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind == Kind::Key) AddOnce(names, line.name);
    }
    return names;
}

std::optional<std::u16string> ProfileDocument::Value(std::u16string_view section,
                                                     std::u16string_view key) const {
    const auto range = FindSection(section);
    if (!range) return std::nullopt;
    const std::u16string_view wanted = Trim(key);
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind != Kind::Key || !SameName(line.name, wanted)) continue;
        // The first matching key decides even when it has no "=", so a later duplicate with a
        // value is never reached.
        if (!line.value) return std::nullopt;
        return std::u16string(*line.value);
    }
    return std::nullopt;
}

bool ProfileDocument::SetValue(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value) {
    const std::u16string_view wanted = Trim(key);
    const auto range = FindSection(section);
    if (!range) {
        std::u16string header(1, u'[');
        // A new section goes at the end, with its header name trimmed and no blank line before it.
        header.append(Trim(section)).push_back(u']');
        lines_.push_back(std::move(header));
        lines_.push_back(std::u16string(wanted) + u"=" + std::u16string(value));
        return true;
    }
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind != Kind::Key || !SameName(line.name, wanted)) continue;
        // The key keeps its existing spelling and loses the blanks around "=", so "  x = 1 " set
        // to 10 becomes "x=10".
        std::u16string replaced = std::u16string(line.name) + u"=" + std::u16string(value);
        // Writing back the same line counts as no change.
        if (replaced == lines_[i]) return false;
        lines_[i] = std::move(replaced);
        return true;
    }
    // After the section's last line that is not blank, so blank lines keep separating the sections.
    size_t at = range->end;
    while (at > range->header + 1 && Trim(lines_[at - 1]).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::u16string(wanted) + u"=" + std::u16string(value));
    return true;
}

bool ProfileDocument::DeleteKey(std::u16string_view section, std::u16string_view key) {
    const auto range = FindSection(section);
    if (!range) return false;
    const std::u16string_view wanted = Trim(key);
    bool changed = false;
    size_t end = range->end;
    // Every matching key in the first such section is removed, and end shrinks with each erase so
    // the loop stays inside the section.
    for (size_t i = range->header + 1; i < end;) {
        const Line line = Classify(lines_[i]);
        if (line.kind == Kind::Key && SameName(line.name, wanted)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            changed = true;
        } else {
            ++i;
        }
    }
    return changed;
}

bool ProfileDocument::DeleteSection(std::u16string_view section) {
    bool changed = false;
    // Each pass erases one section of that name, header included, so the loop ends once none is
    // left.
    while (const auto range = FindSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
        changed = true;
    }
    return changed;
}

}  // namespace profile
