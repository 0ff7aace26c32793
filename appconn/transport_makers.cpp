/*
 * Builds a transport of either kind: the DCOM one from the directory proxy, with the application
 * stub pointed at the sinks; the INet one as one connection object.
 */
#include "appconn/dcom/dcom_application_stub.h"
#include "appconn/dcom/dcom_directory_proxy.h"
#include "appconn/inet/inet_proxy_stub.h"
#include "appconn/interfaces/transport.h"
#include "appconn/vexa_app_synchronizer.h"

TTransport MakeDcomTransport(TDCOMApplicationStub* comSink, const TApplicationSinks& synchronizerSinks) {
    TTransport transport = TDCOMDirectoryProxy::MakeTransport();
    // From here on the directory's DCOM calls reach the synchronizer.
    if (comSink) (void)comSink->SetSinks(synchronizerSinks);  // always true
    return transport;
}

TTransport MakeINetTransport(TVexaAppSynchronizer& synchronizer, uint32_t connectOption) {
    auto connection = std::make_unique<TINetProxyStub>(synchronizer.AsSinks(), synchronizer.GetBudget());
    connection->SetLocalInterfaceIndex(connectOption);
    TTransport transport;
    transport.archiver = &connection->GetArchiver();
    transport.player = &connection->GetPlayer();
    // Archiver and player are read before this move empties connection; they point into the object
    // directory now holds.
    transport.directory = std::move(connection);
    return transport;
}
