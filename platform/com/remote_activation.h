// Activation on a named host: CoCreateInstanceEx with a server name, authentication information and several
// interfaces at once.
//
// Contract of CoCreateInstanceEx(clsid, outer, context, server, count, results):
// - Creates one object of clsid and queries it for each entry's interface (results[i].pIID). Every entry's
//   pItf is set: an interface with one reference that the caller owns, or null; its hr is that query's
//   answer. Answers S_OK when every entry succeeded, CO_S_NOTALLINTERFACES when some did, E_NOINTERFACE when
//   none did; nothing is held for a failed entry and the object goes when no entry holds it.
// - When the object cannot be made, every entry gets that failure as its hr, and the call answers it:
//   HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) (0x800706BA) for a named host that is unknown or down
//   (named_hosts.h); REGDB_E_CLASSNOTREG (0x80040154) for a class that host does not have, or a context
//   without CLSCTX_LOCAL_SERVER or CLSCTX_REMOTE_SERVER (stand-in servers are servers, never in-process);
//   CLASS_E_NOAGGREGATION for an outer object on a named host; otherwise the class object's answer.
// - The host is server->pwszName; no server, or a null or empty name, is the local machine: a class object a
//   stand-in server registered for the local machine answers a context with a server bit; otherwise the
//   in-process activation of activation.h (CoGetClassObject with the same context, so the registry's
//   in-process servers need CLSCTX_INPROC_SERVER).
// - server->pAuthInfo is recorded (activation_log.h) and not enforced: nothing here checks callers.
// - E_INVALIDARG (no entry changed) for a count of 0, null results or an entry without an interface ID;
//   CO_E_NOTINITIALIZED (every entry's hr) from a thread outside any apartment.
// The object is made on the calling thread.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/activation.h"
#include "platform/com/unknown.h"

#define RPC_C_AUTHN_NONE 0u
#define RPC_C_AUTHN_DEFAULT 0xFFFFFFFFu
#define RPC_C_AUTHZ_NONE 0u

struct COAUTHIDENTITY;

struct COAUTHINFO {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    LPWSTR pwszServerPrincName;
    DWORD dwAuthnLevel;
    DWORD dwImpersonationLevel;
    COAUTHIDENTITY* pAuthIdentityData;
    DWORD dwCapabilities;
};

struct COSERVERINFO {
    DWORD dwReserved1;
    LPWSTR pwszName;
    COAUTHINFO* pAuthInfo;
    DWORD dwReserved2;
};

struct MULTI_QI {
    const IID* pIID;
    IUnknown* pItf;
    HRESULT hr;
};

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results);
