// TINetApplicationStub: receives the directory's calls to the application over an INet connection. The
// connection (inet_proxy_stub.h) hands it every call the RPC layer receives; the stub queues each one for
// its own thread ("TINetApplicationStub"; the queue is bounded by the connection's budget alone), decodes
// the method ID and the argument block (inet_arguments.h) and calls one operation of the application's
// callback interfaces (application_callbacks.h): in the connection, the synchronizer's, which move the call
// to the thread the application chose. Nothing is answered: every incoming application method is one-way.
//
// Dispatch (the table in the .cpp; arguments in reading order; "stamped" is the stamp and the body):
//   0x1100 SendStatus     result (factory)                    0x1101 SendCommand  command (factory)
//   0x1102 GetSupportedInterface: nothing read, only traced   0x1103 DoAction     stamped descriptor, record
//   0x1200 InvalidateConfig  stamped mask (all fields when unreadable), GUID
//   0x1201 UpdateEntitiesConfig / 0x1202 AddEntity   an object (factory) delivered only as a TEntityList
//   0x1203 RemoveEntity   an object (factory) delivered only as a TGuidList
//   0x1300 SetEntityConfig  entity (factory)                  0x1302 StopDevice   GUID
//   0x1301 StartDevice    stamped connection record (defaults when unreadable), GUID
//   0x1401 or 0x200 QueryEvent, 0x1402 or 0x201 QueryMotion, 0x1403 or 0x202 QuerySequence
//                         GUID, stamped query
//   0x1404 or 0x204 OpenSequence    GUID, u32, stamped sequence, bool, stamped connection record
//   0x1405 or 0x205 StreamCommand   GUID, GUID, stamped stream command
//   0x1406 or 0x203 ExportSequence  GUID, u32, stamped sequence, bool, bool, stamped connection record
//                                   (defaults when unreadable)
//   0x1500 QueryEventResult / 0x1501 QuerySequenceResult   GUID, GUID, stamped list, u32
//   0x1502 SequenceCompleted / 0x1504 ExportSequenceCompleted   GUID, GUID, u32, result (factory)
//   0x1503 ExportSequenceResult / 0x1505 OpenSequenceResult  GUID, GUID, u32, result, stamped record
//   0x1600 OnRcvEvent     the record's body (no stamp)
// Every other argument must read, or the call is dropped: the callback is not called, what was read is
// released, and the next call is taken. A connection record whose address is 0xFFFFFFFF gets the
// directory's address (SetDirectoryAddress) before delivery. An unknown ID is dropped untraced. The block
// is read only within the bytes received (its length word comes from the peer). A call whose interface
// has no sink reads nothing.
//
// Contract:
// - Constructed stopped with the callback interfaces (the sinks, not owned; any may be null) it calls, and
//   optionally the connection's callback budget (callback_budget.h; none: unbounded).
// - StartThread: starts the thread and takes calls again; true when running. StopThread: takes no more
//   calls; the thread delivers every call still queued, in order, then ends and is joined (no time-out);
//   true. REQUIRES: not on the stub's own thread.
// - QueueAsyncCall(call, address, port): for invoke classes 0 and 1; a copy is queued, charged to the
//   budget, and the caller (the connection's reader) goes on at once: it never waits for the sinks, so
//   answers to the application's own calls are read whatever the sinks are doing. False when the stub takes
//   no calls (not started, or stopped), and when the budget is spent: one trace line then names the call,
//   which the connection does not drop quietly but ends the connection over (inet_proxy_stub.h).
// - The stub's thread delivers the queued calls one at a time, in arrival order, each while its charge is
//   carried (TCallbackCharge::TCarry), so the sinks keep the charge with whatever they queue of it.
// - RunSyncCall(call, address, port): for invoke class 2; false when the stub takes no calls. Otherwise it
//   takes the call and does nothing at once: the answer carries empty return data. It never waits for the
//   stub's thread.
// - Dispatch(call): decodes and delivers one call on the calling thread: the stub's thread runs it for
//   each queued call; tests and fuzzers call it directly while the thread does not run.
// - The address and the port the RPC layer passes are not used.
// - The destructor stops a running thread.
#pragma once

#include <atomic>
#include <future>
#include <memory>

#include "Os/active_object_imp.h"
#include "Os/turn_queue.h"
#include "appconn/interfaces/application_callbacks.h"
#include "appconn/flow/callback_budget.h"
#include "net/rpc/method_call.h"
#include "platform/base/types.h"

class TINetApplicationStub final : public TActiveObjectImp<128> {
public:
    explicit TINetApplicationStub(const TApplicationSinks& sinks,
                                  std::shared_ptr<TCallbackBudget> budget = nullptr)
        : m_sinks(sinks), m_budget(std::move(budget)) {}
    ~TINetApplicationStub() override;

    bool StartThread();
    bool StopThread();

    [[nodiscard]] bool QueueAsyncCall(const TMethodCall& call, DWORD address, DWORD port);
    [[nodiscard]] bool RunSyncCall(const TSyncMethodCall& call, DWORD address, DWORD port);

    void Dispatch(const TMethodCall& call);

    void SetDirectoryAddress(DWORD address) { m_dwDirectoryAddress = address; }
    DWORD GetDirectoryAddress() const { return m_dwDirectoryAddress.load(); }
    // Whether calls are taken (started, not stopped); calls queued and not yet delivered.
    bool IsTaking() const;
    size_t GetQueuedCount() const;

    // The protocol's name of an application method ("INETAPP_APPMETHOD_..."), or null for an unknown ID.
    static const WCHAR* MethodName(WORD methodId);

private:
    struct TQueuedCall {
        std::unique_ptr<const TMethodCall> call;
        std::shared_ptr<TCallbackCharge> charge;
    };

    // The stub's thread: one turn of the queue; DeliverAll delivers every call left (a stop's last turn).
    void DeliverNext();
    void DeliverAll(std::shared_ptr<std::promise<void>> drained);
    // Asks the thread for a turn without waiting; whether the thread's queue took it.
    bool AskTurn();
    void Deliver(TQueuedCall& queued);

    const TApplicationSinks m_sinks;
    const std::shared_ptr<TCallbackBudget> m_budget;
    // Taking calls while started and not stopping.
    TTurnQueue<TQueuedCall> m_calls{[this] { return AskTurn(); }};
    std::atomic<DWORD> m_dwDirectoryAddress{0};
};
