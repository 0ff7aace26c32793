// TStoreWriteReport: what the replicator says when its local store cannot be written. A full disk or a hive
// file that cannot be written fails every write that follows, so the first such failure is told once, with
// the hive file and the system's cause, and the store then counts as behind the directory until a bulk list
// has been stored without such a failure, which is told too. A write refused for the entity itself (no hive
// problem behind it) is traced with the entity's GUID, each time.
//
// Contract (one thread: the replicator's):
// - BeforeWrite(): before each write of the store; forgets the calling thread's older hive problems.
// - WriteFailed(entity, what): after a write that failed. Answers the line for the host (ending "\r\n") when
//   the store itself failed and had not been told failing since it was last in step; none otherwise.
// - BulkListBegins() / BulkListDone(): around the handling of a bulk list. BulkListDone answers the line for
//   the host when the store had fallen behind and no write of this list met a failure of the store.
#pragma once

#include <optional>

#include "core/string_ex.h"
#include "platform/base/types.h"

class TStoreWriteReport {
public:
    void BeforeWrite();
    [[nodiscard]] std::optional<TStringEx> WriteFailed(const GUID& entity, const WCHAR* what);
    void BulkListBegins();
    [[nodiscard]] std::optional<TStringEx> BulkListDone();

private:
    bool m_behind = false;        // a write failed for the store since the last bulk list stored whole
    bool m_failedInBulk = false;  // ... during the bulk list in hand
};
