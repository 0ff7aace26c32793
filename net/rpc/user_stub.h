// TUserStub: what the RPC layer (net/rpc/object_proxy_stub.h) calls with the peer's method calls and the
// state of its service. Implemented by the application connection.
//
// Contract:
// - OnPostMethodCall(call, address, port): a call of invoke class 0; nothing is answered.
// - OnSendMethodCall(call, address, port): class 1; TRUE acknowledges it (when the peer asked for an
//   acknowledgement), FALSE refuses it (over TCP nothing is sent: the caller times out).
// - OnSyncMethodCall(call, address, port): class 2; the stub fills the call's return data, which goes back as
//   the result (an empty result when it sets none).
// - OnServiceAbort(code) / OnServiceClosed(code): the service lost the peer (a send failed / reception
// ended).
//   Calls still waiting are not completed by this: they end with their time-out.
// - The calls come on the service's receiving thread (OnServiceAbort also on a sending thread); the call
//   objects live only for the duration of the call: the stub copies what it keeps. A handler must not wait
//   for an answer on the same connection, nor destroy the RPC layer.
#pragma once

#include "net/rpc/method_call.h"
#include "platform/base/types.h"

class TUserStub {
public:
    virtual void OnPostMethodCall(TMethodCall& call, DWORD address, DWORD port) = 0;
    [[nodiscard]] virtual bool OnSendMethodCall(TMethodCall& call, DWORD address, DWORD port) = 0;
    virtual void OnSyncMethodCall(TSyncMethodCall& call, DWORD address, DWORD port) = 0;
    virtual void OnServiceAbort(DWORD code) = 0;
    virtual void OnServiceClosed(DWORD code) = 0;

protected:
    ~TUserStub() = default;
};
