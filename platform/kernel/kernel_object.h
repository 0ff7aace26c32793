// Kernel object handles: one process-wide table of the objects that the stand-ins hand out as HANDLEs
// (sockets, network events, completion ports), so a handle is checked before use and never reused.
//
// Contract:
// - kernel::InsertObject(object): a new handle for the object; values are never reused within the process,
//   so a handle that was closed stays invalid instead of naming a newcomer. Never null or
//   INVALID_HANDLE_VALUE.
// - kernel::FindObject<T>(handle): the object when the handle is open and names a T; null otherwise. The
//   caller's reference keeps the object alive after a concurrent close: a call in progress finishes on an
//   object that is closed but not freed.
// - kernel::RemoveObject<T>(handle): takes the handle out of the table when it names a T and answers the
//   object (null otherwise, changing nothing). Exactly one of two concurrent removals gets the object.
// - CloseHandle(handle): removes the handle and calls the object's OnClose once; FALSE with
//   ERROR_INVALID_HANDLE for a handle that is not open.
// - Any thread. The table is never destroyed, so handles may be closed during the process's exit.
#pragma once

#include <memory>

#include "platform/base/types.h"

namespace kernel {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Runs once, when the handle is closed; references held by calls in progress remain valid.
    virtual void OnClose() {}
};

HANDLE InsertObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindAnyObject(HANDLE handle);
std::shared_ptr<KernelObject> RemoveAnyObject(HANDLE handle, bool (*accept)(const KernelObject&));

template <class T>
std::shared_ptr<T> FindObject(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindAnyObject(handle));
}

template <class T>
std::shared_ptr<T> RemoveObject(HANDLE handle) {
    return std::static_pointer_cast<T>(RemoveAnyObject(
        handle, [](const KernelObject& object) { return dynamic_cast<const T*>(&object) != nullptr; }));
}

}  // namespace kernel

BOOL CloseHandle(HANDLE handle);
