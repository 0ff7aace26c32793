// TStoreWriteReport: what the replicator says when its local store cannot be written. A full disk or a hive
// file that cannot be written fails every write that follows, so the first such failure is told once, with
// the hive file and the system's cause, and the store then counts as behind the directory until nothing the
// replicator could not write is left to try again, which is told too. A write refused for the entity itself
// (no hive problem behind it) is traced with the entity's GUID, each time.
//
// Contract (one thread: the replicator's):
// - BeforeWrite(): before each write of the store; forgets the calling thread's older hive problems.
// - WriteFailed(entity, what): after a write that failed. Answers whether the store itself failed (a hive
//   problem: the write may succeed later, so it is worth trying again) and the line for the host (ending
//   "\r\n") when the store failed and had not been told failing since it was last in step.
// - NothingLeft(): once nothing that failed is left to try again. Answers the line for the host when the
//   store had fallen behind; from then on the store counts as in step.
#pragma once

#include <optional>

#include "core/string_ex.h"
#include "platform/base/types.h"

class TStoreWriteReport {
public:
    struct TFailure {
        bool ofStore = false;           // the store itself failed, not the entity
        std::optional<TStringEx> line;  // for the host
    };

    void BeforeWrite();
    [[nodiscard]] TFailure WriteFailed(const GUID& entity, const WCHAR* what);
    [[nodiscard]] std::optional<TStringEx> NothingLeft();

private:
    bool m_behind = false;  // a write failed for the store since it was last in step
};
