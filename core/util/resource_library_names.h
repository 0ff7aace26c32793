// The candidate file names of the resource libraries, by kind and index (1-based; 0 and rows without a
// name for a language give null).
#pragma once

#include "platform/base/types.h"

inline constexpr DWORD kLanguageCount = 3;
inline constexpr DWORD kAppearanceCount = 3;
inline constexpr DWORD kTrademarkRows = 8;

const WCHAR* LanguageDllName(DWORD language);
const WCHAR* AppearanceDllName(DWORD appearance);
const WCHAR* TrademarkDllName(DWORD row, DWORD language);
