// TConnectionCore: the part of an application's connection to its directory that is the same for every
// transport. It owns the three interface forwarders, which are the only remote interfaces the rest of the
// system holds, and the callback synchronizer; Connect builds a transport (transport.h) and points the
// forwarders at it, Disconnect points them at nothing and deletes it.
//
// Contract:
// - Connect(mode, sinks, COM callback object, its IUnknown (not used), connect option): disconnects first
//   when a transport exists; starts the synchronizer with the application's sinks on the calling thread
//   (which must pump messages for the callbacks to run, and becomes the connecting thread); builds the
//   transport of the mode (1 DCOM, 2 network; any other mode builds none) and re-targets the directory,
//   archiver and player forwarders in that order. True when a transport exists; otherwise it disconnects
//   again and answers false. It does not open the connection: the caller then calls Connect on the
//   directory forwarder.
// - Disconnect: ReleaseTransport, then stops the synchronizer (every request still pending runs, on this
//   thread, including what the transport delivered as it went); true.
// - ReleaseTransport: re-targets the three forwarders to nothing, each waiting for its lock without limit,
//   so a call still running on the transport ends first; then deletes the transport.
// - Connect, Disconnect and the destructor run on the connecting thread; the core holds no lock of its own.
//   The destructor disconnects, then deletes the forwarders (REQUIRES: no call is still inside them) and the
//   synchronizer.
// - The forwarders may be called from any thread (forwarder.h).
#pragma once

#include <cstdint>
#include <memory>

#include "appconn/archiver_forwarder.h"
#include "appconn/directory_forwarder.h"
#include "appconn/interfaces/application_callbacks.h"
#include "appconn/interfaces/transport.h"
#include "appconn/player_forwarder.h"
#include "appconn/vexa_app_synchronizer.h"

struct IUnknown;

class TConnectionCore {
public:
    static constexpr uint32_t kModeDcom = 1;
    static constexpr uint32_t kModeINet = 2;

    TConnectionCore();
    TConnectionCore(const TConnectionCore&) = delete;
    TConnectionCore& operator=(const TConnectionCore&) = delete;
    virtual ~TConnectionCore();

    [[nodiscard]] bool Connect(uint32_t mode, TApplicationSinks sinks, TDCOMApplicationStub* comSink,
                               IUnknown* comSinkUnknown, uint32_t connectOption);
    bool Disconnect();
    virtual void ReleaseTransport();

    TDirectoryForwarder& GetDirectoryForwarder() const { return *directoryForwarder; }
    TArchiverForwarder& GetArchiverForwarder() const { return *archiverForwarder; }
    TPlayerForwarder& GetPlayerForwarder() const { return *playerForwarder; }
    TVexaAppSynchronizer& GetSynchronizer() const { return *synchronizer; }
    bool HasTransport() const { return transport != nullptr; }
    // The transport of the last Connect (0 before any).
    uint32_t GetMode() const { return mode; }
    // The value handed to the network transport before it connects; 0xFFFFFFFF until the first Connect.
    uint32_t GetConnectOption() const { return connectOption; }

protected:
    // The transport seam: the transport of a mode, built by the makers of transport.h. A derived core may
    // build its own (tests do).
    virtual TTransport CreateTransport(uint32_t mode, TDCOMApplicationStub* comSink, uint32_t connectOption);

private:
    std::unique_ptr<TDirectoryForwarder> directoryForwarder;
    std::unique_ptr<TArchiverForwarder> archiverForwarder;
    std::unique_ptr<TPlayerForwarder> playerForwarder;
    TArchiverProxy* archiverInterface = nullptr;
    std::unique_ptr<TDirectoryProxy> transport;
    TPlayerProxy* playerInterface = nullptr;
    uint32_t mode = 0;
    uint32_t connectOption = 0xFFFFFFFF;
    std::unique_ptr<TVexaAppSynchronizer> synchronizer;
};
