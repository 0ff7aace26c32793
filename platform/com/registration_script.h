// Registration scripts: the text form in which a module describes the registry keys it adds.
//
// The script is a list of root blocks; each holds keys, each key optionally a default value, named values
// and sub-keys:
//
//     HKCR
//     {
//         NoRemove CLSID
//         {
//             ForceRemove {2091E9C6-FB00-48e1-9607-236E9F997370} = s 'Some Class'
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Apartment'
//                 }
//             }
//         }
//     }
//
// - Roots: HKCR, HKCU, HKLM, HKU, HKCC and their long names (HKEY_CLASSES_ROOT...).
// - Tokens are separated by white space. A name is a bare word or a quoted 'text' ('' is a quote inside
//   it); "{" and "}" alone open and close a block, so a bare word such as {2091...} is a name. A name is one
//   key, never a path (a backslash is refused). Values are strings only: s 'text'.
// - %NAME% inside any token is replaced by the replacement of that name (names compare without case),
//   %% by a percent sign. Replacement happens inside the token, and a token that held one is plain text
//   (never a brace or keyword), so a replaced text never changes the script's structure. An unknown name
//   is an error.
// - Registration: every key is created or opened; a ForceRemove key is first deleted with everything
//   under it; default and named values are written.
// - Removal: a NoRemove key stays and only its contents are undone; any other key is deleted with
//   everything under it; a named value is deleted unless it is marked NoRemove. What is missing is skipped.
// - The whole script is read before the registry is touched: a script that does not parse changes
//   nothing and answers HRESULT_FROM_WIN32(ERROR_INVALID_DATA). The run is one registry transaction: a
//   registry failure part-way rolls back everything the script wrote and answers that failure.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/hresult.h"

namespace com {

using Replacements = std::vector<std::pair<std::u16string, std::u16string>>;

HRESULT RunRegistrationScript(std::u16string_view script, const Replacements& replacements, bool registering);

// Reads the script as RunRegistrationScript does and touches nothing: S_OK, or
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a script it would refuse.
HRESULT ParseRegistrationScript(std::u16string_view script, const Replacements& replacements);

}  // namespace com
