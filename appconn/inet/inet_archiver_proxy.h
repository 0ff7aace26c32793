// INetArchiverProxy: the archiver interface (archiver_proxy.h) over the INet protocol, the connection's
// (inet_proxy_stub.h) and sharing its RPC link (inet_call_link.h). Each method is one posted call; its
// block opens with the first GUID, followed by the rest in call order, as the archiving application reads
// the matching callback (inet_application_stub.h):
//   0x200 QueryEvent, 0x201 QueryMotion, 0x202 QuerySequence, 0x206 QueryMotion2
//                                stamp, the query record's body
//   0x203 ExportSequence         u32, stamp, the sequence's body, bool, bool, stamp, the connection record
//   0x204 OpenSequence           u32, stamp, the sequence's body, bool, stamp, the connection record
//   0x205 StreamCommand          the second GUID, stamp, the stream command's body
// Code 0 when a proxy stub is attached and the call went; code 1 otherwise. The result starts with code 6
// (not supported) until the first call. The stream-command shortcuts and the Alt entries are the
// interface's own, on top of these. One caller at a time (the archiver forwarder).
#pragma once

#include "appconn/inet/inet_call_link.h"
#include "appconn/interfaces/archiver_proxy.h"

class INetArchiverProxy : public TArchiverProxy {
public:
    static constexpr uint32_t kNotSupported = 6;

    // The link is the connection's; it outlives the proxy.
    explicit INetArchiverProxy(TINetCallLink& link) : TArchiverProxy(kNotSupported), m_link(link) {}

    TResult* QueryEvent(const GUID& guid, const TEventQuery& query) override;
    TResult* QueryMotion(const GUID& guid, const TMotionQuery& query) override;
    TResult* QuerySequence(const GUID& guid, const TSequenceQuery& query) override;
    TResult* ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool first,
                            bool second, const TConnectionInfo& connection) override;
    TResult* OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool flag,
                          const TConnectionInfo& connection) override;
    TResult* StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& command) override;
    TResult* QueryMotion2(const GUID& guid, const TMotionQuery& query) override;

private:
    TResult* Post(WORD methodId, TINetArgumentWriter& arguments);

    TINetCallLink& m_link;
};
