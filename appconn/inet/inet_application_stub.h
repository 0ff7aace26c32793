// TINetApplicationStub: receives the directory's calls to the application over an INet connection. The
// connection (inet_proxy_stub.h) hands it every call the RPC layer receives; the stub queues each one on
// its own thread ("TINetApplicationStub", a ring of kRingSize), decodes the method ID and the argument
// block (inet_arguments.h) and calls one operation of the application's callback interfaces
// (application_callbacks.h): in the connection, the synchronizer's, which move the call to the thread the
// application chose. Nothing is answered: every incoming application method is one-way.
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
//   optionally the sinks' delivery gate (delivery_gate.h, not owned): before each queued call the stub's
//   thread waits at the gate until the sinks have room, so a slow application holds the stub back.
// - StartThread: starts the thread; true when running. StopThread: the calls queued before it still run
//   (no longer waiting at the gate: the thread that stops the stub may be the one that drains the sinks),
//   then the thread ends and is joined (no time-out); true. REQUIRES: not on the stub's own thread.
// - QueueAsyncCall(call, address, port): for invoke classes 0 and 1; a copy is queued. A full ring holds
//   the caller (the connection's reader, so the directory's sends wait on the connection) until a slot
//   frees, for at most the hold-back (kHoldBackMs unless SetHoldBack said otherwise). False when the thread
//   does not run (or stops meanwhile), and when the hold-back passed: a trace line names the call, which
//   the connection then does not drop quietly but ends the connection over (inet_proxy_stub.h).
// - RunSyncCall(call, address, port): for invoke class 2; false when the thread does not run. Otherwise
//   runs a message on the caller's thread while the stub's thread is parked (so it never overlaps a queued
//   call) that takes the call and does nothing: the answer carries empty return data. True when it ran;
//   false when the stub's thread could not be parked within the hold-back.
// - Dispatch(call): decodes and delivers one call on the calling thread: the stub's thread runs it for
//   each queued call; tests and fuzzers call it directly while the thread does not run.
// - The address and the port the RPC layer passes are not used.
// - The destructor stops a running thread.
#pragma once

#include <atomic>
#include <future>
#include <memory>

#include "Os/active_object_imp.h"
#include "appconn/interfaces/application_callbacks.h"
#include "appconn/interfaces/delivery_gate.h"
#include "net/rpc/method_call.h"
#include "platform/base/types.h"

class TINetApplicationStub final : public TActiveObjectImp<128> {
public:
    static constexpr DWORD kRingSize = 128;
    // How long a full ring holds the connection's reader before the connection is given up.
    static constexpr DWORD kHoldBackMs = 60000;

    explicit TINetApplicationStub(const TApplicationSinks& sinks, TDeliveryGate* gate = nullptr)
        : m_sinks(sinks), m_pGate(gate) {}
    ~TINetApplicationStub() override;

    void SetHoldBack(DWORD ms) { m_dwHoldBackMs = ms; }

    bool StartThread();
    bool StopThread();

    [[nodiscard]] bool QueueAsyncCall(const TMethodCall& call, DWORD address, DWORD port);
    [[nodiscard]] bool RunSyncCall(const TSyncMethodCall& call, DWORD address, DWORD port);

    void Dispatch(const TMethodCall& call);

    void SetDirectoryAddress(DWORD address) { m_dwDirectoryAddress = address; }
    DWORD GetDirectoryAddress() const { return m_dwDirectoryAddress.load(); }

    // The protocol's name of an application method ("INETAPP_APPMETHOD_..."), or null for an unknown ID.
    static const WCHAR* MethodName(WORD methodId);

private:
    void ProcessAsyncMethod(std::shared_ptr<const TMethodCall> call, DWORD address, DWORD port);
    void ProcessSyncMethod(std::shared_ptr<const TSyncMethodCall> call, DWORD address, DWORD port);
    void MarkDrained(std::shared_ptr<std::promise<void>> drained);

    const TApplicationSinks m_sinks;
    TDeliveryGate* const m_pGate;
    std::atomic<bool> m_bStopping{false};  // StopThread runs: the gate holds the thread no more
    std::atomic<DWORD> m_dwHoldBackMs{kHoldBackMs};
    std::atomic<DWORD> m_dwDirectoryAddress{0};
};
