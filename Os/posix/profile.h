// Profiles: typed settings in an initialisation file of sections and keys, over the private-profile calls
// (platform/kernel/private_profile.h, which states the file rules).
//
// Contract:
// - TProfile_New / TProfile_Init keep a copy of the file name; a name holding neither "\" nor "/" gets the
//   prefix "./", so it is read from the current folder. A null name leaves no name and every call fails.
// - Every read passes an empty default, so a missing key reads as empty; "found" is "the text read is not
//   empty". Readers without a buffer of the caller read into kProfileValueSize characters.
// - TProfile_GetString: the value into buffer (cut to size - 1), its length in `length`; true when found.
// - TProfile_GetInt / TProfile_GetHex: the text converted as a decimal (wcstol) / hexadecimal (wcstoul, so
//   every value TProfile_SetHex writes reads back) number; the value is set also when the key is missing
//   (to 0); true when found.
// - TProfile_GetIpAddress: a dotted address, its first part in the lowest-addressed byte of the value
//   (network order in memory); the value starts at 0, a part below 0 or above 255 ends the parsing with that
//   part and the following ones left 0, missing parts stay 0; true when found.
// - TProfile_HasSection: the section has at least one key. TProfile_GetKeyNames / TProfile_GetSectionNames:
//   the names, each followed by a zero (private_profile.h); true when there is at least one.
// - Setters write "%d", "%x" (lower case, no prefix) and "%d.%d.%d.%d"; true when the file was written.
// - One thread at a time per object; the file itself may be shared (writes are atomic).
#pragma once

#include "platform/base/types.h"

inline constexpr DWORD kProfileValueSize = 80;

struct TProfile {
    WCHAR* m_szFileName;
};

TProfile* TProfile_New(const WCHAR* szFileName);
void TProfile_Init(TProfile* self, const WCHAR* szFileName);
void TProfile_Free(TProfile* self);
void TProfile_Delete(TProfile* self);

bool TProfile_GetString(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, WCHAR* szBuffer,
                        DWORD nSize, DWORD& nLength);
bool TProfile_GetInt(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, LONG& nValue);
bool TProfile_GetHex(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD& nValue);
bool TProfile_GetIpAddress(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD& nAddress);
bool TProfile_HasSection(TProfile* self, const WCHAR* szSection);
bool TProfile_GetKeyNames(TProfile* self, const WCHAR* szSection, WCHAR* szBuffer, DWORD nSize,
                          DWORD& nLength);
bool TProfile_GetSectionNames(TProfile* self, WCHAR* szBuffer, DWORD nSize, DWORD& nLength);

bool TProfile_SetString(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, const WCHAR* szValue);
bool TProfile_SetInt(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, LONG nValue);
bool TProfile_SetHex(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD nValue);
bool TProfile_SetIpAddress(TProfile* self, const WCHAR* szSection, const WCHAR* szKey, DWORD nAddress);
