/*
 * Implements each directory operation by handing a lambda to Forward, which, per the header, calls
 * the current target under the forwarder's lock and answers a failure itself when there is no
 * target or the lock times out. The boolean queries go through Ask instead, which yields false in
 * those cases. GetLossCause returns its answer by value and Disconnect returns nothing, so neither
 * can use Forward: GetLossCause captures its answer through Ask, and Disconnect takes the lock
 * itself to set the forwarder's own result code.
 */
#include "appconn/directory_forwarder.h"

TResult* TDirectoryForwarder::GetResult() {
    return Forward([](TDirectoryProxy& t) { return t.GetResult(); });
}

TResult* TDirectoryForwarder::Connect(const GUID& application, const WCHAR* address) {
    // The lambdas capture the arguments by reference, so they refer to this call's parameters and
    // are valid only while the call is in progress.
    return Forward([&](TDirectoryProxy& t) { return t.Connect(application, address); });
}

bool TDirectoryForwarder::IsConnected() {
    // Ask short-circuits on a null target, so the question never runs without one.
    return Ask([](TDirectoryProxy& t) { return t.IsConnected(); });
}

bool TDirectoryForwarder::IsAlive() {
    return Ask([](TDirectoryProxy& t) { return t.IsAlive(); });
}

TResult TDirectoryForwarder::GetLossCause() {
    // This default is what the caller gets when Ask never runs the lambda, either because there is
    // no target or because the lock timed out.
    TResult cause(kFailed, GUID_NULL);
    (void)Ask([&](TDirectoryProxy& t) {
        cause = t.GetLossCause();
        // True only satisfies Ask's bool contract; the outcome travels in cause, so Ask's own
        // answer is discarded.
        return true;
    });
    return cause;
}

void TDirectoryForwarder::Disconnect() {
    // Disconnect returns nothing, so its outcome is reported only through the forwarder's result
    // code; a lock time-out returns without calling Unlock, since nothing was locked.
    if (!Lock()) {
        result.SetCode(kFailed);
        return;
    }
    if (TDirectoryProxy* current = target.load()) {
        current->Disconnect();
        // Code 0 is set once the target's Disconnect returns, whatever that call did.
        result.SetCode(0);
    } else {
        result.SetCode(kFailed);
    }
    // Reached from both branches, so the lock taken above is always released.
    Unlock();
}

TResult* TDirectoryForwarder::RegisterApplication(const TApplicationConfig& config) {
    return Forward([&](TDirectoryProxy& t) { return t.RegisterApplication(config); });
}

TResult* TDirectoryForwarder::UnregisterApplication(const GUID& application) {
    return Forward([&](TDirectoryProxy& t) { return t.UnregisterApplication(application); });
}

TResult* TDirectoryForwarder::Method105(const GUID& application, const TEntityList& entities) {
    return Forward([&](TDirectoryProxy& t) { return t.Method105(application, entities); });
}

TResult* TDirectoryForwarder::Method106(const GUID& application, const TStreamable& argument) {
    return Forward([&](TDirectoryProxy& t) { return t.Method106(application, argument); });
}

TResult* TDirectoryForwarder::Login(const GUID& application, const TUserLogin& login) {
    return Forward([&](TDirectoryProxy& t) { return t.Login(application, login); });
}

TResult* TDirectoryForwarder::Method108(const GUID& application) {
    return Forward([&](TDirectoryProxy& t) { return t.Method108(application); });
}

// The argument is non-const and passed through by reference, so the target may write into it.
TResult* TDirectoryForwarder::Method109(const GUID& application, TStreamable& argument) {
    return Forward([&](TDirectoryProxy& t) { return t.Method109(application, argument); });
}

TResult* TDirectoryForwarder::Method10A(const GUID& application, const TStreamable& argument) {
    return Forward([&](TDirectoryProxy& t) { return t.Method10A(application, argument); });
}

TResult* TDirectoryForwarder::TestConnection(const GUID& application, const TResult& probe) {
    return Forward([&](TDirectoryProxy& t) { return t.TestConnection(application, probe); });
}

TResult* TDirectoryForwarder::SendCommand(const GUID& application, const TAppCommand& command) {
    return Forward([&](TDirectoryProxy& t) { return t.SendCommand(application, command); });
}

// The target fills out directly; on failure it is left as the caller passed it.
TResult* TDirectoryForwarder::GetEntity(const GUID& application, const GUID& entity, TEntity& out) {
    return Forward([&](TDirectoryProxy& t) { return t.GetEntity(application, entity, out); });
}

TResult* TDirectoryForwarder::UpdateApplication(const GUID& application, const TEntity& entity) {
    return Forward([&](TDirectoryProxy& t) { return t.UpdateApplication(application, entity); });
}

TResult* TDirectoryForwarder::PushNewEntity(const GUID& application, const TEntity& entity, uint32_t flags) {
    return Forward([&](TDirectoryProxy& t) { return t.PushNewEntity(application, entity, flags); });
}

TResult* TDirectoryForwarder::Method110(const GUID& first, const GUID& second) {
    return Forward([&](TDirectoryProxy& t) { return t.Method110(first, second); });
}

TResult* TDirectoryForwarder::Method111(const GUID& first, GUID second, GUID third) {
    return Forward([&](TDirectoryProxy& t) { return t.Method111(first, second, third); });
}

TResult* TDirectoryForwarder::Method112(const GUID& first, GUID second, GUID third) {
    return Forward([&](TDirectoryProxy& t) { return t.Method112(first, second, third); });
}

TResult* TDirectoryForwarder::PushEntity(const GUID& application, const TEntity& entity) {
    return Forward([&](TDirectoryProxy& t) { return t.PushEntity(application, entity); });
}
