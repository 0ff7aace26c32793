// TForwarder<Interface>: what the three forwarders of the connection core share: the remote interface they
// implement (with its result member), their lock, and the target they forward to (the transport's
// interface of the same kind; not owned).
//
// Contract (each forwarder's header adds its own operations):
// - A forwarded operation locks (at most kLockTimeoutMs) and, when a usable target exists, calls the same
//   operation on it with the same arguments and copies its result into the forwarder's; it answers the
//   forwarder's result. Without a usable target the result becomes code 1 (operation failed); when the lock
//   times out, code 1 as well. The target is never reached then.
// - SetTarget(target or null): within the lock's wait, stores it and sets code 0; true. On time-out nothing
//   changes; false.
// - Retarget(target or null): stores it, waiting for the lock without limit: when it returns, no call on
//   this forwarder uses the old target any longer, so the caller may delete it. It leaves the result
//   alone: a thread still reading the answer of the call that ended last reads it undisturbed.
// - The result member is shared by every caller: callers serialise their calls on one forwarder, or copy
//   the result before another call may overwrite it.
// - Any thread; the target pointer is written only under the lock and read atomically.
#pragma once

#include <atomic>
#include <cstdint>

#include "appconn/target_guard.h"
#include "core/result.h"

template <class Interface>
class TForwarder : public Interface, public TTargetGuard {
public:
    // Code 1 of the module's table: the operation failed.
    static constexpr uint32_t kFailed = 1;

    ~TForwarder() override {
        if (Lock()) {
            target = nullptr;
            Unlock();
        }
    }

    bool HasTarget() const override { return target.load() != nullptr; }

    bool SetTarget(Interface* newTarget) {
        if (!Lock()) return false;
        target = newTarget;
        this->result.SetCode(0);
        Unlock();
        return true;
    }

    void Retarget(Interface* newTarget) {
        const bool locked = LockWithoutLimit();
        target = newTarget;
        if (locked) Unlock();
    }

protected:
    explicit TForwarder(uint32_t code) : Interface(code) {}

    // Runs call(target) under the lock when usable(target); see the contract.
    template <class Call, class Usable>
    TResult* Forward(Call&& call, Usable&& usable) {
        if (!Lock()) {
            this->result.SetCode(kFailed);
            return &this->result;
        }
        Interface* current = target.load();
        const TResult* answer = current && usable(*current) ? call(*current) : nullptr;
        if (answer)
            this->result.Assign(*answer);
        else
            this->result.SetCode(kFailed);
        Unlock();
        return &this->result;
    }
    template <class Call>
    TResult* Forward(Call&& call) {
        return Forward(call, [](Interface&) { return true; });
    }

    std::atomic<Interface*> target{nullptr};
};
