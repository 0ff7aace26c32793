// Type libraries: loading one from a module or a ".tlb" file (the text form of type_library_text.h),
// reading it through ITypeLib and ITypeInfo, and registering it.
//
// Contract:
// - LoadTypeLib(path, out): the library in resource TYPELIB 1 of the module at path (loaded through the
//   module loader, then given back), else the file at path read as the text form (at most 1 MiB). S_OK
//   with *out; TYPE_E_CANTLOADLIBRARY when neither gives a library; E_INVALIDARG for null arguments.
//   A loaded library is locale 0 and SYS_WIN64 (SYS_WIN32 where pointers are 4 bytes): its records are
//   laid out as the structs are on this platform, so their sizes are sizeof of the records handed out.
// - ITypeLib: the types in declaration order. GetDocumentation(-1) is the library's name and help
//   text, GetDocumentation(i) the i-th type's; each out may be null; TYPE_E_ELEMENTNOTFOUND past the end.
// - ITypeInfo: GetTypeAttr gives the GUID, kind, member counts (cFuncs for methods, cVars for record
//   fields, cImplTypes for a coclass's interfaces), the record size and alignment, and the flags
//   (TYPEFLAG_FCANCREATE for coclasses, TYPEFLAG_FDUAL, TYPEFLAG_FOLEAUTOMATION). GetDocumentation(
//   MEMBERID_NIL) is the type's own; member i of a method or field list has the id kFirstMemberId + i.
//   GetImplTypeFlags(i) tells IMPLTYPEFLAG_FDEFAULT; GetRefTypeOfImplType and GetRefTypeInfo reach the
//   implemented interface when the library declares it (TYPE_E_ELEMENTNOTFOUND otherwise).
// - RegisterTypeLib(library, fullPath, helpDir): writes, as one registry transaction,
//   HKCR\TypeLib\{LIBID}\<major.minor in hex> = help text (or the name), with sub-keys "0\win64" (its
//   platform) = fullPath,
//   "FLAGS" = "0" and "HELPDIR" = helpDir (empty when null); and for each interface that is dual or
//   flagged for automation HKCR\Interface\{IID} = name with "ProxyStubClsid" and "ProxyStubClsid32" =
//   {00020424-0000-0000-C000-000000000046} and "TypeLib" = {LIBID} with the value "Version". Other
//   interfaces get no key, since nothing could marshal them from the library.
// - UnRegisterTypeLib(libid, major, minor, lcid, syskind): removes the version key and, when it is the
//   last version, the LIBID key, and the Interface keys of the library's automation interfaces that
//   still name this library. TYPE_E_REGISTRYACCESS when that version is not registered.
// - The three are also exports of the built-in "oleaut32.dll" of the module loader.
#pragma once

#include "platform/base/hresult.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

using LCID = DWORD;
using MEMBERID = LONG;
using HREFTYPE = DWORD;

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = VexaHr(0x8002802B);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = VexaHr(0x8002801C);

#define MEMBERID_NIL (-1)
#define TYPEFLAG_FCANCREATE 0x2u
#define TYPEFLAG_FDUAL 0x40u
#define TYPEFLAG_FOLEAUTOMATION 0x100u
#define IMPLTYPEFLAG_FDEFAULT 0x1

enum TYPEKIND {
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION
};
enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

inline constexpr MEMBERID kFirstMemberId = 0x60000000;

struct ITypeLib;

struct ITypeInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attributes) = 0;
    virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc,
                                                       DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    virtual UINT STDMETHODCALLTYPE GetTypeInfoCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                                       BSTR* helpFile) = 0;
    virtual void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) = 0;

protected:
    ~ITypeLib() = default;
};

inline constexpr IID IID_ITypeInfo = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeLib = {
    0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
VEXA_INTERFACE_ID(ITypeInfo, IID_ITypeInfo);
VEXA_INTERFACE_ID(ITypeLib, IID_ITypeLib);

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library);
HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
HRESULT UnRegisterTypeLib(REFGUID libid, WORD majorVersion, WORD minorVersion, LCID lcid, SYSKIND syskind);

// The signatures of the three as found through GetProcAddress.
using LPFNLOADTYPELIB = HRESULT (*)(LPCOLESTR, ITypeLib**);
using LPFNREGISTERTYPELIB = HRESULT (*)(ITypeLib*, LPCOLESTR, LPCOLESTR);
using LPFNUNREGISTERTYPELIB = HRESULT (*)(REFGUID, WORD, WORD, LCID, SYSKIND);
