// Test fixture of the replicator: a temporary registry hive (the local store), a single-threaded apartment
// on the test thread that holds a recording host and a recording configuration manager (the replicator's
// thread reaches both through proxies, served while the test thread waits), a frozen tick clock for the
// window timers, and a fake directory whose clients the replicator is given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/entity_map.h"
#include "core/memory_stream.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "failover/directory_fake_testing.h"
#include "failover/host_interfaces.h"
#include "failover/module_proxies.h"
#include "failover/replicator.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/com/apartment.h"
#include "platform/com/owned_bstr.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/user/message.h"
#include "platform/winsock/host_interfaces.h"

namespace failover_test {

inline std::u16string Text(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

// The host as the module sees it; every call is journalled in order ("log: ...", "control: App",
// "soft broken: 1"). Lives on the test thread: the module's threads call it through proxies.
class TRecordingHost final : public com::Object<IHostServices, IHostNotify> {
public:
    HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConfigurationMgr(IUnknown** out) override {
        *out = manager.get();
        if (!*out) return E_FAIL;
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ControlApplication(BSTR name, LONG* result) override {
        Note(u"control: " + Text(name));
        if (result) *result = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LogMessage(BSTR text) override {
        Note(u"log: " + Text(text));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApplicationPeriod(BSTR name, DWORD* out) override {
        periodAskedFor.push_back(Text(name));
        if (FAILED(periodAnswer)) return periodAnswer;
        *out = period;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPriorityListChanged() override {
        Note(u"list changed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSoftBrokenChanged(LONG status) override {
        Note(u"soft broken: " + std::u16string(1, char16_t(u'0' + status)));
        return S_OK;
    }

    void Note(std::u16string entry) {
        journal.push_back(std::move(entry));
        journalAt.push_back(GetTickCount64());
    }
    size_t Count(const std::u16string& entry) const {
        return static_cast<size_t>(std::count(journal.begin(), journal.end(), entry));
    }
    size_t CountStarting(const std::u16string& start) const {
        return static_cast<size_t>(
            std::count_if(journal.begin(), journal.end(),
                          [&](const std::u16string& entry) { return entry.rfind(start, 0) == 0; }));
    }

    com::Ref<IUnknown> manager;  // what GetConfigurationMgr hands out
    DWORD period = 20000;
    HRESULT periodAnswer = S_OK;
    std::vector<std::u16string> periodAskedFor;
    std::vector<std::u16string> journal;
    std::vector<ULONGLONG> journalAt;  // the tick count of each entry
};

// The configuration manager as the replicator calls it: records every call and the tick count of each
// soft-broken signal.
class TRecordingConfigMgr final : public com::Object<IVexaConfigurationMgr> {
public:
    HRESULT STDMETHODCALLTYPE SetReplicator(IUnknown* replicator) override {
        replicators.push_back(replicator != nullptr);
        held = com::Ref<IUnknown>(replicator);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList() override {
        ++resyncs;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionType(BSTR address, DWORD* type) override {
        asked.push_back(Text(address));
        auto found = connectionTypes.find(Text(address));
        if (found == connectionTypes.end()) return E_FAIL;
        *type = found->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSoftBroken(LONG status) override {
        softBroken.push_back(status);
        softBrokenAt.push_back(GetTickCount64());
        return S_OK;
    }

    std::map<std::u16string, DWORD> connectionTypes;
    std::vector<std::u16string> asked;
    std::vector<bool> replicators;  // true for a replicator set, false for a null one
    com::Ref<IUnknown> held;
    int resyncs = 0;
    std::vector<LONG> softBroken;
    std::vector<ULONGLONG> softBrokenAt;
};

class TReplicatorFixture : public ::testing::Test {
protected:
    static constexpr ULONGLONG kStart = 5'000'000;
    static constexpr const WCHAR* kPrimaryIp = u"127.0.0.1";

    void SetUp() override {
        winsock::SetHostForTesting("dirhost", {});
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        RegisterEntityClasses();
        RegisterModuleProxies();
        host_ = com::Ref<TRecordingHost>(new TRecordingHost);
        manager_ = com::Ref<TRecordingConfigMgr>(new TRecordingConfigMgr);
        host_->manager = com::Ref<IUnknown>(manager_.get());
        manager_->connectionTypes[kPrimaryIp] = 7999;
        const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
        store_.SetDatabase(CreateConfigDatabase(&location));
    }

    void TearDown() override {
        for (auto& replicator : replicators_) replicator->Shutdown();
        replicators_.clear();
        manager_->held.Reset();
        host_->manager.Reset();
        host_.Reset();
        manager_.Reset();
        CoUninitialize();
        winsock::ResetHostForTesting();
    }

    // A replicator made in this apartment and initialised as the host does it; shut down by TearDown.
    IReplicator* Start(LONG primary, const WCHAR* primaryIp = kPrimaryIp) {
        com::Ref<IReplicator> replicator;
        EXPECT_EQ(
            com::CreatePlainInstance<CNORVVexaReplicator>(nullptr, IID_IReplicator, replicator.PutVoid()),
            S_OK);
        EXPECT_EQ(replicator->Initialize(static_cast<IHostServices*>(host_.get()), primary,
                                         com::Bstr(primaryIp).get(), nullptr),
                  S_OK);
        replicators_.push_back(std::move(replicator));
        return replicators_.back().get();
    }

    // Serves the replicator's calls into this apartment until the condition holds (at most 20 s).
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            Pump();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Serves them for a while: for conditions that must stay false.
    static void PumpFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // Every replicator's thread has handled what was due when this was called: its queue up to now, and
    // the window messages and timers due on the clock as it stands. (The first call parks the thread at
    // its queue, where it may have arrived without looking at its window since the clock moved; the
    // second one is taken only after a turn that looked.) A turn of remembered fetches queues one fetch
    // after another, each behind the calls made meanwhile: it is waited out too, until a round after the
    // first fetches nothing (a fetch queued in one round has run before the next one ends).
    void Settle() {
        for (int round = 0; round < 1000; ++round) {
            const size_t fetched = directory_.Recorded().fetched.size();
            for (auto& replicator : replicators_) {
                EXPECT_EQ(replicator->KeepAlive(), S_OK);
                EXPECT_EQ(replicator->KeepAlive(), S_OK);
            }
            if (round > 0 && directory_.Recorded().fetched.size() == fetched) return;
        }
        ADD_FAILURE() << "the fetches never stop";
    }
    // Moves the frozen clock in steps of at most 1000 ms, letting the replicators handle each one.
    void Advance(ULONGLONG ms) {
        while (ms > 0) {
            const ULONGLONG step = ms < 1000 ? ms : 1000;
            clock_.Advance(step);
            ms -= step;
            Settle();
        }
    }

    bool Connected(int connects) {
        const bool connected = WaitUntil([&] { return directory_.Recorded().connects >= connects; });
        Settle();
        return connected;
    }

    // The stored entity of that GUID, or null.
    std::unique_ptr<TEntity> Stored(const GUID& guid) {
        std::unique_ptr<TEntity> entity = store_.CreateEntityByGuid(guid);
        if (entity && !store_.Load(*entity)) return nullptr;
        return entity;
    }

    registry::TemporaryHiveFolder folder_;
    test_clock::FakeTickCount clock_{kStart};
    com::Ref<TRecordingHost> host_;
    com::Ref<TRecordingConfigMgr> manager_;
    TFakeDirectory directory_;
    std::unique_ptr<directory_client_testing::ReplaceClients> clients_ = directory_.Install();
    TEntityConfigSerializer store_;
    std::vector<com::Ref<IReplicator>> replicators_;
};

}  // namespace failover_test
