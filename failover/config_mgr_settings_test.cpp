/*
 * Exercises TConfigMgrSettings against a temporary registry hive. Each test reads through the
 * settings object, then uses its own TRegistry on the same local machine root to check what was
 * written back. The host name comes from winsock's test seam, set per test and reset afterwards,
 * so the SystemID fallback is predictable.
 */
#include "failover/config_mgr_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry_test_seams.h"
#include "platform/winsock/host_interfaces.h"

namespace {

constexpr const WCHAR* kFailoverKey = u"Software\\Norvane\\VexarionORV";
// The fail-over key followed by ConfigList and the manager's class id in braces, as ClassKey
// builds it.
constexpr const WCHAR* kClassKey =
    u"Software\\Norvane\\VexarionORV\\ConfigList\\{2091E9C6-FB00-48E1-9607-236E9F997370}";

// An empty TStringEx maps to the empty string without reading its buffer.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

class TConfigMgrSettingsTest : public ::testing::Test {
protected:
    // The fallback SystemID becomes DIRHOST-7, the upper-cased form of this name.
    void SetUp() override { winsock::SetHostForTesting("dirhost-7", {}); }
    void TearDown() override { winsock::ResetHostForTesting(); }

    std::u16string Stored(const WCHAR* key, const WCHAR* name) const {
        TStringEx value;
        (void)registry_.GetString(key, name, value);  // missing: the value stays as initialised
        return Text(value);
    }
    DWORD StoredDword(const WCHAR* key, const WCHAR* name) const {
        // 0xDEAD stays when the value is missing, so a missing value is told apart from a stored
        // 0.
        DWORD value = 0xDEAD;
        (void)registry_.GetDword(key, name, value);  // missing: the value stays as initialised
        return value;
    }

    // Declared first, so the temporary hive folder is built before both registry users and
    // destroyed after them.
    registry::TemporaryHiveFolder folder_;
    TRegistry registry_{TRegistry::kLocalMachine, TStringEx()};
    TConfigMgrSettings settings_;
};

TEST_F(TConfigMgrSettingsTest, ClassKeyNamesTheConfigurationManager) {
    EXPECT_EQ(std::u16string(settings_.ClassKey()), kClassKey);
    EXPECT_EQ(std::u16string(TConfigMgrSettings::FailoverKey()), kFailoverKey);
}

TEST_F(TConfigMgrSettingsTest, SystemIdIsKeptOrTakenFromTheHostName) {
    // Missing: the upper-cased host name, written back.
    EXPECT_EQ(Text(settings_.ReadSystemId()), u"DIRHOST-7");
    EXPECT_EQ(Stored(kFailoverKey, u"SystemID"), u"DIRHOST-7");

    // Stored: used as it is, case included.
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"dir1"));
    EXPECT_EQ(Text(settings_.ReadSystemId()), u"dir1");
    EXPECT_EQ(Stored(kFailoverKey, u"SystemID"), u"dir1");

    // Empty counts as missing.
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u""));
    EXPECT_EQ(Text(settings_.ReadSystemId()), u"DIRHOST-7");
    EXPECT_EQ(Stored(kFailoverKey, u"SystemID"), u"DIRHOST-7");
}

TEST_F(TConfigMgrSettingsTest, UnreadableHostNameGivesEmptySystemIdAndStoresNothing) {
    // With no host name, ReadSystemId returns empty text and writes nothing, so GetString then
    // finds no SystemID.
    winsock::SetHostForTesting(std::nullopt, {});
    EXPECT_EQ(Text(settings_.ReadSystemId()), u"");
    TStringEx value(u"untouched");
    EXPECT_FALSE(registry_.GetString(kFailoverKey, u"SystemID", value));
}

TEST_F(TConfigMgrSettingsTest, ListenPortDefaultsTo7999AndIsWrittenBack) {
    struct Case {
        bool stored;
        DWORD value;
        DWORD expected;
    };
    // Missing gives 7999; a stored 0 counts as missing and also gives 7999; 1234 is kept. Each
    // answer is also what ends up stored.
    for (const Case& c : {Case{false, 0, 7999}, Case{true, 0, 7999}, Case{true, 1234, 1234}}) {
        // Gone whether or not it was stored.
        (void)registry_.DeleteValue(TRegistry::kLocalMachine, kFailoverKey, u"DefaultPort");
        if (c.stored) {
            EXPECT_TRUE(registry_.SetDword(kFailoverKey, u"DefaultPort", c.value));
        }
        EXPECT_EQ(settings_.ReadListenPort(), c.expected);
        EXPECT_EQ(StoredDword(kFailoverKey, u"DefaultPort"), c.expected);
    }
    // A value of another type is unreadable and replaced.
    EXPECT_TRUE(registry_.SetString(kFailoverKey, u"DefaultPort", u"8000"));
    EXPECT_EQ(settings_.ReadListenPort(), 7999u);
    EXPECT_EQ(StoredDword(kFailoverKey, u"DefaultPort"), 7999u);
}

TEST_F(TConfigMgrSettingsTest, ReplicatorGuidParsesOrIsNull) {
    EXPECT_EQ(settings_.ReadReplicatorGuid(), GUID_NULL);
    EXPECT_TRUE(registry_.SetString(kClassKey, u"ReplicatorGuid", u"not a guid"));
    EXPECT_EQ(settings_.ReadReplicatorGuid(), GUID_NULL);
    // Hex case does not matter: the lower-case first group parses.
    EXPECT_TRUE(registry_.SetString(kClassKey, u"ReplicatorGuid", u"{7cbc3165-9A87-4781-B795-63D5FD37E7D0}"));
    const GUID expected = {0x7CBC3165, 0x9A87, 0x4781, {0xB7, 0x95, 0x63, 0xD5, 0xFD, 0x37, 0xE7, 0xD0}};
    EXPECT_EQ(settings_.ReadReplicatorGuid(), expected);
}

TEST_F(TConfigMgrSettingsTest, SyncAppAndApplicationActive) {
    EXPECT_EQ(Text(settings_.ReadSyncApp()), u"");
    // The text comes back exactly as stored; it is not split into applications here.
    EXPECT_TRUE(registry_.SetString(kClassKey, u"SyncApp", u"App1|1|App2|0"));
    EXPECT_EQ(Text(settings_.ReadSyncApp()), u"App1|1|App2|0");

    settings_.MarkApplicationActive();
    EXPECT_EQ(StoredDword(kFailoverKey, u"ApplicationActive"), 1u);
}

}  // namespace
