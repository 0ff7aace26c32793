#include "appconn/directory_application.h"

#include "Os/debug.h"
#include "appconn/dcom/callback_module.h"
#include "core/entity_list.h"
#include "core/local_host_info.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"
#include "platform/kernel/thread_priority.h"

namespace {

// Code 1 of the module's table: the operation failed.
constexpr uint32_t kOperationFailed = 1;
// The probe of the connection test.
constexpr uint32_t kTestProbeCode = 2;

// What ConnectEx answers before the directory said anything: neither success nor failure.
TResult NothingDone() {
    return TResult(static_cast<HRESULT>(1));
}

// A call of a connect that the transport did not send leaves code 1, which names no cause: mostly the
// connection was lost as soon as it was made, and its loss tells why.
TResult UnsentCause(TDirectoryProxy& directory, bool registering) {
    if (!directory.IsConnected()) {
        const TResult loss = directory.GetLossCause();
        if (loss.IsFailure() && !loss.IsCode(kOperationFailed)) return loss;
    }
    return TResult(registering ? TDirectoryApplication::kRegistrationNotSent
                               : TDirectoryApplication::kConnectNotSent);
}

// The connection's lock for one scope. A wait without limit obtains the mutex unless it could not be made;
// the call then goes on unguarded, as it would have without a connection lock.
class THold {
public:
    explicit THold(TMutex mutex) : m_mutex(TMutex_Wait(mutex, INFINITE) ? mutex : nullptr) {}
    ~THold() {
        if (m_mutex) TMutex_Release(m_mutex);
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

private:
    TMutex m_mutex;
};

}  // namespace

TDirectoryApplication::TDirectoryApplication(const TApplicationEntity& application, HINSTANCE instance)
    : TDirectoryApplication(application, instance, [] { return std::make_unique<TCallbackHolder>(); }) {}

TDirectoryApplication::TDirectoryApplication(const TApplicationEntity& application, HINSTANCE instance,
                                             const THolderMaker& makeHolder)
    : m_application(application), m_applicationGuid(application.GetGuid()) {
    m_owner.Bind();
    // COM on this thread first: the holder's callback object lives in its apartment.
    (void)CallbackModule().Start(instance);  // always true
    m_holder = makeHolder();
    m_lock = TMutex_New();
    // Raising needs privileges on this system; without them the thread keeps its priority.
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

TDirectoryApplication::~TDirectoryApplication() {
    (void)TDirectoryApplication::Disconnect();  // always true on the owner
    m_holder.reset();
    TMutex_Delete(m_lock);
    (void)CallbackModule().Stop();  // always true
}

bool TDirectoryApplication::OnOwner(const char* operation) const {
    const bool onOwner = m_owner.CalledOnOwner();
    ASSERT(onOwner);
    if (!onOwner) Debug_Print(u"TDirectoryApplication::%S refused: not the connection's thread\n", operation);
    return onOwner;
}

// Application callbacks (on the owner, from the synchronizer).

bool TDirectoryApplication::SendCommand(const TAppCommand& command) {
    if (m_applicationSink) (void)m_applicationSink->SendCommand(command);
    return true;
}

bool TDirectoryApplication::SendStatus(const TResultBase& status) {
    if (m_applicationSink) (void)m_applicationSink->SendStatus(status);
    return true;
}

uint8_t TDirectoryApplication::GetSupportedInterface() {
    uint8_t mask = m_applicationSink ? m_applicationSink->GetSupportedInterface() : 0;
    if (m_eventSink) mask |= kEventInterface;
    return mask;
}

bool TDirectoryApplication::DoAction(const TEventDescriptor&, const TEventActionRecord&) {
    return true;
}

// Connecting and leaving.

TResult TDirectoryApplication::Connect(const WCHAR* address, const TUserLogin& login, uint32_t kind) {
    TApplicationConfig config;
    return ConnectEx(address, login, config, kind, true, true);
}

TResult TDirectoryApplication::ConnectEx(const WCHAR* address, const TUserLogin& login,
                                         TApplicationConfig& config, uint32_t kind, bool registerApplication,
                                         bool sendLogin) {
    TResult result = NothingDone();
    if (!address || !OnOwner("ConnectEx")) return result;
    TLocalHostInfo host;
    (void)host.Refresh();  // a host name that cannot be read leaves an empty Name as it is
    m_connected = false;
    const TApplicationSinks sinks{this,       this, m_deviceSink, m_archiverSink, m_archiverResultSink,
                                  m_eventSink};
    const uint8_t supported = GetSupportedInterface();

    // Every directory call runs under the lock, so another thread's call never overwrites the forwarder's
    // answer before it is read.
    THold hold(m_lock);
    m_application.SetAppInterface(supported);
    if (m_application.GetName().GetLength() == 0) m_application.SetName(host.GetHostName());
    // Without a transport nothing is called, even when an earlier connection left the directory pointer.
    if (!m_holder || !m_holder->Connect(kind, sinks, m_connectOption.load())) return TResult(kNoTransport);
    const TMarshaledInterface& callbackObject = m_holder->GetMarshaledInterface();
    m_application.SetInterface(callbackObject.GetData(), callbackObject.GetSize());
    TDirectoryProxy& directory = m_holder->GetDirectoryForwarder();
    m_directory = &directory;
    if (m_applicationSink) m_applicationSink->SetArchiverInterface(&m_holder->GetArchiverForwarder());

    bool registering = false;
    if (directory.Connect(m_applicationGuid, address)->IsSuccess() && registerApplication) {
        registering = true;
        config.SetApplication(&m_application);
        if (directory.RegisterApplication(config)->IsSuccess()) {
            if (sendLogin) (void)directory.Login(m_applicationGuid, login);  // its answer is not a condition
            m_connected = true;
        }
    }
    result.Assign(*directory.GetResult());
    if (!m_connected && result.IsCode(kOperationFailed)) result = UnsentCause(directory, registering);
    return result;
}

TResult TDirectoryApplication::TryConnect(const WCHAR* address, DWORD kind) {
    if (!OnOwner("TryConnect")) return NothingDone();
    const TUserLogin login;
    TApplicationConfig config;
    const TResult result = ConnectEx(address, login, config, kind, false, false);
    if (TDirectoryProxy* directory = m_directory.load()) {
        const THold hold(m_lock);
        directory->Disconnect();
    }
    if (m_holder) (void)m_holder->Disconnect();
    // The transport is gone, whatever an earlier connection had registered.
    m_connected = false;
    return result;
}

bool TDirectoryApplication::Disconnect() {
    if (!OnOwner("Disconnect")) return false;
    TDirectoryProxy* directory = m_directory.load();
    if (!directory) return true;
    {
        const THold hold(m_lock);
        // Sent even when the registration failed: the directory may have kept part of it.
        (void)directory->Method108(m_applicationGuid);
        (void)directory->UnregisterApplication(m_applicationGuid);
        directory->Disconnect();
        m_directory = nullptr;
        m_connected = false;
    }
    if (m_applicationSink) m_applicationSink->SetArchiverInterface(nullptr);
    if (m_holder) (void)m_holder->Disconnect();  // true with a callback object; nothing to undo without
    return true;
}

// Calls on a connection (any thread).

bool TDirectoryApplication::TestConnection() {
    if (!m_connected) return false;
    const THold hold(m_lock);
    TDirectoryProxy* directory = m_directory.load();
    if (!directory || !directory->IsConnected()) return false;
    const TResult probe(kTestProbeCode, GUID_NULL);
    const TResult answer(*directory->TestConnection(m_applicationGuid, probe));
    // A transport that only posts its calls has proved nothing yet; it says whether traffic still moves.
    return !answer.IsFailure() && directory->IsAlive();
}

TResult TDirectoryApplication::GetLossCause() {
    const THold hold(m_lock);
    TDirectoryProxy* directory = m_directory.load();
    return directory ? directory->GetLossCause() : TResult(kOperationFailed, GUID_NULL);
}

std::shared_ptr<TCallbackBudget> TDirectoryApplication::GetCallbackBudget() const {
    return m_holder ? m_holder->GetSynchronizer().GetBudget() : nullptr;
}

bool TDirectoryApplication::SetConnectOption(uint32_t option) {
    m_connectOption = option;
    return true;
}

bool TDirectoryApplication::UpdateApplication(const TEntity* entity) {
    if (!entity) return false;
    const GUID& guid = entity->GetGuid();
    if (guid != GUID_NULL && guid != m_applicationGuid) return false;
    const THold hold(m_lock);
    (void)m_application.CopyFrom(*entity, false);  // always true
    if (TDirectoryProxy* directory = m_directory.load())
        (void)directory->UpdateApplication(m_applicationGuid, *entity);
    return true;
}

TResult TDirectoryApplication::CallMethod109(TStreamable& argument) {
    const std::optional<TResult> answer =
        CallIfConnected([&](TDirectoryProxy& directory, const GUID& application) {
            return directory.Method109(application, argument);
        });
    return answer ? *answer : TResult(kOperationFailed, GUID_NULL);
}

TResult TDirectoryApplication::CallMethod10A(const TStreamable& argument) {
    const std::optional<TResult> answer =
        CallIfConnected([&](TDirectoryProxy& directory, const GUID& application) {
            return directory.Method10A(application, argument);
        });
    return answer ? *answer : TResult(kOperationFailed, GUID_NULL);
}

bool TDirectoryApplication::Request109(TStreamable& argument) {
    return CallIfConnected([&](TDirectoryProxy& directory, const GUID& application) {
               return directory.Method109(application, argument);
           })
        .has_value();
}

bool TDirectoryApplication::RequestCommand(const TAppCommand& command) {
    const std::optional<TResult> answer =
        CallIfConnected([&](TDirectoryProxy& directory, const GUID& application) {
            return directory.SendCommand(application, command);
        });
    return answer && answer->IsSuccess();
}

bool TDirectoryApplication::Request10E(const TEntity& entity) {
    return CallIfConnected([&](TDirectoryProxy& directory, const GUID& application) {
               return directory.UpdateApplication(application, entity);
           })
        .has_value();
}

std::optional<TResult> TDirectoryApplication::CallIfConnected(
    const std::function<const TResult*(TDirectoryProxy& directory, const GUID& application)>& call) {
    if (!m_connected) return std::nullopt;
    const THold hold(m_lock);
    TDirectoryProxy* directory = m_directory.load();
    if (!directory) return std::nullopt;
    return TResult(*call(*directory, m_applicationGuid));
}

std::optional<TResult> TDirectoryApplication::CallWhileConnected(
    const std::function<const TResult*(TDirectoryProxy& directory, const GUID& application)>& call) {
    // The forwarder lives as long as the holder, so asking it outside the lock is safe.
    TDirectoryProxy* directory = m_directory.load();
    if (!directory || !directory->IsConnected()) return std::nullopt;
    const THold hold(m_lock);
    directory = m_directory.load();  // a Disconnect may have come in between
    if (!directory) return std::nullopt;
    return TResult(*call(*directory, m_applicationGuid));
}

TApplicationEntity TDirectoryApplication::GetApplication() const {
    const THold hold(m_lock);
    return m_application;
}

// Configuration callbacks (on the owner, from the synchronizer).

bool TDirectoryApplication::InvalidateConfig(TGuid entity, const TFieldMask& fields) {
    if (TConfigurationSink* sink = m_configurationSink.load())
        sink->ConfigInvalidated(*entity.GetGuid(), fields);
    return true;
}

bool TDirectoryApplication::UpdateEntitiesConfig(const TEntityList& entities) {
    if (TConfigurationSink* sink = m_configurationSink.load())
        for (const auto& entity : entities) sink->EntityConfigChanged(entity->GetGuid(), entity.get());
    return true;
}

bool TDirectoryApplication::AddEntity(const TEntityList& entities) {
    if (TConfigurationSink* sink = m_configurationSink.load()) sink->EntitiesAdded(entities);
    return true;
}

bool TDirectoryApplication::RemoveEntity(const TGuidList& entities) {
    if (TConfigurationSink* sink = m_configurationSink.load()) sink->EntitiesRemoved(entities);
    return true;
}
