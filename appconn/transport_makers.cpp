#include "appconn/transport.h"

#include "appconn/dcom_application_stub.h"
#include "appconn/dcom_directory_proxy.h"

// Neither transport is built yet: Connect in either mode fails, leaving the core disconnected.

TTransport MakeDcomTransport(TDCOMApplicationStub* comSink, const TApplicationSinks& synchronizerSinks) {
    TTransport transport = TDCOMDirectoryProxy::MakeTransport();
    // From here on the directory's DCOM calls reach the synchronizer.
    if (comSink) (void)comSink->SetSinks(synchronizerSinks);  // always true
    return transport;
}

TTransport MakeINetTransport(TVexaAppSynchronizer&, uint32_t) { return {}; }
