/*
 * Keeps one process-wide map from handle values to shared kernel objects behind a reader-writer
 * lock. InsertObject hands out ever-increasing values, lookups share the lock, and removals take
 * it exclusively so only one caller receives a given object; CloseHandle removes an object of any
 * kind and then runs its OnClose after the lock is released.
 */
#include "platform/kernel/kernel_object.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/kernel/last_error.h"

namespace kernel {
namespace {

// Handle values step by 4 from 0x1000, as the system's do; 64 bits never run out.
constexpr uintptr_t kFirstHandle = 0x1000;
// Stepping by 4 from 0x1000 gives 0x1000, 0x1004, 0x1008 for the first three handles.
constexpr uintptr_t kHandleStep = 4;

struct Table {
    std::shared_mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = kFirstHandle;
};

// Never destroyed: objects of static lifetime may close their handles while the process exits.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

uintptr_t Key(HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace

HANDLE InsertObject(std::shared_ptr<KernelObject> object) {
    Table& table = TheTable();
    std::unique_lock lock(table.mutex);
    const uintptr_t value = table.next;
    table.next += kHandleStep;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindAnyObject(HANDLE handle) {
    Table& table = TheTable();
    std::shared_lock lock(table.mutex);
    auto it = table.objects.find(Key(handle));
    // Copies the shared_ptr under the lock, so the caller's reference keeps the object alive after
    // a concurrent close.
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveAnyObject(HANDLE handle, bool (*accept)(const KernelObject&)) {
    Table& table = TheTable();
    std::unique_lock lock(table.mutex);
    auto it = table.objects.find(Key(handle));
    // An object of a rejected kind keeps its entry, and the caller gets null.
    if (it == table.objects.end() || !accept(*it->second)) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

}  // namespace kernel

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<kernel::KernelObject> object =
        kernel::RemoveAnyObject(handle, [](const kernel::KernelObject&) { return true; });
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->OnClose();
    return TRUE;
}
