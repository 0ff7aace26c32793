/*
 * Loads type libraries written in a text form, taken from a TYPELIB resource numbered 1 in a
 * module or else from a file, parsed into a Library that a TypeLibrary object owns. Each TypeInfo
 * holds a reference to its library and an index into its types, so it stays usable after the
 * caller releases the library. RegisterTypeLib writes the library's TypeLib keys and the Interface
 * keys of its automation interfaces inside one registry transaction; UnRegisterTypeLib removes
 * them the same way, deleting an Interface key only when its TypeLib value names this library. At
 * static initialisation the three entry points are offered as a built-in oleaut32.dll module.
 */
#include "platform/com/type_library.h"

#include <fstream>
#include <iterator>
#include <new>

#include "platform/base/code_page.h"
#include "platform/base/format.h"
#include "platform/base/wide_text.h"
#include "platform/com/com_object.h"
#include "platform/com/guid.h"
#include "platform/com/module_resource.h"
#include "platform/com/owned_bstr.h"
#include "platform/com/ref.h"
#include "platform/com/registry_string.h"
#include "platform/com/type_library_text.h"
#include "platform/kernel/module_loader.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"

namespace {

using com::typelib::Kind;
using com::typelib::Library;
using com::typelib::TypeEntry;

// 1 << 20 is 1048576 bytes, the largest file ReadLibraryFromFile accepts.
constexpr std::streamsize kMaxFileBytes = 1 << 20;
// The platform a library's records are laid out for: the pointer size decides.
constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
// Reported as the size and alignment of every type that is not a record.
constexpr ULONG kPointerSize = sizeof(void*);
const std::u16string kUniversalMarshaler = u"{00020424-0000-0000-C000-000000000046}";

// A null out-pointer is skipped; otherwise the caller owns the new BSTR.
void SetText(BSTR* out, const std::u16string& text) {
    if (out) *out = SysAllocString(text.c_str());
}

class TypeLibrary;

class TypeInfo final : public com::Object<ITypeInfo> {
public:
    TypeInfo(TypeLibrary& library, UINT index);
    ~TypeInfo() override;

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attributes) override;
    // Pairs with GetTypeAttr, which allocates with new.
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* helpContext,
                                               BSTR* helpFile) override;
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** library, UINT* index) override;

private:
    const TypeEntry& Entry() const;

    const com::Ref<TypeLibrary> m_library;  // a type stays usable while its library is otherwise released
    // Index into the library's types, checked against their count by GetTypeInfo before the object
    // is made.
    UINT m_index;
};

class TypeLibrary final : public com::Object<ITypeLib> {
public:
    explicit TypeLibrary(Library library) : m_library(std::move(library)) {}

    const Library& Description() const { return m_library; }

    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(m_library.types.size()); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index >= m_library.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        // The TypeInfo's constructor takes its own reference to this library, so the two can be
        // released in any order.
        com::Ref<TypeInfo> made(new (std::nothrow) TypeInfo(*this, index));
        if (!made) return E_OUTOFMEMORY;
        *info = made.Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= m_library.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = KindOf(m_library.types[index].kind);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        // Records are not matched by GUID; the first coclass or interface with that GUID wins.
        for (UINT i = 0; i < m_library.types.size(); ++i)
            if (m_library.types[i].kind != Kind::kRecord && m_library.types[i].guid == guid)
                return GetTypeInfo(i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) override {
        if (!attributes) return E_INVALIDARG;
        *attributes = new (std::nothrow)
            TLIBATTR{m_library.libid, 0, kSysKind, m_library.majorVersion, m_library.minorVersion, 0};
        return *attributes ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                               BSTR* helpFile) override {
        // -1 names the library itself and 0 to count - 1 name its types; with three types, -2 and
        // 3 are both not found.
        if (index < -1 || (index >= 0 && static_cast<size_t>(index) >= m_library.types.size()))
            return TYPE_E_ELEMENTNOTFOUND;
        if (index == -1) {
            SetText(name, m_library.name);
            SetText(doc, m_library.help);
        } else {
            SetText(name, m_library.types[index].name);
            SetText(doc, m_library.types[index].help);
        }
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        return S_OK;
    }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

    static TYPEKIND KindOf(Kind kind) {
        switch (kind) {
            case Kind::kCoclass:
                return TKIND_COCLASS;
            case Kind::kInterface:
                return TKIND_INTERFACE;
            case Kind::kRecord:
                return TKIND_RECORD;
        }
        // Reached only for a value outside the three enumerators.
        return TKIND_RECORD;
    }

    // The index of the interface declared under that name; -1 when the library has none.
    LONG FindInterface(const std::u16string& name) const {
        for (size_t i = 0; i < m_library.types.size(); ++i)
            if (m_library.types[i].kind == Kind::kInterface && m_library.types[i].name == name)
                return static_cast<LONG>(i);
        return -1;
    }

private:
    const Library m_library;
};

TypeInfo::TypeInfo(TypeLibrary& library, UINT index) : m_library(&library), m_index(index) {}

TypeInfo::~TypeInfo() = default;

const TypeEntry& TypeInfo::Entry() const {
    return m_library->Description().types[m_index];
}

// Size and alignment come from the entry for records and from the pointer size otherwise. The
// member count goes into one of three count fields chosen by kind, and the other two stay 0. A
// dual interface also counts as an automation interface, which ForEachAutomationInterface relies
// on.
HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attributes) {
    if (!attributes) return E_INVALIDARG;
    const TypeEntry& entry = Entry();
    const WORD count = static_cast<WORD>(entry.members.size());
    WORD flags = 0;
    if (entry.kind == Kind::kCoclass) flags |= TYPEFLAG_FCANCREATE;
    if (entry.dual) flags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
    if (entry.oleAutomation) flags |= TYPEFLAG_FOLEAUTOMATION;
    *attributes =
        new (std::nothrow) TYPEATTR{entry.guid,
                                    0,
                                    entry.kind == Kind::kRecord ? entry.size : kPointerSize,
                                    TypeLibrary::KindOf(entry.kind),
                                    static_cast<WORD>(entry.kind == Kind::kInterface ? count : 0),
                                    static_cast<WORD>(entry.kind == Kind::kRecord ? count : 0),
                                    static_cast<WORD>(entry.kind == Kind::kCoclass ? count : 0),
                                    entry.kind == Kind::kRecord ? entry.alignment : WORD{kPointerSize},
                                    flags,
                                    0,
                                    0};
    return *attributes ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* helpContext,
                                   BSTR* helpFile) {
    const TypeEntry& entry = Entry();
    if (member == MEMBERID_NIL) {
        SetText(name, entry.name);
        SetText(doc, entry.help);
    } else {
        // Member ids start at kFirstMemberId, so kFirstMemberId + k names members[k]; an id below
        // the first is refused before the subtraction, and coclass members have no ids.
        if (entry.kind == Kind::kCoclass || member < kFirstMemberId ||
            static_cast<size_t>(member - kFirstMemberId) >= entry.members.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const auto& found = entry.members[static_cast<size_t>(member - kFirstMemberId)];
        SetText(name, found.name);
        SetText(doc, found.help);
    }
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
    const TypeEntry& entry = Entry();
    if (!flags) return E_INVALIDARG;
    // Only a coclass has implemented types; its members are those types, in order.
    if (entry.kind != Kind::kCoclass || index >= entry.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = entry.members[index].isDefault ? IMPLTYPEFLAG_FDEFAULT : 0;
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* reference) {
    const TypeEntry& entry = Entry();
    if (!reference) return E_INVALIDARG;
    if (entry.kind != Kind::kCoclass || index >= entry.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    // The implemented type is found by name among the library's interfaces, and its index becomes
    // the HREFTYPE that GetRefTypeInfo reads back as an index.
    const LONG target = m_library->FindInterface(entry.members[index].name);
    if (target < 0) return TYPE_E_ELEMENTNOTFOUND;
    *reference = static_cast<HREFTYPE>(target);
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) {
    return m_library->GetTypeInfo(reference, info);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** library, UINT* index) {
    if (!library) return E_INVALIDARG;
    // The reference is the caller's, to be released by it.
    m_library->AddRef();
    *library = m_library.get();
    if (index) *index = m_index;
    return S_OK;
}

bool ReadLibraryFromModule(LPCOLESTR path, Library& library) {
    const HMODULE module = LoadLibraryW(path);
    if (!module) return false;
    bool read = false;
    // The resource bytes belong to the loaded module, so they are parsed before FreeLibrary; the
    // parser's error text is dropped.
    if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), u"TYPELIB")) {
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        std::string error;
        read = bytes && com::typelib::ParseLibraryText(
                            std::string_view(bytes, SizeofResource(module, resource)), library, error);
    }
    FreeLibrary(module);
    return read;
}

bool ReadLibraryFromFile(LPCOLESTR path, Library& library) {
    std::ifstream file(text::Utf16ToUtf8(path), std::ios::binary);
    if (!file) return false;
    std::string bytes;
    bytes.resize(static_cast<size_t>(kMaxFileBytes) + 1);
    // Reading one byte more than the limit tells a file of exactly 1048576 bytes, which is
    // accepted, from a larger one, which is refused.
    file.read(bytes.data(), kMaxFileBytes + 1);
    const std::streamsize got = file.gcount();
    if (got > kMaxFileBytes) return false;
    bytes.resize(static_cast<size_t>(got));
    std::string error;
    return com::typelib::ParseLibraryText(bytes, library, error);
}

std::u16string GuidText(REFGUID guid) {
    WCHAR text[39];
    // 39 characters hold a braced GUID of 38 characters plus its terminator.
    StringFromGUID2(guid, text, 39);
    return text;
}

std::u16string VersionKey(REFGUID libid, WORD major, WORD minor) {
    WCHAR version[16];
    // Both numbers are written in hexadecimal, so version 1.10 of a library gives
    // TypeLib\{libid}\1.a.
    FormatText(version, 16, u"%x.%x", major, minor);
    return u"TypeLib\\" + GuidText(libid) + u"\\" + version;
}

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Writes root\path (created when missing) with a default string value and optional named ones.
HRESULT WriteKey(const std::u16string& path, const std::u16string* defaultValue,
                 std::initializer_list<std::pair<const WCHAR*, std::u16string>> named = {}) {
    // Each step runs only after the previous one succeeded, and the key is closed on every path
    // once it was opened.
    HKEY key = nullptr;
    HRESULT hr = FromStatus(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    if (SUCCEEDED(hr) && defaultValue)
        hr = FromStatus(com::detail::WriteStringValue(key, nullptr, *defaultValue));
    for (const auto& [name, value] : named)
        if (SUCCEEDED(hr)) hr = FromStatus(com::detail::WriteStringValue(key, name, value));
    if (key) RegCloseKey(key);
    return hr;
}

// The automation interfaces of a library: those that get Interface keys.
template <class Visit>
HRESULT ForEachAutomationInterface(ITypeLib* library, Visit visit) {
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        com::Ref<ITypeInfo> info;
        // A type whose ITypeInfo cannot be had is skipped; a failed GetTypeAttr ends the walk with
        // its error, while a failed GetDocumentation only skips that interface.
        if (FAILED(library->GetTypeInfo(i, info.Put()))) continue;
        TYPEATTR* attributes = nullptr;
        com::Bstr name;
        HRESULT hr = info->GetTypeAttr(&attributes);
        if (SUCCEEDED(hr) && attributes->typekind == TKIND_INTERFACE &&
            (attributes->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) &&
            SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr)))
            hr = visit(attributes->guid, std::u16string(name ? name.get() : u""));
        if (attributes) info->ReleaseTypeAttr(attributes);
        // A failure from visit ends the walk and is returned as is.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT WriteRegistration(ITypeLib* library, const TLIBATTR& attributes, LPCOLESTR fullPath,
                          LPCOLESTR helpDir) {
    com::Bstr name;
    com::Bstr help;
    HRESULT hr = library->GetDocumentation(-1, name.Put(), help.Put(), nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // The title is the help string when it is non-empty, otherwise the name, otherwise empty.
    const std::u16string title = help && help.get()[0] ? help.get() : (name ? name.get() : u"");

    const std::u16string versionKey =
        VersionKey(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum);
    WCHAR locale[16];
    // With the locale 0 that GetLibAttr reports, the key becomes versionKey\0\win64 or
    // versionKey\0\win32.
    FormatText(locale, 16, u"%lx", attributes.lcid);
    const std::u16string platform = attributes.syskind == SYS_WIN64 ? u"win64" : u"win32";
    const std::u16string path = fullPath;
    const std::u16string flags = u"0";
    const std::u16string helpFolder = helpDir ? helpDir : u"";
    hr = WriteKey(versionKey, &title);
    if (SUCCEEDED(hr)) hr = WriteKey(versionKey + u"\\" + locale + u"\\" + platform, &path);
    if (SUCCEEDED(hr)) hr = WriteKey(versionKey + u"\\FLAGS", &flags);
    if (SUCCEEDED(hr)) hr = WriteKey(versionKey + u"\\HELPDIR", &helpFolder);
    if (FAILED(hr)) return hr;

    const std::u16string libid = GuidText(attributes.guid);
    WCHAR version[16];
    FormatText(version, 16, u"%x.%x", attributes.wMajorVerNum, attributes.wMinorVerNum);
    return ForEachAutomationInterface(library, [&](REFGUID iid, const std::u16string& interfaceName) {
        // Each automation interface gets its name, both proxy-stub class keys pointing at
        // kUniversalMarshaler, and a TypeLib key naming this libid and version.
        const std::u16string key = u"Interface\\" + GuidText(iid);
        HRESULT written = WriteKey(key, &interfaceName);
        if (SUCCEEDED(written)) written = WriteKey(key + u"\\ProxyStubClsid", &kUniversalMarshaler);
        if (SUCCEEDED(written)) written = WriteKey(key + u"\\ProxyStubClsid32", &kUniversalMarshaler);
        if (SUCCEEDED(written))
            written = WriteKey(key + u"\\TypeLib", &libid, {{u"Version", std::u16string(version)}});
        return written;
    });
}

// Runs `work` as one registry transaction of the calling thread.
template <class Work>
HRESULT InTransaction(Work work) {
    HRESULT hr = FromStatus(registry::BeginTransaction());
    if (FAILED(hr)) return hr;
    hr = work();
    if (FAILED(hr)) {
        // The rollback's own status is not reported; the work's failure is.
        registry::RollbackTransaction();
        return hr;
    }
    // The work only takes effect when the commit succeeds, and a failed commit is what the caller
    // sees.
    return FromStatus(registry::CommitTransaction());
}

// Runs during static initialisation, so the three entry points can be looked up through the loader
// before any call to them.
const bool kBuiltInRegistered = [] {
    loader::RegisterBuiltInModule(u"oleaut32.dll",
                                  {{"LoadTypeLib", reinterpret_cast<FARPROC>(&LoadTypeLib)},
                                   {"RegisterTypeLib", reinterpret_cast<FARPROC>(&RegisterTypeLib)},
                                   {"UnRegisterTypeLib", reinterpret_cast<FARPROC>(&UnRegisterTypeLib)}});
    return true;
}();

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) {
    if (!path || !library) return E_INVALIDARG;
    *library = nullptr;
    Library description;
    // A path that loads as a module but has no readable TYPELIB resource is then tried as a text
    // file.
    if (!ReadLibraryFromModule(path, description) && !ReadLibraryFromFile(path, description))
        return TYPE_E_CANTLOADLIBRARY;
    com::Ref<TypeLibrary> made(new (std::nothrow) TypeLibrary(std::move(description)));
    if (!made) return E_OUTOFMEMORY;
    *library = made.Detach();
    return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!library || !fullPath) return E_INVALIDARG;
    TLIBATTR* attributes = nullptr;
    // The attributes are released after the transaction whether or not it succeeded.
    HRESULT hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) return hr;
    hr = InTransaction([&] { return WriteRegistration(library, *attributes, fullPath, helpDir); });
    library->ReleaseTLibAttr(attributes);
    return hr;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD majorVersion, WORD minorVersion, LCID lcid, SYSKIND syskind) {
    const std::u16string versionKey = VersionKey(libid, majorVersion, minorVersion);
    WCHAR locale[16];
    FormatText(locale, 16, u"%lx", lcid);
    const std::u16string platform = syskind == SYS_WIN64 ? u"win64" : u"win32";
    HKEY probe = nullptr;
    // A version that was never registered answers TYPE_E_REGISTRYACCESS before anything is opened
    // for change.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, versionKey.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    RegCloseKey(probe);
    const auto path = com::detail::ReadStringValue(HKEY_CLASSES_ROOT,
                                                   versionKey + u"\\" + locale + u"\\" + platform, nullptr);
    com::Ref<ITypeLib> library;
    // A library that can no longer be loaded loses only its Interface keys' clean-up.
    if (path) (void)LoadTypeLib(path->c_str(), library.Put());

    const std::u16string libidText = GuidText(libid);
    const HRESULT hr = InTransaction([&] {
        if (library) {
            HRESULT removed =
                ForEachAutomationInterface(library.get(), [&](REFGUID iid, const std::u16string&) {
                    const std::u16string key = u"Interface\\" + GuidText(iid);
                    const auto owner =
                        com::detail::ReadStringValue(HKEY_CLASSES_ROOT, key + u"\\TypeLib", nullptr);
                    // The libid is compared without regard to case; an interface registered by
                    // another library, or with no TypeLib value, is left in place.
                    if (!owner || crt::_wcsicmp(owner->c_str(), libidText.c_str()) != 0) return S_OK;
                    return FromStatus(com::detail::DeleteKeyTree(HKEY_CLASSES_ROOT, key));
                });
            if (FAILED(removed)) return removed;
        }
        // Removes the whole version key, locale and platform subkeys included.
        HRESULT removed = FromStatus(com::detail::DeleteKeyTree(HKEY_CLASSES_ROOT, versionKey));
        const std::u16string libraryKey = u"TypeLib\\" + libidText;
        // The library's own key goes only when no other version remains under it.
        if (SUCCEEDED(removed) && com::detail::IsKeyEmpty(HKEY_CLASSES_ROOT, libraryKey))
            removed = FromStatus(RegDeleteKeyW(HKEY_CLASSES_ROOT, libraryKey.c_str()));
        return removed;
    });
    return hr;
}
