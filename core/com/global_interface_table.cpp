/*
 * Shares one counted holder of the platform's global interface table across the process. The first
 * Acquire creates it, and the ReleaseInstance that brings the count to zero deletes it. The holder
 * pointer and count sit in a never-freed Instance under one mutex. Each forwarding call returns
 * the stored creation failure when there is no table; otherwise it calls the table and keeps the
 * result.
 */
#include "core/com/global_interface_table.h"

#include <mutex>

#include "platform/com/activation.h"

namespace {

struct Instance {
    std::mutex lock;
    TGlobalInterfaceTable* holder = nullptr;  // guarded by lock
    LONG uses = 0;                            // guarded by lock
};

Instance& TheInstance() {
    // Never destroyed: holders may be released while the process exits.
    static Instance& instance = *new Instance;
    return instance;
}

}  // namespace

// On failure m_table stays empty and m_hr keeps the failure for every later call.
TGlobalInterfaceTable::TGlobalInterfaceTable() {
    m_hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IGlobalInterfaceTable, m_table.PutVoid());
}

TGlobalInterfaceTable::~TGlobalInterfaceTable() = default;

TGlobalInterfaceTable* TGlobalInterfaceTable::Acquire() {
    Instance& instance = TheInstance();
    std::lock_guard hold(instance.lock);
    if (!instance.holder) {
        instance.holder = new TGlobalInterfaceTable;
        // A holder made anew starts from zero uses before this Acquire counts one.
        instance.uses = 0;
    }
    ++instance.uses;
    return instance.holder;
}

void TGlobalInterfaceTable::ReleaseInstance() {
    TGlobalInterfaceTable* gone = nullptr;
    {
        Instance& instance = TheInstance();
        std::lock_guard hold(instance.lock);
        if (--instance.uses > 0) return;
        gone = instance.holder;
        instance.holder = nullptr;
        instance.uses = 0;
    }
    // Deleted after the lock is released, so the table's teardown does not block other threads.
    delete gone;
}

HRESULT TGlobalInterfaceTable::Keep(HRESULT hr) {
    m_hr = hr;
    return hr;
}

HRESULT TGlobalInterfaceTable::RegisterInterface(IUnknown* object, DWORD* cookie, REFIID iid) {
    if (!m_table) return m_hr;
    return Keep(m_table->RegisterInterfaceInGlobal(object, iid, cookie));
}

HRESULT TGlobalInterfaceTable::RevokeInterface(DWORD cookie) {
    if (!m_table) return m_hr;
    return Keep(m_table->RevokeInterfaceFromGlobal(cookie));
}

HRESULT TGlobalInterfaceTable::GetInterface(DWORD cookie, void** out, REFIID iid) {
    if (!m_table) return m_hr;
    return Keep(m_table->GetInterfaceFromGlobal(cookie, iid, out));
}
