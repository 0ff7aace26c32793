#include "appconn/transport.h"

#include "appconn/dcom_application_stub.h"
#include "appconn/inet_proxy_stub.h"
#include "appconn/vexa_app_synchronizer.h"

// Neither transport is built yet: Connect in either mode fails, leaving the core disconnected.

TTransport MakeDcomTransport(TDCOMApplicationStub* comSink, const TApplicationSinks& synchronizerSinks) {
    // From here on the directory's DCOM calls reach the synchronizer.
    if (comSink) (void)comSink->SetSinks(synchronizerSinks);  // always true
    return {};
}

TTransport MakeINetTransport(TVexaAppSynchronizer& synchronizer, uint32_t connectOption) {
    auto connection = std::make_unique<TINetProxyStub>(synchronizer.AsSinks());
    connection->SetLocalInterfaceIndex(connectOption);
    TTransport transport;
    transport.archiver = &connection->GetArchiver();
    transport.player = &connection->GetPlayer();
    transport.directory = std::move(connection);
    return transport;
}
