/*
 * Reports local store write failures by asking the registry layer for the calling thread's last
 * hive problem: BeforeWrite clears it and WriteFailed reads it. m_behind lets the store-failure
 * line go out once, until NothingLeft reports that the store is in step again.
 */
#include "failover/store_write_report.h"

#include "Os/debug.h"
#include "core/guid.h"
#include "platform/registry/hive_problem.h"

void TStoreWriteReport::BeforeWrite() {
    registry::ClearHiveProblem();
}

TStoreWriteReport::TFailure TStoreWriteReport::WriteFailed(const GUID& entity, const WCHAR* what) {
    const registry::HiveProblem problem = registry::LastHiveProblem();
    // No hive problem means that the entity's own write was refused, so it is traced every time,
    // ofStore stays false and no line is returned.
    if (problem.path.empty()) {
        TGuid guid(entity);
        Debug_Print(u"CNORVVexaReplicator: %s %s could not be written to the local store\n", what,
                    guid.ToString());
        return {};
    }
    // The store is already behind: this is still a store failure, but its line was already given,
    // so none is returned now.
    if (m_behind) return {true, std::nullopt};
    m_behind = true;
    TStringEx line;
    TStringEx::Format(line,
                      u"Replicator: the local store cannot be written (%S: %S); what the directory sends is "
                      u"kept and stored once the store can be written again\r\n",
                      problem.path.c_str(), problem.cause.c_str());
    Debug_Print(u"%s", static_cast<const WCHAR*>(line));
    return {true, std::move(line)};
}

std::optional<TStringEx> TStoreWriteReport::NothingLeft() {
    if (!m_behind) return std::nullopt;
    m_behind = false;
    return TStringEx(u"Replicator: the local store is written again and in step with the directory\r\n");
}
