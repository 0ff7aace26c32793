/*
 * Holds a method call's buffer, two little-endian ID bytes followed by the arguments, and a
 * semaphore with count 0 and maximum 1. Complete or Wake signals the semaphore and Wait takes it,
 * so each signal ends one wait. A copy gets its own semaphore and starts unsignalled.
 */
#include "net/rpc/method_call.h"

#include <cstring>

TMethodCall::TMethodCall(WORD methodId, const BYTE* arguments, DWORD length)
    : m_buffer(size_t{length} + 2), m_hCompleted(TSemaphore_New(0, 1)) {
    SetMethodID(methodId);
    // With null arguments, the argument bytes stay zero from the vector's value-initialisation.
    if (length > 0 && arguments) std::memcpy(m_buffer.data() + 2, arguments, length);
}

TMethodCall::TMethodCall(FromBufferTag, const BYTE* buffer, DWORD size)
    : m_buffer(buffer && size > 0 ? std::vector<BYTE>(buffer, buffer + size) : std::vector<BYTE>()),
      m_hCompleted(TSemaphore_New(0, 1)) {}

std::unique_ptr<TMethodCall> TMethodCall::FromBuffer(const BYTE* buffer, DWORD size) {
    return std::unique_ptr<TMethodCall>(new TMethodCall(FromBufferTag{}, buffer, size));
}

TMethodCall::TMethodCall(const TMethodCall& other)
    : m_buffer(other.m_buffer), m_hCompleted(TSemaphore_New(0, 1)), m_bResult(other.m_bResult) {}

TMethodCall::~TMethodCall() {
    TSemaphore_Delete(m_hCompleted);
}

BOOL TMethodCall::Wait(DWORD timeoutMs) {
    return TSemaphore_Wait(m_hCompleted, timeoutMs) ? TRUE : FALSE;
}

void TMethodCall::Complete(BYTE result) {
    m_bResult = result;
    (void)TSemaphore_Signal(m_hCompleted, 1);  // a second completion finds the count taken or full: no matter
}

void TMethodCall::Wake() {
    (void)TSemaphore_Signal(m_hCompleted, 1);
}

WORD TMethodCall::GetMethodID() const {
    // For example, the bytes 0x34 then 0x12 give the ID 0x1234.
    return m_buffer.size() < 2 ? 0 : static_cast<WORD>(m_buffer[0] | (m_buffer[1] << 8));
}

void TMethodCall::SetMethodID(WORD methodId) {
    if (m_buffer.size() < 2) return;
    m_buffer[0] = static_cast<BYTE>(methodId);
    m_buffer[1] = static_cast<BYTE>(methodId >> 8);
}

const BYTE* TMethodCall::GetData() const {
    // A buffer of exactly 2 bytes has an ID but no data, so GetData gives null and GetDataSize
    // gives 0.
    return m_buffer.size() > 2 ? m_buffer.data() + 2 : nullptr;
}

DWORD TMethodCall::GetDataSize() const {
    return m_buffer.size() > 2 ? static_cast<DWORD>(m_buffer.size() - 2) : 0;
}

std::unique_ptr<TSyncMethodCall> TSyncMethodCall::FromBuffer(const BYTE* buffer, DWORD size) {
    return std::unique_ptr<TSyncMethodCall>(new TSyncMethodCall(FromBufferTag{}, buffer, size));
}

void TSyncMethodCall::SetReturnData(const BYTE* data, DWORD size) {
    // Null data or size 0 leaves the call with no return data, and GetReturnData then answers
    // null.
    if (!data || size == 0) {
        m_returnData.clear();
        return;
    }
    m_returnData.assign(data, data + size);
}
