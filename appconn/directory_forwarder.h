// TDirectoryForwarder: the directory interface that the application holds. It forwards every call to the
// current transport's directory interface under its lock (forwarder.h); without a transport, or when the
// lock times out, it answers a failure itself. Its result starts with code 0.
//
// Its own answers beyond the forwarded operations:
// - GetResult: the target's current result copied into the forwarder's; code 1 without a target or on
//   time-out.
// - IsConnected: the target's answer; false without a target or on time-out.
// - Disconnect: the target's Disconnect, then code 0; code 1 without a target or on time-out.
// - IsAlive: the target's answer; false without a target or on time-out.
// - GetLossCause: the target's answer; code 1 without a target or on time-out.
#pragma once

#include "appconn/forwarder.h"
#include "appconn/interfaces/directory_proxy.h"

class TDirectoryForwarder : public TForwarder<TDirectoryProxy> {
public:
    TDirectoryForwarder() : TForwarder(0) {}

    TResult* GetResult() override;
    TResult* Connect(const GUID& application, const WCHAR* address) override;
    bool IsConnected() override;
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
    bool IsAlive() override;
    TResult GetLossCause() override;

private:
    // question(target) under the lock; false without a target or on time-out.
    template <class Question>
    bool Ask(Question question) {
        if (!Lock()) return false;
        TDirectoryProxy* current = target.load();
        const bool answer = current && question(*current);
        Unlock();
        return answer;
    }
};
