// TMethodCall: one remote method call of the RPC layer (net/rpc/object_proxy_stub.h): a 16-bit method ID
// (little- endian, the first two bytes of the buffer) followed by the marshalled arguments, whose meaning
// belongs to the application layer. TSyncMethodCall adds the return data of a synchronous call.
//
// Contract:
// - TMethodCall(methodId, arguments, length): buffer = the ID and a copy of the arguments (size length + 2).
//   FromBuffer(buffer, size): a copy of a received buffer, ID included (size 0: no buffer). A copy has its
//   own buffer, result and completion signal.
// - GetMethodID: 0 without a buffer (or one of fewer than 2 bytes). SetMethodID: nothing without one.
//   GetData: the bytes after the ID (null without them); GetDataSize: size - 2, 0 below 2 bytes. GetBuffer /
//   GetSize: the whole buffer.
// - Wait(timeout ms, INFINITE without limit): TRUE when Complete was called within the time (before or during
//   the wait). Complete(result): stores the result and signals the waiter once; a later Complete only
//   changes the result. GetResult: 0 until completed. Wake: ends a wait without completing the call (its
//   owner gives it up; the RPC layer, which still holds it, tells an answer from a wake).
// - TSyncMethodCall::SetReturnData(data, size): keeps a copy (null or 0: none); TakeReturnData moves a vector
//   in. ClearReturnData: none. GetReturnData / GetReturnDataSize.
// - One caller owns a call; the RPC layer completes it from its receiving thread while the owner waits.
#pragma once

#include <memory>
#include <vector>

#include "Os/semaphore.h"
#include "platform/base/types.h"

class TMethodCall {
public:
    TMethodCall(WORD methodId, const BYTE* arguments, DWORD length);
    static std::unique_ptr<TMethodCall> FromBuffer(const BYTE* buffer, DWORD size);
    TMethodCall(const TMethodCall& other);
    TMethodCall& operator=(const TMethodCall&) = delete;
    virtual ~TMethodCall();

    [[nodiscard]] virtual BOOL Wait(DWORD timeoutMs);
    virtual void Complete(BYTE result);
    void Wake();

    WORD GetMethodID() const;
    void SetMethodID(WORD methodId);
    const BYTE* GetData() const;
    DWORD GetDataSize() const;
    const BYTE* GetBuffer() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }
    DWORD GetSize() const { return static_cast<DWORD>(m_buffer.size()); }
    BYTE GetResult() const { return m_bResult; }

protected:
    struct FromBufferTag {};
    TMethodCall(FromBufferTag, const BYTE* buffer, DWORD size);

private:
    std::vector<BYTE> m_buffer;
    TSemaphore m_hCompleted;
    BYTE m_bResult = 0;
};

class TSyncMethodCall : public TMethodCall {
public:
    TSyncMethodCall(WORD methodId, const BYTE* arguments, DWORD length)
        : TMethodCall(methodId, arguments, length) {}
    static std::unique_ptr<TSyncMethodCall> FromBuffer(const BYTE* buffer, DWORD size);
    TSyncMethodCall(const TSyncMethodCall& other) = default;

    virtual void SetReturnData(const BYTE* data, DWORD size);
    void TakeReturnData(std::vector<BYTE> data) { m_returnData = std::move(data); }
    void ClearReturnData() { m_returnData.clear(); }
    const BYTE* GetReturnData() const { return m_returnData.empty() ? nullptr : m_returnData.data(); }
    DWORD GetReturnDataSize() const { return static_cast<DWORD>(m_returnData.size()); }

private:
    TSyncMethodCall(FromBufferTag tag, const BYTE* buffer, DWORD size) : TMethodCall(tag, buffer, size) {}

    std::vector<BYTE> m_returnData;
};
