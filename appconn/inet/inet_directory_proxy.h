// TINetDirectoryProxy: the directory interface (directory_proxy.h) over the INet protocol: each of its
// fifteen directory methods is one remote method call (IDs in inet_method_ids.h) whose argument block
// (inet_arguments.h) holds the further arguments in reverse order and the application GUID last:
//   0x105 Method105       the list's body, written with the list's own timestamps flag (no stamp)
//   0x106 Method106, 0x107 Login, 0x109 Method109, 0x10A Method10A
//                         the stamp and the object's body (flags 0)
//   0x108 Method108       nothing more
//   0x10B TestConnection  the result in factory form
//   0x10C SendCommand     the command in factory form
//   0x10D GetEntity       the entity in factory form without timestamps, then the entity GUID
//   0x10E UpdateApplication  the entity in factory form without timestamps
//   0x10F PushNewEntity   the entity in factory form, the flag given as its timestamps flag
//   0x110 Method110       the second GUID
//   0x111, 0x112          the third GUID, then the second
//   0x113 PushEntity      the entity in factory form with timestamps
//
// Contract:
// - Every method but GetEntity is posted (no answer comes back): code 0 when connected, a proxy stub is
//   attached and the RPC layer sent the call; code 1 otherwise, nothing sent.
// - GetEntity waits for the directory's answer at most kGetEntityTimeoutMs. An answer holding an entity in
//   factory form (read only within the bytes received) is merged into out (TEntity::CopyFrom, not
//   stamped): code 0. Otherwise code 1, out unchanged, and the HRESULT names why: kNotAnswered (no
//   answer within the bound, a failed call, no connection), kNotStored (an empty answer: the directory
//   holds no such entity), kBadAnswer (bytes that are not a complete entity image).
// - IsConnected: the connected flag. Connect, Disconnect, registration and unregistration belong to the
//   connection (inet_proxy_stub.h).
// - The result: see directory_proxy.h. A loss the RPC layer reports on its own thread (ReportLoss) is not
//   written into the result there: the next operation or GetResult on the caller's side takes it in
//   first (code 0x302, the HRESULT its cause), so the result is only ever touched by the caller's thread.
// - GetLossCause: after a loss, code 0x302 with the cause of the first report of it; otherwise the result.
//   The cause is in place before the connected flag clears, so whoever sees the loss sees its cause.
// - Calls come from one thread at a time (the directory forwarder serialises them); ReportLoss from any.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "appconn/inet/inet_call_link.h"
#include "appconn/interfaces/directory_proxy.h"

class TINetDirectoryProxy : public TDirectoryProxy {
public:
    static constexpr DWORD kGetEntityTimeoutMs = 8000;
    // Result codes of the INet connection.
    static constexpr uint32_t kSucceeded = 0;
    static constexpr uint32_t kFailed = 1;
    static constexpr uint32_t kConnectFailed = 0x301;
    static constexpr uint32_t kConnectionLost = 0x302;
    // Why GetEntity brought no entity (the HRESULT of its code 1).
    static constexpr HRESULT kNotAnswered = VexaHr(0x80040330);
    static constexpr HRESULT kNotStored = VexaHr(0x80040331);
    static constexpr HRESULT kBadAnswer = VexaHr(0x80040332);

    TResult* GetResult() override;
    bool IsConnected() override { return m_bConnected.load(); }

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

    // From the RPC layer's threads: the connection is gone, for that cause (connected flag cleared, code
    // 0x302 pending). Nothing when not connected.
    void ReportLoss(HRESULT cause);
    TResult GetLossCause() override;

protected:
    TINetDirectoryProxy() : TDirectoryProxy(kSucceeded) {}

    // The result with a pending loss taken in; then the code (and nothing else) set.
    TResult* Answer(uint32_t code);
    // The result with a pending loss taken in; then code 1 with that cause.
    TResult* Failure(HRESULT cause);
    // The result with a pending loss taken in.
    TResult& Outcome();
    // Posts the block when connected; code 0 when it went, else 1.
    TResult* Post(WORD methodId, TINetArgumentWriter& arguments);
    // A new connection: no loss behind it.
    void ForgetLoss() { m_lossCause = S_OK; }

    TINetCallLink m_link;
    std::atomic<bool> m_bConnected{false};

private:
    std::mutex m_lossLock;  // one report at a time
    std::atomic<bool> m_bLossPending{false};
    // Set before the connected flag clears, by the first report of the loss.
    std::atomic<HRESULT> m_lossCause{S_OK};
};
