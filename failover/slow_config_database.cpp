/*
 * Holds the delay that SlowStore sets and the store wrapper that wraps each replicator's database
 * in a TSlowConfigDatabase with that delay; only OpenEntityStore sleeps before passing the call
 * on.
 */
#include "failover/slow_config_database.h"

#include <atomic>

#include "Os/posix/thread.h"
#include "failover/replicator.h"

namespace {

std::atomic<DWORD> g_writeDelayMs{0};

std::unique_ptr<TConfigDatabase> MakeSlow(std::unique_ptr<TConfigDatabase> database) {
    // The delay is read when the wrapper runs, so each wrapped database keeps the value in force
    // when it was made.
    return std::make_unique<TSlowConfigDatabase>(std::move(database), g_writeDelayMs.load());
}

}  // namespace

TConfigStore* TSlowConfigDatabase::OpenEntityStore(const TGuid& guid) {
    TThread_Sleep(m_writeDelayMs);
    return m_database->OpenEntityStore(guid);
}

namespace replicator_testing {

SlowStore::SlowStore(DWORD ms) {
    g_writeDelayMs = ms;
    // A zero delay installs no wrapper at all, rather than one that sleeps for 0 ms.
    SetStoreWrapper(ms != 0 ? &MakeSlow : nullptr);
}

SlowStore::~SlowStore() {
    SetStoreWrapper(nullptr);
    g_writeDelayMs = 0;
}

}  // namespace replicator_testing
