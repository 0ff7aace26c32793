// CDirectoryConnectionTester: while the system is soft broken, tries every 5000 ms, on a thread of its own
// ("CDirectoryConnectionTester::Run"), to connect to the directory that bears the local system's name.
// After each failed try it asks the host to control each synchronised application and logs
// "CDirectoryConnectionTester : Connection failed"; on the first success it logs
// "CDirectoryConnectionTester : Connection success" and clears the soft-broken state on the configuration
// manager (SetSoftBroken(0)), which in turn stops it. It ignores every directory event.
//
// The configuration manager owns it: creates it in Initialize (the thread starts, nothing is tried),
// starts it from SetSoftBroken(1) (Initialize with the host, then StartTest with SystemID), stops it from
// any other value (StopTest) and deletes it in Shutdown.
//
// Threads: Initialize, StartTest and StopTest may be called from any thread and only post or cancel. The
// directory connection client is made, used and deleted on the tester's thread only, so StopTest never
// overlaps a try under way: it cancels the timer, marks the tester stopped (a try still running arms no
// further one) and posts the clean-up (client deleted, host and manager released), which runs after that
// try, which StopTest cuts short (inet_calls::AbandonCallsOf: a wait for the directory's hello or test ends
// at once). Posts use a time-out of 0 (a full queue drops the message, with a trace line; the clean-up then
// runs when the thread ends). The destructor stops the thread while dispatching the caller's messages, since
// a try may be calling into the caller's apartment; what is still queued is dropped, and the clean-up runs on
// the thread as it ends. The host's interface is handed to the tester's apartment (the host and the manager
// are called through proxies).
//
// Which directory: the priority-list entry whose address is SystemID; else, SystemID being a host name,
// the first entry whose address is one of that name's addresses (those it resolves to, then, for the local
// host's name, its interfaces' addresses), reached at that address.
// Decision: when no entry is found so, the tester connects over DCOM to SystemID (what an entry of
// connection type 0 would give), and says so in the host's log.
// Without a configuration manager (the host gave none) nothing is tried: nothing could be cleared.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Os/active_object_imp.h"
#include "Os/timer_event.h"
#include "core/string_ex.h"
#include "failover/apartment_hand_over.h"
#include "failover/config_mgr_interfaces.h"
#include "failover/directory_connection_client.h"
#include "failover/directory_event_sink.h"
#include "failover/host_interfaces.h"
#include "platform/com/ref.h"

class CDirectoryConnectionTester : public TActiveObjectImp<500>, private TDirectoryEventSink {
public:
    static constexpr DWORD kTestPeriodMs = 5000;

    // Starts the thread; no test runs.
    CDirectoryConnectionTester();
    CDirectoryConnectionTester(const CDirectoryConnectionTester&) = delete;
    CDirectoryConnectionTester& operator=(const CDirectoryConnectionTester&) = delete;
    ~CDirectoryConnectionTester() override;

    // host is queried for IHostServices; the tester's thread then takes the configuration manager from
    // it and makes its client (a client made before is replaced). S_OK.
    HRESULT Initialize(IUnknown* host);
    // Keeps a copy of systemId and posts a try at once. S_OK.
    HRESULT StartTest(BSTR systemId);
    // Cancels the tries; the client goes and the host and manager are released on the tester's thread. S_OK.
    HRESULT StopTest();

protected:
    void ThreadLoop() override;

private:
    // On the tester's thread.
    void CreateClient(std::shared_ptr<TApartmentHandOver> host);
    void BeginTest(TStringEx systemId);
    void RunTest(TTimerEvent* event);
    void ReportFailure();
    void DropClient();
    void LogToHost(const WCHAR* text);
    void PostToThread(std::unique_ptr<TActiveObjectMessage> message, const WCHAR* what);
    bool IsTesting();

    com::Ref<IHostServices> m_host;
    TStringEx m_systemId;
    TStringEx m_directoryAddress;
    com::Ref<IVexaConfigurationMgr> m_configMgr;
    DWORD m_connectionKind = kDirectoryOverDcom;
    std::unique_ptr<TDirectoryConnectionClient> m_client;
    TMemberFnTimerEvent<CDirectoryConnectionTester> m_testTimer;

    // Whether tries may go on: set by StartTest, cleared by StopTest. Arming the timer happens under the
    // lock, so a try that ends after StopTest cannot arm another.
    std::mutex m_stateLock;
    bool m_testing = false;  // guarded by m_stateLock
    // The tester's thread, once it runs: StopTest gives up its calls.
    std::atomic<std::thread::id> m_threadId{};
};
