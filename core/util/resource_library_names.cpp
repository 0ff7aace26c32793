/*
 * Maps a 1-based language, appearance or trademark-row number to a resource library file name kept
 * in constant tables. Each lookup checks its numbers against the table bounds before subtracting
 * one, so 0 or a number past the end gives null.
 */
#include "core/util/resource_library_names.h"

namespace {

// The order of the entries fixes which number picks which name: 1 is the first entry and 3 the
// last.
constexpr const WCHAR* kLanguages[kLanguageCount] = {u"LanguageEnglish.dll", u"LanguageFrench.dll",
                                                     u"LanguageSpanish.dll"};

constexpr const WCHAR* kAppearances[kAppearanceCount] = {u"AppearanceNorvane.dll", u"AppearancePalindor.dll",
                                                         u"AppearancePelgrin.dll"};

// Rows by trademark, columns by language (English, French, Spanish).
constexpr const WCHAR* kTrademarks[kTrademarkRows][kLanguageCount] = {
    {u"TrademarkNorvaneEnglish.dll", u"TrademarkNorvaneFrench.dll", u"TrademarkNorvaneSpanish.dll"},
    {u"TrademarkNorvaneDemoEnglish.dll", u"TrademarkNorvaneDemoFrench.dll", nullptr},
    {u"TrademarkPalindorEnglish.dll", nullptr, u"TrademarkPalindorSpanish.dll"},
    {u"TrademarkPalindorDemoEnglish.dll", nullptr, nullptr},
    {u"TrademarkCobrelEnglish.dll", nullptr, nullptr},
    {u"TrademarkPelgrinEnglish.dll", nullptr, nullptr},
    {u"TrademarkPelgrinDemoEnglish.dll", nullptr, nullptr},
    {u"TrademarkGenericEnglish.dll", u"TrademarkGenericFrench.dll", u"TrademarkGenericSpanish.dll"},
};

}  // namespace

const WCHAR* LanguageDllName(DWORD language) {
    // Language 1 reads kLanguages[0], "LanguageEnglish.dll". Languages 0 and 4 fail the range test
    // and give null without touching the table.
    return language >= 1 && language <= kLanguageCount ? kLanguages[language - 1] : nullptr;
}

const WCHAR* AppearanceDllName(DWORD appearance) {
    return appearance >= 1 && appearance <= kAppearanceCount ? kAppearances[appearance - 1] : nullptr;
}

const WCHAR* TrademarkDllName(DWORD row, DWORD language) {
    // Both numbers are checked before either is used as an index, so a bad language with a good
    // row still gives null.
    if (row < 1 || row > kTrademarkRows || language < 1 || language > kLanguageCount) return nullptr;
    // An in-range pair can still give null where the table holds nullptr. For example, row 4 with
    // language 2 reads kTrademarks[3][1], which has no name.
    return kTrademarks[row - 1][language - 1];
}
