// TDirectoryConnectionClient: the fail-over component's connection to a directory. It presents itself to
// the directory as an application entity of its own (built by its owner), connects over DCOM (kind 1, the
// address a host name or dotted address) or the module's network protocol (kind 2, "host:port"), hands
// the directory's configuration callbacks to a TDirectoryEventSink, and offers the three entity calls the
// replicator uses. The replicator and the directory connection tester each own one, created through
// CreateDirectoryConnectionClient (below), so that tests can hand in a client of their own.
//
// Contract (what the replicator and the tester rely on; the connection itself is TDirectoryApplication's,
// appconn/directory_application.h):
// - ConnectToDirectory(address, kind): ConnectEx with an empty login, a configuration of no application,
//   registering, without login; answers the directory's last result; code 0 means connected.
// - TryConnect(address, kind): connects without registering and disconnects again at once; code 0 means
//   the directory answered.
// - TestConnection: true while a registered connection answers its test and its transport still carries
//   traffic; false otherwise.
// - Disconnect: ends the connection (nothing happens when there is none); true.
// - FetchEntity(entity): GetEntity with the client's application GUID and the entity's GUID, filling
//   entity with the directory's copy; answers kFetched, or why not: kNotConnected (nothing sent),
//   kNotStored (the directory holds no such entity), kBadAnswer (its answer is no entity), kNotAnswered
//   (no answer within the call's bound, or a failure the directory gave no reason for). PushEntity (a local
//   copy newer than the directory's, or the priority list) and PushNewEntity (an entity the directory did not
//   list; sent with its field timestamps, flags 1) hand an entity to the directory. Each answers false,
//   without touching the directory or the connection's lock, while the directory is not connected (and for a
//   null entity); otherwise it runs under the connection's lock (one lock with every other directory call of
//   the client) and answers false when the directory's answer is a failure.
// - IsLinkUp: whether the directory's transport still reports itself connected (no call is sent; the
//   connection's lock is taken only while it is).
// - GetSupportedInterface: the connection object's mask with 0x01 and 0x04 added (0x05, as the client sets
//   no other sink).
// - Configuration callbacks: UpdateEntitiesConfig calls the sink's EntityConfigChanged once per entity in
//   list order; AddEntity its EntitiesAdded; RemoveEntity its EntitiesRemoved; InvalidateConfig reaches no
//   sink. Each answers true, also without a sink.
// - Threads: the client belongs to the thread that creates it, which connects, disconnects and deletes it
//   and must dispatch its messages for the directory's callbacks to reach the sink; the entity calls and
//   TestConnection may come from any thread.
#pragma once

#include <functional>
#include <memory>

#include "appconn/directory_application.h"
#include "core/result.h"
#include "core/string_ex.h"
#include "failover/directory_event_sink.h"
#include "platform/base/types.h"

class TApplicationEntity;
class TEntity;

class TDirectoryConnectionClient : public TDirectoryApplication {
public:
    // Bits the client adds to the connection object's mask.
    static constexpr uint8_t kClientInterfaces = 0x01 | 0x04;

    // The connection object for application, started with the module's instance handle; sink (may be
    // null) receives the configuration callbacks.
    TDirectoryConnectionClient(const TApplicationEntity& application, HINSTANCE instance,
                               TDirectoryEventSink* sink);
    // Forgets the sink, then disconnects.
    ~TDirectoryConnectionClient() override;

    void SetEventSink(TDirectoryEventSink* sink) { m_configurationSink = sink; }

    uint8_t GetSupportedInterface() override;
    bool InvalidateConfig(TGuid entity, const TFieldMask& fields) override;

    enum class TFetch : uint8_t { kFetched, kNotConnected, kNotAnswered, kBadAnswer, kNotStored };

    virtual TResult ConnectToDirectory(const WCHAR* address, DWORD kind);
    [[nodiscard]] virtual TFetch FetchEntity(TEntity* entity);
    [[nodiscard]] virtual bool IsLinkUp();
    [[nodiscard]] virtual bool PushEntity(TEntity* entity);
    [[nodiscard]] virtual bool PushNewEntity(TEntity* entity);

protected:
    // The same over the holder that makeHolder builds (tests connect to transports of their own).
    TDirectoryConnectionClient(const TApplicationEntity& application, HINSTANCE instance,
                               TDirectoryEventSink* sink, const THolderMaker& makeHolder);

private:
    // call under the connection's lock while connected; true unless the directory's answer is a failure.
    bool EntityCall(
        const std::function<const TResult*(TDirectoryProxy& directory, const GUID& application)>& call);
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
