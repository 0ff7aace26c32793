/*
 * Reserves byte charges against a shared limit for callbacks: Take admits a charge unless it would
 * exceed the limit, and each charge gives its bytes back when its last owner destroys it. TCarry
 * sets the thread's carried charge for a scope, restoring the previous one afterwards.
 */
#include "appconn/flow/callback_budget.h"

#include <utility>

namespace {

thread_local std::shared_ptr<TCallbackCharge> t_carried;

}  // namespace

TCallbackCharge::~TCallbackCharge() {
    m_budget->GiveBack(m_bytes);
}

std::shared_ptr<TCallbackCharge> TCallbackCharge::Carried() {
    return t_carried;
}

TCallbackCharge::TCarry::TCarry(std::shared_ptr<TCallbackCharge> charge) : m_previous(std::move(t_carried)) {
    t_carried = std::move(charge);
}

TCallbackCharge::TCarry::~TCarry() {
    t_carried = std::move(m_previous);
}

std::shared_ptr<TCallbackCharge> TCallbackBudget::Take(size_t receivedBytes) {
    const size_t bytes = ChargeOf(receivedBytes);
    size_t held = m_held.load();
    do {
        // With nothing held, a charge is admitted even above the limit. Limit 100: held 0, bytes
        // 150 → admitted; held 60, bytes 50 → refused. The wrap check catches overflow.
        if (held != 0 && (held + bytes > m_limit.load() || held + bytes < held)) return nullptr;
    } while (!m_held.compare_exchange_weak(held, held + bytes));
    return std::make_shared<TCallbackCharge>(shared_from_this(), bytes);
}

void TCallbackBudget::SetOverflowListener(std::function<void()> listener) {
    std::function<void()> old;
    {
        std::lock_guard lock(m_listenerLock);
        old = std::exchange(m_listener, std::move(listener));
    }
    // Destroyed outside the lock: what it captured may itself release things.
}

void TCallbackBudget::ReportOverflow() {
    std::lock_guard lock(m_listenerLock);
    if (m_listener) m_listener();
}
