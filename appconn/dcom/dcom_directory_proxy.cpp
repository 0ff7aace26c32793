/*
 * Connect pings the host, activates the directory class there asking two interfaces at once, keeps
 * IDCOMDirectory in the interface binding and binds the archiver and player to the returned
 * IUnknown. Every operation goes through Invoke. Invoke returns the shared result unchanged when
 * no interface is held; otherwise it fetches the interface for the calling apartment, runs one
 * call and records the HRESULT. For most operations it also disconnects on a failure. Arguments
 * become blobs in stamped form or in object-factory form with flags.
 */
#include "appconn/dcom/dcom_directory_proxy.h"

#include <memory>
#include <string>

#include "appconn/records/app_command_factory.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/outgoing_blob.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/object_factory.h"
#include "core/result_factory.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"
#include "entities/values/event_action_record.h"
#include "platform/base/code_page.h"
#include "platform/com/apartment.h"
#include "platform/com/remote_activation.h"
#include "platform/com/task_memory.h"

namespace {

// Out-of-process only: a local or a remote server, never an in-process object.
constexpr DWORD kServerContexts = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
// The flags that stream an entity with its field timestamps.
constexpr uint32_t kWithTimestamps = 1;
// The host an empty name stands for: this machine.
constexpr char kThisMachine[] = "127.0.0.1";

// Converts in two passes: the first, with no buffer, asks for the size including the terminator
// (length -1), and the second fills the buffer. Any failure, or a count that differs from the
// first pass, gives an empty string, which Connect pings as this machine. Example: L"host1" needs
// 6 bytes, and the resize to 5 drops the terminator.
std::string ToAnsi(const WCHAR* text) {
    const int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string ansi(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), needed, nullptr, nullptr) != needed) return {};
    ansi.resize(static_cast<size_t>(needed) - 1);  // the terminator
    return ansi;
}

// Lets a unique_ptr own a CoTaskMemAlloc block, so GetEntity's answer is freed on every return
// path.
struct TaskMemoryFree {
    void operator()(BYTE* block) const { CoTaskMemFree(block); }
};

// The entity form: TObjectFactory's stream with flags chosen by the caller, unlike the stamped
// form used for configs, lists and records.
TOutgoingBlob FactoryForm(const TStreamable& object, uint32_t flags) {
    return TOutgoingBlob([&](TMemoryStream& bytes) { TObjectFactory::WriteObject(object, bytes, flags); });
}

}  // namespace

// The archiver and player receive this transport when they are built, before any connection
// exists.
TDCOMDirectoryProxy::TDCOMDirectoryProxy() : TDirectoryProxy(0), m_archiver(this), m_player(this) {
    m_echo.SetTimeout(kEchoTimeoutMs);
    // An echo object that did not open answers every echo with a failure: the connection then fails with
    // code 7, which is what a host that cannot be reached gives.
    (void)m_echo.Open();
}

// Drops the binding, the bound parts and the interface while every member is still alive.
TDCOMDirectoryProxy::~TDCOMDirectoryProxy() {
    Disconnect();
}

// The part addresses are taken before the unique_ptr moves into the TTransport; they stay valid
// because moving a unique_ptr does not move the object it owns.
TTransport TDCOMDirectoryProxy::MakeTransport() {
    auto proxy = std::make_unique<TDCOMDirectoryProxy>();
    TArchiverProxy* archiver = &proxy->m_archiver;
    TPlayerProxy* player = &proxy->m_player;
    return {std::move(proxy), archiver, player};
}

// The application GUID is unnamed and unused; only the host decides where the object is activated.
TResult* TDCOMDirectoryProxy::Connect(const GUID&, const WCHAR* host) {
    // A second connection would otherwise leak the first one's interface and registration.
    Disconnect();

    // A null host skips the echo. A non-null host must answer, and an empty or unconvertible name
    // is pinged as 127.0.0.1. A -1 from Ping stops here with code 7, the HRESULT left as it was.
    if (host) {
        const std::string ansi = ToAnsi(host);
        if (m_echo.Ping(ansi.empty() ? kThisMachine : ansi.c_str()) == -1) {
            result.SetCode(kHostUnreachable);
            return &result;
        }
    }

    // No authentication: no principal, no identity.
    COAUTHINFO authentication{};
    authentication.dwAuthnSvc = RPC_C_AUTHN_NONE;
    authentication.dwAuthzSvc = RPC_C_AUTHZ_NONE;
    authentication.dwAuthnLevel = RPC_C_AUTHN_LEVEL_NONE;
    authentication.dwImpersonationLevel = RPC_C_IMP_LEVEL_IMPERSONATE;
    authentication.dwCapabilities = EOAC_NONE;
    // The copy gives COSERVERINFO a non-const pointer that lives through the call; an empty name
    // becomes null.
    std::u16string name = host ? host : u"";
    COSERVERINFO server{0, name.empty() ? nullptr : name.data(), &authentication, 0};
    // One round trip for both interfaces; each entry starts null and gets its own pointer and
    // HRESULT.
    MULTI_QI entries[2] = {{&IID_IDCOMDirectory, nullptr, S_OK}, {&IID_IUnknown, nullptr, S_OK}};
    // The entries' answers decide, not the call's.
    (void)CoCreateInstanceEx(CLSID_DCOMDirectory, nullptr, kServerContexts, &server, 2, entries);
    // Attach takes each returned reference over without another AddRef, so each is released
    // exactly once.
    m_directory.Attach(static_cast<IDCOMDirectory*>(entries[0].pItf));
    com::Ref<IUnknown> object;
    object.Attach(entries[1].pItf);  // released on every path, also when the first entry failed

    // Testing the pointer as well as hr covers an entry that reports success with no interface;
    // Reset leaves IsConnected false.
    if (FAILED(entries[0].hr) || !m_directory) {
        m_directory.Reset();
        result.SetHResult(entries[0].hr);
        result.SetCode(kActivationFailed);
        return &result;
    }
    // From here the held interface makes IsConnected true; the answers of the registration and the
    // binds do not change the result.
    result.SetCode(0);
    // Without a registration every operation fails at the fetch, with the table's answer.
    (void)m_binding.Register(m_directory.get(), IID_IDCOMDirectory);
    // The parts are bound only when the IUnknown entry answered; otherwise the transport is
    // connected with both parts unbound.
    if (object) {
        (void)m_archiver.Bind(object.get());  // the archiver keeps its own result
        (void)m_player.Bind(object.get());    // as does the player
    }
    return &result;
}

// Runs at the start of Connect, from the destructor and after a failed operation; the parts are
// unbound before the directory's interface is revoked and released.
void TDCOMDirectoryProxy::Disconnect() {
    m_archiver.Unbind();
    m_player.Unbind();
    m_binding.Revoke();
    m_directory.Reset();
}

// Example: connected, the fetch answers S_OK and the call answers a failure HRESULT with
// kDisconnect. The result takes S_OK, then that HRESULT; if IsFailure holds, Disconnect drops
// everything. The next operation then returns at the first test, with the result still holding
// that HRESULT.
template <class Call>
TResult* TDCOMDirectoryProxy::Invoke(OnFailure onFailure, Call call) {
    // Not connected: nothing is sent, and the result is returned as the previous operation left
    // it.
    if (!m_directory) return &result;
    com::Ref<IDCOMDirectory> directory;
    // The fetch's HRESULT is kept, so a failed fetch is reported without any call.
    result.SetHResult(m_binding.Fetch(IID_IDCOMDirectory, directory.PutVoid()));
    if (!directory) return &result;
    result.SetHResult(call(*directory));
    if (onFailure == OnFailure::kDisconnect && result.IsFailure()) Disconnect();
    return &result;
}

TResult* TDCOMDirectoryProxy::RegisterApplication(const TApplicationConfig& config) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        // Each blob is built inside the lambda, so nothing is written when Invoke returns early.
        TOutgoingBlob blob = TOutgoingBlob::Stamped(config);
        return directory.RegisterApplication(blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::UnregisterApplication(const GUID& application) {
    return Invoke(OnFailure::kDisconnect,
                  [&](IDCOMDirectory& directory) { return directory.UnregisterApplication(application); });
}

TResult* TDCOMDirectoryProxy::Method105(const GUID& application, const TEntityList& entities) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob = TOutgoingBlob::Stamped(entities);
        return directory.Method105(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::Method106(const GUID& application, const TStreamable& argument) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob = TOutgoingBlob::Stamped(argument);
        return directory.Method106(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::Login(const GUID& application, const TUserLogin& login) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob = TOutgoingBlob::Stamped(login);
        return directory.Login(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::Method108(const GUID& application) {
    return Invoke(OnFailure::kDisconnect,
                  [&](IDCOMDirectory& directory) { return directory.Method108(application); });
}

TResult* TDCOMDirectoryProxy::Method109(const GUID& application, TStreamable& argument) {
    return Invoke(OnFailure::kStay, [&](IDCOMDirectory& directory) {
        // Only an event action record with a null GUID gets the application GUID, on the caller's
        // own object, hence the non-const argument; any other streamable is sent as given.
        auto* event = dynamic_cast<TEventActionRecord*>(&argument);
        if (event && event->GetGuid() == GUID_NULL) event->SetGuid(application);
        TOutgoingBlob blob = TOutgoingBlob::Stamped(argument);
        return directory.Method109(blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::Method10A(const GUID& application, const TStreamable& argument) {
    return Invoke(OnFailure::kStay, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob = TOutgoingBlob::Stamped(argument);
        return directory.Method10A(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::TestConnection(const GUID& application, const TResult& probe) {
    return Invoke(OnFailure::kStay, [&](IDCOMDirectory& directory) {
        // The probe goes in TResultFactory's form rather than stamped, as the command below goes
        // in TAppCommandFactory's form.
        TOutgoingBlob blob([&](TMemoryStream& bytes) { TResultFactory::WriteResult(&probe, bytes); });
        return directory.TestConnection(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::SendCommand(const GUID& application, const TAppCommand& command) {
    return Invoke(OnFailure::kStay, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob([&](TMemoryStream& bytes) { TAppCommandFactory::WriteCommand(command, bytes); });
        return directory.SendCommand(application, blob.Data(), blob.Size());
    });
}

// The application GUID is not sent; only the entity GUID reaches the object.
TResult* TDCOMDirectoryProxy::GetEntity(const GUID&, const GUID& entity, TEntity& out) {
    std::unique_ptr<BYTE, TaskMemoryFree> answer;
    DWORD size = 0;
    Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        BYTE* data = nullptr;
        const HRESULT hr = directory.GetEntity(entity, &data, &size);
        // reset runs whatever hr is, so a block the object returned along with a failure is still
        // freed.
        answer.reset(data);
        return hr;
    });
    // Invoke's return value is the same result member. A failed or skipped call, or a null answer,
    // leaves out unchanged.
    if (!result.IsSuccess() || !answer) return &result;
    TCallbackBlob blob(answer.get(), size);
    std::unique_ptr<TEntity> read = blob.ReadEntity();
    void* asOutsClass = nullptr;
    // CastTo checks the read entity against out's class before CopyFrom; an unreadable blob or
    // another class leaves out as it was, with the result still a success.
    if (read && read->CastTo(out.GetClassId(), &asOutsClass))
        (void)out.CopyFrom(*read, false);  // always true
    return &result;
}

TResult* TDCOMDirectoryProxy::UpdateApplication(const GUID& application, const TEntity& entity) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        // Flags 0 here; PushNewEntity passes the caller's flags and PushEntity passes
        // kWithTimestamps.
        TOutgoingBlob blob = FactoryForm(entity, 0);
        return directory.UpdateApplication(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::PushNewEntity(const GUID& application, const TEntity& entity, uint32_t flags) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob = FactoryForm(entity, flags);
        return directory.PushNewEntity(application, blob.Data(), blob.Size());
    });
}

TResult* TDCOMDirectoryProxy::Method110(const GUID& first, const GUID& second) {
    return Invoke(OnFailure::kDisconnect,
                  [&](IDCOMDirectory& directory) { return directory.Method110(first, second); });
}

TResult* TDCOMDirectoryProxy::Method111(const GUID& first, GUID second, GUID third) {
    return Invoke(OnFailure::kDisconnect,
                  [&](IDCOMDirectory& directory) { return directory.Method111(first, second, third); });
}

TResult* TDCOMDirectoryProxy::Method112(const GUID& first, GUID second, GUID third) {
    return Invoke(OnFailure::kDisconnect,
                  [&](IDCOMDirectory& directory) { return directory.Method112(first, second, third); });
}

TResult* TDCOMDirectoryProxy::PushEntity(const GUID& application, const TEntity& entity) {
    return Invoke(OnFailure::kDisconnect, [&](IDCOMDirectory& directory) {
        TOutgoingBlob blob = FactoryForm(entity, kWithTimestamps);
        return directory.PushEntity(application, blob.Data(), blob.Size());
    });
}
