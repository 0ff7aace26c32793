#include "failover/slow_config_database.h"

#include "Os/posix/thread.h"

TConfigStore* TSlowConfigDatabase::OpenEntityStore(const TGuid& guid) {
    TThread_Sleep(m_writeDelayMs);
    return m_database->OpenEntityStore(guid);
}
