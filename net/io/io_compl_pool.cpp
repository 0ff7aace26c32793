/*
 * Keeps one pool for the whole process behind a mutex and a reference count. Get makes it and
 * starts it with WorkersFor(processor count) workers at priority 2, and later Gets only add a
 * reference. The Release that brings the count to 0 deletes the pool, and its destructor stops it.
 */
#include "net/io/io_compl_pool.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/kernel/os_version.h"

namespace {

constexpr DWORD kHighestPriority = 2;

std::mutex g_mutex;
TIOComplPool* g_pool = nullptr;

}  // namespace

DWORD TIOComplPool::WorkersFor(DWORD processors) {
    // For example, 1 processor gives 5 workers, 2 give 10, and 3 give min(15, 12) = 12.
    return std::min<DWORD>(5 * processors, 12);
}

TIOComplPool* TIOComplPool::Get() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pool) {
        ++g_pool->m_dwReferences;
        return g_pool;
    }
    auto* pool = new (std::nothrow) TIOComplPool;
    if (!pool) return nullptr;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // The priority is set before Start because Start applies m_dwPriority to each worker it
    // creates.
    pool->m_dwPriority = kHighestPriority;
    (void)pool->Start(WorkersFor(info.dwNumberOfProcessors));  // without a port every association fails
    g_pool = pool;
    return pool;
}

DWORD TIOComplPool::Release() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const DWORD left = --m_dwReferences;
    if (left == 0) {
        if (g_pool == this) g_pool = nullptr;
        delete this;
    }
    return left;
}
