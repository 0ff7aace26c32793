/*
 * Reads and writes typed settings in an initialisation file through the private-profile string
 * calls. Init keeps a heap copy of the file name, prefixed "./" when it holds no separator. Every
 * getter and setter goes through Read or Write, which fail while that name is null. Getters read
 * text into a kProfileValueSize buffer and convert it, and setters format the value as text first.
 */
#include "Os/posix/profile.h"

#include <cstring>

#include "Os/allocator.h"
#include "platform/base/format.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/private_profile.h"

namespace {

DWORD Read(TProfile* self, const WCHAR* section, const WCHAR* key, WCHAR* buffer, DWORD size) {
    if (!self->m_szFileName) {
        // The buffer is terminated even without a file, so GetInt, GetHex and GetIpAddress parse
        // an empty string and give 0.
        if (buffer && size) buffer[0] = 0;
        return 0;
    }
    // The empty default makes a missing key read as empty text of length 0, which callers treat as
    // not found.
    return GetPrivateProfileStringW(section, key, u"", buffer, size, self->m_szFileName);
}

bool Write(TProfile* self, const WCHAR* section, const WCHAR* key, const WCHAR* value) {
    return self->m_szFileName && WritePrivateProfileStringW(section, key, value, self->m_szFileName);
}

}  // namespace

TProfile* TProfile_New(const WCHAR* szFileName) {
    return NEW_OBJECT_AT(TProfile, TProfile_Init, szFileName);
}

void TProfile_Init(TProfile* self, const WCHAR* szFileName) {
    self->m_szFileName = nullptr;
    if (!szFileName) return;
    const size_t length = crt::wcslen(szFileName);
    auto* name = static_cast<WCHAR*>(
        NEW_AT("New((_tcslen (szFileName) + 3) * sizeof(TCHAR))", (length + 3) * sizeof(WCHAR)));
    if (!name) return;
    name[0] = 0;
    // Either separator counts, so Windows-style and POSIX paths are kept as given.
    if (!crt::wcschr(szFileName, u'\\') && !crt::wcschr(szFileName, u'/')) crt::wcscpy(name, u"./");
    crt::wcscat(name, szFileName);
    self->m_szFileName = name;
}

void TProfile_Free(TProfile* self) {
    DELETE_AT("Delete(self->m_szFileName)", self->m_szFileName);
    self->m_szFileName = nullptr;
}

void TProfile_Delete(TProfile* self) {
    if (!self) return;
    TProfile_Free(self);
    DELETE_AT("Delete(self)", self);
}

bool TProfile_GetString(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, WCHAR* szBuffer,
                        DWORD nSize, DWORD& nLength) {
    nLength = Read(self, szSection, szKey, szBuffer, nSize);
    return nLength > 0;
}

bool TProfile_GetInt(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, LONG& nValue) {
    WCHAR text[kProfileValueSize];
    const DWORD length = Read(self, szSection, szKey, text, kProfileValueSize);
    // Converted even when nothing was found, so a missing key sets nValue to 0; non-numeric text
    // also gives 0 but still returns true.
    nValue = crt::wcstol(text, nullptr, 10);
    return length > 0;
}

bool TProfile_GetHex(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD& nValue) {
    WCHAR text[kProfileValueSize];
    const DWORD length = Read(self, szSection, szKey, text, kProfileValueSize);
    // Hex text without a prefix, as SetHex writes it: "ff" gives 255.
    nValue = crt::wcstoul(text, nullptr, 16);
    return length > 0;
}

bool TProfile_GetIpAddress(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD& nAddress) {
    nAddress = 0;
    WCHAR text[kProfileValueSize];
    const DWORD length = Read(self, szSection, szKey, text, kProfileValueSize);
    BYTE parts[4] = {};
    WCHAR* at = text;
    // Takes up to four numbers, each ended by any character: "10.1" fills 10 and 1, then stops at
    // the terminator and leaves the last two bytes 0.
    for (int i = 0; i < 4 && *at; ++i) {
        WCHAR* end = at;
        const LONG part = crt::wcstol(at, &end, 10);
        if (part < 0 || part > 255) break;
        parts[i] = static_cast<BYTE>(part);
        if (!*end) break;
        at = end + 1;  // past the character that ended the number, normally "."
    }
    // parts[0] lands in the lowest-addressed byte whatever the host byte order.
    std::memcpy(&nAddress, parts, sizeof parts);
    return length > 0;
}

bool TProfile_HasSection(TProfile* self, const WCHAR* szSection) {
    if (!szSection) return false;
    WCHAR names[kProfileValueSize];
    // A null key asks for the section's key names, so a section without keys reads as absent.
    return Read(self, szSection, nullptr, names, kProfileValueSize) > 0;
}

bool TProfile_GetKeyNames(TProfile* self, const WCHAR* szSection, WCHAR* szBuffer, DWORD nSize,
                          DWORD& nLength) {
    nLength = szSection ? Read(self, szSection, nullptr, szBuffer, nSize) : 0;
    return nLength > 0;
}

bool TProfile_GetSectionNames(TProfile* self, WCHAR* szBuffer, DWORD nSize, DWORD& nLength) {
    nLength = Read(self, nullptr, nullptr, szBuffer, nSize);
    return nLength > 0;
}

bool TProfile_SetString(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, const WCHAR* szValue) {
    return Write(self, szSection, szKey, szValue);
}

bool TProfile_SetInt(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, LONG nValue) {
    WCHAR text[kProfileValueSize];
    FormatText(text, kProfileValueSize, u"%d", nValue);
    return Write(self, szSection, szKey, text);
}

bool TProfile_SetHex(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD nValue) {
    WCHAR text[kProfileValueSize];
    FormatText(text, kProfileValueSize, u"%x", nValue);
    return Write(self, szSection, szKey, text);
}

bool TProfile_SetIpAddress(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD nAddress) {
    BYTE parts[4];
    std::memcpy(parts, &nAddress, sizeof parts);
    WCHAR text[kProfileValueSize];
    // As ints, as C promotes them: the formatter would print a byte 255 given to %d as -1.
    FormatText(text, kProfileValueSize, u"%d.%d.%d.%d", int{parts[0]}, int{parts[1]}, int{parts[2]},
               int{parts[3]});
    return Write(self, szSection, szKey, text);
}
