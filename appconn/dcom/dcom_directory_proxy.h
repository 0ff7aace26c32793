// TDCOMDirectoryProxy: the DCOM transport of an application's connection (transport kind 1). It creates
// the directory's DCOM object on the directory host, keeps its IDCOMDirectory in the process's global
// interface table, and turns each of the 17 directory operations into one call of that interface, their
// arguments written as blobs. Its archiver and player (dcom_archiver_proxy.h, dcom_player_proxy.h) are bound
// to the same object; an ICMP echo checks that the host answers before DCOM is tried.
//
// Contract:
// - Connect(application, host): a connection held before is dropped first. A non-null host must answer
//   one ICMP echo (32 bytes, 5000 ms; an empty host is this machine), else the result gets code 7, its
//   HRESULT unchanged, and nothing is activated. Then the directory class is activated on the host (null
//   or empty: this machine) without authentication (COAUTHINFO: authentication, authorisation NONE, level
//   NONE, impersonation IMPERSONATE, no identity or principal), context LOCAL_SERVER | REMOTE_SERVER, asking
//   IDCOMDirectory and IUnknown at once. IDCOMDirectory refused: code 9 with that entry's HRESULT, not
//   connected, nothing held. Otherwise code 0, connected, the interface kept in the table, and the archiver
//   and player bound to the object. The application GUID is not used.
// - IsConnected: an interface is held. Disconnect: the archiver and player are unbound, the interface
//   revoked and released.
// - An operation while not connected sends nothing and answers the result unchanged. Otherwise it fetches
//   the interface for the calling apartment (the result takes the fetch's HRESULT; no call when it fails),
//   writes its blobs (stamped or factory form, as the peers read them), calls, and the result takes the
//   method's HRESULT (code 8 for a failure HRESULT, else code 0). A failure that TResult::IsFailure does not
//   tolerate disconnects, except for Method109, Method10A, TestConnection and SendCommand.
// - Method109 gives an event record whose GUID is null the application GUID (on the caller's object)
//   before it is sent. GetEntity sends the entity GUID alone; on success the answer's entity is copied into
//   out (TEntity::CopyFrom, not stamped) when the answer holds a readable entity that is of out's class;
//   otherwise out stays unchanged and the result a success. The answer buffer is always freed.
// - No lock of its own: the connection core's directory forwarder serialises every call, from any thread
//   in an apartment. Connect blocks up to 5000 ms for the echo.
// - The archiver and player are parts of it: deleting either through its own interface deletes the whole
//   transport.
#pragma once

#include "appconn/dcom/dcom_archiver_proxy.h"
#include "appconn/dcom/dcom_directory_interface.h"
#include "appconn/dcom/dcom_interface_binding.h"
#include "appconn/dcom/dcom_player_proxy.h"
#include "appconn/interfaces/directory_proxy.h"
#include "appconn/interfaces/transport.h"
#include "core/util/icmp_ping.h"
#include "platform/com/ref.h"

class TDCOMDirectoryProxy : public TDirectoryProxy {
public:
    // The code of a host that does not answer the echo: the computer is not connected to the network.
    static constexpr uint32_t kHostUnreachable = 7;
    // The code of a failed activation, with its HRESULT.
    static constexpr uint32_t kActivationFailed = 9;
    static constexpr LONG kEchoTimeoutMs = 5000;

    TDCOMDirectoryProxy();
    ~TDCOMDirectoryProxy() override;

    // The transport for the connection core: this object with its archiver and player.
    static TTransport MakeTransport();

    TDCOMArchiverProxy& GetArchiver() { return m_archiver; }
    TDCOMPlayerProxy& GetPlayer() { return m_player; }

    TResult* Connect(const GUID& application, const WCHAR* host) override;
    bool IsConnected() override { return static_cast<bool>(m_directory); }
    void Disconnect() override;
    TResult* RegisterApplication(const TApplicationConfig& config) override;
    TResult* UnregisterApplication(const GUID& application) override;
    TResult* Method105(const GUID& application, const TEntityList& entities) override;
    TResult* Method106(const GUID& application, const TStreamable& argument) override;
    TResult* Login(const GUID& application, const TUserLogin& login) override;
    TResult* Method108(const GUID& application) override;
    TResult* Method109(const GUID& application, TStreamable& argument) override;
    TResult* Method10A(const GUID& application, const TStreamable& argument) override;
    TResult* TestConnection(const GUID& application, const TResult& probe) override;
    TResult* SendCommand(const GUID& application, const TAppCommand& command) override;
    TResult* GetEntity(const GUID& application, const GUID& entity, TEntity& out) override;
    TResult* UpdateApplication(const GUID& application, const TEntity& entity) override;
    TResult* PushNewEntity(const GUID& application, const TEntity& entity, uint32_t flags) override;
    TResult* Method110(const GUID& first, const GUID& second) override;
    TResult* Method111(const GUID& first, GUID second, GUID third) override;
    TResult* Method112(const GUID& first, GUID second, GUID third) override;
    TResult* PushEntity(const GUID& application, const TEntity& entity) override;

private:
    enum class OnFailure { kDisconnect, kStay };

    // Runs call(IDCOMDirectory&) -> HRESULT on the interface fetched for this apartment; the result update.
    template <class Call>
    TResult* Invoke(OnFailure onFailure, Call call);

    TDCOMArchiverProxy m_archiver;
    TDCOMPlayerProxy m_player;
    com::Ref<IDCOMDirectory> m_directory;  // held exactly while connected; only tested and released here
    TDCOMInterfaceBinding m_binding;
    TIcmpPing m_echo;
};
