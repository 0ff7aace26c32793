// IUnknown and IClassFactory, and the link from an interface type to its IID.
//
// Contract:
// - An interface is a struct of pure virtual methods deriving from IUnknown; its slots follow
//   IUnknown's three in declaration order. Objects count their references: AddRef and Release answer the
//   new count (for information only), the object deletes itself at 0. QueryInterface answers S_OK with
//   an added reference, or E_NOINTERFACE with *out set to null; E_POINTER for a null out.
// - IClassFactory::CreateInstance(outer, iid, out): a new object queried for iid; CLASS_E_NOAGGREGATION
//   when the class cannot be aggregated and outer is not null. LockServer(TRUE/FALSE) keeps the server
//   loaded while locked.
// - com::InterfaceId<I>::value is the IID of interface I, declared once beside the interface with
//   VEXA_INTERFACE_ID.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"

#define STDMETHODCALLTYPE

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

namespace com {

template <class Interface>
struct InterfaceId;

}  // namespace com

#define VEXA_INTERFACE_ID(Interface, iid)        \
    template <>                                  \
    struct com::InterfaceId<Interface> {         \
        static constexpr const IID& value = iid; \
    }

VEXA_INTERFACE_ID(IUnknown, IID_IUnknown);
VEXA_INTERFACE_ID(IClassFactory, IID_IClassFactory);
