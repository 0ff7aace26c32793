// TFramingChannel: what the two forms of the message framing (net/framing/async_mo_channel.h,
// net/framing/sync_mo_channel.h) share: the inner channel they are laid over, whether they own it, and the
// calls they pass on to it.
//
// Contract:
// - Options, Nagle, GetLastError and the peer accessors go to the inner channel; without one the setters
//   answer FALSE, GetLastError NetNotSupported and the peer accessors the channel's own fields.
// - An owned inner channel is destroyed with the framing channel, after the derived class has let go of it.
//   REQUIRES: an inner channel that is not owned outlives the framing channel.
#pragma once

#include "net/channels/channel.h"

class TFramingChannel : public TChannel {
public:
    ~TFramingChannel() override;

    TChannel* GetInner() const { return m_pInner; }

    BOOL SetReceiveTimeout(DWORD milliseconds) override;
    BOOL SetReceiveBufferSize(DWORD bytes) override;
    BOOL SetSendTimeout(DWORD milliseconds) override;
    BOOL SetSendBufferSize(DWORD bytes) override;
    BOOL SetNoDelay(DWORD flag) override;
    TNetErrorCode GetLastError() override;
    DWORD GetPeerAddress() override;
    DWORD GetPeerPort() override;
    void SetPeerAddress(DWORD address) override;
    void SetPeerPort(DWORD port) override;

protected:
    TFramingChannel() = default;
    void SetInner(TChannel* inner, BYTE ownsInner) {
        m_pInner = inner;
        m_bOwnsInner = ownsInner;
    }
    // Copies the header and the payload into `frame` (room for kSize + length bytes) and sends them with one
    // inner Send: TRUE when all went; `sent` is the payload bytes that went. REQUIRES: an inner channel, the
    // caller's send lock held.
    BOOL SendWhole(BYTE* frame, const BYTE* payload, DWORD length, DWORD* sent);

    TChannel* m_pInner = nullptr;

private:
    BYTE m_bOwnsInner = 0;
};
