// TTurnQueue<Item>: work that waits, unbounded and in order, for one thread that takes it a turn at a time.
// The thread is asked for a turn by a message of its own queue; one item runs per turn, so the thread's
// other messages come in between and its queue never fills with work. At most one turn is asked for at a
// time. Should the thread's queue refuse a turn (full), the work waits for the next Push's turn or for
// whoever drains it; should it refuse the turn after an item ran, the work goes on in the turn under way.
//
// Contract:
// - TTurnQueue(askTurn): askTurn posts one turn (a call of RunTurn on the thread) without waiting and
//   answers whether the thread took the message. Constructed closed.
// - Open: Push takes items from then on; a turn asked for before a Close that never came is forgotten.
//   Close: Push refuses from then on; what waits stays for Drain (or for turns already asked for).
// - Push(item): false when closed (the item stays with the caller, to go outside the lock); else the item
//   is moved in, last, and a turn is asked for unless one is on its way.
// - RunTurn(run): on the thread's turn: runs the first item (run(item), outside the lock) and asks for the
//   next turn while items are left.
// - Drain(run): runs every item left, in order, on the calling thread (a stop's last turn).
// - IsOpen, Count: whether Push takes items; items waiting. Any thread may call any operation; RunTurn and
//   Drain run one at a time (the thread's turn, or its owner once the turns are over).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

template <class Item>
class TTurnQueue {
public:
    explicit TTurnQueue(std::function<bool()> askTurn) : m_askTurn(std::move(askTurn)) {}
    TTurnQueue(const TTurnQueue&) = delete;
    TTurnQueue& operator=(const TTurnQueue&) = delete;

    void Open() {
        std::lock_guard lock(m_lock);
        if (!m_bOpen) m_bTurnAsked = false;
        m_bOpen = true;
    }
    void Close() {
        std::lock_guard lock(m_lock);
        m_bOpen = false;
    }
    bool IsOpen() const {
        std::lock_guard lock(m_lock);
        return m_bOpen;
    }
    size_t Count() const {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }

    [[nodiscard]] bool Push(Item& item) {
        {
            std::lock_guard lock(m_lock);
            if (!m_bOpen) return false;
            m_items.push_back(std::move(item));
            if (m_bTurnAsked) return true;
            m_bTurnAsked = true;
        }
        if (!m_askTurn()) Refused();
        return true;
    }

    template <class Run>
    void RunTurn(Run run) {
        Item next;
        while (TakeNext(next)) {
            run(next);
            {
                std::lock_guard lock(m_lock);
                if (m_items.empty()) {
                    m_bTurnAsked = false;
                    return;
                }
            }
            if (m_askTurn()) return;
        }
    }

    template <class Run>
    void Drain(Run run) {
        Item next;
        while (TakeNext(next)) run(next);
    }

private:
    bool TakeNext(Item& next) {
        std::lock_guard lock(m_lock);
        if (m_items.empty()) {
            m_bTurnAsked = false;
            return false;
        }
        next = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    // The thread refused the turn: the next Push asks again.
    void Refused() {
        std::lock_guard lock(m_lock);
        m_bTurnAsked = false;
    }

    const std::function<bool()> m_askTurn;
    mutable std::mutex m_lock;
    std::deque<Item> m_items;   // guarded by m_lock
    bool m_bOpen = false;       // guarded by m_lock
    bool m_bTurnAsked = false;  // a turn is on its way; guarded by m_lock
};
