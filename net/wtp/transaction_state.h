// The state of a transaction of the datagram transaction protocol (net/wtp/transaction.h): which state it is
// in and what it recorded from the Invoke, with the events the state machines (net/wtp/initiator.cpp,
// net/wtp/responder.cpp) react to. A state machine is a table of rows {state, event, action}; an event
// without a row in the current state is ignored.
//
// State ids and names (the ids reach the monitor, net/wtp/wtp_monitor.h; the names are for traces):
//   initiator: 0 TStateNull, 1 WaitRespMsg, 2 WaitUserConf, 3 KeepAlive
//   responder: 4 StateNull, 5 TWaitUserInvkResp, 6 TWaitUserResultReq, 7 TWaitResultResp, 8 TVerifyTID,
//              9 TKeepAlive
#pragma once

#include "platform/base/types.h"

enum class TransactionEvent {
    Invoke,          // an Invoke arrived
    Result,          // a Result arrived
    TidOk,           // an Ack with Tve/Tok arrived at a responder
    TidVerify,       // an Ack with Tve/Tok arrived at an initiator
    Ack,             // an Ack without Tve/Tok arrived
    Abort,           // an Abort arrived
    InvokeRequest,   // the user starts the transaction
    InvokeResponse,  // the user answered the Invoke
    ResultRequest,   // the user gave the Result
    ResultResponse,  // the user acknowledged the Result
    AbortRequest,    // the user aborts
    AckTimer,
    RetryTimer,
    WaitTimer,
};

namespace InitiatorStates {
inline constexpr DWORD TStateNull = 0;
inline constexpr DWORD WaitRespMsg = 1;
inline constexpr DWORD WaitUserConf = 2;
inline constexpr DWORD KeepAlive = 3;
}  // namespace InitiatorStates

namespace ResponderStates {
inline constexpr DWORD StateNull = 4;
inline constexpr DWORD TWaitUserInvkResp = 5;
inline constexpr DWORD TWaitUserResultReq = 6;
inline constexpr DWORD TWaitResultResp = 7;
inline constexpr DWORD TVerifyTID = 8;
inline constexpr DWORD TKeepAlive = 9;
}  // namespace ResponderStates

inline constexpr const WCHAR* kTransactionStateNames[] = {
    u"InitiatorStates::TStateNull",         u"InitiatorStates::WaitRespMsg",
    u"InitiatorStates::WaitUserConf",       u"InitiatorStates::KeepAlive",
    u"ResponderStates::StateNull",          u"ResponderStates::TWaitUserInvkResp",
    u"ResponderStates::TWaitUserResultReq", u"ResponderStates::TWaitResultResp",
    u"ResponderStates::TVerifyTID",         u"ResponderStates::TKeepAlive;",
};

struct TransactionState {
    DWORD id = 0;
    const WCHAR* name = nullptr;
    DWORD invokeClass = 0;      // from the Invoke or the invoke request
    DWORD userAck = 0;          // its U/P bit
    DWORD tidVerification = 0;  // initiator: the responder asked for TID verification
    DWORD ackReceived = 0;      // initiator: a class 2 Invoke was acknowledged before its Result
};

// One row of a state machine: in `state`, `event` runs `action`.
template <class Machine>
struct TransactionStateRow {
    DWORD state;
    TransactionEvent event;
    void (*action)(Machine&);
};

inline constexpr DWORD kAnyState = 0xFFFFFFFF;
