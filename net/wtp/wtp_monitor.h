// TWTPMonitor: what a user of the datagram transaction protocol may watch (TServiceUser::GetMonitor,
// net/tcp/service_user.h): the PDUs the datagram service (net/wtp/datagram_service.h) sends and receives, the
// states transactions enter and their retransmissions. The RPC layer provides none.
//
// Contract:
// - OnPduSent(pdu, address, port): after a send the transport accepted. OnPduReceived: for every received PDU
//   that parsed (a concatenation, then each PDU in it), before it is handed on. The PDU is valid only during
//   the call. Both come on the thread that sent or received.
// - OnStateChange(key, state id): a transaction entered a state (ids: initiator 0 to 3, responder 4 to 9,
//   net/wtp/transaction_state.h). OnRetransmission(key, count): its retry timer expired for the count-th
//   time. Both on the service's thread.
#pragma once

#include "net/tcp/transaction_key.h"
#include "platform/base/types.h"

class TPdu;

class TWTPMonitor {
public:
    virtual void OnPduSent(const TPdu& pdu, DWORD address, DWORD port) = 0;
    virtual void OnPduReceived(const TPdu& pdu, DWORD address, DWORD port) = 0;
    virtual void OnStateChange(const TTransactionKey& key, DWORD stateId) = 0;
    virtual void OnRetransmission(const TTransactionKey& key, DWORD count) = 0;

protected:
    ~TWTPMonitor() = default;
};
