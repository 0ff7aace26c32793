/*
 * Declares one global TDebugZone per subsystem, each with its first member zeroed and a UTF-16
 * display name, and gathers their addresses in a fixed internal table that Debug_Zones hands out
 * as a span. The table is the only list of zones here: code that walks the zones sees exactly the
 * entries placed in it, in the order written there. A static assertion ties the table's length to
 * kDebugZoneCount, so adding or removing a zone means changing the table and that constant
 * together.
 */
#include "Os/debug.h"

TDebugZone DebugZone_RendVousEx{{0}, u"RendVousEx"};
TDebugZone DebugZone_Semaphore{{0}, u"Semaphore"};
TDebugZone DebugZone_Mutex{{0}, u"Mutex"};
TDebugZone DebugZone_Debug{{0}, u"Debug"};
TDebugZone DebugZone_New{{0}, u"New"};
TDebugZone DebugZone_LogFile{{0}, u"LogFile"};
TDebugZone DebugZone_winsock{{0}, u"winsock"};
TDebugZone DebugZone_TINetProxyStub{{0}, u"TINetProxyStub"};
TDebugZone DebugZone_TINetDirectoryProxy{{0}, u"TINetDirectoryProxy"};
TDebugZone DebugZone_TINetApplicationStub{{0}, u"TINetApplicationStub"};
TDebugZone DebugZone_INetPlayerProxy{{0}, u"INetPlayerProxy"};
TDebugZone DebugZone_INetArchiverProxy{{0}, u"INetArchiverProxy"};
TDebugZone DebugZone_MsgQueue{{0}, u"MsgQueue"};
TDebugZone DebugZone_ChannelBuilder{{0}, u"ChannelBuilder"};
TDebugZone DebugZone_MulticastAsync{{0}, u"MulticastAsync"};
TDebugZone DebugZone_UdpChannelAsync{{0}, u"UdpChannelAsync"};
TDebugZone DebugZone_StreamChannel{{0}, u"StreamChannel"};
TDebugZone DebugZone_SyncMOChannel{{0}, u"SyncMOChannel"};
TDebugZone DebugZone_MulticastSocket{{0}, u"MulticastSocket"};
TDebugZone DebugZone_ObjProxyStub{{0}, u"ObjProxyStub"};
TDebugZone DebugZone_TTCPService{{0}, u"TTCPService"};
TDebugZone DebugZone_WTPService{{0}, u"WTPService"};
TDebugZone DebugZone_WDPLayer{{0}, u"WDPLayer"};
TDebugZone DebugZone_DatagrmService{{0}, u"DatagrmService"};
TDebugZone DebugZone_WTPActiveObj{{0}, u"WTPActiveObj"};
// Shares the display name "ChannelBuilder" with DebugZone_ChannelBuilder, just as
// DebugZone_WDPStream2 shares "WDPStream" with DebugZone_WDPStream, so a name alone does not pick
// out one zone.
TDebugZone DebugZone_ChannelBuilder2{{0}, u"ChannelBuilder"};
TDebugZone DebugZone_WDPStream{{0}, u"WDPStream"};
TDebugZone DebugZone_WDPStream2{{0}, u"WDPStream"};
TDebugZone DebugZone_Initiator{{0}, u"Initiator"};
TDebugZone DebugZone_Responder{{0}, u"Responder"};
TDebugZone DebugZone_UdpWinsock{{0}, u"UdpWinsock"};
TDebugZone DebugZone_Transaction{{0}, u"Transaction"};
TDebugZone DebugZone_InitiatorState{{0}, u"InitiatorState"};
TDebugZone DebugZone_ResponderState{{0}, u"ResponderState"};
TDebugZone DebugZone_ConnectionTestClient{{0}, u"ConnectionTestClient"};
TDebugZone DebugZone_ConnectionTester{{0}, u"ConnectionTester"};
TDebugZone DebugZone_ActiveObject{{0}, u"ActiveObject"};
TDebugZone DebugZone_Rendezvous{{0}, u"Rendezvous"};
TDebugZone DebugZone_Timer{{0}, u"Timer"};

namespace {

// Each of the 39 zones declared above appears here exactly once. The order matters only to code
// that walks the span.
TDebugZone* const kZones[] = {
    &DebugZone_RendVousEx,
    &DebugZone_Semaphore,
    &DebugZone_Mutex,
    &DebugZone_Debug,
    &DebugZone_New,
    &DebugZone_LogFile,
    &DebugZone_winsock,
    &DebugZone_TINetProxyStub,
    &DebugZone_TINetDirectoryProxy,
    &DebugZone_TINetApplicationStub,
    &DebugZone_INetPlayerProxy,
    &DebugZone_INetArchiverProxy,
    &DebugZone_MsgQueue,
    &DebugZone_ChannelBuilder,
    &DebugZone_MulticastAsync,
    &DebugZone_UdpChannelAsync,
    &DebugZone_StreamChannel,
    &DebugZone_SyncMOChannel,
    &DebugZone_MulticastSocket,
    &DebugZone_ObjProxyStub,
    &DebugZone_TTCPService,
    &DebugZone_WTPService,
    &DebugZone_WDPLayer,
    &DebugZone_DatagrmService,
    &DebugZone_WTPActiveObj,
    &DebugZone_ChannelBuilder2,
    &DebugZone_WDPStream,
    &DebugZone_WDPStream2,
    &DebugZone_Initiator,
    &DebugZone_Responder,
    &DebugZone_UdpWinsock,
    &DebugZone_Transaction,
    &DebugZone_InitiatorState,
    &DebugZone_ResponderState,
    &DebugZone_ConnectionTestClient,
    &DebugZone_ConnectionTester,
    &DebugZone_ActiveObject,
    &DebugZone_Rendezvous,
    &DebugZone_Timer,
};
// Compilation fails if a zone is added to or dropped from the table without updating
// kDebugZoneCount.
static_assert(std::size(kZones) == kDebugZoneCount);

}  // namespace

// The span views the static table, so it stays valid for the whole program. Its elements are const
// pointers, so callers can change the zones but not which zones are listed.
std::span<TDebugZone* const> Debug_Zones() {
    return kZones;
}
