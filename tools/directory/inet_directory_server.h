// TINetDirectoryServer: the directory stand-in's server of the module's network protocol. It listens on a
// loopback port and gives each connection a session (inet_directory_session.h); registered applications
// hear of every change of the entity set (directory_entity_set.h) made by anyone but themselves, as the
// configuration callbacks UpdateEntitiesConfig, AddEntity and RemoveEntity.
//
// Contract:
// - Start: listens on 127.0.0.1 at the port of the options (0: one the system picks; GetPort then tells)
//   with the system's usual backlog (SOMAXCONN) and accepts on its own thread; false when the port cannot
//   be had. The network layer's shared threads run from Start to Stop (network_layer_hold.h), so a
//   connection costs the accepting thread no start or stop of them; one reset before it is accepted is
//   closed as plainly as it came. Out of descriptors, a connection is refused (closed as soon as it is
//   accepted, with a log line) with descriptors kept aside for it; should even those be gone, connections
//   wait to be accepted, told once, and the accepting thread looks again every 10 ms. Stop: stops accepting,
//   closes every session; the destructor stops.
// - Threads, however many connections there are: the accepting thread, the sending thread, the watch
//   (every kWatchPeriodMs it ends the sessions past their bounds, see inet_directory_session.h, and closes
//   the sessions that ended, giving what they held back to the system), the datagram watch of the connection
//   tests (test_datagram_watch.h) and kWorkers workers that bind the services; hellos and connection tests
//   are read by the network layer's completions. None of them waits for a client: one that is slow or silent
//   delays only itself.
// - The switches, from any thread, for the sessions from then on: refusing (hellos answered 33), silent
//   (no hello answered, no answer to a call, no callback sent; calls still read and dropped), the way
//   GetEntity answers (GetEntityAnswer: normal, none, a bad stamp, a length word past the bytes), whether
//   the connection test's peer sends its suffix short of the length it announces, whether a synchronous
//   TestConnection is answered, whether hellos are answered with garbage (28 bytes that are no hello
//   answer, then the connection closed), and after how long past its hello and connection test a
//   connection is dropped (DropAfter: 0, never).
// - Drop: closes every connection now; the number closed.
// - ConnectionCount / RegisteredCount: sessions whose connection lasts / that registered an application.
// - Sessions call Entities, Log and TesterOptions; the change sink runs on whichever thread changed the
//   set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/winsock_startup.h"
#include "net/tester/connection_tester_peer.h"
#include "platform/winsock/socket_api.h"
#include "tools/directory/directory_entity_set.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/test_datagram_watch.h"

class TINetDirectorySession;
class TNetworkLayerHold;

// Descriptors kept aside (a socket's and its wake-up's), so that a connection can be taken and refused
// when no other is left. Release: frees them, whether all were held; Take: holds them again (those it can).
class TDescriptorReserve {
public:
    TDescriptorReserve();
    ~TDescriptorReserve();
    TDescriptorReserve(const TDescriptorReserve&) = delete;
    TDescriptorReserve& operator=(const TDescriptorReserve&) = delete;

    bool Release();
    void Take();

private:
    int m_fds[2] = {-1, -1};
};

enum class TGetEntityAnswer { kNormal, kNone, kBadStamp, kPastSize };

struct TINetDirectoryOptions {
    WORD port = 5001;
    // The whole hello (request and identification), from the connect.
    DWORD helloTimeoutMs = 15000;
    // How long the connection test's peer listens for each datagram of the application; the module's
    // tester sends none from its default interface, so a short wait keeps connects quick.
    DWORD testDatagramWaitMs = 200;
    // The other bounds of a session: the connection test (the application waits as long for it), each
    // frame from its first byte, each send to the application.
    DWORD testTimeoutMs = 30000;
    DWORD frameTimeoutMs = 15000;
    DWORD sendTimeoutMs = 15000;
    // What may wait to be sent to one application (callbacks and answers): room for two of the largest
    // frames. A session whose sends would pass it is ended.
    size_t sendQueueBytes = 32u << 20;
};

class TINetDirectoryServer final : private TDirectoryChangeSink {
public:
    static constexpr DWORD kWatchPeriodMs = 100;
    static constexpr unsigned kWorkers = 4;

    TINetDirectoryServer(TDirectoryEntitySet& entities, TDirectoryLog& log, TINetDirectoryOptions options);
    ~TINetDirectoryServer();
    TINetDirectoryServer(const TINetDirectoryServer&) = delete;
    TINetDirectoryServer& operator=(const TINetDirectoryServer&) = delete;

    [[nodiscard]] bool Start();
    void Stop();
    WORD GetPort() const { return m_port; }

    void SetRefusing(bool on) { m_bRefusing = on; }
    bool IsRefusing() const { return m_bRefusing.load(); }
    void SetSilent(bool on) { m_bSilent = on; }
    bool IsSilent() const { return m_bSilent.load(); }
    void SetGetEntityAnswer(TGetEntityAnswer answer) { m_getEntityAnswer = answer; }
    TGetEntityAnswer GetGetEntityAnswer() const { return m_getEntityAnswer.load(); }
    void SetShortTestSuffix(bool on) { m_bShortTestSuffix = on; }
    // Whether a TestConnection sent as a synchronous call is answered (it is posted as a rule).
    void SetAnsweringTests(bool on) { m_bAnsweringTests = on; }
    bool IsAnsweringTests() const { return m_bAnsweringTests.load(); }
    void SetHelloGarbage(bool on) { m_bHelloGarbage = on; }
    bool IsHelloGarbage() const { return m_bHelloGarbage.load(); }
    void SetDropAfter(DWORD ms) { m_dwDropAfterMs = ms; }
    DWORD DropAfterMs() const { return m_dwDropAfterMs.load(); }

    size_t Drop();
    size_t ConnectionCount();
    size_t RegisteredCount();

    TDirectoryEntitySet& Entities() { return m_entities; }
    TDirectoryLog& Log() { return m_log; }
    const TINetDirectoryOptions& Options() const { return m_options; }
    TConnectionTesterPeerOptions TesterOptions() const;
    TTestDatagramWatch& DatagramWatch() { return m_datagramWatch; }

    // Sends the registered applications (all but the one of origin) a configuration callback: the method
    // and the object in factory form. The callbacks go in order from the server's sending thread (while
    // started; nothing is sent otherwise) into each session's own send queue, never from the caller's: a
    // change made on a connection's receiving thread, which holds its socket, must not take another
    // connection's.
    void Broadcast(WORD methodId, const char* name, const TStreamable& object, uint32_t flags,
                   const void* origin);
    // Queues the session's part after its hello for a worker (TINetDirectorySession::RunAfterHello).
    void RunAfterHello(std::shared_ptr<TINetDirectorySession> session);

private:
    void Accept();
    // Out of descriptors with a connection waiting: takes it with the reserve and closes it, and logs the
    // refusal; false when the reserve cannot open it.
    bool RefuseOne();
    // The sending thread: takes the callbacks Broadcast queued, in order, until Stop.
    void Send();
    // The watch thread: bounds the sessions and closes those that ended, until Stop.
    void Watch();
    // A worker: runs the sessions' parts after their hello, in order, until Stop.
    void Work();
    // Takes the sessions whose connection ended (all of them with everything) out of the list.
    std::vector<std::shared_ptr<TINetDirectorySession>> TakeSessions(bool everything);
    static void CloseAll(std::vector<std::shared_ptr<TINetDirectorySession>> sessions);

    void OnEntitiesChanged(const TEntityList& entities, const void* origin) override;
    void OnEntitiesAdded(const TEntityList& entities, const void* origin) override;
    void OnEntitiesRemoved(const TGuidList& guids, const void* origin) override;

    TWinsock m_winsock;
    // The network layer's shared threads, kept while started: no connection starts or stops them.
    std::unique_ptr<TNetworkLayerHold> m_network;
    TDirectoryEntitySet& m_entities;
    TDirectoryLog& m_log;
    const TINetDirectoryOptions m_options;
    WORD m_port = 0;
    SOCKET m_listener = INVALID_SOCKET;
    std::thread m_acceptThread;
    TDescriptorReserve m_reserve;  // the accepting thread's
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bRefusing{false};
    std::atomic<bool> m_bSilent{false};
    std::atomic<TGetEntityAnswer> m_getEntityAnswer{TGetEntityAnswer::kNormal};
    std::atomic<bool> m_bShortTestSuffix{false};
    std::atomic<bool> m_bHelloGarbage{false};
    std::atomic<DWORD> m_dwDropAfterMs{0};
    std::atomic<bool> m_bAnsweringTests{true};
    std::mutex m_sessionsLock;
    std::vector<std::shared_ptr<TINetDirectorySession>> m_sessions;
    unsigned m_nextId = 1;

    struct TCallback {
        WORD methodId;
        std::string name;
        std::vector<BYTE> image;
        const void* origin;  // compared only
    };
    std::mutex m_sendLock;
    std::condition_variable m_sendWake;
    std::deque<TCallback> m_toSend;
    bool m_bSending = false;
    std::thread m_sendThread;

    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_bWatching = false;
    std::thread m_watchThread;

    TTestDatagramWatch m_datagramWatch;

    std::mutex m_workLock;
    std::condition_variable m_workWake;
    std::deque<std::shared_ptr<TINetDirectorySession>> m_work;
    bool m_bWorking = false;
    std::vector<std::thread> m_workers;
};
