// TGlobalInterfaceTable: the process's one holder of the platform's global interface table, through which
// an interface registered once in its apartment is fetched, by cookie, in any apartment.
//
// Contract:
// - Acquire(): the holder, made on first use (the table is created then; the calling thread must be in an
//   apartment for that to succeed), with one use counted. ReleaseInstance(): one use less; at none the
//   holder and its table go. Both may be called from any thread (the count is under a lock).
// - RegisterInterface, RevokeInterface, GetInterface: the table's RegisterInterfaceInGlobal,
//   RevokeInterfaceFromGlobal and GetInterfaceFromGlobal (global_interface_table.h in platform/com); each
//   answers and keeps its HRESULT. A holder whose table could not be created answers the creation's
//   failure without calling anything.
// - GetResult(): the HRESULT of the last call (the creation's at first).
#pragma once

#include <atomic>

#include "platform/com/global_interface_table.h"
#include "platform/com/ref.h"

class TGlobalInterfaceTable {
public:
    TGlobalInterfaceTable(const TGlobalInterfaceTable&) = delete;
    TGlobalInterfaceTable& operator=(const TGlobalInterfaceTable&) = delete;
    virtual ~TGlobalInterfaceTable();

    [[nodiscard]] static TGlobalInterfaceTable* Acquire();
    static void ReleaseInstance();

    HRESULT RegisterInterface(IUnknown* object, DWORD* cookie, REFIID iid);
    HRESULT RevokeInterface(DWORD cookie);
    HRESULT GetInterface(DWORD cookie, void** out, REFIID iid);
    HRESULT GetResult() const { return m_hr.load(); }

private:
    TGlobalInterfaceTable();
    HRESULT Keep(HRESULT hr);

    com::Ref<IGlobalInterfaceTable> m_table;  // empty when it could not be created
    // Threads share the one holder, so the last result is kept atomically.
    std::atomic<HRESULT> m_hr{S_OK};
};
