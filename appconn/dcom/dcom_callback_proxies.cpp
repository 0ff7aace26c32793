/*
 * Pairs each DCOM callback interface, and the directory's IDCOMDirectory, with its proxy class in
 * one static table, and hands that same table to the proxy registry to add and to take back.
 */
#include "appconn/dcom/dcom_callback_proxies.h"

#include "appconn/dcom/dcom_directory_interface_proxy.h"

namespace {

// Seven rows, one per interface; unregistering passes this same array object, so both calls see
// the same address.
constexpr com::ProxyRow kDcomCallbackProxies[] = {
    com::MakeProxyRow<IDCOMAppCallback, TDCOMAppCallbackProxy>(),
    com::MakeProxyRow<IDCOMDeviceCallback, TDCOMDeviceCallbackProxy>(),
    com::MakeProxyRow<IDCOMConfigCallback, TDCOMConfigCallbackProxy>(),
    com::MakeProxyRow<IDCOMEventCallback, TDCOMEventCallbackProxy>(),
    com::MakeProxyRow<IDCOMArchiver, TDCOMArchiverInterfaceProxy>(),
    com::MakeProxyRow<IDCOMPlayer, TDCOMPlayerInterfaceProxy>(),
    com::MakeProxyRow<IDCOMDirectory, TDCOMDirectoryInterfaceProxy>(),
};

}  // namespace

void RegisterDcomCallbackProxies() {
    com::RegisterProxies(kDcomCallbackProxies);
}

void UnregisterDcomCallbackProxies() {
    com::UnregisterProxies(kDcomCallbackProxies);
}
