// TActiveObjectEx: the process-wide active object that runs the asynchronous TCP connects of the overlapped
// sockets. Its thread ("TActiveObjectEx::Run") serves a queue of 50 messages and, between messages, waits up
// to 100 ms for the FD_CONNECT events of at most ten connects in flight; further connects wait in line, first
// come first served, until a slot frees up.
//
// Contract:
// - Get(deleteOnLastRelease): the object, made and started by the first caller (count 1), else with one more
//   reference; the flag of the latest Get decides what the last Release does. Release: one reference less;
//   at 0 with the flag set the object is stopped and deleted, and the next Get makes a new one. When the
//   last Release comes from the object's own thread, the thread ends after its current turn and a later Get
//   or Release deletes the object (until then it waits, stopped, in a process-wide list). Get and Release are
//   serialised by one process-wide lock; each Get is paired with one Release.
// - Connect(ticket, address): queues the connect (a post that does not wait for room); false, with nothing
//   queued, when the thread does not run or the queue is full. Any thread.
// - Each queued connect is issued in turn: the ticket's socket is selected for FD_CONNECT on the slot's
//   event and connected (non-blocking). When the connect ends, the socket's selection is cancelled, it is
//   put back in blocking mode, and the ticket completes with the outcome: 0, or the Winsock error
//   (WSAECONNREFUSED, WSAETIMEDOUT...). A connect that cannot be issued completes at once with its error.
//   There is no time-out of its own: the outcome is whatever the system reports.
// - A cancelled ticket (its socket closed or destroyed) is given up within about 100 ms wherever it is,
//   completing with ERROR_OPERATION_ABORTED, and its slot goes to the next in line.
// - Tickets complete on the object's thread, one at a time, exactly once each. A completion may call Get,
//   Release and Connect, and may close or destroy sockets.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "Os/active_object_imp.h"
#include "net/io/connect_ticket.h"
#include "platform/winsock/network_events.h"

class TActiveObjectEx final : public TActiveObjectImp<50> {
public:
    static constexpr int kSlots = 10;
    static constexpr DWORD kWaitMs = 100;

    static TActiveObjectEx* Get(BYTE deleteOnLastRelease);
    static void Release();

    [[nodiscard]] bool Connect(std::shared_ptr<TConnectTicket> ticket, const sockaddr_in& address);

    ~TActiveObjectEx() override;

protected:
    void ThreadLoop() override;

private:
    struct TConnectRequest {
        std::shared_ptr<TConnectTicket> ticket;
        sockaddr_in address;
    };

    TActiveObjectEx();
    // Takes out of the process-wide list the objects whose thread has ended, for deletion outside the lock.
    static void TakeEndedLocked(std::vector<TActiveObjectEx*>& ended);

    void OnConnectRequest(TConnectRequest request);
    // Issues waiting connects into the given slot (or the first free one, for -1) until one is under way.
    void StartConnects(int slot);
    void WaitNetworkEvents();
    void OnNetworkEvent(int index);
    void SweepCancelled();
    // Empties the slot (cancelling the socket's selection and returning it to blocking mode) and completes
    // its ticket with the outcome.
    void FinishSlot(int index, DWORD outcome);

    WSAEVENT m_aEvents[kSlots] = {};
    std::unique_ptr<TConnectRequest> m_apSlots[kSlots];
    std::deque<TConnectRequest> m_Waiting;
    BYTE m_bDeleteOnLastRelease = 0;
    DWORD m_dwReferences = 0;
};
