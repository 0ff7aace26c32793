// TDirectoryConnectionClient: the fail-over component's connection to a directory. It presents itself to
// the directory as an application entity of its own (built by its owner), connects over DCOM (kind 1, the
// address a host name or dotted address) or the module's network protocol (kind 2, "host:port"), hands
// the directory's configuration callbacks to a TDirectoryEventSink, and offers the three entity calls the
// replicator uses. The replicator and the directory connection tester each own one, created through
// CreateDirectoryConnectionClient (below), so that tests can hand in a client of their own.
//
// Contract (what the replicator and the tester rely on):
// - ConnectToDirectory(address, kind): connects, registers the application and answers the directory's
//   last result; code 0 means connected.
// - TryConnect(address, kind): connects without registering and disconnects again at once; code 0 means
//   the directory answered.
// - TestConnection: true while a registered connection answers its test; false otherwise.
// - Disconnect: ends the connection (nothing happens when there is none); true.
// - FetchEntity(entity): fills entity with the directory's copy of the entity of that GUID. PushEntity
//   (a local copy newer than the directory's, or the priority list) and PushNewEntity (an entity the
//   directory did not list; sent with its field timestamps) hand an entity to the directory. Each answers
//   false, without touching the directory, while not connected, and false when the directory's answer is
//   a failure. All directory calls of one client are serialised by the client.
// - Configuration callbacks (the TConfigCallback operations): UpdateEntitiesConfig calls the sink's
//   EntityConfigChanged once per entity in list order; AddEntity its EntitiesAdded; RemoveEntity its
//   EntitiesRemoved; InvalidateConfig reaches no sink. Each answers true, also without a sink.
// - Threads: the client belongs to the thread that creates it, which connects, calls, disconnects and
//   deletes it; the directory's callbacks reach the sink on that thread while it dispatches its messages.
//
// STILL A PLACEHOLDER: the connection object this class derives from (TDirectoryApplication, with its
// callback holder and connection core) is not built yet. Until it is:
// - the class derives from TConfigCallback only, and declares TryConnect, Disconnect and TestConnection
//   itself; once it derives from TDirectoryApplication these three come from the base (same names and
//   signatures, virtual there), and UpdateEntitiesConfig, AddEntity and RemoveEntity are the base's
//   forwarding to its configuration sink (which SetEventSink then sets), so their definitions here go;
//   GetSupportedInterface (the base's mask with 0x01 and 0x04 added) joins InvalidateConfig as an override;
// - ConnectToDirectory and TryConnect answer a failure (code 8, HRESULT 1: what the connection object
//   answers when no transport can be set up); TestConnection answers false; FetchEntity, PushEntity and
//   PushNewEntity answer false (never connected). ConnectToDirectory is then ConnectEx with the address, an
//   empty TUserLogin, a TApplicationConfig of no application, the kind, registration on and login off;
//   the three entity calls take the connection's mutex and call the directory's GetEntity, PushEntity and
//   PushNewEntity (flags 1) with the own application's GUID first.
// The owners (replicator, tester) and the tests' fakes use only the operations declared here.
#pragma once

#include <functional>
#include <memory>

#include "appconn/application_callbacks.h"
#include "core/result.h"
#include "core/string_ex.h"
#include "failover/directory_event_sink.h"
#include "platform/base/types.h"

class TApplicationEntity;
class TEntity;

class TDirectoryConnectionClient : public TConfigCallback {
public:
    // The connection object for application, started with the module's instance handle; sink (may be
    // null) receives the configuration callbacks.
    TDirectoryConnectionClient(const TApplicationEntity& application, HINSTANCE instance,
                               TDirectoryEventSink* sink);
    TDirectoryConnectionClient(const TDirectoryConnectionClient&) = delete;
    TDirectoryConnectionClient& operator=(const TDirectoryConnectionClient&) = delete;
    // Forgets the sink, then disconnects.
    virtual ~TDirectoryConnectionClient();

    void SetEventSink(TDirectoryEventSink* sink) { m_sink = sink; }

    virtual TResult TryConnect(const WCHAR* address, DWORD kind);
    virtual bool Disconnect();
    virtual bool TestConnection();

    virtual TResult ConnectToDirectory(const WCHAR* address, DWORD kind);
    [[nodiscard]] virtual bool FetchEntity(TEntity* entity);
    [[nodiscard]] virtual bool PushEntity(TEntity* entity);
    [[nodiscard]] virtual bool PushNewEntity(TEntity* entity);

    // TConfigCallback
    bool InvalidateConfig(TGuid entity, const TFieldMask& fields) override;
    bool UpdateEntitiesConfig(const TEntityList& entities) override;
    bool AddEntity(const TEntityList& entities) override;
    bool RemoveEntity(const TGuidList& entities) override;

private:
    TDirectoryEventSink* m_sink = nullptr;
};

// Kinds of connection (the priority-list entry's ConnectionType 0 gives DCOM, any other value is the port
// of the module's network protocol).
inline constexpr DWORD kDirectoryOverDcom = 1;
inline constexpr DWORD kDirectoryOverNetwork = 2;

// Where a directory is reached when its priority-list entry has that connection type: type 0 is DCOM at the
// bare host; any other type is the port of the module's network protocol, "host:type".
struct TDirectoryAddress {
    DWORD kind;
    TStringEx address;
};
TDirectoryAddress DirectoryAddressOf(const WCHAR* host, DWORD connectionType);

// Makes the client of a replicator or tester: a TDirectoryConnectionClient, or what a test has installed.
std::unique_ptr<TDirectoryConnectionClient> CreateDirectoryConnectionClient(
    const TApplicationEntity& application, HINSTANCE instance, TDirectoryEventSink* sink);

namespace directory_client_testing {

using Creator = std::function<std::unique_ptr<TDirectoryConnectionClient>(
    const TApplicationEntity& application, HINSTANCE instance, TDirectoryEventSink* sink)>;

// While it exists, CreateDirectoryConnectionClient answers what creator makes (any thread may create).
class ReplaceClients {
public:
    explicit ReplaceClients(Creator creator);
    ~ReplaceClients();
    ReplaceClients(const ReplaceClients&) = delete;
    ReplaceClients& operator=(const ReplaceClients&) = delete;
};

}  // namespace directory_client_testing
