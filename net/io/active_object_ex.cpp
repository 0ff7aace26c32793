#include "net/io/active_object_ex.h"

#include <mutex>
#include <vector>

#include "Os/debug.h"
#include "Os/member_fn_message.h"

namespace {

std::mutex g_mutex;
TActiveObjectEx* g_instance = nullptr;
// Objects released on their own thread, waiting for that thread to end before they are deleted.
std::vector<TActiveObjectEx*> g_ended;

}  // namespace

TActiveObjectEx::TActiveObjectEx() {
    for (WSAEVENT& event : m_aEvents) event = WSACreateEvent();
}

TActiveObjectEx::~TActiveObjectEx() {
    (void)Stop(true, INFINITE);  // without a time limit it returns once the thread has ended
    for (int i = 0; i < kSlots; ++i) {
        if (m_apSlots[i]) m_apSlots[i]->ticket->Complete(ERROR_OPERATION_ABORTED);
        m_apSlots[i].reset();
    }
    for (TConnectRequest& request : m_Waiting) request.ticket->Complete(ERROR_OPERATION_ABORTED);
    m_Waiting.clear();
    for (WSAEVENT event : m_aEvents) WSACloseEvent(event);
}

TActiveObjectEx* TActiveObjectEx::Get(BYTE deleteOnLastRelease) {
    std::vector<TActiveObjectEx*> ended;
    TActiveObjectEx* instance;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        TakeEndedLocked(ended);
        if (!g_instance) {
            g_instance = new TActiveObjectEx;
            if (!g_instance->Start(u"TActiveObjectEx::Run")) {
                Debug_Print(u"TActiveObjectEx::Get: the thread cannot be started\n");
            }
        }
        ++g_instance->m_dwReferences;
        g_instance->m_bDeleteOnLastRelease = deleteOnLastRelease;
        instance = g_instance;
    }
    for (TActiveObjectEx* object : ended) delete object;
    return instance;
}

void TActiveObjectEx::Release() {
    std::vector<TActiveObjectEx*> ended;
    TActiveObjectEx* doomed = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        TakeEndedLocked(ended);
        if (g_instance && g_instance->m_dwReferences > 0 && --g_instance->m_dwReferences == 0 &&
            g_instance->m_bDeleteOnLastRelease) {
            doomed = g_instance;
            g_instance = nullptr;
            if (doomed->IsOwnThread()) {
                // Its own thread cannot wait for its own end: the thread ends after this turn, and a later
                // Get or Release deletes the object.
                doomed->ClearRunning();
                g_ended.push_back(doomed);
                doomed = nullptr;
            }
        }
    }
    for (TActiveObjectEx* object : ended) delete object;
    delete doomed;
}

void TActiveObjectEx::TakeEndedLocked(std::vector<TActiveObjectEx*>& ended) {
    // Every object whose thread is ending is taken, except by that thread itself: the caller deletes it
    // outside the lock, and the destructor waits for the thread's end, which is only the rest of one turn.
    // Leaving one for a later call could leave it to process exit.
    for (auto it = g_ended.begin(); it != g_ended.end();) {
        if (!(*it)->IsOwnThread()) {
            ended.push_back(*it);
            it = g_ended.erase(it);
        } else {
            ++it;
        }
    }
}

bool TActiveObjectEx::Connect(std::shared_ptr<TConnectTicket> ticket, const sockaddr_in& address) {
    if (!ticket || !IsRunning()) return false;
    return Post(MakeMemberFnMessage(this, &TActiveObjectEx::OnConnectRequest,
                                    TConnectRequest{std::move(ticket), address}),
                0);
}

void TActiveObjectEx::ThreadLoop() {
    while (KeepRunning()) {
        if (m_Timers.ComputeWait() == 0) m_Timers.Run();
        if (!KeepRunning()) break;
        if (RunOneMessage(0)) continue;
        WaitNetworkEvents();
        SweepCancelled();
    }
}

void TActiveObjectEx::OnConnectRequest(TConnectRequest request) {
    ASSERT(IsOwnThread());
    m_Waiting.push_back(std::move(request));
    StartConnects(-1);
}

void TActiveObjectEx::StartConnects(int slot) {
    ASSERT(IsOwnThread());
    for (;;) {
        if (slot < 0) {
            for (int i = 0; i < kSlots && slot < 0; ++i) {
                if (!m_apSlots[i]) slot = i;
            }
            if (slot < 0) return;
        }
        if (m_Waiting.empty()) return;
        m_apSlots[slot] = std::make_unique<TConnectRequest>(std::move(m_Waiting.front()));
        m_Waiting.pop_front();
        TConnectRequest& request = *m_apSlots[slot];
        if (request.ticket->IsCancelled()) {
            FinishSlot(slot, ERROR_OPERATION_ABORTED);
            continue;
        }
        const SOCKET socket = request.ticket->GetSocket();
        DWORD error = 0;
        if (WSAEventSelect(socket, m_aEvents[slot], FD_CONNECT) == 0) {
            if (winsock::connect(socket, reinterpret_cast<const sockaddr*>(&request.address),
                                 sizeof(sockaddr_in)) == 0 ||
                WSAGetLastError() == WSAEWOULDBLOCK) {
                return;  // the slot's event tells the outcome
            }
        }
        error = static_cast<DWORD>(WSAGetLastError());
        FinishSlot(slot, error);
    }
}

void TActiveObjectEx::WaitNetworkEvents() {
    const DWORD signalled = WSAWaitForMultipleEvents(kSlots, m_aEvents, FALSE, kWaitMs, FALSE);
    if (signalled == WSA_WAIT_TIMEOUT || signalled == WSA_WAIT_FAILED) return;
    OnNetworkEvent(static_cast<int>(signalled - WSA_WAIT_EVENT_0));
}

void TActiveObjectEx::OnNetworkEvent(int index) {
    ASSERT(IsOwnThread());
    if (index < 0 || index >= kSlots) return;
    if (!m_apSlots[index]) {
        WSAResetEvent(m_aEvents[index]);  // a late signal of a slot given up: it must not wake the wait again
        return;
    }
    WSANETWORKEVENTS events{};
    DWORD outcome = 0;
    if (WSAEnumNetworkEvents(m_apSlots[index]->ticket->GetSocket(), m_aEvents[index], &events) != 0) {
        outcome = static_cast<DWORD>(WSAGetLastError());
    } else if (events.lNetworkEvents & FD_CONNECT) {
        outcome = static_cast<DWORD>(events.iErrorCode[FD_CONNECT_BIT]);
    } else {
        return;  // nothing recorded: the connect is still under way
    }
    FinishSlot(index, outcome);
    StartConnects(index);
}

void TActiveObjectEx::SweepCancelled() {
    ASSERT(IsOwnThread());
    for (int i = 0; i < kSlots; ++i) {
        if (m_apSlots[i] && m_apSlots[i]->ticket->IsCancelled()) {
            FinishSlot(i, ERROR_OPERATION_ABORTED);
            StartConnects(i);
        }
    }
    for (auto it = m_Waiting.begin(); it != m_Waiting.end();) {
        if (!it->ticket->IsCancelled()) {
            ++it;
            continue;
        }
        std::shared_ptr<TConnectTicket> ticket = std::move(it->ticket);
        it = m_Waiting.erase(it);
        ticket->Complete(ERROR_OPERATION_ABORTED);
        it = m_Waiting.begin();  // the completion may have changed the line
    }
}

void TActiveObjectEx::FinishSlot(int index, DWORD outcome) {
    std::unique_ptr<TConnectRequest> request = std::move(m_apSlots[index]);
    const SOCKET socket = request->ticket->GetSocket();
    // Failures are ignored: a socket closed meanwhile has nothing left to cancel.
    (void)WSAEventSelect(socket, nullptr, 0);
    ULONG blocking = 0;
    (void)winsock::ioctlsocket(socket, FIONBIO, &blocking);
    WSAResetEvent(m_aEvents[index]);
    request->ticket->Complete(outcome);
}
