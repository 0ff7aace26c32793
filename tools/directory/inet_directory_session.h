// TINetDirectorySession: one application's connection to the directory stand-in, on the directory's side
// of the INet protocol: the hello (accepted or refused), the identification, the connection test's peer
// (directory_connection_test.h), then the transaction service (net/tcp/tcp_service.h) over which the
// application's method calls arrive (served by inet_directory_methods.h) and the directory's calls to the
// application leave (Post).
//
// Contract:
// - Start: reads the hello and then the connection test (when the identification asks for it) with the
//   channel's asynchronous receives (directory_hello.h), and hands the waits for the client's test
//   datagrams to the server's datagram watch, so that neither holds a thread while the client is silent;
//   one of the server's workers then binds the service (RunAfterHello). A request that is not a connection
//   request, or an identification that is not one, ends the session; so does a connection test that
//   breaks off. A silent server answers no hello (the session reads and drops what comes until the
//   application goes).
// - Once bound, everything sent to the application (callbacks and answers) goes through a queue of the
//   session's own (queued_send_channel.h), bounded by the server's sendQueueBytes: no thread waits for the
//   application to read. A send that would take the queue past its bound ends the session.
// - Bounds, enforced by the server calling EndIfOverdue(now) with the tick count (GetTickCount64): the
//   whole hello (request and identification, unless the server is silent) within the hello time-out from
//   Start; the connection test within its time-out from the identification; once bound, every frame whole
//   within the frame time-out of its first byte (a connection idle between frames is never ended), and,
//   while something waits for the application in its socket (not yet acknowledged by its system,
//   acknowledged_bytes.h; what waits in the send queue alone waits for the directory), a byte of it
//   acknowledged within the send time-out past the time what it took before may keep a slow reader busy
//   (reader_pace.h): a client that reads at 4 KB/s or more keeps its session up to the queue's bound,
//   whatever its receive buffer, and one that reads nothing is ended however little it is sent (on a
//   system that tells nothing of the socket, what waits is the queue, and a piece gone from it counts as
//   taken). The answers of the hello and the test are bound by the socket's send time-out. Past a bound the
//   session logs why, ends and its connection is closed. So is a connection the server drops a while after
//   its hello (and connection test) were over and its service bound (TINetDirectoryServer::SetDropAfter).
// - The service's indications run on its receiving thread: every method call is served there; a
//   synchronous one gets the answer the method gives, or none (silent server, or a method that withholds
//   it); a posted one gets nothing back.
// - Post(method ID, block): a call of class 0 to the application, queued; false once the session ended,
//   before its service is bound, or when the queue refused it. Any thread; no lock of the session is held
//   while the network layer runs.
// - Close: ends the connection (a hello or test in progress included), waits for the receive or datagram
//   wait in progress and the worker's part, and for an indication in progress, and leaves nothing running.
//   REQUIRES: not from the session's own receive, datagram wait, worker part or indications. The destructor
//   closes.
// - IsEnded: the connection is over (closed by either side, refused, or past a bound); the server then
//   closes the session on one of its own threads.
// - Registered state and the application GUID: set by the registration methods (0x103, 0x104).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "net/channels/channel.h"
#include "net/tcp/service_user.h"
#include "net/tcp/tcp_service.h"
#include "platform/base/types.h"
#include "tools/directory/directory_connection_test.h"
#include "tools/directory/directory_hello.h"
#include "tools/directory/frame_watch_channel.h"
#include "tools/directory/queued_send_channel.h"
#include "tools/directory/reader_pace.h"

class TINetDirectoryServer;

class TINetDirectorySession final : public TServiceUser,
                                    private TChannelReceiver,
                                    public std::enable_shared_from_this<TINetDirectorySession> {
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

    // Ends the session when it ran past a bound at tick count `now`; whether it did.
    bool EndIfOverdue(ULONGLONG now);
    // The worker's part after the hello and the connection test: the service.
    void RunAfterHello();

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
    enum class Phase { kHello, kSilent, kWorker, kTest, kBound, kOver };
    // What follows a receive of the hello or the test.
    enum class Next { kReceive, kListen, kStop };

    // The receives of the hello and the test (the channel's completions, one at a time).
    void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes) override;
    // Handles what the hello's receive brought; false when no further receive is wanted.
    bool OnHelloBytes(DWORD bytes);
    Next OnTestBytes(DWORD bytes);
    // Starts the connection test once the identification asked for it; false when it ended at once.
    bool StartTest();
    // Each of these takes over the reading in progress that its caller holds (m_reading): it passes it on
    // to the next receive or datagram wait, or gives it back.
    // Starts the next receive of the hello, the test or the silent drain; false when none is started.
    bool ReceiveNext();
    // Hands the wait for the client's test datagram to the server's datagram watch.
    void Listen();
    void OnListened(bool heard);
    void StopReading();
    // Hands the session to the server's workers.
    void AfterHello();
    void Bind();
    void SetPhase(Phase phase);
    // While bound: whether the application took something of what waits for it within its bound
    // (reader_pace.h) up to `now` (or nothing waits). The watch's thread only.
    bool IsTaking(ULONGLONG now);
    void End(const std::string& why);
    // Ends with the reason and closes the connection (from any thread but the session's own).
    void EndAndCut(const std::string& why);
    void Log(const std::string& text) const;

    TINetDirectoryServer& m_server;
    const unsigned m_id;
    std::unique_ptr<TChannel> m_channel;
    std::unique_ptr<TQueuedSendChannel> m_sendQueue;
    std::unique_ptr<TFrameWatchChannel> m_watch;
    std::unique_ptr<TTCPService> m_service;
    TDirectoryHello m_hello;
    std::unique_ptr<TDirectoryConnectionTest> m_test;
    BYTE m_drain[256] = {};
    std::atomic<Phase> m_phase{Phase::kHello};
    std::atomic<ULONGLONG> m_ullPhaseSince{0};
    std::atomic<ULONGLONG> m_ullReadyAt{0};  // when the hello and the connection test were over; 0 before
    // What the application acknowledged, as it moved, and since when something waits for it (kIdle: nothing
    // does); IsTaking's, on the watch's thread.
    TReaderPace m_pace;
    ULONGLONG m_ullWaitingSince = TQueuedSendChannel::kIdle;
    // The bound service, closing, the reading (a receive or a datagram wait) and the worker's part in
    // progress, the posts in progress and the application GUID; never held while the network layer runs.
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_bBound = false;
    bool m_bClosing = false;
    unsigned m_reading = 0;
    bool m_bWorking = false;
    unsigned m_posting = 0;
    GUID m_application = GUID_NULL;
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bRegistered{false};
};
