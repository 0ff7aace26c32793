/*
 * Runs a UDP datagram transport over a UdpWinsock, with one reader thread that hands each datagram
 * to the current receiver. OpenSocket, and the reopen in Open, go through StartSocket, which opens
 * the socket and starts ReadChannel. Close drops the receiver under m_delivery, remembers the
 * bound port and stops the socket; Release stops it for good. Deliveries and Close share the
 * recursive m_delivery lock, so Close waits for a delivery in progress, and a Close made inside a
 * delivery on the reader takes the lock again without blocking.
 */
#include "net/wdp/wdp_layer.h"

#include <algorithm>
#include <vector>

#include "Os/debug.h"

namespace {

std::unique_ptr<UdpWinsock> MakeSocket(DWORD kind) {
    // Any other kind leaves m_pSocket null, which OpenSocket rejects.
    return kind == 0 ? std::make_unique<UdpWinsock>() : nullptr;
}

}  // namespace

WDPLayer::WDPLayer(DWORD socketKind, DWORD bufferSize)
    : m_dwBufferSize(std::clamp<DWORD>(bufferSize, 1, kMaxBufferSize)), m_pSocket(MakeSocket(socketKind)) {}

WDPLayer::~WDPLayer() {
    (void)Release();
}

BOOL WDPLayer::OpenSocket(DWORD address, DWORD port) {
    if (!m_pSocket || m_bOpen.load()) return FALSE;
    m_dwLocalAddress = address;
    m_dwLocalPort = port;
    // A fresh OpenSocket cancels any reopen still pending from an earlier Close.
    m_bReopen = false;
    return StartSocket(address, port) ? TRUE : FALSE;
}

bool WDPLayer::StartSocket(DWORD address, DWORD port) {
    if (m_hThread != TTHREAD_INVALID) {
        // A reader that ended itself after a Close from inside its delivery.
        (void)TThread_Join(m_hThread, INFINITE);
        m_hThread = TTHREAD_INVALID;
    }
    if (!m_pSocket->Open(address, port)) return false;
    m_bOpen = TRUE;
    m_hThread = TThread_Create(u"WDPLayer Read Channel", &WDPLayer::ReadThread, 0, this);
    if (m_hThread == TTHREAD_INVALID) {
        m_bOpen = FALSE;
        (void)m_pSocket->Close();  // the layer stays closed either way
        return false;
    }
    return true;
}

void WDPLayer::StopSocket() {
    // Cleared before the socket closes, so the reader takes its wake-up for the end, not for an error.
    if (!m_bOpen.exchange(FALSE)) return;
    (void)m_pSocket->Close();  // a socket that will not close has nobody else to tell
    // On the reader, joining its own thread would never return; the handle is kept and joined by
    // the next StartSocket or Release.
    if (m_hThread != TTHREAD_INVALID && !m_reader.CalledOnOwner()) {
        (void)TThread_Join(m_hThread, INFINITE);  // without a time-out the join only ends with the thread
        m_hThread = TTHREAD_INVALID;
    }
}

DWORD WDPLayer::GetLocalPort() const {
    return m_pSocket && m_bOpen.load() ? m_pSocket->GetLocalPort() : 0;
}

BOOL WDPLayer::Open(TWDPReceiver* receiver) {
    ASSERT(!m_reader.CalledOnOwner());
    // Only a layer closed by Close is reopened; one never opened, or one that was released, stays
    // closed.
    if (!m_bOpen.load() && m_bReopen && StartSocket(m_dwLocalAddress, m_dwLocalPort)) m_bReopen = false;
    m_pReceiver = receiver;
    return m_bOpen.load();
}

BOOL WDPLayer::Close() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_delivery);
        m_pReceiver = nullptr;
    }
    if (m_bOpen.load()) {
        // Opened again where it was: peers keep the address they know, the port the system gave included.
        const DWORD port = m_pSocket->GetLocalPort();
        if (port != 0) m_dwLocalPort = port;
        m_bReopen = true;
        StopSocket();
    }
    return TRUE;
}

void WDPLayer::Deliver(const std::function<void(TWDPReceiver&)>& call) {
    std::lock_guard<std::recursive_mutex> guard(m_delivery);
    if (TWDPReceiver* receiver = m_pReceiver.load()) call(*receiver);
}

BOOL WDPLayer::Release() {
    ASSERT(!m_reader.CalledOnOwner());
    m_bReopen = false;
    StopSocket();
    if (m_hThread != TTHREAD_INVALID) {
        (void)TThread_Join(m_hThread, INFINITE);
        m_hThread = TTHREAD_INVALID;
    }
    return TRUE;
}

BOOL WDPLayer::Attach(TChannel*) {
    return FALSE;
}

BOOL WDPLayer::Send(const BYTE* data, DWORD length, DWORD address, DWORD port) {
    if (!m_bOpen.load()) return FALSE;
    // A short send compares unequal to length and answers FALSE.
    return m_pSocket->Send(data, length, address, port) == length;
}

void WDPLayer::ReadThread(void* self) {
    static_cast<WDPLayer*>(self)->ReadChannel();
}

void WDPLayer::ReadChannel() {
    m_reader.Bind();
    // The buffer is sized once per reader start from the current m_dwBufferSize, so growth carries
    // over to a reopened socket.
    std::vector<BYTE> buffer(m_dwBufferSize.load());
    while (m_bOpen.load()) {
        DWORD address = 0;
        DWORD port = 0;
        const int received =
            m_pSocket->Receive(buffer.data(), static_cast<DWORD>(buffer.size()), &address, &port);
        if (received > 0) {
            Deliver([&](TWDPReceiver& r) {
                r.OnMessage(buffer.data(), static_cast<DWORD>(received), address, port);
            });
            continue;
        }
        // A received value of 0 is an empty datagram. A failure after m_bOpen was cleared is the
        // close that woke the reader, and the loop condition then ends the reader.
        if (received == 0 || !m_bOpen.load()) continue;  // an empty datagram, or the end
        const int error = m_pSocket->GetLastError();
        if (error == WSAEMSGSIZE) {
            const DWORD size = m_dwBufferSize.load();
            // The buffer doubles: 1500 grows to 3000, and 40000 grows to 65536. At 65536 grown
            // equals size and nothing changes.
            const DWORD grown = std::min<DWORD>(size * 2, kMaxBufferSize);
            Debug_Print(u"WDPLayer: a datagram longer than %u bytes was lost; the buffer is now %u bytes\n",
                        size, grown);
            if (grown != size) {
                buffer = std::vector<BYTE>(grown);
                m_dwBufferSize = grown;
            }
            continue;
        }
        // Any other error is reported under the delivery lock, and the loop keeps reading while
        // the layer is open.
        Deliver([&](TWDPReceiver& r) { r.OnTransportClosed(static_cast<DWORD>(error)); });
    }
    // Detach runs only after the loop ends, when m_bOpen was cleared by a stop.
    m_reader.Detach();
}
