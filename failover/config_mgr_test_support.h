// Test fixture of the configuration manager: a temporary registry hive with the module registered in it,
// a single-threaded apartment on the test thread (which pumps the manager's window messages), a frozen
// tick clock for the re-check timer, a recording host object and a recording replicator, and helpers that
// store a priority list where the manager loads it from.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "core/registry.h"
#include "entities/applications/priority_list_entity.h"
#include "failover/config_mgr_interfaces.h"
#include "failover/config_mgr_settings.h"
#include "failover/host_interfaces.h"
#include "failover/replicator_interfaces.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/ref.h"
#include "platform/com/task_memory.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module_loader.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/user/message.h"
#include "platform/winsock/host_interfaces.h"
#include "platform/winsock/host_lookup.h"

namespace config_mgr_test {

inline constexpr const GUID& kPriorityListGuid = TConfigMgrSettings::kPriorityListGuid;
inline constexpr const WCHAR* kFailoverKey = u"Software\\Norvane\\VexarionORV";
inline constexpr const WCHAR* kClassKey =
    u"Software\\Norvane\\VexarionORV\\ConfigList\\{2091E9C6-FB00-48E1-9607-236E9F997370}";
inline constexpr const WCHAR* kStoreKey = TConfigMgrSettings::kStoreKey;

inline std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}
inline std::u16string Text(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

using com::Ref;

class TRecordingHost final : public com::Object<IHostServices, IHostNotify> {
public:
    HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConfigurationMgr(IUnknown** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ControlApplication(BSTR, LONG*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LogMessage(BSTR text) override {
        logs.push_back(Text(text));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApplicationPeriod(BSTR, DWORD* period) override {
        *period = 1000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPriorityListChanged() override {
        ++listChanges;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSoftBrokenChanged(LONG status) override {
        softBroken.push_back(status);
        return S_OK;
    }

    std::vector<std::u16string> logs;
    int listChanges = 0;
    std::vector<LONG> softBroken;
};

class TRecordingReplicator final : public com::Object<IVexaReplicator> {
public:
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) override {
        received.emplace_back(in_pList, in_pList + in_dwSize);
        return S_OK;
    }
    std::vector<std::vector<CHAR>> received;
};

struct Entry {
    const WCHAR* name;
    uint32_t priority;
    const WCHAR* ip = u"";
    uint32_t connectionType = 0;
};

inline TPriorityListEntity MakeList(const std::vector<Entry>& entries, double version) {
    TPriorityListEntity list(kPriorityListGuid);
    for (const Entry& e : entries) list.AddEntry(e.name, e.ip, 7999, e.connectionType, e.priority);
    list.SetListVersion(version);
    return list;
}

// The list's byte form, as the test writes it with its own factory.
inline std::vector<CHAR> BytesOf(const TEntity& entity) {
    TMemoryStream stream(512);
    TEntityFactory::WriteEntity(entity, stream, 0);
    const auto* data = reinterpret_cast<const CHAR*>(stream.GetData());
    return std::vector<CHAR>(data, data + stream.GetSize());
}

// IsPrimary, GetSystemPriority, IsSystemInList.
struct Role {
    LONG primary;
    CHAR priority;
    LONG inList;
    bool operator==(const Role&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Role& role) {
    return out << "{primary " << role.primary << ", priority " << int(role.priority) << ", in list "
               << role.inList << "}";
}

class TConfigMgrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        winsock::SetHostForTesting("dirhost", {});
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        module_ = LoadLibraryW(kModulePath().c_str());
        ASSERT_NE(module_, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        host_ = new TRecordingHost;
        host_->AddRef();
    }

    void TearDown() override {
        for (IConfigurationMgr* manager : managers_) {
            manager->Shutdown();
            manager->Release();
        }
        managers_.clear();
        host_->Release();
        if (module_) FreeLibrary(module_);
        CoUninitialize();
        winsock::ResetHostForTesting();
    }

    static std::u16string kModulePath() {
        const std::string path = FAILOVER_MODULE_PATH;
        return std::u16string(path.begin(), path.end());
    }

    // A manager created through COM from the registered module; the caller releases it.
    static IConfigurationMgr* CreateUnowned() {
        IConfigurationMgr* manager = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_NORVVexaConfigMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IConfigurationMgr, reinterpret_cast<void**>(&manager)),
                  S_OK);
        return manager;
    }
    // The same, released (after Shutdown) by TearDown.
    IConfigurationMgr* Create() {
        IConfigurationMgr* manager = CreateUnowned();
        if (manager) managers_.push_back(manager);
        return manager;
    }
    // Created and initialised with the recording host.
    IConfigurationMgr* Started() {
        IConfigurationMgr* manager = Create();
        if (manager) {
            EXPECT_EQ(manager->Initialize(static_cast<IHostServices*>(host_)), S_OK);
        }
        return manager;
    }
    static Ref<IVexaConfigurationMgr> VexaOf(IConfigurationMgr* manager) {
        Ref<IVexaConfigurationMgr> vexa;
        EXPECT_EQ(manager->QueryInterface(IID_IVexaConfigurationMgr, vexa.PutVoid()), S_OK);
        return vexa;
    }

    void StoreList(const std::vector<Entry>& entries, double version) {
        TPriorityListEntity list = MakeList(entries, version);
        ASSERT_TRUE(Serializer().SaveAllFields(list));
    }
    TPriorityListEntity LoadStoredList() {
        TPriorityListEntity list(kPriorityListGuid);
        Serializer().Load(list);
        return list;
    }
    TEntityConfigSerializer& Serializer() {
        if (!serializer_.GetDatabase()) {
            const TRegistryConfigLocation location(kStoreKey, TRegistry::kLocalMachine, u"");
            serializer_.SetDatabase(CreateConfigDatabase(&location));
        }
        return serializer_;
    }

    // Runs the test thread's messages, as a host's loop does.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    void AdvanceAndPump(ULONGLONG ms) {
        clock_.Advance(ms);
        Pump();
    }

    static Role RoleOf(IConfigurationMgr* manager) {
        Role role{-7, 7, -7};
        EXPECT_EQ(manager->IsPrimary(&role.primary), S_OK);
        EXPECT_EQ(manager->GetSystemPriority(&role.priority), S_OK);
        EXPECT_EQ(manager->IsSystemInList(&role.inList), S_OK);
        return role;
    }

    registry::TemporaryHiveFolder folder_;
    test_clock::FakeTickCount clock_{1000000};
    // The tester a soft-broken state starts looks names up: no name of the tests leaves the process.
    winsock::testing::FakeHostTable hostNames_{{}};
    TRegistry registry_{TRegistry::kLocalMachine, TStringEx()};
    TRecordingHost* host_ = nullptr;

private:
    HMODULE module_ = nullptr;
    TEntityConfigSerializer serializer_;
    std::vector<IConfigurationMgr*> managers_;
};

}  // namespace config_mgr_test
