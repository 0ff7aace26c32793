#include "tools/directory/network_layer_hold.h"

#include "net/io/active_object_ex.h"
#include "net/io/socket_registry.h"

TNetworkLayerHold::TNetworkLayerHold()
    : m_pRegistry(TSocketRegistry::Get()) {
    (void)TActiveObjectEx::Get(1);  // the object itself is reached through Get by the sockets
}

TNetworkLayerHold::~TNetworkLayerHold() {
    TActiveObjectEx::Release();
    if (m_pRegistry) (void)m_pRegistry->Release();  // the count left is the sockets' business
}
