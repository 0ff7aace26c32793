// TDirectoryProxy: the remote directory as an application calls it. Implemented by the connection core's
// directory forwarder (directory_forwarder.h), which is all the rest of the system holds, and by each
// transport (the network connection, the DCOM connection).
//
// Every operation that talks to the directory answers a pointer to the object's one result member: the
// outcome of the last operation on this object. The pointer stays valid while the object lives, and the
// next operation overwrites what it points to, so a caller that keeps an outcome copies it at once
// (TResult::Assign). The calling order the directory expects: Connect, RegisterApplication, then Login
// when asked; on the way out Method108, UnregisterApplication, Disconnect.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "platform/base/types.h"

class TAppCommand;
class TApplicationConfig;
class TEntity;
class TEntityList;
class TStreamable;
class TUserLogin;

class TDirectoryProxy {
public:
    TDirectoryProxy(const TDirectoryProxy&) = delete;
    TDirectoryProxy& operator=(const TDirectoryProxy&) = delete;
    virtual ~TDirectoryProxy() = default;

    virtual TResult* GetResult() { return &result; }
    // address: a host name, optionally followed by a colon and a port.
    virtual TResult* Connect(const GUID& application, const WCHAR* address) = 0;
    virtual bool IsConnected() = 0;
    virtual void Disconnect() = 0;
    virtual TResult* RegisterApplication(const TApplicationConfig& config) = 0;
    virtual TResult* UnregisterApplication(const GUID& application) = 0;
    virtual TResult* Method105(const GUID& application, const TEntityList& entities) = 0;
    virtual TResult* Method106(const GUID& application, const TStreamable& argument) = 0;
    virtual TResult* Login(const GUID& application, const TUserLogin& login) = 0;
    virtual TResult* Method108(const GUID& application) = 0;
    // Not const: a transport may give the argument (an event descriptor) the application GUID when it
    // has none.
    virtual TResult* Method109(const GUID& application, TStreamable& argument) = 0;
    virtual TResult* Method10A(const GUID& application, const TStreamable& argument) = 0;
    virtual TResult* TestConnection(const GUID& application, const TResult& probe) = 0;
    virtual TResult* SendCommand(const GUID& application, const TAppCommand& command) = 0;
    // Fetches one entity; the answer is copied into out.
    virtual TResult* GetEntity(const GUID& application, const GUID& entity, TEntity& out) = 0;
    virtual TResult* UpdateApplication(const GUID& application, const TEntity& entity) = 0;
    // flags: the entity's streaming flags (1 = with field timestamps).
    virtual TResult* PushNewEntity(const GUID& application, const TEntity& entity, uint32_t flags) = 0;
    virtual TResult* Method110(const GUID& first, const GUID& second) = 0;
    virtual TResult* Method111(const GUID& first, GUID second, GUID third) = 0;
    virtual TResult* Method112(const GUID& first, GUID second, GUID third) = 0;
    virtual TResult* PushEntity(const GUID& application, const TEntity& entity) = 0;

    // Whether the connection still carries traffic to and from the directory, as far as the transport can
    // tell now; the connection test asks it after the test call. A transport whose calls are all answered
    // learns that from its calls and keeps this default (IsConnected). A transport that posts calls
    // without an answer (the network protocol) must answer false at least once its connection is closed or
    // lost and once the directory no longer takes or answers traffic on it.
    virtual bool IsAlive() { return IsConnected(); }
    // Why the connection is no longer usable, once IsConnected or IsAlive said so: a result whose code and
    // HRESULT name the cause. A transport whose failed calls leave their cause in the result keeps this
    // default (a copy of the result); the network protocol keeps the cause of the loss (code 0x302).
    virtual TResult GetLossCause() { return *GetResult(); }

protected:
    // The result starts with that code and the null GUID.
    explicit TDirectoryProxy(uint32_t code) : result(code, GUID_NULL) {}

    TResult result;
};
