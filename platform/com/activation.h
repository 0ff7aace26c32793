// Activation of COM classes in the process: class objects of in-process servers found in the registry,
// the classes built into this layer, and program IDs.
//
// Contract:
// - CoGetClassObject(clsid, context, info, iid, out): the class object of clsid queried for iid. A class
//   built into this layer (the registrar, CLSID_Registrar) is answered first; otherwise
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the shared object, which is loaded (once; it
//   stays loaded) and asked through its export DllGetClassObject, whose answer is returned.
//   REQUIRES: the calling thread is in an apartment (CO_E_NOTINITIALIZED otherwise). E_POINTER for a null
//   out; otherwise *out is set (null on failure). REGDB_E_CLASSNOTREG when the context has no in-process
//   server or the class has no server path, CO_E_DLLNOTFOUND when the object cannot be loaded,
//   CO_E_ERRORINDLL when it has no DllGetClassObject. `info` (a remote server) must be null here: named
//   hosts are reached through CoCreateInstanceEx (remote_activation.h).
// - CoCreateInstance(clsid, outer, context, iid, out): CoGetClassObject for IClassFactory, then its
//   CreateInstance(outer, iid, out); the factory is released.
// - CLSIDFromProgID(progId, out): HKEY_CLASSES_ROOT\<progId>\CLSID parsed as a braced GUID; S_OK, or
//   CO_E_CLASSSTRING (out set to the null GUID) when the program ID is not registered or its CLSID does
//   not parse. E_INVALIDARG for a null argument.
// - com::RegisterBuiltInClass(clsid, getClassObject): another class built into the platform (the XML
//   document is one), answered like the registrar, before the registry; a class registered again keeps
//   its first entry. A platform library registers its classes when it is part of the program.
// The threading model of a registered class is not enforced: the object is created on the calling thread.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

struct COSERVERINFO;

// The export every in-process server offers.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* info, REFIID iid, LPVOID* out);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out);
HRESULT CLSIDFromProgID(LPCWSTR progId, LPCLSID clsid);

namespace com {

void RegisterBuiltInClass(REFCLSID clsid, LPFNGETCLASSOBJECT getClassObject);

}  // namespace com
