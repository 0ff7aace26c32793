/*
 * Implements the directory interface over the INet link. Each method builds an argument block with
 * TINetArgumentWriter and hands it to Post, except GetEntity, which waits for an answer and reads
 * an entity back out of it. All methods report through the one inherited result, reached through
 * Outcome, Answer or Failure. A loss that ReportLoss records on another thread therefore reaches
 * that result only on the caller's next call. The connected flag gates every send.
 */
#include "appconn/inet/inet_directory_proxy.h"

#include <memory>

#include "Os/debug.h"
#include "appconn/inet/inet_method_ids.h"
#include "core/entity.h"
#include "core/entity_list.h"
#include "entities/applications/user_login.h"

namespace {

// Entities travel to GetEntity and UpdateApplication without their timestamps, to PushEntity with them.
constexpr uint32_t kWithoutTimestamps = 0;
constexpr uint32_t kWithTimestamps = 1;

}  // namespace

TResult* TINetDirectoryProxy::GetResult() {
    // Going through Outcome means a caller who only reads the result still sees a loss reported
    // since its last call.
    return &Outcome();
}

TResult& TINetDirectoryProxy::Outcome() {
    // exchange(false) reads and clears the pending flag in one step, so a loss is written into the
    // result once; later calls may overwrite its code or HRESULT.
    if (m_bLossPending.exchange(false)) {
        result.SetHResult(m_lossCause.load());
        result.SetCode(kConnectionLost);
    }
    return result;
}

TResult TINetDirectoryProxy::GetLossCause() {
    const HRESULT cause = m_lossCause.load();
    // While connected, or when no loss was ever recorded, the answer is a copy of the current
    // result. After a loss a fresh result is built from the stored cause, so later calls that set
    // the result's code to 1 cannot hide the loss or its first cause.
    if (m_bConnected.load() || cause == S_OK) return Outcome();
    TResult loss(cause);
    loss.SetCode(kConnectionLost);
    return loss;
}

TResult* TINetDirectoryProxy::Answer(uint32_t code) {
    // Only the code changes: the HRESULT stays as it was, for example a loss cause just taken in
    // by Outcome.
    Outcome().SetCode(code);
    return &result;
}

TResult* TINetDirectoryProxy::Failure(HRESULT cause) {
    // The failure's own cause replaces any loss cause just taken in, and the code becomes 1 in
    // place of 0x302.
    Outcome().SetHResult(cause);
    result.SetCode(kFailed);
    return &result;
}

void TINetDirectoryProxy::ReportLoss(HRESULT cause) {
    // Only one report clears the flag, and the first cause stays; the cause goes first, so a check between
    // the two never finds a loss without it.
    const std::lock_guard hold(m_lossLock);
    if (!m_bConnected.load()) return;
    m_lossCause = cause;
    m_bLossPending = true;
    m_bConnected = false;
}

TResult* TINetDirectoryProxy::Post(WORD methodId, TINetArgumentWriter& arguments) {
    // The && short-circuits: with the flag clear m_link.Post is never called, so nothing is sent
    // and the code is 1, the same as a refused send.
    const bool sent = m_bConnected.load() && m_link.Post(methodId, arguments);
    DEBUG_TRACE(DebugZone_TINetDirectoryProxy, u"TINetDirectoryProxy: method 0x%X %s\n", methodId,
                sent ? u"posted" : u"not sent");
    return Answer(sent ? kSucceeded : kFailed);
}

TResult* TINetDirectoryProxy::Method105(const GUID& application, const TEntityList& entities) {
    TINetArgumentWriter arguments;
    // Unlike the stamped methods, the list goes as its bare body, written with the list's own
    // timestamps flag, followed by the application GUID.
    arguments.Body(entities, entities.GetTimestampFlag()).Guid(application);
    return Post(inet_method::kMethod105, arguments);
}

TResult* TINetDirectoryProxy::Method106(const GUID& application, const TStreamable& argument) {
    TINetArgumentWriter arguments;
    arguments.Stamped(argument).Guid(application);
    return Post(inet_method::kMethod106, arguments);
}

TResult* TINetDirectoryProxy::Login(const GUID& application, const TUserLogin& login) {
    TINetArgumentWriter arguments;
    arguments.Stamped(login).Guid(application);
    return Post(inet_method::kLogin, arguments);
}

TResult* TINetDirectoryProxy::Method108(const GUID& application) {
    TINetArgumentWriter arguments;
    arguments.Guid(application);
    return Post(inet_method::kMethod108, arguments);
}

TResult* TINetDirectoryProxy::Method109(const GUID& application, TStreamable& argument) {
    TINetArgumentWriter arguments;
    arguments.Stamped(argument).Guid(application);
    return Post(inet_method::kMethod109, arguments);
}

TResult* TINetDirectoryProxy::Method10A(const GUID& application, const TStreamable& argument) {
    TINetArgumentWriter arguments;
    arguments.Stamped(argument).Guid(application);
    return Post(inet_method::kMethod10A, arguments);
}

TResult* TINetDirectoryProxy::TestConnection(const GUID& application, const TResult& probe) {
    TINetArgumentWriter arguments;
    arguments.Result(&probe).Guid(application);
    return Post(inet_method::kTestConnection, arguments);
}

TResult* TINetDirectoryProxy::SendCommand(const GUID& application, const TAppCommand& command) {
    TINetArgumentWriter arguments;
    arguments.Command(command).Guid(application);
    return Post(inet_method::kSendCommand, arguments);
}

TResult* TINetDirectoryProxy::GetEntity(const GUID& application, const GUID& entity, TEntity& out) {
    TINetArgumentWriter arguments;
    // The request carries out itself, without timestamps, ahead of the wanted entity's GUID and
    // the application GUID; out is changed only after a complete entity comes back.
    arguments.Entity(out, kWithoutTimestamps).Guid(entity).Guid(application);
    TSyncMethodCall call(inet_method::kGetEntity, arguments.GetData(), arguments.GetSize());
    // A clear connected flag skips Sync entirely; a clear flag, a failed call or no answer within
    // kGetEntityTimeoutMs (8000 ms) all end here with kNotAnswered and out unchanged.
    if (!m_bConnected.load() || !m_link.Sync(call, kGetEntityTimeoutMs)) {
        DEBUG_TRACE(DebugZone_TINetDirectoryProxy, u"TINetDirectoryProxy::GetEntity: no answer\n");
        return Failure(kNotAnswered);
    }
    // The directory answers a GUID it does not hold with nothing.
    if (call.GetReturnDataSize() == 0) return Failure(kNotStored);
    // The answer's length word comes from the directory: the reader keeps within the bytes that came.
    TINetArgumentReader answer(call.GetReturnData(), call.GetReturnDataSize());
    // A null entity means the bytes were no complete image: a bad stamp, a length word past the
    // received size or a cut-short body all land here.
    std::unique_ptr<TEntity> received = answer.ReadEntity();
    if (!received) {
        DEBUG_TRACE(DebugZone_TINetDirectoryProxy,
                    u"TINetDirectoryProxy::GetEntity: the answer is no entity (%u bytes)\n",
                    call.GetReturnDataSize());
        return Failure(kBadAnswer);
    }
    (void)out.CopyFrom(*received, false);  // always true
    // Success clears any HRESULT left by an earlier Failure, so a good answer after a failed one
    // reads S_OK; Answer then sets code 0.
    Outcome().SetHResult(S_OK);
    return Answer(kSucceeded);
}

TResult* TINetDirectoryProxy::UpdateApplication(const GUID& application, const TEntity& entity) {
    TINetArgumentWriter arguments;
    arguments.Entity(entity, kWithoutTimestamps).Guid(application);
    return Post(inet_method::kUpdateApplication, arguments);
}

TResult* TINetDirectoryProxy::PushNewEntity(const GUID& application, const TEntity& entity, uint32_t flags) {
    TINetArgumentWriter arguments;
    // flags goes through unchanged as the entity's timestamps flag; PushEntity builds the same
    // block with it fixed at 1.
    arguments.Entity(entity, flags).Guid(application);
    return Post(inet_method::kPushNewEntity, arguments);
}

TResult* TINetDirectoryProxy::Method110(const GUID& first, const GUID& second) {
    TINetArgumentWriter arguments;
    arguments.Guid(second).Guid(first);
    return Post(inet_method::kMethod110, arguments);
}

TResult* TINetDirectoryProxy::Method111(const GUID& first, GUID second, GUID third) {
    TINetArgumentWriter arguments;
    arguments.Guid(third).Guid(second).Guid(first);
    return Post(inet_method::kMethod111, arguments);
}

TResult* TINetDirectoryProxy::Method112(const GUID& first, GUID second, GUID third) {
    TINetArgumentWriter arguments;
    arguments.Guid(third).Guid(second).Guid(first);
    return Post(inet_method::kMethod112, arguments);
}

TResult* TINetDirectoryProxy::PushEntity(const GUID& application, const TEntity& entity) {
    TINetArgumentWriter arguments;
    arguments.Entity(entity, kWithTimestamps).Guid(application);
    return Post(inet_method::kPushEntity, arguments);
}
