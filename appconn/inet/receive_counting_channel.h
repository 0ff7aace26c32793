// TReceiveCountingChannel: another channel as one user of it sees it: every call goes to that channel
// unchanged, and the bytes its synchronous receives brought are counted. The connection hands it to the
// connection test, to tell a test the directory never started from one that broke off.
//
// Contract: the inner channel is borrowed and outlives this object; Received() may be read from any
// thread. Opening, closing, every option and the receiver act on the inner channel.
#pragma once

#include <atomic>

#include "net/channels/forwarding_channel.h"

class TReceiveCountingChannel final : public TForwardingChannel {
public:
    using TForwardingChannel::TForwardingChannel;

    DWORD Received() const { return m_received.load(); }

    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override {
        DWORD got = 0;
        const BOOL ok = m_inner.Receive(buffer, length, &got);
        if (ok) m_received += got;
        if (received) *received = got;
        return ok;
    }
    void SetReceiver(TChannelReceiver* receiver) override { m_inner.SetReceiver(receiver); }
    TChannelReceiver* GetReceiver() override { return m_inner.GetReceiver(); }

private:
    std::atomic<DWORD> m_received{0};
};
