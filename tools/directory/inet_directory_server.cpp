#include "tools/directory/inet_directory_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "Os/allocator.h"
#include "appconn/inet/inet_method_ids.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "net/channels/channel_builder.h"
#include "net/channels/stream_channel.h"
#include "platform/kernel/clock.h"
#include "tools/directory/inet_directory_session.h"
#include "tools/directory/network_layer_hold.h"

namespace {

constexpr DWORD kLoopback = 0x7F000001;
// Flags value handed to TObjectFactory::WriteObject for entity lists; GUID lists are written with
// 0.
constexpr uint32_t kWithTimestamps = 1;

}  // namespace

// Takes the descriptors at construction, so they are held before connections can use up the limit.
TDescriptorReserve::TDescriptorReserve() {
    Take();
}

TDescriptorReserve::~TDescriptorReserve() {
    (void)Release();
}

// Opens only the slots that are -1, so a later Take refills just what is missing. A failed open
// leaves its slot at -1 for the next Take.
void TDescriptorReserve::Take() {
    for (int& fd : m_fds) {
        if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

// Closes every descriptor held and sets each slot to -1. The result is false once any slot was
// empty: {5, -1} closes 5 and returns false.
bool TDescriptorReserve::Release() {
    bool whole = true;
    for (int& fd : m_fds) {
        whole = whole && fd >= 0;
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    return whole;
}

TINetDirectoryServer::TINetDirectoryServer(TDirectoryEntitySet& entities, TDirectoryLog& log,
                                           TINetDirectoryOptions options)
    : m_entities(entities), m_log(log), m_options(options) {
    // The destructor stops the server before removing the sink; by then Broadcast already returns
    // early because m_bSending is false.
    m_entities.AddSink(this);
}

TINetDirectoryServer::~TINetDirectoryServer() {
    Stop();
    m_entities.RemoveSink(this);
}

bool TINetDirectoryServer::Start() {
    m_listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    address.sin_port = htons(m_options.port);
    int length = sizeof address;
    const int reuse = 1;
    (void)winsock::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                              sizeof reuse);  // a restart finds the port again at once
    // Failing any step logs, closes the listener if one was made and returns false, with no thread
    // started. getsockname reads back the bound port, which is the only way to learn it when the
    // options ask for port 0.
    if (m_listener == INVALID_SOCKET ||
        winsock::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        winsock::listen(m_listener, SOMAXCONN) != 0 ||
        winsock::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_log.Line("cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + " (error " +
                   std::to_string(WSAGetLastError()) + ")");
        if (m_listener != INVALID_SOCKET) winsock::closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_network = std::make_unique<TNetworkLayerHold>();
    // Each flag is set before its thread starts, so the thread's first wait does not exit at once.
    m_bRunning = true;
    {
        std::lock_guard lock(m_sendLock);
        m_bSending = true;
    }
    m_sendThread = std::thread([this] { Send(); });
    {
        std::lock_guard lock(m_watchLock);
        m_bWatching = true;
    }
    m_watchThread = std::thread([this] { Watch(); });
    {
        std::lock_guard lock(m_workLock);
        m_bWorking = true;
    }
    for (unsigned i = 0; i < kWorkers; ++i) m_workers.emplace_back([this] { Work(); });
    m_datagramWatch.Start();
    // Accepting starts last, so no session exists before the sending thread, the watch and the
    // workers run.
    m_acceptThread = std::thread([this] { Accept(); });
    m_log.Line("listening on 127.0.0.1:" + std::to_string(m_port));
    return true;
}

void TINetDirectoryServer::Stop() {
    // exchange lets only one caller through; a Stop after an earlier Stop, or from the destructor,
    // returns here.
    if (!m_bRunning.exchange(false)) return;
    winsock::closesocket(m_listener);  // wakes the accept
    m_acceptThread.join();
    m_listener = INVALID_SOCKET;
    {
        std::lock_guard lock(m_sendLock);
        m_bSending = false;
        // Callbacks still queued are dropped, not sent.
        m_toSend.clear();
    }
    m_sendWake.notify_all();
    m_sendThread.join();
    {
        std::lock_guard lock(m_watchLock);
        m_bWatching = false;
    }
    m_watchWake.notify_all();
    m_watchThread.join();
    // The workers and the datagram watch still run meanwhile: a closing session's part ends at once.
    CloseAll(TakeSessions(true));
    m_datagramWatch.Stop();
    {
        std::lock_guard lock(m_workLock);
        m_bWorking = false;
    }
    m_workWake.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    // Sessions still queued for a worker are released here, outside m_workLock, so a last
    // reference runs the session's destructor without that lock held.
    std::deque<std::shared_ptr<TINetDirectorySession>> left;
    {
        std::lock_guard lock(m_workLock);
        left.swap(m_work);  // closed sessions: their part has nothing to do
    }
    left.clear();
    m_network.reset();
}

void TINetDirectoryServer::Watch() {
    std::unique_lock lock(m_watchLock);
    // wait_for returns true only once Stop clears m_bWatching, which ends the loop; otherwise a
    // pass runs every kWatchPeriodMs.
    while (!m_watchWake.wait_for(lock, std::chrono::milliseconds(kWatchPeriodMs),
                                 [&] { return !m_bWatching; })) {
        // Unlocked during the pass, so Stop can clear the flag and notify without waiting for it.
        lock.unlock();
        std::vector<std::shared_ptr<TINetDirectorySession>> sessions;
        {
            std::lock_guard sessionsLock(m_sessionsLock);
            sessions = m_sessions;
        }
        const ULONGLONG now = GetTickCount64();
        for (const auto& session : sessions) (void)session->EndIfOverdue(now);  // it logs why
        // Drops the copies so that, once taken, the ended sessions are owned only by the vector
        // given to CloseAll.
        sessions.clear();
        std::vector<std::shared_ptr<TINetDirectorySession>> ended = TakeSessions(false);
        if (!ended.empty()) {
            CloseAll(std::move(ended));
            // What they held (up to a send queue's bound each) goes back to the system, not only to the
            // heap of the thread that freed it.
            New_ReleaseFreePages();
        }
        lock.lock();
    }
}

void TINetDirectoryServer::RunAfterHello(std::shared_ptr<TINetDirectorySession> session) {
    {
        std::lock_guard lock(m_workLock);
        // When stopping, the session is dropped instead of queued.
        if (!m_bWorking) return;  // stopping: the session is closed
        m_work.push_back(std::move(session));
    }
    m_workWake.notify_one();
}

void TINetDirectoryServer::Work() {
    for (;;) {
        std::shared_ptr<TINetDirectorySession> session;
        {
            std::unique_lock lock(m_workLock);
            m_workWake.wait(lock, [&] { return !m_bWorking || !m_work.empty(); });
            // A worker leaves as soon as the flag clears, even with sessions queued; Stop releases
            // those.
            if (!m_bWorking) return;
            session = std::move(m_work.front());
            m_work.pop_front();
        }
        // Runs outside the lock, so up to kWorkers sessions run their part at once.
        session->RunAfterHello();
    }
}

void TINetDirectoryServer::Send() {
    for (;;) {
        TCallback callback;
        {
            std::unique_lock lock(m_sendLock);
            // One callback at a time in queue order, so every session receives the changes in the
            // order they were made.
            m_sendWake.wait(lock, [&] { return !m_bSending || !m_toSend.empty(); });
            if (!m_bSending) return;
            callback = std::move(m_toSend.front());
            m_toSend.pop_front();
        }
        std::vector<std::shared_ptr<TINetDirectorySession>> sessions;
        {
            std::lock_guard lock(m_sessionsLock);
            sessions = m_sessions;
        }
        for (const auto& session : sessions) {
            // The session that made the change is matched by address only. Unregistered and ended
            // sessions get nothing.
            if (session.get() == callback.origin || !session->IsRegistered() || session->IsEnded()) continue;
            const bool sent = session->Post(callback.methodId, callback.image.data(),
                                            static_cast<DWORD>(callback.image.size()));
            m_log.Line(session->Name() + ": " + callback.name + (sent ? " sent" : " not sent"));
        }
    }
}

void TINetDirectoryServer::Accept() {
    bool toldWaiting = false;
    // Stop clears m_bRunning and closes the listener; the failing accept then brings the loop back
    // to this test.
    while (m_bRunning.load()) {
        const SOCKET accepted = winsock::accept(m_listener, nullptr, nullptr);
        if (accepted == INVALID_SOCKET) {
            // A connection reset before it was taken costs nothing; out of descriptors, the one waiting is
            // refused; anything else (closed by Stop) is not spun on.
            const int error = WSAGetLastError();
            // toldWaiting keeps the waiting line to one per run of failures and is reset by any
            // successful accept or refusal.
            if (error == WSAEMFILE && m_bRunning.load()) {
                if (RefuseOne()) {
                    toldWaiting = false;
                    continue;
                }
                if (!toldWaiting) m_log.Line("no descriptor left: connections wait until sessions end");
                toldWaiting = true;
            }
            if (error != WSAECONNABORTED && error != WSAECONNRESET && m_bRunning.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        toldWaiting = false;
        // One that went between the accept and here is closed as plainly, before any channel is made.
        sockaddr_in peer{};
        int length = sizeof peer;
        // A peer already gone makes getpeername fail; the socket is closed before any channel
        // holds it.
        if (winsock::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            winsock::closesocket(accepted);
            continue;
        }
        std::unique_ptr<TChannel> channel =
            TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, nullptr, 1);
        if (!channel || !static_cast<TStreamChannel&>(*channel).Attach(accepted)) {
            m_log.Line("a connection could not be taken");
            continue;
        }
        // The directory answers in small writes (a frame's header, then its body): Nagle's rule would hold
        // each second write until the client's delayed acknowledgement of the first.
        (void)channel->SetNoDelay(1);  // without it the answers are late, never wrong
        std::shared_ptr<TINetDirectorySession> session;
        {
            std::lock_guard lock(m_sessionsLock);
            // Ids start at 1 and rise under the list's lock, so no two sessions share one.
            session = std::make_shared<TINetDirectorySession>(*this, m_nextId++, std::move(channel));
            m_sessions.push_back(session);
        }
        m_log.Line(session->Name() + ": from 127.0.0.1:" + std::to_string(ntohs(peer.sin_port)));
        // Started only after it is in the list, so the watch and the sending thread can already
        // see it.
        session->Start();
    }
}

bool TINetDirectoryServer::RefuseOne() {
    // An incomplete reserve is not used; Take refills what it can for the next attempt.
    if (!m_reserve.Release()) {
        m_reserve.Take();
        return false;
    }
    // Without waiting: the one that waited may have been reset and gone since.
    ULONG nonBlocking = 1;
    (void)winsock::ioctlsocket(m_listener, FIONBIO, &nonBlocking);
    const SOCKET refused = winsock::accept(m_listener, nullptr, nullptr);
    const int error = refused == INVALID_SOCKET ? WSAGetLastError() : 0;
    nonBlocking = 0;
    (void)winsock::ioctlsocket(m_listener, FIONBIO, &nonBlocking);
    // Closing the accepted socket is the refusal; the reserve is retaken at once for the next one.
    if (refused != INVALID_SOCKET) winsock::closesocket(refused);
    m_reserve.Take();
    // The reserve's descriptors lie past the limit: none to refuse with.
    if (error == WSAEMFILE) return false;
    // A failed accept other than WSAEMFILE, such as nothing left waiting, still returns true, so
    // the caller tries its normal accept again at once without a log line.
    if (refused != INVALID_SOCKET) {
        rlimit limit{};
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
        m_log.Line("a connection refused: no descriptor left (at most " + std::to_string(limit.rlim_cur) +
                   " open)");
    }
    return true;
}

std::vector<std::shared_ptr<TINetDirectorySession>> TINetDirectoryServer::TakeSessions(bool everything) {
    std::lock_guard lock(m_sessionsLock);
    std::vector<std::shared_ptr<TINetDirectorySession>> taken;
    std::vector<std::shared_ptr<TINetDirectorySession>> kept;
    // Moves each pointer into one of two lists; the sessions kept stay in their order.
    for (auto& session : m_sessions)
        (everything || session->IsEnded() ? taken : kept).push_back(std::move(session));
    m_sessions = std::move(kept);
    return taken;
}

void TINetDirectoryServer::CloseAll(std::vector<std::shared_ptr<TINetDirectorySession>> sessions) {
    // Outside the list's lock: closing waits for an indication that may be broadcasting.
    for (auto& session : sessions) session->Close();
}

// Counts only sessions not already ended, so the result is the number of live connections this
// call closes.
size_t TINetDirectoryServer::Drop() {
    auto sessions = TakeSessions(true);
    size_t live = 0;
    for (const auto& session : sessions) live += session->IsEnded() ? 0 : 1;
    CloseAll(std::move(sessions));
    return live;
}

size_t TINetDirectoryServer::ConnectionCount() {
    std::lock_guard lock(m_sessionsLock);
    size_t count = 0;
    for (const auto& session : m_sessions) count += session->IsEnded() ? 0 : 1;
    return count;
}

size_t TINetDirectoryServer::RegisteredCount() {
    std::lock_guard lock(m_sessionsLock);
    size_t count = 0;
    for (const auto& session : m_sessions) count += !session->IsEnded() && session->IsRegistered() ? 1 : 0;
    return count;
}

TConnectionTesterPeerOptions TINetDirectoryServer::TesterOptions() const {
    TConnectionTesterPeerOptions options;
    options.datagramWaitMs = m_options.testDatagramWaitMs;
    // The peer announces its suffix as 2 bytes longer than it sends.
    if (m_bShortTestSuffix.load()) options.suffixShortBy = 2;
    return options;
}

void TINetDirectoryServer::Broadcast(WORD methodId, const char* name, const TStreamable& object,
                                     uint32_t flags, const void* origin) {
    // Silence and a stopped sending thread are tested before serializing, which spares the work.
    if (IsSilent()) return;
    {
        std::lock_guard lock(m_sendLock);
        if (!m_bSending) return;
    }
    // The stream starts with room for 1024 bytes.
    TMemoryStream image(1024);
    TObjectFactory::WriteObject(object, image, flags);
    {
        std::lock_guard lock(m_sendLock);
        // Tested again, since Stop may have cleared m_bSending while the object was written
        // outside the lock.
        if (!m_bSending) return;
        m_toSend.push_back(
            {methodId, name, std::vector<BYTE>(image.GetData(), image.GetData() + image.GetSize()), origin});
    }
    m_sendWake.notify_all();
}

void TINetDirectoryServer::OnEntitiesChanged(const TEntityList& entities, const void* origin) {
    Broadcast(inet_method::kAppUpdateEntitiesConfig, "UpdateEntitiesConfig", entities, kWithTimestamps,
              origin);
}

void TINetDirectoryServer::OnEntitiesAdded(const TEntityList& entities, const void* origin) {
    Broadcast(inet_method::kAppAddEntity, "AddEntity", entities, kWithTimestamps, origin);
}

void TINetDirectoryServer::OnEntitiesRemoved(const TGuidList& guids, const void* origin) {
    // Removals carry only GUIDs, written with no flags.
    Broadcast(inet_method::kAppRemoveEntity, "RemoveEntity", guids, 0, origin);
}
