// TINetDirectorySession: one application's connection to the directory stand-in, on the directory's side
// of the INet protocol: the hello (accepted or refused), the identification, the connection test's peer
// (net/connection_tester_peer.h), then the transaction service (net/tcp_service.h) over which the
// application's method calls arrive (served by inet_directory_methods.h) and the directory's calls to the
// application leave (Post).
//
// Contract:
// - Start: runs the hello and the test on a thread of the session; the service is bound at its end.
//   A request that does not come within the hello time-out, or is not a connection request, ends the
//   session. A silent server answers no hello (the session reads and drops what comes until it ends).
// - The service's indications run on its receiving thread: every method call is served there; a
//   synchronous one gets the answer the method gives, or none (silent server, or a method that withholds
//   it); a posted one gets nothing back.
// - Post(method ID, block): a call of class 0 to the application; false once the session ended or before
//   its service is bound. Any thread; no lock of the session is held while the network layer runs.
// - Close: ends the connection (a hello or test in progress included), waits for the session's thread and
//   for an indication in progress, and leaves nothing running. REQUIRES: not from the session's own
//   thread or one of its indications. The destructor closes.
// - IsEnded: the connection is over (closed by either side or refused); the server then closes the
//   session on one of its own threads.
// - Registered state and the application GUID: set by the registration methods (0x103, 0x104).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/channel.h"
#include "net/service_user.h"
#include "net/tcp_service.h"
#include "platform/base/types.h"

class TINetDirectoryServer;

class TINetDirectorySession final : public TServiceUser {
public:
    TINetDirectorySession(TINetDirectoryServer& server, unsigned id, std::unique_ptr<TChannel> channel);
    ~TINetDirectorySession() override;
    TINetDirectorySession(const TINetDirectorySession&) = delete;
    TINetDirectorySession& operator=(const TINetDirectorySession&) = delete;

    void Start();
    void Close();
    bool IsEnded() const { return m_bEnded.load(); }
    unsigned GetId() const { return m_id; }
    // "connection N" for the log.
    std::string Name() const;

    [[nodiscard]] bool Post(WORD methodId, const BYTE* block, DWORD size);

    void SetRegistered(bool registered, const GUID& application);
    bool IsRegistered() const { return m_bRegistered.load(); }
    GUID GetApplication() const;

    TWTPMonitor* GetMonitor() override { return nullptr; }
    void OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port, BYTE userAck,
                     const BYTE* data, DWORD size) override;
    void OnInvokeConfirm(const TTransactionKey&, const BYTE*, DWORD) override {}
    void OnResultInd(const TTransactionKey&, const BYTE*, DWORD) override {}
    void OnResultConfirm(const TTransactionKey&, const BYTE*, DWORD) override {}
    void OnAbortInd(const TTransactionKey&, DWORD, DWORD) override {}
    void OnCompleteInd(const TTransactionKey&) override {}
    void OnReleaseInd(const TTransactionKey&) override {}
    void OnServiceClosed(DWORD code) override;
    void OnServiceAbort(DWORD code) override;

private:
    void RunHello();
    // Hello and identification; false when the session ends there.
    bool Greet();
    void End(const std::string& why);
    void Log(const std::string& text) const;

    TINetDirectoryServer& m_server;
    const unsigned m_id;
    std::unique_ptr<TChannel> m_channel;
    std::unique_ptr<TTCPService> m_service;
    std::thread m_thread;
    // The bound service, closing, the posts in progress and the application GUID; never held while the
    // network layer runs.
    mutable std::mutex m_lock;
    std::condition_variable m_postsDone;
    bool m_bBound = false;
    bool m_bClosing = false;
    unsigned m_posting = 0;
    GUID m_application = GUID_NULL;
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bRegistered{false};
};
