// Test support for active objects: a message that runs a function, a journal of what ran where, and a gate
// that holds an object's thread inside one message.
//
// Contract: CallMessage counts its live instances and its runs (process-wide atomics; tests reset them).
// Journal may be written from any thread. Gate::Hold blocks the thread that runs it until Open.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Os/active_object_message.h"
#include "Os/posix/thread.h"

class CallMessage final : public TActiveObjectMessage {
public:
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> runs{0};

    explicit CallMessage(std::function<void()> fn) : m_Fn(std::move(fn)) { ++live; }
    ~CallMessage() override { --live; }

    void Execute() override {
        ++runs;
        m_Fn();
    }

protected:
    bool ExecuteWithArguments(const std::type_info&, void*, const std::type_info&, void*) override {
        return false;
    }

private:
    std::function<void()> m_Fn;
};

inline std::unique_ptr<TActiveObjectMessage> Call(std::function<void()> fn) {
    return std::make_unique<CallMessage>(std::move(fn));
}

class Journal {
public:
    void Add(std::string entry) {
        std::lock_guard lock(m_Mutex);
        m_Entries.push_back(std::move(entry));
        m_Threads.push_back(TThread_GetCurrentId());
    }
    std::vector<std::string> Entries() const {
        std::lock_guard lock(m_Mutex);
        return m_Entries;
    }
    std::vector<DWORD> Threads() const {
        std::lock_guard lock(m_Mutex);
        return m_Threads;
    }
    // A message that adds the entry when it runs.
    std::unique_ptr<TActiveObjectMessage> Entry(std::string entry) {
        return Call([this, entry] { Add(entry); });
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Entries;
    std::vector<DWORD> m_Threads;
};

class Gate {
public:
    // A message that holds the thread running it until Open.
    std::unique_ptr<TActiveObjectMessage> Hold() {
        return Call([this] {
            m_Entered.set_value();
            m_OpenFuture.wait();
        });
    }
    void WaitEntered() { m_Entered.get_future().wait(); }
    void Open() { m_Open.set_value(); }

private:
    std::promise<void> m_Entered;
    std::promise<void> m_Open;
    std::shared_future<void> m_OpenFuture = m_Open.get_future().share();
};
