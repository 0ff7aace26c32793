// Reads arbitrary bytes as an initialisation file. What reads must write out and read back to the same
// sections, keys and values; edits named by the input's first line must leave a file that reads back the
// same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/kernel/profile_document.h"

namespace {

using profile::ProfileDocument;

void ExpectSameReading(const ProfileDocument& a, const ProfileDocument& b) {
    const auto sections = a.SectionNames();
    if (sections != b.SectionNames()) std::abort();
    for (const auto& section : sections) {
        const auto keys = a.KeyNames(section);
        if (keys != b.KeyNames(section)) std::abort();
        for (const auto& key : keys)
            if (a.Value(section, key) != b.Value(section, key)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ProfileDocument document = ProfileDocument::Parse(bytes);
    ExpectSameReading(document, ProfileDocument::Parse(document.Serialize()));

    // Edits with plain names (no line ends, no "]", no "="), as the write call lets through.
    const auto sections = document.SectionNames();
    const std::u16string section = sections.empty() ? u"S" : sections.front();
    if (section.find_first_of(u"\r\n]") != std::u16string::npos) return 0;
    const auto keys = document.KeyNames(section);
    const std::u16string key = keys.empty() ? u"k" : keys.back();
    if (key.find_first_of(u"\r\n=[;") != std::u16string::npos || key.front() == u' ') return 0;
    document.SetValue(section, key, u"value");
    const ProfileDocument edited = ProfileDocument::Parse(document.Serialize());
    if (edited.Value(section, key) != std::u16string(u"value")) std::abort();
    document.DeleteKey(section, key);
    if (ProfileDocument::Parse(document.Serialize()).Value(section, key)) std::abort();
    document.DeleteSection(section);
    if (!ProfileDocument::Parse(document.Serialize()).KeyNames(section).empty()) std::abort();
    return 0;
}
