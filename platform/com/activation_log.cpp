/*
 * Keeps a stack of live logs linked through m_earlier: construction makes the new log current,
 * destruction restores the previous one, and Append writes to whichever is current.
 */
#include "platform/com/activation_log.h"

namespace com::testing {
namespace {

// Guards which log is in force; each log guards its own records.
std::mutex& CurrentLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}
ActivationLog* g_current = nullptr;

}  // namespace

ActivationLog::ActivationLog() {
    std::lock_guard<std::mutex> hold(CurrentLock());
    m_earlier = g_current;
    g_current = this;
}

ActivationLog::~ActivationLog() {
    std::lock_guard<std::mutex> hold(CurrentLock());
    g_current = m_earlier;
}

std::vector<ActivationRecord> ActivationLog::Records() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records;
}

void ActivationLog::Append(ActivationRecord record) {
    // Holding the global lock while writing keeps the current log from being destroyed mid-append.
    std::lock_guard<std::mutex> hold(CurrentLock());
    if (!g_current) return;
    std::lock_guard<std::mutex> holdRecords(g_current->m_lock);
    g_current->m_records.push_back(std::move(record));
}

}  // namespace com::testing
