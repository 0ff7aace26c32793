#include "appconn/transport.h"

// Neither transport is built yet: Connect in either mode fails, leaving the core disconnected.

TTransport MakeDcomTransport(TDCOMApplicationStub*, const TApplicationSinks&) { return {}; }

TTransport MakeINetTransport(TVexaAppSynchronizer&, uint32_t) { return {}; }
