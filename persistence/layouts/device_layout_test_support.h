// Test helpers for the stored layouts of the entity classes: dump lines of single values and stream
// messages, the stored values of the device levels, a dump assembled from them in the dump's order, and
// checks that load a saved entity with one stored value missing at a time and fail each write of a save.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "entities/devices/device_entities_test_support.h"
#include "persistence/serializer_test_support.h"

namespace device_layout_test {

using namespace device_test;
using namespace serializer_test;

// Stored for the full entities of device_entities_test_support.h.
inline const std::vector<std::string> kDeviceValues = {
    "AttachListTimestamp = BINARY 0B 00 00 00 00 00 D5 01",
    "EventActionTimestamp = BINARY 0A 00 00 00 00 00 D5 01",
    "Name = SZ \"Device\"",
    "NameTimestamp = BINARY 01 00 00 00 00 00 D5 01",
    "UniqueID = DWORD 0x0000002A",
    "UniqueIDTimestamp = BINARY 0C 00 00 00 00 00 D5 01",
    "Version = DWORD 0x0002014F",
};
inline const std::vector<std::string> kDeviceFolders = {
    "[AttachEntityList]\n"
    "  [{A77AC4ED-0005-4000-8000-000000000005}]\n"
    "    Type = DWORD 0x00000005\n",
    "[Event2Action]\n"
    "  [Event 0x40000385]\n"
    "    EventID = DWORD 0x40000385\n"
    "    [Action 0x00000001]\n"
    "      ActionID = DWORD 0x00000401\n"
    "      HandlerGuid = SZ \"{4A4D1E00-0001-4000-8000-000000000001}\"\n"
    "      Notes = SZ \"go\"\n"
    "      Value = DWORD 0x00000007\n",
};
inline const std::vector<std::string> kNetworkValues = {
    "CurrentConnectionType = DWORD 0x00000002",
    "CurrentConnectionTypeTimestamp = BINARY 16 00 00 00 00 00 D5 01",
    "DecoderListTimestamp = BINARY 15 00 00 00 00 00 D5 01",
    "DeviceNetworkTimestamp = BINARY 14 00 00 00 00 00 D5 01",
    "LocalIP = DWORD 0x0100007F",
    "MulticastByGateway = DWORD 0x00000001",
    "Port = DWORD 0x00001389",
    "SupportedConnectionType = DWORD 0x00000005",
    "TCPPort = DWORD 0x0000138A",
    "WantedConnectionType = DWORD 0x00000002",
};
inline const std::vector<std::string> kNetworkFolders = {
    "[DecoderList]\n"
    "  [{DEC0DE00-0002-4000-8000-000000000002}]\n",
};
inline const std::vector<std::string> kIoPinValues = {
    "BoardNumber = DWORD 0x00000003",  "BoardType = DWORD 0x00000002",
    "Capabilities = DWORD 0x00000081", "ConfigTimestamp = BINARY 32 00 00 00 00 00 D5 01",
    "PinNumber = DWORD 0x0000000C",
};

inline std::string Dword(const std::string& name, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return name + " = DWORD " + text;
}

inline std::string Binary(const std::string& name, const streamable_test::Bytes& bytes) {
    std::string line = name + " = BINARY";
    for (uint8_t b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, " %02X", b);
        line += text;
    }
    return line;
}

inline std::string DateValue(const std::string& name, const TDateTime& t) {
    return Binary(name, streamable_test::Ticks(t.ticks));
}

// A complete memory-stream message holding payload: total length and tag 0, then the payload.
inline streamable_test::Bytes Message(const streamable_test::Bytes& payload) {
    const auto total = static_cast<uint32_t>(payload.size() + 8);
    streamable_test::Bytes out(total);  // the tag's four bytes stay 0
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(total >> (8 * i));
    std::copy(payload.begin(), payload.end(), out.begin() + 8);
    return out;
}

// "name = SZ" and the GUID's braced text.
inline std::string GuidValue(const std::string& name, const GUID& guid) {
    TGuid text(guid);
    return name + " = SZ \"" + Utf8(text.ToString()) + "\"";
}

inline std::string TypeValue(uint32_t type) {
    char line[32];
    std::snprintf(line, sizeof line, "Type = DWORD 0x%08X", type);
    return line;
}

inline std::string Folded(std::string text, int (*fold)(int)) {
    for (char& c : text) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return text;
}

// The dump of a key holding these values and folder blocks: values sorted by name without case (folded
// to lower case, as the dump sorts them), then the folders in the registry's order (folded to upper case).
inline std::string Layout(std::initializer_list<std::vector<std::string>> valueSets,
                          std::initializer_list<std::vector<std::string>> folderSets = {}) {
    std::vector<std::string> values;
    for (const auto& set : valueSets) values.insert(values.end(), set.begin(), set.end());
    std::sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
        return Folded(a.substr(0, a.find(" = ")), ::tolower) < Folded(b.substr(0, b.find(" = ")), ::tolower);
    });
    std::vector<std::string> folders;
    for (const auto& set : folderSets) folders.insert(folders.end(), set.begin(), set.end());
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return Folded(a.substr(0, a.find(']')), ::toupper) < Folded(b.substr(0, b.find(']')), ::toupper);
    });
    std::string out;
    for (const std::string& value : values) out += value + "\n";
    for (const std::string& folder : folders) out += folder;
    return out;
}

// One stored value (or, with value null, a whole folder) that a load must do without, and what the full
// entity becomes when loaded without it.
template <class E>
struct TMissingCase {
    std::string name;
    const WCHAR* folder;  // below the entity's key; null for the key itself
    const WCHAR* value;
    std::function<void(E&)> expect;
};

class DeviceLayoutFixture : public SerializerFixture {
protected:
    // For each case: the full entity saved, the value removed, loaded into a new entity of the class.
    template <class E>
    void ExpectEachValueMissing(const E& full, const std::vector<TMissingCase<E>>& cases) {
        for (const TMissingCase<E>& c : cases) {
            SCOPED_TRACE(c.name);
            (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
            ASSERT_TRUE(serializer.Save(full));
            const TStringEx key = c.folder ? FolderOf(full.GetGuid(), c.folder) : KeyOf(full.GetGuid());
            if (c.value)
                ASSERT_TRUE(registry.DeleteValue(kRootCode, key, c.value));
            else
                ASSERT_TRUE(registry.DeleteKey(kRootCode, key));

            E loaded(full.GetGuid());
            ASSERT_TRUE(serializer.Load(loaded));
            E expected = full;
            c.expect(expected);
            EXPECT_EQ(StateOf(loaded), StateOf(expected));
        }
    }

    // A save failing at any one of its writes fails and keeps nothing; every write is made to fail once.
    void ExpectEveryFailedWriteRollsBack(const TEntity& before, const TEntity& after) {
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        ASSERT_TRUE(serializer.Save(before));
        const std::string stored = Dump(before.GetGuid());
        unsigned failingWrite = 1;
        for (;; ++failingWrite) {
            SCOPED_TRACE(testing::Message() << "write " << failingWrite << " fails");
            registry::FailNthWrite(failingWrite);
            const bool saved = serializer.Save(after);
            registry::FailNthWrite(0);
            if (saved) break;
            ASSERT_EQ(Dump(before.GetGuid()), stored);
        }
        EXPECT_GT(failingWrite, 20u);
    }
};

}  // namespace device_layout_test
