#include "failover/directory_connection_client.h"

#include <mutex>

#include "core/entity.h"
#include "core/entity_list.h"

namespace {

// What the connection object answers when it cannot set up a transport: neither success nor failure
// (code 8, HRESULT 1), which every caller reads as "not connected".
TResult NotConnected() {
    return TResult(static_cast<HRESULT>(1));
}

struct Replacement {
    std::mutex lock;
    directory_client_testing::Creator creator;  // guarded by lock
};

Replacement& TheReplacement() {
    static Replacement replacement;
    return replacement;
}

}  // namespace

TDirectoryConnectionClient::TDirectoryConnectionClient(const TApplicationEntity&, HINSTANCE,
                                                       TDirectoryEventSink* sink) {
    SetEventSink(sink);
}

TDirectoryConnectionClient::~TDirectoryConnectionClient() {
    SetEventSink(nullptr);
}

TResult TDirectoryConnectionClient::TryConnect(const WCHAR*, DWORD) {
    return NotConnected();
}

bool TDirectoryConnectionClient::Disconnect() {
    return true;
}

bool TDirectoryConnectionClient::TestConnection() {
    return false;
}

TResult TDirectoryConnectionClient::ConnectToDirectory(const WCHAR*, DWORD) {
    return NotConnected();
}

bool TDirectoryConnectionClient::FetchEntity(TEntity*) {
    return false;
}

bool TDirectoryConnectionClient::PushEntity(TEntity*) {
    return false;
}

bool TDirectoryConnectionClient::PushNewEntity(TEntity*) {
    return false;
}

bool TDirectoryConnectionClient::InvalidateConfig(TGuid, const TFieldMask&) {
    return true;
}

bool TDirectoryConnectionClient::UpdateEntitiesConfig(const TEntityList& entities) {
    if (m_sink)
        for (const auto& entity : entities) m_sink->EntityConfigChanged(entity->GetGuid(), entity.get());
    return true;
}

bool TDirectoryConnectionClient::AddEntity(const TEntityList& entities) {
    if (m_sink) m_sink->EntitiesAdded(entities);
    return true;
}

bool TDirectoryConnectionClient::RemoveEntity(const TGuidList& entities) {
    if (m_sink) m_sink->EntitiesRemoved(entities);
    return true;
}

TDirectoryAddress DirectoryAddressOf(const WCHAR* host, DWORD connectionType) {
    TDirectoryAddress where{kDirectoryOverDcom, TStringEx(host ? host : u"")};
    if (connectionType != 0) {
        where.kind = kDirectoryOverNetwork;
        TStringEx::Format(where.address, u"%s:%d", host ? host : u"", connectionType);
    }
    return where;
}

std::unique_ptr<TDirectoryConnectionClient> CreateDirectoryConnectionClient(
    const TApplicationEntity& application, HINSTANCE instance, TDirectoryEventSink* sink) {
    directory_client_testing::Creator creator;
    {
        Replacement& replacement = TheReplacement();
        std::lock_guard hold(replacement.lock);
        creator = replacement.creator;
    }
    if (creator) return creator(application, instance, sink);
    return std::make_unique<TDirectoryConnectionClient>(application, instance, sink);
}

namespace directory_client_testing {

ReplaceClients::ReplaceClients(Creator creator) {
    Replacement& replacement = TheReplacement();
    std::lock_guard hold(replacement.lock);
    replacement.creator = std::move(creator);
}

ReplaceClients::~ReplaceClients() {
    Replacement& replacement = TheReplacement();
    std::lock_guard hold(replacement.lock);
    replacement.creator = nullptr;
}

}  // namespace directory_client_testing
