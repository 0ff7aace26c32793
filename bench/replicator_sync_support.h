// What bench_replicator_sync needs besides the replicator: the directory stand-in as a process of its own,
// the host and configuration manager the replicator calls, and the rows a sync leaves in the registry hive
// written again straight through SQLite.
//
// - TStandInProcess: runs vexa-directory on a port the system picks, reads its log on a thread (each line
//   with the time it came), and ends it by closing its standard input.
// - TBenchHost / TBenchManager: the host's and the manager's interfaces as the replicator calls them; the
//   host notes when the module reports its connection.
// - TEntityRows / ReadEntityRows / TRawRowWriter: every entity's keys and values as the hive holds them,
//   and a fresh database in the hive's schema and settings into which they are written again, one
//   transaction per entity.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failover/config_mgr_interfaces.h"
#include "failover/host_interfaces.h"
#include "platform/com/com_object.h"

namespace sync_bench {

using Clock = std::chrono::steady_clock;

class TStandInProcess {
public:
    TStandInProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~TStandInProcess();
    TStandInProcess(const TStandInProcess&) = delete;
    TStandInProcess& operator=(const TStandInProcess&) = delete;

    // The port it listens on; 0 when it did not start listening within the time.
    unsigned Port() const { return m_port; }
    // The time of the first line containing fragment that came after `since`; none within the wait.
    std::optional<Clock::time_point> WaitForLine(const std::string& fragment, Clock::time_point since,
                                                 std::chrono::milliseconds within);

private:
    void Read(int from);

    pid_t m_pid = -1;
    int m_input = -1;
    unsigned m_port = 0;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<Clock::time_point, std::string>> m_lines;
};

class TBenchManager final : public com::Object<IVexaConfigurationMgr> {
public:
    explicit TBenchManager(DWORD connectionType) : m_connectionType(connectionType) {}
    HRESULT STDMETHODCALLTYPE SetReplicator(IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetConnectionType(BSTR, DWORD* type) override {
        *type = m_connectionType;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSoftBroken(LONG) override { return S_OK; }

private:
    const DWORD m_connectionType;
};

class TBenchHost final : public com::Object<IHostServices> {
public:
    explicit TBenchHost(IUnknown* manager) : m_manager(manager) {}
    HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConfigurationMgr(IUnknown** out) override {
        *out = m_manager;
        m_manager->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ControlApplication(BSTR, LONG* result) override {
        if (result) *result = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LogMessage(BSTR text) override;
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApplicationPeriod(BSTR, DWORD* out) override {
        *out = 20000;
        return S_OK;
    }

    // When the module last reported its connection (the epoch before it did).
    Clock::time_point connectedAt{};

private:
    IUnknown* m_manager;  // outlives the host
};

// One key of an entity's subtree: its parent's place in the list (-1: the entity's own key) and its values.
struct TKeyRows {
    int parent = -1;
    std::vector<uint8_t> name;
    std::vector<uint8_t> fold;
    struct Value {
        std::vector<uint8_t> name;
        std::vector<uint8_t> fold;
        int64_t type = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Value> values;
};
using TEntityRows = std::vector<TKeyRows>;  // parents before their children

// The subtree of every key named by a GUID text in the hive file (the configuration store's entities).
std::vector<TEntityRows> ReadEntityRows(const std::string& hiveFile);

class TRawRowWriter {
public:
    // A fresh database file at path, in the hive's schema, journal and synchronous settings.
    explicit TRawRowWriter(const std::string& path);
    ~TRawRowWriter();
    TRawRowWriter(const TRawRowWriter&) = delete;
    TRawRowWriter& operator=(const TRawRowWriter&) = delete;

    // Inserts the entity's keys and values in one transaction; false when any statement failed.
    bool Write(const TEntityRows& entity);

private:
    bool Exec(const char* sql);
    bool Step(sqlite3_stmt* statement);

    sqlite3* m_db = nullptr;
    int64_t m_root = 0;
    sqlite3_stmt* m_addKey = nullptr;
    sqlite3_stmt* m_addValue = nullptr;
};

// The process's resident memory in KiB (VmRSS), 0 when it cannot be read.
uint64_t ResidentKiB();

}  // namespace sync_bench
