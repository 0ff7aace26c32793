#include "net/channels/udp_channel_async.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Os/debug.h"
#include "net/io/overlapped_request.h"

// What the channel shares with its operations in flight: they keep it alive, so a completion that comes
// after the channel is gone still finds the lock, a null receiver and the count to lower.
//
// `delivery` is held around every receiver call (one at a time; SetReceiver and GetReceiver wait for one in
// progress). The addresses have a lock of their own, taken after it and never held while calling anything,
// so a send or a close waits for no delivery, whatever locks its caller holds that a receiver call takes too.
struct TUdpChannelAsync::Core {
    std::recursive_mutex delivery;
    TChannelReceiver* receiver;  // under delivery
    TUdpChannelAsync* channel;   // under delivery; null once the channel is being destroyed
    std::atomic<LONG> pendingReceives{0};
    std::mutex idleMutex;
    std::condition_variable idle;

    Core(TUdpChannelAsync* c, TChannelReceiver* r) : receiver(r), channel(c) {}

    void LowerReceives() {
        if (pendingReceives.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> guard(idleMutex);
            idle.notify_all();
        }
    }
    // True when no receive is pending any more, false when the time-out passed first.
    bool WaitIdle(DWORD timeoutMs) {
        std::unique_lock<std::mutex> guard(idleMutex);
        return idle.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [this] { return pendingReceives.load() <= 0; });
    }
};

struct TUdpChannelAsync::Request final : TOverlappedRequest {
    std::shared_ptr<Core> core;
    DWORD startError = 0;  // a receive that failed at once completes with this error
};

TUdpChannelAsync::TUdpChannelAsync(TChannelReceiver* receiver, BYTE usePool)
    : m_pCore(std::make_shared<Core>(this, receiver)) {
    if (usePool) m_pPool = TIOComplPool::Get();
}

TUdpChannelAsync::~TUdpChannelAsync() {
    // A socket whose bind failed is held too, though the channel never opened.
    if (GetSocket() != INVALID_SOCKET) (void)Close();
    {
        std::lock_guard<std::recursive_mutex> guard(m_pCore->delivery);
        m_pCore->receiver = nullptr;
        m_pCore->channel = nullptr;
    }
    if (m_pPool) m_pPool->Release();
}

BOOL TUdpChannelAsync::OpenSocket(DWORD flags) {
    if (GetSocket() != INVALID_SOCKET) (void)Close();
    if (!m_pPool) return FALSE;
    const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, flags);
    if (socket == INVALID_SOCKET) return FALSE;
    // Without the association no overlapped operation could ever complete.
    if (!m_pPool->Associate(reinterpret_cast<HANDLE>(socket), &TUdpChannelAsync::OnCompletion)) {
        const int error = WSAGetLastError();
        winsock::closesocket(socket);
        WSASetLastError(error);
        return FALSE;
    }
    m_hSocket = socket;
    return TRUE;
}

void TUdpChannelAsync::FinishOpen() {
    (void)ApplyOptions();  // an option the system refuses leaves the channel usable
    m_bOpen = 1;
}

BOOL TUdpChannelAsync::Open(DWORD, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE reuse) {
    if (!OpenSocket(WSA_FLAG_OVERLAPPED)) return FALSE;
    const SOCKET socket = GetSocket();
    if (reuse) (void)SetReuseAddress();  // without it a bind to a shared port fails below
    SetRemoteAddress(remoteAddress, remotePort);
    m_LocalAddress = MakeSocketAddress(INADDR_ANY, localPort);
    if (localPort != 0) {
        const bool bound = winsock::bind(socket, reinterpret_cast<const sockaddr*>(&m_LocalAddress),
                                         sizeof(m_LocalAddress)) == 0;
        m_bBound = bound ? 1 : 0;
        if (!bound) return FALSE;
    }
    if (remoteAddress == INADDR_ANY || remoteAddress == INADDR_BROADCAST) {
        const BOOL on = TRUE;
        (void)winsock::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                                  sizeof(on));
    }
    FinishOpen();
    return TRUE;
}

BOOL TUdpChannelAsync::Bind(DWORD localAddress, DWORD localPort) {
    const SOCKET socket = GetSocket();
    m_LocalAddress = MakeSocketAddress(localAddress, localPort);
    bool bound = winsock::bind(socket, reinterpret_cast<const sockaddr*>(&m_LocalAddress),
                               sizeof(m_LocalAddress)) == 0;
    if (bound) {
        const in_addr interfaceAddress = m_LocalAddress.sin_addr;
        bound = winsock::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF,
                                    reinterpret_cast<const char*>(&interfaceAddress),
                                    sizeof(interfaceAddress)) == 0;
    }
    m_bBound = bound ? 1 : 0;
    return bound ? TRUE : FALSE;
}

BOOL TUdpChannelAsync::Close() {
    m_bOpen = 0;
    m_bBound = 0;
    const SOCKET socket = m_hSocket.exchange(INVALID_SOCKET);
    const bool closed = winsock::closesocket(socket) == 0;
    if (closed && m_pPool) (void)m_pPool->Dissociate(reinterpret_cast<HANDLE>(socket));  // nothing to undo
    m_LocalAddress = sockaddr_in{};
    {
        std::lock_guard<std::mutex> guard(m_addressLock);
        m_RemoteAddress = sockaddr_in{};
    }
    // The aborted receives complete on a worker: on one of them (inside a completion) they cannot run
    // before this returns, so waiting there would only cost the whole wait.
    if (!TIOComplThread::IsWorkerThread() && !m_pCore->WaitIdle(kCloseWaitMs)) {
        DEBUG_TRACE(DebugZone_UdpChannelAsync,
                    u"TUdpChannelAsync::Close: receives still pending after %u ms\n", kCloseWaitMs);
    }
    return closed ? TRUE : FALSE;
}

BOOL TUdpChannelAsync::IsOpen() {
    return m_bOpen.load();
}

sockaddr_in TUdpChannelAsync::RemoteAddress() const {
    std::lock_guard<std::mutex> guard(m_addressLock);
    return m_RemoteAddress;
}

BOOL TUdpChannelAsync::ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) {
    if (!m_bBound.load() || !m_pPool) return FALSE;
    auto request = std::make_unique<Request>();
    request->core = m_pCore;
    request->buffer = {length, reinterpret_cast<CHAR*>(buffer)};
    request->context = context;
    request->operation = TOverlappedRequest::kReceive;
    request->sourceLength = sizeof(request->source);
    m_pCore->pendingReceives.fetch_add(1);
    DWORD bytes = 0;
    DWORD flags = m_dwReceiveFlags;
    const int result = WSARecvFrom(GetSocket(), &request->buffer, 1, &bytes, &flags,
                                   reinterpret_cast<sockaddr*>(&request->source), &request->sourceLength,
                                   request.get(), nullptr);
    const int error = result == 0 ? 0 : WSAGetLastError();
    if (result == 0 || error == WSA_IO_PENDING) {
        (void)request.release();  // the completion routine owns it now (and may have freed it already)
        return TRUE;
    }
    // Completed on a worker like any other receive, so a receiver that starts the next one from its
    // completion never recurses into itself.
    request->startError = static_cast<DWORD>(error);
    if (PostQueuedCompletionStatus(m_pPool->GetPort(), 0,
                                   reinterpret_cast<ULONG_PTR>(&TUdpChannelAsync::OnCompletion),
                                   request.get())) {
        (void)request.release();
        return TRUE;
    }
    m_pCore->LowerReceives();
    WSASetLastError(error);
    return FALSE;
}

BOOL TUdpChannelAsync::SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) {
    if (!m_bOpen.load()) return FALSE;
    auto request = std::make_unique<Request>();
    request->core = m_pCore;
    request->buffer = {length, reinterpret_cast<CHAR*>(const_cast<BYTE*>(buffer))};
    request->context = context;
    request->operation = TOverlappedRequest::kSend;
    const sockaddr_in to = RemoteAddress();
    DWORD bytes = 0;
    const int result = WSASendTo(GetSocket(), &request->buffer, 1, &bytes, 0,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof(to), request.get(), nullptr);
    if (result == 0 || WSAGetLastError() == WSA_IO_PENDING) {
        (void)request.release();
        return TRUE;
    }
    return FALSE;
}

void TUdpChannelAsync::OnCompletion(DWORD error, DWORD bytes, OVERLAPPED* overlapped) {
    std::unique_ptr<Request> request(static_cast<Request*>(TOverlappedRequest::From(overlapped)));
    if (!request) return;
    if (error == 0) error = request->startError;
    const std::shared_ptr<Core> core = request->core;
    {
        std::lock_guard<std::recursive_mutex> guard(core->delivery);
        const TNetErrorCode code = TWinsock::MapError(static_cast<INT>(error));
        BYTE* buffer = reinterpret_cast<BYTE*>(request->buffer.buf);
        if (TChannelReceiver* receiver = core->receiver) {
            if (request->operation == TOverlappedRequest::kReceive) {
                if (TUdpChannelAsync* channel = core->channel) channel->RecordPeer(request->source);
                receiver->OnReceived(request->context, code, buffer, bytes);
            } else {
                receiver->OnSent(request->context, code, buffer, bytes);
            }
        }
    }
    if (request->operation == TOverlappedRequest::kReceive) core->LowerReceives();
}

BOOL TUdpChannelAsync::Receive(BYTE* buffer, DWORD length, DWORD* received) {
    if (received) *received = 0;
    if (!m_bBound.load()) return FALSE;
    return ReceiveDatagram(buffer, length, received);
}

void TUdpChannelAsync::RecordPeer(const sockaddr_in& from) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    TDatagramChannel::RecordPeer(from);
}

BOOL TUdpChannelAsync::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (sent) *sent = 0;
    if (!m_bOpen.load()) return FALSE;
    WSABUF one{length, reinterpret_cast<CHAR*>(const_cast<BYTE*>(buffer))};
    const sockaddr_in to = RemoteAddress();
    DWORD went = 0;
    if (WSASendTo(GetSocket(), &one, 1, &went, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to), nullptr,
                  nullptr) != 0 ||
        went != length) {
        return FALSE;
    }
    if (sent) *sent = went;
    return TRUE;
}

BOOL TUdpChannelAsync::IsReceiveAsync() {
    return TRUE;
}
BOOL TUdpChannelAsync::IsSendAsync() {
    return TRUE;
}

DWORD TUdpChannelAsync::GetPeerAddress() {
    std::lock_guard<std::mutex> guard(m_addressLock);
    return m_dwPeerAddress;
}

DWORD TUdpChannelAsync::GetPeerPort() {
    std::lock_guard<std::mutex> guard(m_addressLock);
    return m_dwPeerPort;
}

void TUdpChannelAsync::SetPeerAddress(DWORD address) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_dwPeerAddress = address;
}

void TUdpChannelAsync::SetPeerPort(DWORD port) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_dwPeerPort = port;
}

void TUdpChannelAsync::SetReceiver(TChannelReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> guard(m_pCore->delivery);
    m_pCore->receiver = receiver;
}

TChannelReceiver* TUdpChannelAsync::GetReceiver() {
    std::lock_guard<std::recursive_mutex> guard(m_pCore->delivery);
    return m_pCore->receiver;
}

void TUdpChannelAsync::SetRemoteAddress(DWORD address, DWORD port) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_RemoteAddress = MakeSocketAddress(address, port);
}

LONG TUdpChannelAsync::GetPendingReceives() const {
    return m_pCore->pendingReceives.load();
}
