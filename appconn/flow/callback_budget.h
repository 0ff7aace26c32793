// TCallbackBudget: the one bound on what a connection holds of the directory's calls between its socket and
// the place they end (for the fail-over backup, its local store). Every queue on the way shares it: the
// network stub's (inet_application_stub.h), the synchronizer's (vexa_app_synchronizer.h) and the
// application's own (the replicator's list of work). A call is charged once, when the connection takes it
// from the socket, with what it is estimated to weigh in memory on the way (decoded and copied):
// kBytesPerReceivedByte times its bytes as received, plus kBytesPerCall. The charge travels with everything
// made from the call and is given back once nothing made from it waits any more (the piece of work being
// applied is not waiting: it is one call at most, itself bounded by the frame limit).
//
// Contract:
// - TCallbackBudget(limit): kDefaultLimitBytes unless a test says otherwise.
// - Take(receivedBytes) (any thread): a charge, or null when what is held and this call's charge would pass
//   the limit. While nothing is held any call is taken, so a call that alone weighs more than the limit
//   does not end every connection.
// - Held(): the bytes held now; Limit(); ChargeOf(receivedBytes): what such a call is charged.
// - SetOverflowListener(listener) / ReportOverflow(): the connection reports once per connection that the
//   bound made it close; the listener runs on the reporting thread (the connection's reader) and must only
//   post. Setting another listener (or none) waits for a run of the old one in progress, so whoever goes
//   away clears it first.
// - TCallbackCharge: gives its bytes back when its last copy goes (any thread).
// - TCallbackCharge::Carried(): the charge of the call whose delivery runs on this thread now (null
//   outside one); TCarry(charge) sets it for a scope. Whoever queues work while a charge is carried keeps
//   a copy of it with the work, and carries it again while that work is delivered further.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class TCallbackBudget;

class TCallbackCharge {
public:
    TCallbackCharge(std::shared_ptr<TCallbackBudget> budget, size_t bytes)
        : m_budget(std::move(budget)), m_bytes(bytes) {}
    ~TCallbackCharge();
    TCallbackCharge(const TCallbackCharge&) = delete;
    TCallbackCharge& operator=(const TCallbackCharge&) = delete;

    size_t Bytes() const { return m_bytes; }

    static std::shared_ptr<TCallbackCharge> Carried();

    class TCarry {
    public:
        explicit TCarry(std::shared_ptr<TCallbackCharge> charge);
        ~TCarry();
        TCarry(const TCarry&) = delete;
        TCarry& operator=(const TCarry&) = delete;

    private:
        std::shared_ptr<TCallbackCharge> m_previous;
    };

private:
    const std::shared_ptr<TCallbackBudget> m_budget;
    const size_t m_bytes;
};

class TCallbackBudget : public std::enable_shared_from_this<TCallbackBudget> {
public:
    // What the directory's calls may hold, estimated as below: 128 MiB.
    static constexpr size_t kDefaultLimitBytes = size_t{128} << 20;
    // A received call weighs about this many times its bytes once decoded and copied (a site of 80 bytes on
    // the wire takes some 400 decoded, and as much again as a copy), plus its objects on the way.
    static constexpr size_t kBytesPerReceivedByte = 6;
    static constexpr size_t kBytesPerCall = 256;

    explicit TCallbackBudget(size_t limit = kDefaultLimitBytes) : m_limit(limit) {}

    static size_t ChargeOf(size_t receivedBytes) {
        return receivedBytes * kBytesPerReceivedByte + kBytesPerCall;
    }
    [[nodiscard]] std::shared_ptr<TCallbackCharge> Take(size_t receivedBytes);
    size_t Held() const { return m_held.load(); }
    size_t Limit() const { return m_limit.load(); }
    void SetLimit(size_t limit) { m_limit = limit; }

    void SetOverflowListener(std::function<void()> listener);
    void ReportOverflow();

private:
    friend class TCallbackCharge;
    void GiveBack(size_t bytes) { m_held.fetch_sub(bytes); }

    std::atomic<size_t> m_limit;
    std::atomic<size_t> m_held{0};
    std::mutex m_listenerLock;  // held while the listener runs and while it is replaced
    std::function<void()> m_listener;
};
