// A directory held in memory and the fake connection clients that talk to it, handed to the replicator and
// the directory connection tester through CreateDirectoryConnectionClient. The test decides whether the
// directory answers, holds its entities, records what the clients fetch and push, and sends the
// directory's configuration callbacks to every client alive (through the client's own forwarding to its
// sink, as the connection delivers them).
//
// Any thread may call any operation (one lock); the clients run on their owners' threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "appconn/flow/callback_budget.h"
#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "failover/directory_connection_client.h"
#include "platform/winsock/wsa_error.h"

namespace failover_test {

class TFakeDirectory;

class TFakeClient final : public TDirectoryConnectionClient {
public:
    TFakeClient(TFakeDirectory& directory, const TApplicationEntity& application, HINSTANCE instance,
                TDirectoryEventSink* sink);
    ~TFakeClient() override;

    TResult TryConnect(const WCHAR* address, DWORD kind) override;
    bool Disconnect() override;
    bool TestConnection() override;
    // A lost connection was reset, as far as the fake tells.
    TResult GetLossCause() override;
    TResult ConnectToDirectory(const WCHAR* address, DWORD kind) override;
    TFetch FetchEntity(TEntity* entity) override;
    bool IsLinkUp() override;
    bool PushEntity(TEntity* entity) override;
    bool PushNewEntity(TEntity* entity) override;

    bool connected = false;  // guarded by the directory's lock

private:
    TFakeDirectory& m_directory;
};

class TFakeDirectory {
public:
    // A connection (or a try) succeeds while the directory is reachable, after `failures` refused ones.
    void SetReachable(bool reachable) {
        std::lock_guard hold(m_lock);
        m_reachable = reachable;
    }
    void RefuseNext(int failures) {
        std::lock_guard hold(m_lock);
        m_refusals = failures;
    }
    // While held, a connect waits (outside the directory's lock) until Release, or until its own client is
    // being destroyed; then it answers as usual. For a thread caught inside a call.
    void HoldConnects() {
        std::lock_guard hold(m_gateLock);
        m_held = true;
    }
    void ReleaseConnects() {
        {
            std::lock_guard hold(m_gateLock);
            m_held = false;
        }
        m_gateChanged.notify_all();
    }
    size_t ConnectsWaiting() const {
        std::lock_guard hold(m_gateLock);
        return m_waiting;
    }
    // How every fetch is answered while connected (kFetched, the default: as the directory holds it).
    void AnswerFetches(TDirectoryConnectionClient::TFetch answer) {
        std::lock_guard hold(m_lock);
        m_fetchAnswer = answer;
    }
    // Called (outside the directory's lock) as each connection test, or each fetch, begins: what the
    // directory does while its client waits for the answer.
    void DuringTests(std::function<void()> call) {
        std::lock_guard hold(m_lock);
        m_duringTests = std::move(call);
    }
    void DuringFetches(std::function<void()> call) {
        std::lock_guard hold(m_lock);
        m_duringFetches = std::move(call);
    }
    // The directory's copy of an entity.
    void Put(const TEntity& entity) {
        std::lock_guard hold(m_lock);
        m_entities[entity.GetGuid()] = TEntityFactory::CloneEntity(entity);
    }

    struct Record {
        std::vector<TGuid> fetched;
        std::vector<std::shared_ptr<TEntity>> pushed;
        std::vector<std::shared_ptr<TEntity>> pushedNew;
        std::vector<std::u16string> addresses;  // of every connect and try, with the kind: "2 host:port"
        int connects = 0;                       // successful ConnectToDirectory
        int tries = 0;                          // TryConnect, successful or not
        int clientsMade = 0;
        int linkLooks = 0;  // IsLinkUp
    };
    Record Recorded() const {
        std::lock_guard hold(m_lock);
        return m_record;
    }

    // The clients that exist now.
    size_t Alive() const {
        std::lock_guard hold(m_lock);
        return m_clients.size();
    }
    // The callback budget of a client alive (null when none is).
    std::shared_ptr<TCallbackBudget> Budget() const;

    // An update the next successful connect delivers on the connecting thread before it returns, as a real
    // connection delivers the directory's callbacks on the thread that made it.
    void SendUpdateOnConnect(const TEntityList& entities) {
        std::lock_guard hold(m_lock);
        m_updateOnConnect = std::make_unique<TEntityList>(entities);
    }
    // The next update on connect arrives as a call of that many bytes would: charged to the client's
    // budget, the charge carried while it is delivered (appconn/interfaces/callback_budget.h).
    void ChargeUpdateOnConnect(size_t receivedBytes) {
        std::lock_guard hold(m_lock);
        m_chargeOnConnect = receivedBytes;
    }

    // The directory's callbacks, to every client alive.
    void SendUpdate(const TEntityList& entities) {
        ForEachClient([&](TFakeClient& client) { client.UpdateEntitiesConfig(entities); });
    }
    void SendAdded(const TEntityList& entities) {
        ForEachClient([&](TFakeClient& client) { client.AddEntity(entities); });
    }
    void SendRemoved(const TGuidList& guids) {
        ForEachClient([&](TFakeClient& client) { client.RemoveEntity(guids); });
    }

    // Installs clients of this directory for as long as the result lives.
    std::unique_ptr<directory_client_testing::ReplaceClients> Install() {
        return std::make_unique<directory_client_testing::ReplaceClients>(
            [this](const TApplicationEntity& application, HINSTANCE instance, TDirectoryEventSink* sink) {
                return std::make_unique<TFakeClient>(*this, application, instance, sink);
            });
    }

private:
    friend class TFakeClient;

    template <class F>
    void ForEachClient(F f) {
        // Clients go under the lock, so none disappears while a callback reaches it.
        std::lock_guard hold(m_lock);
        for (TFakeClient* client : m_clients) f(*client);
    }
    // Under the lock.
    bool Answer(const WCHAR* address, DWORD kind) {
        m_record.addresses.push_back(std::u16string(kind == kDirectoryOverNetwork ? u"2 " : u"1 ") +
                                     (address ? address : u""));
        if (m_refusals > 0) {
            --m_refusals;
            return false;
        }
        return m_reachable;
    }

    // Waits while connects are held.
    void PassGate() {
        std::unique_lock hold(m_gateLock);
        ++m_waiting;
        m_gateChanged.wait(hold, [this] { return !m_held; });
        --m_waiting;
    }

    mutable std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_held = false;   // guarded by m_gateLock
    size_t m_waiting = 0;  // guarded by m_gateLock
    mutable std::mutex m_lock;
    bool m_reachable = true;
    int m_refusals = 0;
    TDirectoryConnectionClient::TFetch m_fetchAnswer = TDirectoryConnectionClient::TFetch::kFetched;
    std::function<void()> m_duringTests;
    std::function<void()> m_duringFetches;
    std::map<TGuid, std::unique_ptr<TEntity>> m_entities;
    std::set<TFakeClient*> m_clients;
    Record m_record;
    std::unique_ptr<TEntityList> m_updateOnConnect;
    size_t m_chargeOnConnect = 0;
};

inline TFakeClient::TFakeClient(TFakeDirectory& directory, const TApplicationEntity& application,
                                HINSTANCE instance, TDirectoryEventSink* sink)
    : TDirectoryConnectionClient(application, instance, sink), m_directory(directory) {
    std::lock_guard hold(m_directory.m_lock);
    m_directory.m_clients.insert(this);
    ++m_directory.m_record.clientsMade;
}

inline TFakeClient::~TFakeClient() {
    // A connect caught in the gate goes on once its client goes (into a client that is gone, should the
    // client go under it).
    m_directory.ReleaseConnects();
    std::lock_guard hold(m_directory.m_lock);
    m_directory.m_clients.erase(this);
}

inline std::shared_ptr<TCallbackBudget> TFakeDirectory::Budget() const {
    std::lock_guard hold(m_lock);
    return m_clients.empty() ? nullptr : (*m_clients.begin())->GetCallbackBudget();
}

inline TResult TFakeClient::TryConnect(const WCHAR* address, DWORD kind) {
    std::lock_guard hold(m_directory.m_lock);
    ++m_directory.m_record.tries;
    return m_directory.Answer(address, kind) ? TResult(0, GUID_NULL) : TResult(static_cast<HRESULT>(1));
}

inline bool TFakeClient::Disconnect() {
    std::lock_guard hold(m_directory.m_lock);
    connected = false;
    return true;
}

inline bool TFakeClient::TestConnection() {
    std::function<void()> during;
    {
        std::lock_guard hold(m_directory.m_lock);
        during = m_directory.m_duringTests;
    }
    if (during) during();
    std::lock_guard hold(m_directory.m_lock);
    return connected && m_directory.m_reachable;
}

inline TResult TFakeClient::GetLossCause() {
    TResult cause(HRESULT_FROM_WIN32(WSAECONNRESET));
    cause.SetCode(0x302);
    return cause;
}

inline TResult TFakeClient::ConnectToDirectory(const WCHAR* address, DWORD kind) {
    std::unique_ptr<TEntityList> update;
    size_t charged = 0;
    m_directory.PassGate();
    {
        std::lock_guard hold(m_directory.m_lock);
        connected = m_directory.Answer(address, kind);
        if (!connected) return TResult(static_cast<HRESULT>(1));
        update = std::move(m_directory.m_updateOnConnect);
        charged = std::exchange(m_directory.m_chargeOnConnect, 0);
    }
    // Charged before the connect is counted: a test that sees the connect sees the update's charge held.
    const std::shared_ptr<TCallbackBudget> budget = update && charged ? GetCallbackBudget() : nullptr;
    const TCallbackCharge::TCarry carry(budget ? budget->Take(charged) : nullptr);
    {
        std::lock_guard hold(m_directory.m_lock);
        ++m_directory.m_record.connects;
    }
    if (update) UpdateEntitiesConfig(*update);
    return TResult(0, GUID_NULL);
}

inline TDirectoryConnectionClient::TFetch TFakeClient::FetchEntity(TEntity* entity) {
    std::function<void()> during;
    {
        std::lock_guard hold(m_directory.m_lock);
        during = m_directory.m_duringFetches;
    }
    if (during) during();
    std::lock_guard hold(m_directory.m_lock);
    if (!connected || !m_directory.m_reachable) return TFetch::kNotConnected;
    m_directory.m_record.fetched.push_back(entity->GetGuid());
    if (m_directory.m_fetchAnswer != TFetch::kFetched) return m_directory.m_fetchAnswer;
    auto found = m_directory.m_entities.find(entity->GetGuid());
    if (found == m_directory.m_entities.end()) return TFetch::kNotStored;
    entity->CopyFrom(*found->second, false);
    return TFetch::kFetched;
}

inline bool TFakeClient::IsLinkUp() {
    std::lock_guard hold(m_directory.m_lock);
    ++m_directory.m_record.linkLooks;
    return connected && m_directory.m_reachable;
}

inline bool TFakeClient::PushEntity(TEntity* entity) {
    std::lock_guard hold(m_directory.m_lock);
    if (!connected || !m_directory.m_reachable) return false;
    m_directory.m_record.pushed.push_back(TEntityFactory::CloneEntity(*entity));
    return true;
}

inline bool TFakeClient::PushNewEntity(TEntity* entity) {
    std::lock_guard hold(m_directory.m_lock);
    if (!connected || !m_directory.m_reachable) return false;
    m_directory.m_record.pushedNew.push_back(TEntityFactory::CloneEntity(*entity));
    return true;
}

}  // namespace failover_test
