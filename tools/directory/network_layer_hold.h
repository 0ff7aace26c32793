// TNetworkLayerHold: keeps the network layer's shared threads (the completion ports of the overlapped TCP
// sockets, net/io/socket_registry.h, and the thread of their asynchronous connects, net/io/active_object_ex.h)
// running while it lives. Those are made by the first socket and stopped by the last one to go; a server whose
// connections come and go one at a time would start and stop them for each, on its accepting thread.
//
// Contract: constructed, the threads run (a part the layer could not make is tried again by the next socket,
// as without a hold); destroyed, its references are given back. Any thread.
#pragma once

class TSocketRegistry;

class TNetworkLayerHold {
public:
    TNetworkLayerHold();
    ~TNetworkLayerHold();
    TNetworkLayerHold(const TNetworkLayerHold&) = delete;
    TNetworkLayerHold& operator=(const TNetworkLayerHold&) = delete;

private:
    TSocketRegistry* m_pRegistry;
};
