// The transport seam of the connection core: what a transport hands the core, and the makers of the two
// transports.
//
// A transport is one object that implements the directory interface and embeds its archiver and player
// interfaces: the core owns the directory object (and through it the other two, which live exactly as
// long), points its forwarders at the three interfaces, and deletes the directory object only once no
// forwarder can reach it any more (connection_core.h).
//
// The makers are the one place where a transport joins the core (transport_makers.cpp):
// - MakeDcomTransport (mode 1): builds the DCOM transport and, when the application's COM callback object
//   is given, hands it the synchronizer's six callback interfaces (in the order of TApplicationSinks), so
//   the directory's DCOM calls reach the synchronizer.
// - MakeINetTransport (mode 2): builds the network transport around the synchronizer (its application stub
//   calls the synchronizer and charges the synchronizer's budget), with the connect option set (its local
//   interface index for the connection test) before it connects.
// A maker that cannot build its transport answers an empty TTransport; the core's Connect then fails
// cleanly. Both run on the connecting thread.
#pragma once

#include <cstdint>
#include <memory>

#include "appconn/interfaces/application_callbacks.h"
#include "appconn/interfaces/archiver_proxy.h"
#include "appconn/interfaces/directory_proxy.h"
#include "appconn/interfaces/player_proxy.h"

class TDCOMApplicationStub;
class TVexaAppSynchronizer;

struct TTransport {
    std::unique_ptr<TDirectoryProxy> directory;
    // Embedded in the directory object; null together with it.
    TArchiverProxy* archiver = nullptr;
    TPlayerProxy* player = nullptr;
};

TTransport MakeDcomTransport(TDCOMApplicationStub* comSink, const TApplicationSinks& synchronizerSinks);
TTransport MakeINetTransport(TVexaAppSynchronizer& synchronizer, uint32_t connectOption);
