#include "appconn/transport.h"

#include "appconn/dcom_application_stub.h"

// Neither transport is built yet: Connect in either mode fails, leaving the core disconnected.

TTransport MakeDcomTransport(TDCOMApplicationStub* comSink, const TApplicationSinks& synchronizerSinks) {
    // From here on the directory's DCOM calls reach the synchronizer.
    if (comSink) (void)comSink->SetSinks(synchronizerSinks);  // always true
    return {};
}

TTransport MakeINetTransport(TVexaAppSynchronizer&, uint32_t) { return {}; }
