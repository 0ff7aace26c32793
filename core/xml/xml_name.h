// Element names for what the module names freely: entity GUIDs, and folder and value names.
//
// - GuidToXmlName(guid): "_" and the GUID's text without braces ("_12345678-1234-1234-1234-123456789ABC");
//   the null GUID gives "_00000000-0000-0000-0000-000000000000". XmlNameToGuid(name) drops the first
//   character, puts braces around the rest and parses it: the null GUID when it does not parse.
// - EncodeXmlName(name): a name that is an XML name (an NCName) and holds no "_xHHHH_" stays as it is, so
//   files written before read the same. Otherwise every code unit that may not stand where it is becomes
//   "_x" with four upper-case hexadecimal digits and "_" ("Id 0x0000000a" is "Id_x0020_0x0000000a"), and
//   the "_" of a literal "_xHHHH_" becomes "_x005F_". DecodeXmlName turns every "_xHHHH_" (either case)
//   back into its code unit, so DecodeXmlName(EncodeXmlName(n)) is n for every text. The empty name
//   stays empty (no element can have it).
#pragma once

#include "core/guid.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

TStringEx GuidToXmlName(const TGuid& guid);
TGuid XmlNameToGuid(const WCHAR* name);

TStringEx EncodeXmlName(const WCHAR* name);
TStringEx DecodeXmlName(const WCHAR* name);
