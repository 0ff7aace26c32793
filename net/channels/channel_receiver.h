// TChannelReceiver: what a channel calls when an asynchronous operation it started has ended. The layer
// above implements it and installs it on the channel (TChannel::SetReceiver); the channel does not own it.
//
// Contract (every operation does nothing unless overridden):
// - OnReceived(context, error, buffer, bytes): a TChannel::ReceiveAsync ended; buffer and context are the
// ones
//   it was started with, bytes what arrived. On a stream, 0 bytes with NetSuccess is the peer's orderly
//   close.
// - OnSent(context, error, buffer, bytes): a TChannel::SendAsync ended; on a stream it succeeds only when
//   every byte went.
// - OnConnected(context, error): a TChannel::ConnectAsync ended (context 0; NetSuccess when connected).
// - OnNotify(context, error): reserved; no channel of this stack raises it.
// - Every started operation ends exactly once; one that is cut short by closing the channel ends with
//   NetAborted. Completions of one channel reach the receiver one at a time, on a completion worker or on
//   the socket-event thread ("TActiveObjectEx::Run"), never on the caller's thread inside the starting call.
// - A receiver returns promptly and copies what it keeps: a receive buffer is the caller's again as soon as
//   OnReceived returns. It may start the next operation, close the channel or destroy it from inside the
//   call.
#pragma once

#include "core/net_error_code.h"
#include "platform/base/types.h"

class TChannelReceiver {
public:
    virtual void OnReceived(DWORD_PTR context, TNetErrorCode error, BYTE* buffer, DWORD bytes);
    virtual void OnSent(DWORD_PTR context, TNetErrorCode error, const BYTE* buffer, DWORD bytes);
    virtual void OnConnected(DWORD_PTR context, TNetErrorCode error);
    virtual void OnNotify(DWORD_PTR context, TNetErrorCode error);

protected:
    ~TChannelReceiver() = default;
};
