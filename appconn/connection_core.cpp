#include "appconn/connection_core.h"

TConnectionCore::TConnectionCore()
    : directoryForwarder(std::make_unique<TDirectoryForwarder>()),
      archiverForwarder(std::make_unique<TArchiverForwarder>()),
      playerForwarder(std::make_unique<TPlayerForwarder>()),
      synchronizer(std::make_unique<TVexaAppSynchronizer>()) {}

TConnectionCore::~TConnectionCore() {
    Disconnect();
    directoryForwarder.reset();
    archiverForwarder.reset();
    playerForwarder.reset();
    synchronizer.reset();
}

bool TConnectionCore::Connect(uint32_t newMode, TApplicationSinks sinks, TDCOMApplicationStub* comSink,
                              IUnknown*, uint32_t newConnectOption) {
    if (transport) Disconnect();
    connectOption = newConnectOption;
    mode = newMode;
    // Without its window the synchronizer refuses every callback; the transport is built all the same, as
    // the connection itself does not depend on it.
    (void)synchronizer->Start(&sinks);

    TTransport built = CreateTransport(mode, comSink, connectOption);
    transport = std::move(built.directory);
    archiverInterface = transport ? built.archiver : nullptr;
    playerInterface = transport ? built.player : nullptr;

    directoryForwarder->Retarget(transport.get());
    archiverForwarder->Retarget(archiverInterface);
    playerForwarder->Retarget(playerInterface);
    if (transport) return true;
    Disconnect();
    return false;
}

TTransport TConnectionCore::CreateTransport(uint32_t transportMode, TDCOMApplicationStub* comSink,
                                            uint32_t option) {
    switch (transportMode) {
        case kModeDcom:
            return MakeDcomTransport(comSink, synchronizer->AsSinks());
        case kModeINet:
            return MakeINetTransport(*synchronizer, option);
        default:
            return {};
    }
}

bool TConnectionCore::Disconnect() {
    // The transport goes first, while the synchronizer still takes what it delivers at its end (the network
    // stub's queued calls); then every request left runs. The stop is refused (and asserted) off the
    // connecting thread; the transport goes all the same.
    ReleaseTransport();
    (void)synchronizer->Stop();
    return true;
}

void TConnectionCore::ReleaseTransport() {
    directoryForwarder->Retarget(nullptr);
    archiverForwarder->Retarget(nullptr);
    playerForwarder->Retarget(nullptr);
    transport.reset();
    archiverInterface = nullptr;
    playerInterface = nullptr;
}
