// COM apartments and process security.
//
// Contract:
// - CoInitializeEx(null, model): enters the calling thread into an apartment: COINIT_APARTMENTTHREADED
//   makes it a single-threaded apartment owned by the thread (its objects are called on this thread,
//   whose message queue serves them), COINIT_MULTITHREADED joins the process's
//   multithreaded apartment. S_OK for the first entry, S_FALSE for each further one of the same model
//   (each must be matched by CoUninitialize), RPC_E_CHANGED_MODE (nothing counted) for another model,
//   E_INVALIDARG for a reserved argument that is not null or unknown flags. CoInitialize(null) is
//   CoInitializeEx(null, COINIT_APARTMENTTHREADED).
// - CoUninitialize: gives back one entry of the calling thread; the thread leaves its apartment at the
//   last one. A call without an entry does nothing. A thread that ends leaves its apartment.
//   When a single-threaded apartment ends, the objects it handed to other apartments (marshal data, the
//   global interface table, interface arguments) are released on its thread, calls still queued for it
//   and every later call through their proxies answer RPC_E_DISCONNECTED (proxy.h).
// - CoInitializeSecurity: sets the process's security once: the first call from a thread inside an
//   apartment answers S_OK and records the authentication and impersonation levels; every later call
//   answers RPC_E_TOO_LATE and changes nothing. CO_E_NOTINITIALIZED from a thread outside any apartment.
//   Descriptors, services and capabilities are accepted and not used: nothing here checks callers.
// Apartments are per thread; every call acts on the calling thread only.
#pragma once

#include <optional>

#include "platform/base/hresult.h"
#include "platform/base/types.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#define RPC_C_AUTHN_LEVEL_DEFAULT 0u
#define RPC_C_AUTHN_LEVEL_NONE 1u
#define RPC_C_AUTHN_LEVEL_CONNECT 2u
#define RPC_C_IMP_LEVEL_DEFAULT 0u
#define RPC_C_IMP_LEVEL_ANONYMOUS 1u
#define RPC_C_IMP_LEVEL_IDENTIFY 2u
#define RPC_C_IMP_LEVEL_IMPERSONATE 3u
#define EOAC_NONE 0u

using PSECURITY_DESCRIPTOR = void*;
struct SOLE_AUTHENTICATION_SERVICE;

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR securityDescriptor, LONG authServiceCount,
                             SOLE_AUTHENTICATION_SERVICE* authServices, void* reserved1, DWORD authnLevel,
                             DWORD impLevel, void* authList, DWORD capabilities, void* reserved3);

namespace com {

enum class ApartmentKind { kNone, kSingleThreaded, kMultiThreaded };

// The calling thread's apartment.
ApartmentKind CurrentApartment();

struct ProcessSecurity {
    DWORD authnLevel;
    DWORD impLevel;
};
// The process's security once set.
std::optional<ProcessSecurity> CurrentProcessSecurity();

namespace testing {
// Forgets the process's security, so a test may set it again.
void ResetProcessSecurity();
}  // namespace testing

}  // namespace com
