// Test helpers for the serializer: a registry database on a temporary hive and a dump of an entity's
// stored tree, for comparing with the layouts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/guid.h"
#include "core/registry.h"
#include "core/string_ex.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/registry/registry_test_seams.h"

namespace serializer_test {

inline constexpr const WCHAR* kRootPath = u"SOFTWARE\\VexaSerializerTest";
inline constexpr DWORD kRootCode = TRegistry::kLocalMachine;

inline std::string Utf8(const WCHAR* s) {
    return s ? text::Utf16ToUtf8(s) : std::string();
}

// The key's tree as text, one line per value and sub-key: values sorted by name without case
// ("Name = SZ \"text\"", "Port = DWORD 0x00001F3F", "Stamp = BINARY 01 02"), then each sub-key as
// "[name]" in the registry's order with its own tree indented by two spaces. A missing key gives "".
inline std::string DumpKey(const TRegistry& registry, const TStringEx& path, const std::string& indent = "") {
    std::string out;
    DWORD values = 0;
    if (!registry.GetValueCount(kRootCode, path, values)) return out;
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < values; ++i) {
        TStringEx name;
        if (registry.EnumValue(kRootCode, path, i, name)) names.emplace_back(name.GetLength() ? name : u"");
    }
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return crt::_wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    for (const std::u16string& name : names) {
        DWORD type = 0;
        EXPECT_TRUE(registry.GetValueType(kRootCode, path, name.c_str(), type));
        out += indent + Utf8(name.c_str()) + " = ";
        if (type == TRegistry::kTypeDword) {
            DWORD value = 0;
            EXPECT_TRUE(registry.ReadDword(kRootCode, path, name.c_str(), value));
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
            out += std::string("DWORD ") + text;
        } else if (type == TRegistry::kTypeString) {
            TStringEx value;
            EXPECT_TRUE(registry.ReadString(kRootCode, path, name.c_str(), value));
            out += "SZ \"" + Utf8(value) + "\"";
        } else {
            uint8_t bytes[512];
            DWORD size = sizeof bytes;
            EXPECT_TRUE(registry.ReadBinary(kRootCode, path, name.c_str(), bytes, size));
            out += "BINARY";
            for (DWORD i = 0; i < size; ++i) {
                char text[4];
                std::snprintf(text, sizeof text, " %02X", bytes[i]);
                out += text;
            }
        }
        out += "\n";
    }
    DWORD keys = 0;
    EXPECT_TRUE(registry.GetKeyCount(kRootCode, path, keys));
    for (DWORD i = 0; i < keys; ++i) {
        TStringEx name;
        if (!registry.EnumKey(kRootCode, path, i, name)) continue;
        out += indent + "[" + Utf8(name) + "]\n";
        TStringEx child;
        TStringEx::Format(child, u"%s\\%s", static_cast<const WCHAR*>(path), static_cast<const WCHAR*>(name));
        out += DumpKey(registry, child, indent + "  ");
    }
    return out;
}

// A serializer over a registry database below kRootPath on a temporary hive, with the entity classes
// registered; helpers to look at and change what is stored.
class SerializerFixture : public ::testing::Test {
protected:
    SerializerFixture() {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(kRootPath, kRootCode, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
    }
    ~SerializerFixture() override { registry::FailNthWrite(0); }

    // The entity's key below the root.
    static TStringEx KeyOf(const GUID& guid) {
        TGuid text(guid);
        TStringEx key;
        TStringEx::Format(key, u"%s\\%s", kRootPath, text.ToString());
        return key;
    }
    static TStringEx FolderOf(const GUID& guid, const WCHAR* folder) {
        TStringEx key;
        TStringEx::Format(key, u"%s\\%s", static_cast<const WCHAR*>(KeyOf(guid)), folder);
        return key;
    }
    std::string Dump(const GUID& guid) const { return DumpKey(registry, KeyOf(guid)); }

    registry::TemporaryHiveFolder hives;
    TRegistry registry{kRootCode, TStringEx()};
    TEntityConfigSerializer serializer;
};

}  // namespace serializer_test
