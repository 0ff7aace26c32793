// TDCOMDirectoryServer: the directory stand-in's DCOM directory. It registers the directory class under a
// host name of this process (com::HostClassObject, platform/com/named_hosts.h); each activation on that host
// makes one directory object serving IDCOMDirectory, IDCOMArchiver and IDCOMPlayer over the stand-in's
// entity set, so applications connected over DCOM and over the network protocol (inet_directory_server.h)
// share the same entities and hear of each other's changes.
//
// Contract:
// - Register(host): S_OK, or the registration's failure. Revoke: no more activations; the objects made live
//   on and are still served. Use a dotted loopback address or "localhost" as host: the DCOM transport echoes
//   the host before it activates.
// - RegisterApplication: the configuration's application is registered with the marshalled callback object
//   its entity carries (its Interface bytes; an application registering again replaces its registration),
//   then sent its replicated entities as one AddEntity. UnregisterApplication forgets it.
// - GetEntity: the stored entity in factory form with its timestamps, in task memory; an entity not stored
//   answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and no blob.
// - PushEntity and PushNewEntity: into the entity set (newer fields win), which tells the other applications.
// - The other methods are logged only. A blob that does not read is logged and answered 0x8004000C (the
//   connection keeps it); nothing changes.
// - Every change of the entity set, made by anyone but the application whose object made it, reaches each
//   registered application as UpdateEntitiesConfig, AddEntity or RemoveEntity: its callback bytes are
//   unmarshalled and asked for IDCOMConfigCallback. These calls are made one at a time, in the order of the
//   changes, on the server's own thread (a single-threaded apartment): an application's apartment must
//   dispatch its messages for them to arrive. A callback that cannot be made is logged and dropped.
// - SetDown(on): the host answers activations as a host that is down (RPC_S_SERVER_UNAVAILABLE), every
//   call of an object made answers the same and changes nothing, and no callback is made; off: served again.
// - Drop(): every object made so far answers RPC_S_SERVER_UNAVAILABLE from now on (its connection is gone,
//   as when the directory restarts) and every registration ends; new activations are served. The number of
//   objects that were alive.
// - SetCallingBack(off): no callback is made (changes still happen); tests that call applications
//   themselves (CallApplications) use it.
// - Hooks (tests, SetHooks before Register): every call as it arrives, what the objects offer, and
//   GetEntity's answer; see TDCOMDirectoryHooks.
// - CallApplications(call): call(callback object) for each registered application, its callback object
//   unmarshalled for the calling thread's apartment (REQUIRES: the thread is in one); the answers in order
//   (the unmarshalling's failure for an application that cannot be reached).
// - Objects are called on their activating thread (named hosts make them there) and may be called from any
//   thread; so may the server. The destructor revokes, stops the callback thread (dispatching the calling
//   thread's messages meanwhile, as a callback may be waiting for it) and leaves the objects made answering
//   RPC_S_SERVER_UNAVAILABLE.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appconn/dcom/dcom_directory_interface.h"
#include "platform/com/named_hosts.h"
#include "tools/directory/directory_entity_set.h"
#include "tools/directory/directory_log.h"

// One call of a directory object, as it arrived: the method's interface name, its GUIDs, 32-bit values and
// blobs (their bytes, in argument order), and the thread it arrived on.
struct TDCOMDirectoryCall {
    std::string method;
    std::vector<GUID> guids;
    std::vector<DWORD> values;
    std::vector<std::vector<BYTE>> blobs;
    DWORD thread = 0;
};

class TDCOMDirectoryHooks {
public:
    // Before the call is served: none serves it as usual; an answer replaces its HRESULT (a failure also
    // keeps the call from changing anything; a success does not hide the method's own failure).
    virtual std::optional<HRESULT> OnCall(const TDCOMDirectoryCall& call) = 0;
    // Whether the objects answer QueryInterface for iid (IDCOMDirectory, IDCOMArchiver, IDCOMPlayer).
    virtual bool Offers(REFIID iid) = 0;
    // GetEntity's blob in place of the stored entity: the bytes (none: no blob) and the size it answers.
    struct TEntityAnswer {
        std::optional<std::vector<BYTE>> bytes;
        DWORD size = 0;
    };
    virtual std::optional<TEntityAnswer> EntityAnswer() = 0;

protected:
    ~TDCOMDirectoryHooks() = default;
};

class TDCOMDirectoryServer final : private TDirectoryChangeSink {
public:
    TDCOMDirectoryServer(TDirectoryEntitySet& entities, TDirectoryLog& log);
    ~TDCOMDirectoryServer();
    TDCOMDirectoryServer(const TDCOMDirectoryServer&) = delete;
    TDCOMDirectoryServer& operator=(const TDCOMDirectoryServer&) = delete;

    [[nodiscard]] HRESULT Register(LPCWSTR host, REFCLSID clsid = CLSID_DCOMDirectory);
    void Revoke();

    void SetDown(bool down);
    bool IsDown() const;
    size_t Drop();
    void SetCallingBack(bool on);
    void SetHooks(TDCOMDirectoryHooks* hooks);

    // Objects made and not yet destroyed; objects made since the server started.
    int LiveObjects() const;
    int ObjectsMade() const;
    // The applications registered now, in the order they registered.
    std::vector<GUID> Applications() const;
    std::vector<HRESULT> CallApplications(const std::function<HRESULT(IUnknown&)>& call);

    struct State;

private:
    void OnEntitiesChanged(const TEntityList& entities, const void* origin) override;
    void OnEntitiesAdded(const TEntityList& entities, const void* origin) override;
    void OnEntitiesRemoved(const TGuidList& guids, const void* origin) override;

    TDirectoryEntitySet& m_entities;
    std::shared_ptr<State> m_state;
    com::HostClassObject m_registration;
    std::thread m_callbackThread;
};
