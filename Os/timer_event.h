// Timer events of the object layer: what an active object's timer manager (Os/timer_manager_ex.h) or a
// window-bound active object fires.
//
// Contract:
// - TTimerEvent: the interface. Handle 0 means not armed. The due time is in milliseconds of the monotonic
//   clock (GetTickCount64); the armed time is the calendar clock (FILETIME units) of the last arming. The
//   repeat count is -1 for ever, or N >= 0: N more firings after the first, N + 1 in all.
// - The fields are read and written atomically, so any thread may look at an event while its active object
//   arms or fires it; what the fields mean together is kept by the manager that arms it.
// - TMemberFnTimerEvent<T>(target, member function, period ms, repeat count): not armed; owns a message that
//   calls (target->*member function)(this event). Fire executes the owned message when there is one.
//   SetMessage replaces it (deleting the old one) unless the new one is null. The destructor deletes it.
// - REQUIRES: an event is destroyed only when no active object has it armed or firing (cancel it first, or
//   stop the object).
#pragma once

#include <atomic>
#include <memory>

#include "Os/member_fn_message.h"
#include "platform/base/types.h"

class TTimerEvent {
public:
    virtual ~TTimerEvent() = default;

    virtual void Setup(DWORD uPeriod, INT nTimes) = 0;
    virtual std::unique_ptr<TActiveObjectMessage>& GetMessageSlot() = 0;
    virtual void SetMessage(std::unique_ptr<TActiveObjectMessage> message) = 0;
    virtual void Fire() = 0;
    virtual DWORD GetHandle() const = 0;
    virtual int64_t GetDueTime() const = 0;
    virtual DWORD GetPeriod() const = 0;
    virtual INT GetTimes() const = 0;
    virtual ULONGLONG GetTime() const = 0;
    virtual void SetHandle(DWORD hHandle) = 0;
    virtual void SetDueTime(int64_t nDueTime) = 0;
    virtual void SetPeriod(DWORD uPeriod) = 0;
    virtual void SetTimes(INT nTimes) = 0;
    virtual void SetTime(ULONGLONG tArmed) = 0;
};

template <class T>
class TMemberFnTimerEvent : public TTimerEvent {
public:
    using Callback = void (T::*)(TTimerEvent*);

    TMemberFnTimerEvent(T* pTarget, Callback pfnCallback, DWORD uPeriod, INT nTimes)
        : m_uPeriod(uPeriod),
          m_nTimes(nTimes),
          m_pMessage(std::make_unique<TMemberFnMessage1<T, TTimerEvent*>>(pTarget, pfnCallback, this)) {}
    TMemberFnTimerEvent(const TMemberFnTimerEvent&) = delete;
    TMemberFnTimerEvent& operator=(const TMemberFnTimerEvent&) = delete;

    void Setup(DWORD uPeriod, INT nTimes) override {
        m_uPeriod = uPeriod;
        m_nTimes = nTimes;
    }
    std::unique_ptr<TActiveObjectMessage>& GetMessageSlot() override { return m_pMessage; }
    void SetMessage(std::unique_ptr<TActiveObjectMessage> message) override {
        if (message) m_pMessage = std::move(message);
    }
    void Fire() override {
        if (m_pMessage) m_pMessage->Execute();
    }
    DWORD GetHandle() const override { return m_hHandle; }
    int64_t GetDueTime() const override { return m_nDueTime; }
    DWORD GetPeriod() const override { return m_uPeriod; }
    INT GetTimes() const override { return m_nTimes; }
    ULONGLONG GetTime() const override { return m_tArmed; }
    void SetHandle(DWORD hHandle) override { m_hHandle = hHandle; }
    void SetDueTime(int64_t nDueTime) override { m_nDueTime = nDueTime; }
    void SetPeriod(DWORD uPeriod) override { m_uPeriod = uPeriod; }
    void SetTimes(INT nTimes) override { m_nTimes = nTimes; }
    void SetTime(ULONGLONG tArmed) override { m_tArmed = tArmed; }

private:
    std::atomic<DWORD> m_hHandle{0};
    std::atomic<int64_t> m_nDueTime{0};
    std::atomic<DWORD> m_uPeriod;
    std::atomic<INT> m_nTimes;
    std::atomic<ULONGLONG> m_tArmed{0};
    std::unique_ptr<TActiveObjectMessage> m_pMessage;
};
