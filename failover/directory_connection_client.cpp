/*
 * Wraps the directory connection for the fail-over code: the constructors attach the configuration
 * sink, ConnectToDirectory connects with an empty login and a configuration of no application, and
 * the entity calls run through CallWhileConnected and turn its optional answer into a fetch
 * outcome or a bool. A process-wide creator slot, guarded by a mutex, lets ReplaceClients decide
 * what CreateDirectoryConnectionClient returns. DirectoryAddressOf turns a priority-list
 * connection type into a connection kind and address.
 */
#include "failover/directory_connection_client.h"

#include <mutex>

#include "appconn/inet/inet_directory_proxy.h"
#include "core/entity.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"

namespace {

// An empty creator means CreateDirectoryConnectionClient builds a plain
// TDirectoryConnectionClient.
struct Replacement {
    std::mutex lock;
    directory_client_testing::Creator creator;  // guarded by lock
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe.
Replacement& TheReplacement() {
    static Replacement replacement;
    return replacement;
}

// The value of PushNewEntity's flags: the entity travels with its field timestamps.
constexpr uint32_t kWithTimestamps = 1;

}  // namespace

TDirectoryConnectionClient::TDirectoryConnectionClient(const TApplicationEntity& application,
                                                       HINSTANCE instance, TDirectoryEventSink* sink)
    : TDirectoryApplication(application, instance) {
    SetEventSink(sink);
}

TDirectoryConnectionClient::TDirectoryConnectionClient(const TApplicationEntity& application,
                                                       HINSTANCE instance, TDirectoryEventSink* sink,
                                                       const THolderMaker& makeHolder)
    : TDirectoryApplication(application, instance, makeHolder) {
    SetEventSink(sink);
}

// This body runs before TDirectoryApplication's destructor, so the sink is already cleared when
// the base class tears down.
TDirectoryConnectionClient::~TDirectoryConnectionClient() {
    SetEventSink(nullptr);
}

uint8_t TDirectoryConnectionClient::GetSupportedInterface() {
    return TDirectoryApplication::GetSupportedInterface() | kClientInterfaces;
}

// Ignores both arguments and reaches no sink, whether or not one is set.
bool TDirectoryConnectionClient::InvalidateConfig(TGuid, const TFieldMask&) {
    return true;
}

TResult TDirectoryConnectionClient::ConnectToDirectory(const WCHAR* address, DWORD kind) {
    const TUserLogin login;
    TApplicationConfig config(nullptr);
    return ConnectEx(address, login, config, kind, true, false);
}

// An empty optional means nothing was sent. A success is checked before the two known failure
// HRESULTs, and every other failure, including a timeout, becomes kNotAnswered.
TDirectoryConnectionClient::TFetch TDirectoryConnectionClient::FetchEntity(TEntity* entity) {
    if (!entity) return TFetch::kNotConnected;
    const GUID wanted = entity->GetGuid();
    const std::optional<TResult> answer =
        CallWhileConnected([&](TDirectoryProxy& directory, const GUID& application) {
            return directory.GetEntity(application, wanted, *entity);
        });
    if (!answer) return TFetch::kNotConnected;
    if (!answer->IsFailure()) return TFetch::kFetched;
    if (answer->GetHResult() == TINetDirectoryProxy::kNotStored) return TFetch::kNotStored;
    if (answer->GetHResult() == TINetDirectoryProxy::kBadAnswer) return TFetch::kBadAnswer;
    return TFetch::kNotAnswered;
}

// The lambda's result is thrown away; only whether the call ran while connected counts.
bool TDirectoryConnectionClient::IsLinkUp() {
    return CallWhileConnected([](TDirectoryProxy& directory, const GUID&) { return directory.GetResult(); })
        .has_value();
}

bool TDirectoryConnectionClient::PushEntity(TEntity* entity) {
    if (!entity) return false;
    return EntityCall([&](TDirectoryProxy& directory, const GUID& application) {
        return directory.PushEntity(application, *entity);
    });
}

bool TDirectoryConnectionClient::PushNewEntity(TEntity* entity) {
    if (!entity) return false;
    return EntityCall([&](TDirectoryProxy& directory, const GUID& application) {
        return directory.PushNewEntity(application, *entity, kWithTimestamps);
    });
}

bool TDirectoryConnectionClient::EntityCall(
    const std::function<const TResult*(TDirectoryProxy& directory, const GUID& application)>& call) {
    // Both an empty answer (not connected) and a failed answer give false.
    const std::optional<TResult> answer = CallWhileConnected(call);
    return answer && !answer->IsFailure();
}

// For host "dir1", type 0 gives kind 1 with address "dir1", and type 7999 gives kind 2 with
// "dir1:7999". A null host is read as an empty string.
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
    // The creator is copied under the lock and called after it is released, so a creator that
    // itself creates a client or a ReplaceClients cannot deadlock on the non-recursive mutex.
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

// Clears the slot to empty rather than restoring an earlier creator, so after an inner
// ReplaceClients ends no creator is installed.
ReplaceClients::~ReplaceClients() {
    Replacement& replacement = TheReplacement();
    std::lock_guard hold(replacement.lock);
    replacement.creator = nullptr;
}

}  // namespace directory_client_testing
