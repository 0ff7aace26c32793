// TDirectoryApplication: an application's connection to its directory, the object through which it
// connects, stays connected, tests the connection and leaves. It holds the application's own application
// entity (its GUID goes with every directory call), the callback holder (callback_holder.h: transport,
// synchronizer, COM callback object) and one lock around every call into the directory. It receives the
// application and configuration callbacks itself and hands them to the sinks a derived class sets; the
// other four callback groups go from the synchronizer straight to their sinks.
//
// Contract:
// - Construction starts the process's callback module (callback_module.h) and builds the holder on the
//   calling thread, which becomes the owner; it asks for above-normal priority for that thread. The
//   owner must pump its messages: the directory's callbacks run there. Connect, ConnectEx, TryConnect,
//   Disconnect and destruction REQUIRE the owner (asserted; elsewhere ConnectEx answers its initial
//   result and Disconnect false, nothing done). The other operations may come from any thread.
// - ConnectEx(address, login, config, kind 1 DCOM / 2 network, register, send login): the result starts as
//   code 8 with HRESULT 1 (neither success nor failure) and is all a null address gets. The connected
//   flag is cleared; the application's AppInterface becomes GetSupportedInterface() and an empty Name the
//   local host's name. The holder connects with the sinks (this object as application and configuration
//   sink, then the device, archiver, archiver result and event sinks) and the connect option; when it
//   cannot (no transport), the answer is code 8 with kNoTransport. Otherwise the application's Interface
//   takes the callback object's marshalled bytes, the application sink receives the archiver interface,
//   and the directory is called: Connect(GUID, address); on success, when registering,
//   RegisterApplication with config holding a copy of the application; on its success Login(GUID, login)
//   when asked (its answer not tested) and the connected flag is set. The answer is the directory's last
//   result, but a failure never answers code 1, which names no cause (a call the transport could not
//   send): when the connection is gone and its loss names a cause (TDirectoryProxy::GetLossCause, other
//   than code 1), that loss is the answer; otherwise code 8 with kConnectNotSent or kRegistrationNotSent.
//   The directory calls run under the lock.
// - Connect(address, login, kind): ConnectEx registering and logging in, with an empty config.
// - TryConnect(address, kind): ConnectEx without registering or login, then the directory's Disconnect
//   and the holder's; ConnectEx's answer. Never sets the connected flag.
// - Disconnect: when ConnectEx ever obtained the directory: under the lock Method108(GUID),
//   UnregisterApplication(GUID) and the directory's Disconnect, sent whether or not the registration
//   succeeded; the connected flag clears; the application sink loses the archiver interface; the holder
//   disconnects (transport deleted). True.
// - TestConnection: true only while connected, when under the lock the directory reports itself connected,
//   its TestConnection(GUID, probe of code 2) is not a failure and it then reports itself alive
//   (TDirectoryProxy::IsAlive: a transport that only posts proves nothing by the test call itself).
// - GetLossCause: why the connection failed its test or was lost: the directory's answer
//   (TDirectoryProxy::GetLossCause) under the lock; code 1 when ConnectEx never obtained the directory.
// - UpdateApplication(entity): refused (false, nothing sent) unless its GUID is null or the
//   application's; otherwise the application takes its present fields with their timestamps and, while
//   the directory is there, UpdateApplication(GUID, entity) sends the given entity. True.
// - CallMethod109/10A(argument): while connected, the directory's Method109/10A(GUID, argument) under the
//   lock and its answer; code 1 (operation failed) when not connected.
// - Request109 and Request10E (the directory's UpdateApplication): sent while connected, true; false when
//   not. RequestCommand: the directory's SendCommand while connected, true when its answer is a success.
// - GetSupportedInterface: the application sink's mask (0 without it), with 8 added when an event sink is
//   set. SendCommand and SendStatus reach the application sink, the configuration callbacks the
//   configuration sink (UpdateEntitiesConfig once per entity, in list order); DoAction reaches nothing;
//   each answers true, also without its sink.
// - The sinks are set by a derived class on the owner before it connects; none is owned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Os/mutex.h"
#include "Os/thread_affinity.h"
#include "appconn/callback_holder.h"
#include "appconn/configuration_sink.h"
#include "appconn/interfaces/application_callbacks.h"
#include "appconn/interfaces/directory_proxy.h"
#include "core/result.h"
#include "entities/applications/application_entity.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

class TApplicationConfig;
class TArchiverProxy;
class TCallbackBudget;
class TStreamable;
class TUserLogin;

// The requests an application may send its directory on its user's behalf.
class TDirectoryRequests {
public:
    virtual bool Request109(TStreamable& argument) = 0;
    virtual bool RequestCommand(const TAppCommand& command) = 0;
    virtual bool Request10E(const TEntity& entity) = 0;

protected:
    ~TDirectoryRequests() = default;
};

// The application's own sink: its callbacks, and the connection's archiver interface, handed over on
// connect (valid until the next call) and taken back (null) on disconnect.
class TApplicationSink : public TApplicationCallback {
public:
    virtual void SetArchiverInterface(TArchiverProxy* archiver) = 0;
};

class TDirectoryApplication : public TApplicationCallback, public TConfigCallback, public TDirectoryRequests {
public:
    static constexpr uint32_t kOverDcom = TConnectionCore::kModeDcom;
    static constexpr uint32_t kOverNetwork = TConnectionCore::kModeINet;
    // Bit of GetSupportedInterface set by an event sink.
    static constexpr uint8_t kEventInterface = 0x08;
    // Causes of a failed ConnectEx that no directory answer names, each the HRESULT of a code-8 result.
    static constexpr HRESULT kNoTransport = VexaHr(0x80040340);
    static constexpr HRESULT kConnectNotSent = VexaHr(0x80040341);
    static constexpr HRESULT kRegistrationNotSent = VexaHr(0x80040342);

    TDirectoryApplication(const TApplicationEntity& application, HINSTANCE instance);
    TDirectoryApplication(const TDirectoryApplication&) = delete;
    TDirectoryApplication& operator=(const TDirectoryApplication&) = delete;
    ~TDirectoryApplication() override;

    // TApplicationCallback
    bool SendCommand(const TAppCommand& command) override;
    bool SendStatus(const TResultBase& status) override;
    uint8_t GetSupportedInterface() override;
    bool DoAction(const TEventDescriptor& event, const TEventActionRecord& action) override;

    virtual TResult Connect(const WCHAR* address, const TUserLogin& login, uint32_t kind);
    virtual TResult TryConnect(const WCHAR* address, DWORD kind);
    virtual bool Disconnect();
    virtual bool TestConnection();
    virtual TResult GetLossCause();
    virtual bool SetConnectOption(uint32_t option);
    virtual bool UpdateApplication(const TEntity* entity);
    virtual TResult CallMethod109(TStreamable& argument);
    virtual TResult CallMethod10A(const TStreamable& argument);
    virtual TResult ConnectEx(const WCHAR* address, const TUserLogin& login, TApplicationConfig& config,
                              uint32_t kind, bool registerApplication, bool sendLogin);

    // TConfigCallback
    bool InvalidateConfig(TGuid entity, const TFieldMask& fields) override;
    bool UpdateEntitiesConfig(const TEntityList& entities) override;
    bool AddEntity(const TEntityList& entities) override;
    bool RemoveEntity(const TGuidList& entities) override;

    // TDirectoryRequests
    bool Request109(TStreamable& argument) override;
    bool RequestCommand(const TAppCommand& command) override;
    bool Request10E(const TEntity& entity) override;

    // Set by a successful registration, cleared by ConnectEx and Disconnect.
    bool IsConnected() const { return m_connected.load(); }
    const GUID& GetApplicationGuid() const { return m_applicationGuid; }
    // A copy of the application as the directory knows it now.
    TApplicationEntity GetApplication() const;
    uint32_t GetConnectOption() const { return m_connectOption.load(); }
    // What the directory's calls on their way to the sinks may weigh (callback_budget.h); the same object
    // for every connection this object makes. Null without a holder.
    std::shared_ptr<TCallbackBudget> GetCallbackBudget() const;

protected:
    using THolderMaker = std::function<std::unique_ptr<TCallbackHolder>()>;

    // The same with the holder that makeHolder builds (after the callback module started); tests connect
    // to transports of their own through it.
    TDirectoryApplication(const TApplicationEntity& application, HINSTANCE instance,
                          const THolderMaker& makeHolder);

    // call(directory, application GUID) under the lock, when the directory is there and reports itself
    // connected (asked before the lock is taken: without a connection neither the lock nor the directory
    // is touched); the directory's answer, copied. Nothing when the call was not made.
    std::optional<TResult> CallWhileConnected(
        const std::function<const TResult*(TDirectoryProxy& directory, const GUID& application)>& call);

    TApplicationSink* m_applicationSink = nullptr;
    TArchiverResultCallback* m_archiverResultSink = nullptr;
    TArchiverCallback* m_archiverSink = nullptr;
    TDeviceCallback* m_deviceSink = nullptr;
    TEventCallback* m_eventSink = nullptr;
    // Any thread may change it; the callbacks read it once each.
    std::atomic<TConfigurationSink*> m_configurationSink{nullptr};

private:
    bool OnOwner(const char* operation) const;
    // call(directory, application GUID) under the lock while connected and the directory is there; its
    // answer copied, or nothing.
    std::optional<TResult> CallIfConnected(
        const std::function<const TResult*(TDirectoryProxy& directory, const GUID& application)>& call);

    TApplicationEntity m_application;  // guarded by m_lock once constructed
    const GUID m_applicationGuid;
    TThreadAffinity m_owner;
    std::unique_ptr<TCallbackHolder> m_holder;
    // The holder's directory forwarder once a ConnectEx obtained it; written under m_lock.
    std::atomic<TDirectoryProxy*> m_directory{nullptr};
    TMutex m_lock = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<uint32_t> m_connectOption{0xFFFFFFFF};
};
