// The configuration manager's COM methods over the priority list, driven through COM.
#include "failover/config_mgr_test_support.h"

namespace config_mgr_test {
namespace {

// Every test here runs as the system named DIR1, so each expected Role, read as {primary, own
// priority, listed}, follows from where DIR1 sits in that test's list.
class TConfigMgrMethodsTest : public TConfigMgrFixture {
protected:
    void SetUp() override {
        TConfigMgrFixture::SetUp();
        // Written before any test calls Started, because the identity is read when the manager
        // initialises; without it the host name would be used and no entry here would match.
        EXPECT_TRUE(registry_.SetString(kFailoverKey, u"SystemID", u"DIR1"));
    }

    // Copies the CoTaskMem buffer handed out by StreamPriorityList into a vector and frees it, so
    // tests can compare bytes without owning COM memory.
    static std::vector<CHAR> Streamed(IConfigurationMgr* manager) {
        CHAR* bytes = nullptr;
        DWORD size = 0;
        EXPECT_EQ(manager->StreamPriorityList(&bytes, &size), S_OK);
        std::vector<CHAR> copy(bytes, bytes + size);
        CoTaskMemFree(bytes);
        return copy;
    }
    // Keeps only the names, in the order they are handed out, and frees both BSTRs of every record
    // and then the array.
    static std::vector<std::u16string> Names(IConfigurationMgr* manager) {
        NORVPriority* records = nullptr;
        DWORD count = 0;
        EXPECT_EQ(manager->GetPriorityList(&records, &count), S_OK);
        std::vector<std::u16string> names;
        for (DWORD i = 0; i < count; ++i) {
            names.push_back(Text(records[i].bstrName));
            SysFreeString(records[i].bstrName);
            SysFreeString(records[i].bstrIP);
        }
        // An empty list leaves the array argument as it was (nullptr here), as the empty-list test
        // shows, so there is nothing to free.
        if (count) CoTaskMemFree(records);
        return names;
    }
    // Starts at -1 so that a call which writes nothing shows up as a mismatch; the HRESULT is not
    // checked here.
    static DATE VersionOf(IConfigurationMgr* manager) {
        DATE version = -1;
        manager->GetPriorityListVersion(&version);
        return version;
    }
};

// Stored out of order, the records come back sorted by priority: 0, 2, then 256. The field
// nPriority is a CHAR, so 256 is handed out as 0, yet DIR1 still sorts last, after priority 2.
TEST_F(TConfigMgrMethodsTest, GetPriorityListHandsOutEntriesInPriorityOrder) {
    StoreList({{u"DIR2", 2, u"10.0.0.2"}, {u"DIR1", 256, u"10.0.0.1"}, {u"DIR0", 0, u"10.0.0.0"}}, 5.0);
    IConfigurationMgr* manager = Started();
    NORVPriority* records = nullptr;
    DWORD count = 0;
    ASSERT_EQ(manager->GetPriorityList(&records, &count), S_OK);
    ASSERT_EQ(count, 3u);
    struct Expected {
        std::u16string name;
        std::u16string ip;
        CHAR priority;
    };
    const std::vector<Expected> expected = {
        {u"DIR0", u"10.0.0.0", 0}, {u"DIR2", u"10.0.0.2", 2}, {u"DIR1", u"10.0.0.1", 0}};
    for (DWORD i = 0; i < count; ++i) {
        EXPECT_EQ(Text(records[i].bstrName), expected[i].name);
        EXPECT_EQ(Text(records[i].bstrIP), expected[i].ip);
        EXPECT_EQ(records[i].nPriority, expected[i].priority);
        // None of these entries was given a port, and each comes back with 7999, the default
        // listen port.
        EXPECT_EQ(records[i].dwPort, 7999u);
        SysFreeString(records[i].bstrName);
        SysFreeString(records[i].bstrIP);
    }
    CoTaskMemFree(records);
}

// With no stored list, the count becomes 0 but the array pointer is left untouched. Pointing it at
// a local sentinel shows any write, and no free is needed.
TEST_F(TConfigMgrMethodsTest, EmptyListLeavesTheArrayArgumentAlone) {
    IConfigurationMgr* manager = Started();
    NORVPriority sentinel{};
    NORVPriority* records = &sentinel;
    DWORD count = 9;
    ASSERT_EQ(manager->GetPriorityList(&records, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records, &sentinel);
}

TEST_F(TConfigMgrMethodsTest, LookupsByNameAndByAddress) {
    // DIR0 has a numeric address and port 0. Dir1 differs in case from the system name DIR1 and
    // has a host name as its address.
    StoreList({{u"DIR0", 0, u"10.0.0.1", 0}, {u"Dir1", 1, u"dir1.example", 7999}}, 5.0);
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);

    BSTR ip = nullptr;
    BSTR name = SysAllocString(u"DIR1");
    // The name lookup ignores case, so DIR1 finds the entry stored as Dir1.
    ASSERT_EQ(manager->GetSystemIP(name, &ip), S_OK);
    EXPECT_EQ(Text(ip), u"dir1.example");
    SysFreeString(ip);
    SysFreeString(name);

    // This pointer value is only compared, never dereferenced or freed, to show that a failed
    // lookup leaves the out argument alone.
    BSTR untouched = reinterpret_cast<BSTR>(0x1);
    name = SysAllocString(u"DIR9");
    EXPECT_EQ(manager->GetSystemIP(name, &untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x1));
    SysFreeString(name);

    // The connection type is found by the address text, case ignored; a name is no address.
    struct Case {
        const WCHAR* text;
        HRESULT hr;
        DWORD type;
    };
    // The type handed out is the entry's port: 7999 for dir1.example, matched in upper case, and 0
    // for 10.0.0.1. A null text fails like an unknown one, and each failure leaves the 42 in
    // place.
    for (const Case& c : {Case{u"DIR1.EXAMPLE", S_OK, 7999}, Case{u"10.0.0.1", S_OK, 0},
                          Case{u"Dir1", E_FAIL, 42}, Case{nullptr, E_FAIL, 42}}) {
        BSTR text = SysAllocString(c.text);
        DWORD type = 42;
        EXPECT_EQ(vexa->GetConnectionType(text, &type), c.hr) << Text(c.text).size();
        EXPECT_EQ(type, c.type);
        SysFreeString(text);
    }
}

// With a replicator set, UnstreamPriorityList passes the bytes on and takes the list, and the host
// is not notified.
TEST_F(TConfigMgrMethodsTest, StreamedBytesHaveTheWireLayoutAndGoOnToTheReplicator) {
    StoreList({{u"DIR0", 0}, {u"DIR1", 1}}, 7.5);
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);
    auto* replicator = new TRecordingReplicator;
    replicator->AddRef();
    ASSERT_EQ(vexa->SetReplicator(replicator), S_OK);

    const std::vector<CHAR> bytes = Streamed(manager);
    // The header is three 32-bit words (12 bytes) followed by five class bytes, so 17 is the least
    // a valid stream can hold; memcpy avoids unaligned reads.
    ASSERT_GE(bytes.size(), 17u);
    uint32_t words[3];
    std::memcpy(words, bytes.data(), sizeof(words));
    // Word 0 is the total length of the stream, header included; word 1 is zero and word 2 is a
    // fixed stamp.
    EXPECT_EQ(words[0], bytes.size());
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0x0002014Fu);
    const CHAR classId[5] = {3, 25, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 12, classId, 5), 0);

    // A copy is sent because the method takes a non-const pointer, and the original stays for
    // comparison with what the replicator got.
    std::vector<CHAR> sent = bytes;
    ASSERT_EQ(manager->UnstreamPriorityList(sent.data(), static_cast<DWORD>(sent.size())), S_OK);
    // This re-applies the manager's own list: DIR1 at priority 1 is a listed backup, and the
    // version 7.5 travels inside the bytes.
    EXPECT_EQ(RoleOf(manager), (Role{0, 1, 1}));
    EXPECT_EQ(VersionOf(manager), 7.5);
    ASSERT_EQ(replicator->received.size(), 1u);
    EXPECT_EQ(replicator->received[0], bytes);
    // Streaming again gives the same bytes, so the list round-trips unchanged.
    EXPECT_EQ(Streamed(manager), bytes);
    EXPECT_EQ(host_->listChanges, 0);

    // Without a replicator the list is stored locally instead.
    ASSERT_EQ(vexa->SetReplicator(nullptr), S_OK);
    // Version 2.0 is older than the 7.5 held, yet it is taken; without a replicator it is written
    // to the store, as LoadStoredList shows.
    std::vector<CHAR> older = BytesOf(MakeList({{u"DIR1", 0}, {u"DIR3", 4}}, 2.0));
    ASSERT_EQ(manager->UnstreamPriorityList(older.data(), static_cast<DWORD>(older.size())), S_OK);
    // The count is still one, because after SetReplicator(nullptr) nothing is forwarded to the
    // earlier replicator.
    EXPECT_EQ(replicator->received.size(), 1u);
    EXPECT_EQ(RoleOf(manager), (Role{1, 0, 1}));
    EXPECT_EQ(VersionOf(manager), 2.0);  // adopted although older
    TPriorityListEntity stored = LoadStoredList();
    ASSERT_EQ(stored.GetPriorityList().size(), 2u);
    EXPECT_EQ(stored.GetListVersion(), 2.0);
    // Balances the AddRef made right after the replicator was created.
    replicator->Release();
}

TEST_F(TConfigMgrMethodsTest, BytesThatAreNoPriorityListChangeNothing) {
    StoreList({{u"DIR1", 0}}, 3.0);
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);
    auto* replicator = new TRecordingReplicator;
    replicator->AddRef();
    vexa->SetReplicator(replicator);

    // Each bad input below is derived from this one good stream, so exactly one thing is wrong in
    // each.
    const std::vector<CHAR> good = BytesOf(MakeList({{u"DIR2", 0}}, 9.0));
    std::vector<CHAR> wrongStamp = good;
    // Flips one bit in the stamp word at offset 8.
    wrongStamp[8] ^= 0x01;
    const std::vector<CHAR> otherClass =
        BytesOf(TEntity(kPriorityListGuid, TPriorityListEntity::kEntityType));
    // The body is cut by three bytes and the length word rewritten to match, so only the short
    // body is at fault.
    std::vector<CHAR> cutBody(good.begin(), good.end() - 3);
    const uint32_t cutLength = static_cast<uint32_t>(cutBody.size());
    std::memcpy(cutBody.data(), &cutLength, 4);
    // The length word is kept while the last byte is dropped, so it claims one byte more than is
    // given.
    std::vector<CHAR> lengthPastEnd = good;
    lengthPastEnd.pop_back();
    // Six bytes are not even the 12-byte header.
    std::vector<CHAR> headerOnly(good.begin(), good.begin() + 6);

    struct Case {
        const char* name;
        std::vector<CHAR> bytes;
    };
    for (Case& c : std::vector<Case>{{"wrong stamp", wrongStamp},
                                     {"another class", otherClass},
                                     {"cut body", cutBody},
                                     {"length word past the bytes", lengthPastEnd},
                                     {"shorter than the header", headerOnly}}) {
        EXPECT_EQ(manager->UnstreamPriorityList(c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  E_INVALIDARG)
            << c.name;
        // After each refusal, the role, names and version are still those of the stored list: DIR1
        // at version 3.0.
        EXPECT_EQ(RoleOf(manager), (Role{1, 0, 1})) << c.name;
        EXPECT_EQ(Names(manager), std::vector<std::u16string>{u"DIR1"}) << c.name;
        EXPECT_EQ(VersionOf(manager), 3.0) << c.name;
    }
    // A null buffer with size 0 is refused the same way.
    EXPECT_EQ(manager->UnstreamPriorityList(nullptr, 0), E_INVALIDARG);
    // No refused bytes reach the replicator, and the store keeps version 3.0.
    EXPECT_TRUE(replicator->received.empty());
    EXPECT_EQ(LoadStoredList().GetListVersion(), 3.0);
    replicator->Release();
}

// Resync compares the stored version with the one held. An equal 100.0 and an older 99.0 are
// ignored; 100.5 is taken and notifies the host once.
TEST_F(TConfigMgrMethodsTest, ResyncTakesOnlyAStrictlyNewerStoredList) {
    StoreList({{u"DIR1", 1}, {u"DIR0", 0}}, 100.0);
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);

    struct Case {
        double version;
        Role expected;
        int notifications;
    };
    // Each stored list would make DIR1 the primary; only a newer one is taken.
    for (const Case& c : {Case{100.0, {0, 1, 1}, 0}, Case{99.0, {0, 1, 1}, 0}, Case{100.5, {1, 0, 1}, 1}}) {
        StoreList({{u"DIR1", 0}}, c.version);
        ASSERT_EQ(vexa->ResyncConfigurationList(), S_OK);
        EXPECT_EQ(RoleOf(manager), c.expected) << c.version;
        EXPECT_EQ(host_->listChanges, c.notifications) << c.version;
    }
    EXPECT_EQ(VersionOf(manager), 100.5);
    EXPECT_EQ(Names(manager), std::vector<std::u16string>{u"DIR1"});

    // A newer list without the system takes it out and re-arms the re-check.
    StoreList({{u"DIR7", 0}}, 200.0);
    // The list with only DIR7 at 200.0 is taken, so the host count goes to 2. The role keeps
    // primary 1 and priority 0 while listed turns 0.
    ASSERT_EQ(vexa->ResyncConfigurationList(), S_OK);
    EXPECT_EQ(RoleOf(manager), (Role{1, 0, 0}));
    EXPECT_EQ(host_->listChanges, 2);
    StoreList({{u"DIR1", 3}}, 201.0);
    // The re-check fires after 3000 ms, reloads version 201.0 with DIR1 at priority 3, and
    // notifies the host a third time.
    AdvanceAndPump(3000);
    EXPECT_EQ(RoleOf(manager), (Role{0, 3, 1}));
    EXPECT_EQ(host_->listChanges, 3);
}

// Every SetSoftBroken call reaches the host, repeats included (1, 1, 2, 0), while in these calls
// only the value 1 writes the start-up log line.
TEST_F(TConfigMgrMethodsTest, SoftBrokenLogsAndNotifiesOnEveryCall) {
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);
    LONG state = -1;

    EXPECT_EQ(vexa->SetSoftBroken(1), S_OK);
    EXPECT_EQ(vexa->SetSoftBroken(1), S_OK);
    // IsSoftBroken reports the last value set; its HRESULT is not checked.
    manager->IsSoftBroken(&state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(host_->logs, (std::vector<std::u16string>{u"Starting Directory Connection tester\r\n",
                                                        u"Starting Directory Connection tester\r\n"}));

    EXPECT_EQ(vexa->SetSoftBroken(2), S_OK);
    manager->IsSoftBroken(&state);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(vexa->SetSoftBroken(0), S_OK);
    EXPECT_EQ(host_->logs.size(), 2u);
    EXPECT_EQ(host_->softBroken, (std::vector<LONG>{1, 1, 2, 0}));
}

// Each of these methods refuses a null out pointer with E_POINTER.
TEST_F(TConfigMgrMethodsTest, NullOutArgumentsAreRefused) {
    IConfigurationMgr* manager = Started();
    Ref<IVexaConfigurationMgr> vexa = VexaOf(manager);
    DWORD count = 0;
    EXPECT_EQ(manager->GetListenPort(nullptr), E_POINTER);
    EXPECT_EQ(manager->GetPriorityList(nullptr, &count), E_POINTER);
    EXPECT_EQ(manager->GetSystemID(nullptr), E_POINTER);
    EXPECT_EQ(manager->StreamPriorityList(nullptr, &count), E_POINTER);
    EXPECT_EQ(manager->IsPrimary(nullptr), E_POINTER);
    // A null text alone gives E_FAIL (see the lookup test), so the E_POINTER here comes from the
    // null out argument.
    EXPECT_EQ(vexa->GetConnectionType(nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace config_mgr_test
