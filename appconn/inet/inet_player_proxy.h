// INetPlayerProxy: the player interface (player_proxy.h) over the INet protocol, the connection's
// (inet_proxy_stub.h) and sharing its RPC link (inet_call_link.h). Each method is one posted call; its
// block opens with the two GUIDs, in that order, followed by the rest in call order, as the application
// that asked reads the matching callback (inet_application_stub.h):
//   0x300 QueryEventResult       stamp, the list's body, u32
//   0x305 OpenSequenceResult     u32, the result in factory form, stamp, the connection record's body
//   0x301 QuerySequenceResult    stamp, the list's body, u32
//   0x302 SequenceCompleted      u32, the result in factory form
//   0x303 ExportSequenceResult   u32, the result in factory form, stamp, the connection record's body
//   0x304 ExportSequenceCompleted  u32, the result in factory form
// Code 0 when a proxy stub is attached and the call went; code 1 otherwise, and for a null list (nothing
// sent). A null result object writes nothing in its place. The result starts with code 0. One caller at a
// time (the player forwarder).
#pragma once

#include "appconn/inet/inet_call_link.h"
#include "appconn/interfaces/player_proxy.h"

class INetPlayerProxy : public TPlayerProxy {
public:
    // The link is the connection's; it outlives the proxy.
    explicit INetPlayerProxy(TINetCallLink& link) : TPlayerProxy(0), m_link(link) {}

    TResult* QueryEventResult(const GUID& first, const GUID& second, const TEventActionRecordList* events,
                              uint32_t value) override;
    TResult* OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                const TResultBase* outcome, const TConnectionInfo& connection) override;
    TResult* QuerySequenceResult(const GUID& first, const GUID& second, const TVideoSequenceList* sequences,
                                 uint32_t value) override;
    TResult* SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                               const TResultBase* outcome) override;
    TResult* ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                  const TResultBase* outcome, const TConnectionInfo& connection) override;
    TResult* ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                     const TResultBase* outcome) override;

private:
    TResult* Post(WORD methodId, TINetArgumentWriter& arguments);

    TINetCallLink& m_link;
};
