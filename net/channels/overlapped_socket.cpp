#include "net/channels/overlapped_socket.h"

#include <condition_variable>
#include <mutex>

#include "core/winsock_startup.h"
#include "net/io/active_object_ex.h"
#include "net/io/connect_ticket.h"
#include "net/io/overlapped_request.h"
#include "net/io/socket_registry.h"

// What the socket shares with its operations in flight: they keep it alive, so a completion that comes after
// the socket is gone still finds the locks, a null owner and the count to lower.
//
// Two locks, always taken in this order: `delivery` is held around every owner call (so they come one at a
// time, and SetOwner and GetOwner wait for one in progress); `connect` guards the connect under way and is
// never held while calling anything. An owner call may take its own locks and then send or close on the
// socket, and another thread holding those locks may send or close too: neither waits for `delivery`.
struct TOverlappedSocket::Core {
    std::recursive_mutex delivery;
    TChannelReceiver* owner = nullptr;  // under delivery
    TOverlappedSocket* socket;          // under delivery; null once the socket is being destroyed
    std::mutex connect;
    std::atomic<LONG> pending{0};
    std::mutex idleMutex;
    std::condition_variable idle;

    explicit Core(TOverlappedSocket* s) : socket(s) {}

    void Raise() { pending.fetch_add(1); }
    void Lower() {
        if (pending.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> guard(idleMutex);
            idle.notify_all();
        }
    }
    void WaitIdle() {
        std::unique_lock<std::mutex> guard(idleMutex);
        idle.wait(guard, [this] { return pending.load() == 0; });
    }
};

// One asynchronous connect of the socket (net/io/connect_ticket.h).
class TOverlappedSocket::Ticket final : public TConnectTicket {
public:
    Ticket(std::shared_ptr<Core> core, SOCKET socket) : m_pCore(std::move(core)), m_hSocket(socket) {}

    SOCKET GetSocket() const override { return m_hSocket; }
    bool IsCancelled() const override { return m_bCancelled.load(); }
    void Cancel() { m_bCancelled = true; }

    void Complete(DWORD error) override {
        const std::shared_ptr<Core> core = m_pCore;
        std::lock_guard<std::recursive_mutex> guard(core->delivery);
        TOverlappedSocket* socket = core->socket;
        std::shared_ptr<Ticket> self;
        if (socket) {
            std::lock_guard<std::mutex> connect(core->connect);
            if (socket->m_pConnectTicket.get() == this) self = std::move(socket->m_pConnectTicket);
        }
        if (self) {
            (void)socket->OnConnectComplete(m_bCancelled ? ERROR_OPERATION_ABORTED : error);  // always TRUE
            return;
        }
        // The socket is gone, or started another connect since: only the count is left to settle.
        core->Lower();
    }

private:
    const std::shared_ptr<Core> m_pCore;
    const SOCKET m_hSocket;
    std::atomic<bool> m_bCancelled{false};
};

struct TOverlappedSocket::Request final : TOverlappedRequest {
    std::shared_ptr<Core> core;
};

TOverlappedSocket::TOverlappedSocket(BYTE async) : TSocket(async), m_pCore(std::make_shared<Core>(this)) {
    if (m_bAsync) {
        m_pRegistry = TSocketRegistry::Get();
        m_pEventObject = TActiveObjectEx::Get(1);
    }
}

TOverlappedSocket::~TOverlappedSocket() {
    if (GetSocket() != INVALID_SOCKET)
        (void)Close();  // aborts what is pending; the result changes nothing here
    {
        std::lock_guard<std::mutex> guard(m_pCore->connect);
        if (m_pConnectTicket) m_pConnectTicket->Cancel();
    }
    // A completion worker or the socket-event thread would wait for completions that need it to run.
    const bool canWait =
        !TIOComplThread::IsWorkerThread() && !(m_pEventObject && m_pEventObject->IsOwnThread());
    if (canWait) m_pCore->WaitIdle();
    {
        std::lock_guard<std::recursive_mutex> guard(m_pCore->delivery);
        m_pCore->owner = nullptr;
        m_pCore->socket = nullptr;
        std::lock_guard<std::mutex> connect(m_pCore->connect);
        m_pConnectTicket.reset();
    }
    if (m_pEventObject) TActiveObjectEx::Release();
    if (m_pRegistry) m_pRegistry->Release();
}

BOOL TOverlappedSocket::Close() {
    {
        std::lock_guard<std::mutex> guard(m_pCore->connect);
        if (m_pConnectTicket) m_pConnectTicket->Cancel();
    }
    return TSocket::Close();
}

BOOL TOverlappedSocket::ConnectAsync(const sockaddr_in* address) {
    if (!m_bAsync || !m_pEventObject || !address) return FALSE;
    std::lock_guard<std::mutex> guard(m_pCore->connect);
    if (m_dwState.load() != kIdle) return TRUE;
    auto ticket = std::make_shared<Ticket>(m_pCore, GetSocket());
    m_pCore->Raise();
    m_dwState = kConnecting;
    m_pConnectTicket = ticket;
    if (!m_pEventObject->Connect(ticket, *address)) {
        // Refused: nothing will complete, so the caller must learn it here.
        m_pConnectTicket.reset();
        m_dwState = kIdle;
        m_pCore->Lower();
        return FALSE;
    }
    return TRUE;
}

BOOL TOverlappedSocket::OnConnectComplete(DWORD error) {
    if (!m_bAsync) return FALSE;
    // The owner may destroy this socket from inside OnConnected: only the core is used afterwards.
    const std::shared_ptr<Core> core = m_pCore;
    {
        std::lock_guard<std::recursive_mutex> guard(core->delivery);
        ApplyOptions();
        m_dwState = error == 0 ? kConnected : kIdle;
        if (TChannelReceiver* owner = core->owner)
            owner->OnConnected(0, TWinsock::MapError(static_cast<INT>(error)));
    }
    core->Lower();
    return TRUE;
}

BOOL TOverlappedSocket::StartOperation(DWORD operation, BYTE* buffer, DWORD length, DWORD_PTR context,
                                       sockaddr_in* from, const sockaddr_in* to) {
    if (!m_bAsync) return FALSE;
    auto request = std::make_unique<Request>();
    request->core = m_pCore;
    request->buffer = {length, reinterpret_cast<CHAR*>(buffer)};
    request->context = context;
    request->operation = operation;
    m_pCore->Raise();
    const SOCKET socket = GetSocket();
    DWORD bytes = 0;
    DWORD flags = 0;
    int result;
    if (operation == TOverlappedRequest::kReceive) {
        result =
            from ? WSARecvFrom(socket, &request->buffer, 1, &bytes, &flags, reinterpret_cast<sockaddr*>(from),
                               &request->sourceLength, request.get(), nullptr)
                 : WSARecv(socket, &request->buffer, 1, &bytes, &flags, request.get(), nullptr);
    } else {
        result = to ? WSASendTo(socket, &request->buffer, 1, &bytes, 0, reinterpret_cast<const sockaddr*>(to),
                                sizeof(*to), request.get(), nullptr)
                    : WSASend(socket, &request->buffer, 1, &bytes, 0, request.get(), nullptr);
    }
    if (result == 0 || WSAGetLastError() == WSA_IO_PENDING) {
        (void)request.release();  // the completion routine owns it now (and may have freed it already)
        return TRUE;
    }
    m_pCore->Lower();
    return FALSE;
}

BOOL TOverlappedSocket::RecvAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    return StartOperation(TOverlappedRequest::kReceive, buffer, length, context, nullptr, nullptr);
}

BOOL TOverlappedSocket::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    return StartOperation(TOverlappedRequest::kSend, const_cast<BYTE*>(buffer), length, context, nullptr,
                          nullptr);
}

BOOL TOverlappedSocket::RecvFromAsync(sockaddr_in* from, BYTE* buffer, DWORD length, DWORD_PTR context) {
    if (!from) return FALSE;
    return StartOperation(TOverlappedRequest::kReceive, buffer, length, context, from, nullptr);
}

BOOL TOverlappedSocket::SendToAsync(const sockaddr_in* to, const BYTE* buffer, DWORD length,
                                    DWORD_PTR context) {
    if (!to) return FALSE;
    return StartOperation(TOverlappedRequest::kSend, const_cast<BYTE*>(buffer), length, context, nullptr, to);
}

void TOverlappedSocket::OnCompletion(DWORD error, DWORD bytes, OVERLAPPED* overlapped) {
    std::unique_ptr<Request> request(static_cast<Request*>(TOverlappedRequest::From(overlapped)));
    if (!request) return;
    const std::shared_ptr<Core> core = request->core;
    {
        std::lock_guard<std::recursive_mutex> guard(core->delivery);
        if (TChannelReceiver* owner = core->owner) {
            const TNetErrorCode code = TWinsock::MapError(static_cast<INT>(error));
            BYTE* buffer = reinterpret_cast<BYTE*>(request->buffer.buf);
            if (request->operation == TOverlappedRequest::kReceive) {
                owner->OnReceived(request->context, code, buffer, bytes);
            } else {
                owner->OnSent(request->context, code, buffer, bytes);
            }
        }
    }
    core->Lower();
}

BOOL TOverlappedSocket::IsReceiveAsync() const {
    return m_bAsync ? TRUE : FALSE;
}
BOOL TOverlappedSocket::IsSendAsync() const {
    return m_bAsync ? TRUE : FALSE;
}

void TOverlappedSocket::SetOwner(TChannelReceiver* owner) {
    std::lock_guard<std::recursive_mutex> guard(m_pCore->delivery);
    m_pCore->owner = owner;
}

TChannelReceiver* TOverlappedSocket::GetOwner() const {
    std::lock_guard<std::recursive_mutex> guard(m_pCore->delivery);
    return m_pCore->owner;
}

BOOL TOverlappedSocket::Attach(SOCKET socket) {
    m_hSocket = socket;
    if (!m_bAsync) return TRUE;
    return m_pRegistry && m_pRegistry->Register(socket, &TOverlappedSocket::OnCompletion);
}

BOOL TOverlappedSocket::Detach() {
    if (!m_bAsync || !m_pRegistry) return TRUE;
    return m_pRegistry->Unregister(GetSocket());
}

LONG TOverlappedSocket::GetPendingCount() const {
    return m_pCore->pending.load();
}
