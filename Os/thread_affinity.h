// The bond of an object to the one thread it must be used on (an active object's thread, the thread that
// owns a window or a store's unit of work). Objects record that thread here and assert it with ASSERT on
// every call that must run there, instead of a comment that hopes.
//
// Contract:
// - Bind(): the calling thread becomes the owner (replacing any earlier one). Detach(): no owner.
// - CalledOnOwner(): true on the owner thread only; false everywhere while there is no owner.
// - IsBound(): there is an owner. CalledOffOwner(): there is an owner and it is not the calling thread
//   (the check of calls that must be refused on other threads).
// - Any thread may ask at any time; the owner is one atomic word.
#pragma once

#include <atomic>

#include "Os/posix/thread.h"
#include "platform/base/types.h"

class TThreadAffinity {
public:
    TThreadAffinity() = default;
    TThreadAffinity(const TThreadAffinity&) = delete;
    TThreadAffinity& operator=(const TThreadAffinity&) = delete;

    void Bind() { m_dwOwner.store(TThread_GetCurrentId(), std::memory_order_release); }
    void Detach() { m_dwOwner.store(kNoOwner, std::memory_order_release); }

    bool IsBound() const { return m_dwOwner.load(std::memory_order_acquire) != kNoOwner; }
    bool CalledOnOwner() const { return m_dwOwner.load(std::memory_order_acquire) == TThread_GetCurrentId(); }
    bool CalledOffOwner() const {
        const DWORD owner = m_dwOwner.load(std::memory_order_acquire);
        return owner != kNoOwner && owner != TThread_GetCurrentId();
    }

private:
    // Thread ids are never 0.
    static constexpr DWORD kNoOwner = 0;

    std::atomic<DWORD> m_dwOwner{kNoOwner};
};
