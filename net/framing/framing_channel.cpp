/*
 * Holds what the framing channels share. Each setting, error and peer query passes to the inner
 * channel, and without one the answer is FALSE or NetNotSupported. SendWhole builds a
 * header-plus-payload frame in a caller's buffer and sends it in one call. An owned inner channel
 * is destroyed with the framing.
 */
#include "net/framing/framing_channel.h"

#include <cstring>

#include "net/channels/channel_builder.h"
#include "net/framing/mo_header.h"

TFramingChannel::~TFramingChannel() {
    if (m_bOwnsInner) (void)TChannelBuilder::DestroyChannel(m_pInner);  // FALSE only for null
}

BOOL TFramingChannel::SetReceiveTimeout(DWORD milliseconds) {
    return m_pInner ? m_pInner->SetReceiveTimeout(milliseconds) : FALSE;
}
BOOL TFramingChannel::SetReceiveBufferSize(DWORD bytes) {
    return m_pInner ? m_pInner->SetReceiveBufferSize(bytes) : FALSE;
}
BOOL TFramingChannel::SetSendTimeout(DWORD milliseconds) {
    return m_pInner ? m_pInner->SetSendTimeout(milliseconds) : FALSE;
}
BOOL TFramingChannel::SetSendBufferSize(DWORD bytes) {
    return m_pInner ? m_pInner->SetSendBufferSize(bytes) : FALSE;
}
BOOL TFramingChannel::SetNoDelay(DWORD flag) {
    return m_pInner ? m_pInner->SetNoDelay(flag) : FALSE;
}
TNetErrorCode TFramingChannel::GetLastError() {
    return m_pInner ? m_pInner->GetLastError() : NetNotSupported;
}
DWORD TFramingChannel::GetPeerAddress() {
    // Without an inner channel, the stored peer fields answer instead.
    return m_pInner ? m_pInner->GetPeerAddress() : m_dwPeerAddress;
}
DWORD TFramingChannel::GetPeerPort() {
    return m_pInner ? m_pInner->GetPeerPort() : m_dwPeerPort;
}
void TFramingChannel::SetPeerAddress(DWORD address) {
    if (m_pInner) m_pInner->SetPeerAddress(address);
}
void TFramingChannel::SetPeerPort(DWORD port) {
    if (m_pInner) m_pInner->SetPeerPort(port);
}

// `frame` must hold TMOHeader::kSize + length bytes.
BOOL TFramingChannel::SendWhole(BYTE* frame, const BYTE* payload, DWORD length, DWORD* sent) {
    const TMOHeader header = TMOHeader::For(length);
    std::memcpy(frame, header.bytes.data(), TMOHeader::kSize);
    // A 0-byte message sends the header alone, so `payload` may then be null.
    if (length > 0) std::memcpy(frame + TMOHeader::kSize, payload, length);
    DWORD count = 0;
    const BOOL result = m_pInner->Send(frame, TMOHeader::kSize + length, &count);
    // `sent` counts only payload bytes: if count is kSize + 3, sent is 3, and a partial header
    // gives 0.
    if (sent) *sent = count > TMOHeader::kSize ? count - TMOHeader::kSize : 0;
    return result && count == TMOHeader::kSize + length;
}
