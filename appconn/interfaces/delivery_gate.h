// TDeliveryGate: how the receiving end of a stream of callbacks holds a sender back. A sender that may wait
// (the network connection's stub, whose waiting stops the connection's reader and so the directory's
// sends) asks before each callback; the receiver answers once it has room again.
//
// Contract:
// - WaitForRoom(giveUp): returns once the receiver has room for one more callback, takes none at all any
//   more, or giveUp is set (looked at every few milliseconds; a sender that is being stopped sets it, so
//   whoever stops it never waits on a receiver that only it could drain). Returns at once on the thread
//   that drains the receiver. Any other thread.
#pragma once

#include <atomic>

class TDeliveryGate {
public:
    virtual void WaitForRoom(const std::atomic<bool>& giveUp) = 0;

protected:
    ~TDeliveryGate() = default;
};
