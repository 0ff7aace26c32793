// TIOComplPool: the process-wide completion port of the asynchronous datagram channels, served by
// min(5 x processors, 12) workers at the highest priority.
//
// Contract:
// - Get: the pool, made and started by the first caller (reference count 1), else with one more reference;
//   null when it cannot be made. Every Get is paired with one Release by the caller.
// - Release: gives back one reference and answers the count left; at 0 the pool is stopped (its workers
//   joined, its port closed) and deleted, and the next Get makes a new one. May be called on one of the
//   pool's own workers (see TIOComplThread::Stop).
// - Any thread; Get and Release are serialised by one process-wide lock.
#pragma once

#include "net/io/io_compl_thread.h"

class TIOComplPool final : public TIOComplThread {
public:
    static TIOComplPool* Get();
    DWORD Release();

    // min(5 x processors, 12): the workers of the pool and the ports of the socket registry.
    static DWORD WorkersFor(DWORD processors);

private:
    TIOComplPool() = default;
    ~TIOComplPool() override = default;

    DWORD m_dwReferences = 1;
};
