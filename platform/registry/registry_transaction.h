// Per-thread registry transactions: the analogue of transacted registry keys.
//
// Contract:
// - BeginTransaction starts a transaction for the calling thread; until the matching commit or rollback,
//   every registry call of that thread (on any hive) joins it, and no other thread or process sees its
//   changes. Its first call on a hive takes that hive's write lock (waiting as other writers do), so
//   transactions on one hive run one after the other and never conflict part-way.
// - Transactions nest: an inner begin/commit pair only counts; an inner rollback dooms the whole, and the
//   outermost commit then rolls back and answers ERROR_TRANSACTION_ALREADY_ABORTED.
// - A call that fails inside a transaction changes nothing, and the transaction goes on. When the database
//   drops the whole transaction itself (a full disk, an I/O error), the later calls of it fail with
//   ERROR_TRANSACTION_ALREADY_ABORTED and the commit fails: nothing of it is kept.
// - Commit and rollback without a transaction answer ERROR_TRANSACTION_NOT_ACTIVE. A thread that ends,
//   or a process that dies, with a transaction open loses it: the hives stay as before it.
// - A transaction that touches several hives commits them one by one; it is atomic per hive only.
#pragma once

#include "platform/base/types.h"

namespace registry {

LONG BeginTransaction();
LONG CommitTransaction();
LONG RollbackTransaction();
bool InTransaction();

}  // namespace registry
