// Per-thread registry transactions: the analogue of transacted registry keys.
//
// Contract:
// - BeginTransaction starts a transaction for the calling thread; until the matching commit or rollback,
//   every registry call of that thread (on any hive) joins it, and no other thread or process sees its
//   changes. Its first call on a hive takes that hive's write lock (waiting as other writers do), so
//   transactions on one hive run one after the other and never conflict part-way.
// - BeginReadTransaction starts one that only reads: its first call on a hive takes no lock and fixes what
//   it sees of that hive (one snapshot) until it ends, whatever others commit meanwhile; writers and other
//   readers go on. A write inside it takes the write lock only when that is free and nothing was committed
//   since the snapshot; otherwise the write fails at once with ERROR_BUSY (no update is lost).
// - Transactions nest: an inner begin (of either kind) joins the outer one and only counts; an inner
//   rollback dooms the whole, and the outermost commit then rolls back and answers
//   ERROR_TRANSACTION_ALREADY_ABORTED.
// - A call that fails inside a transaction changes nothing, and the transaction goes on. When the database
//   drops the whole transaction itself (a full disk, an I/O error), the later calls of it fail with
//   ERROR_TRANSACTION_ALREADY_ABORTED and the commit fails: nothing of it is kept.
// - A hive the transaction cannot join (its write lock held by another process past the busy time-out, a
//   file that cannot be opened) is not tried again: the later calls on that hive fail at once with the
//   same error, and the commit fails. So a transaction waits for a lock at most once per hive.
// - Commit and rollback without a transaction answer ERROR_TRANSACTION_NOT_ACTIVE. A thread that ends,
//   or a process that dies, with a transaction open loses it: the hives stay as before it.
// - A transaction that touches several hives commits them one by one; it is atomic per hive only.
#pragma once

#include "platform/base/types.h"

namespace registry {

LONG BeginTransaction();
LONG BeginReadTransaction();
LONG CommitTransaction();
LONG RollbackTransaction();
bool InTransaction();

// Inside a transaction of the calling thread: reads the key at subKey below key with everything below it
// (sub-keys and values) in one query, so that the transaction's later calls on that subtree need no query
// of their own, whatever its depth (a subtree of more than a few hundred keys is read as its calls need
// it). Changes nothing anyone sees. ERROR_FILE_NOT_FOUND for a missing key (which the transaction then
// knows); outside a transaction it does nothing.
LONG ReadAhead(HKEY key, LPCWSTR subKey);

}  // namespace registry
