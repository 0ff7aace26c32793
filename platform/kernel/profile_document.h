// The text of one initialisation file as lines, with the lookups and edits of the private-profile calls
// (private_profile.h states the rules). Lines keep their text, so an edit changes only the lines it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

class ProfileDocument {
public:
    // Any bytes: invalid UTF-8 reads as U+FFFD.
    static ProfileDocument Parse(std::string_view utf8);
    std::string Serialize() const;

    // Section names in file order, each name once.
    std::vector<std::u16string> SectionNames() const;
    // Key names of the first section of that name, in file order, each once; empty when there is none.
    std::vector<std::u16string> KeyNames(std::u16string_view section) const;
    // The raw value text (trimmed, quotes kept) of the first such key of the first such section; nothing when
    // the section, the key or its "=" is missing.
    std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;

    // Each answers whether the document changed.
    bool SetValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    bool DeleteKey(std::u16string_view section, std::u16string_view key);
    bool DeleteSection(std::u16string_view section);

private:
    struct Range {
        size_t header;  // index of the "[...]" line
        size_t end;     // one past the section's last line
    };
    std::optional<Range> FindSection(std::u16string_view section) const;

    std::vector<std::u16string> lines_;
    bool byteOrderMark_ = false;
    bool crlf_ = false;
};

}  // namespace profile
