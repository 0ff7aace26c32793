// The text form of a type library, as a module carries it (resource TYPELIB 1) or as a ".tlb" file, and
// the description it reads into. UTF-8, one declaration per line, tokens separated by blanks, texts in
// double quotes ("" is a quote inside one), '#' starts a comment line:
//
//     library NORVVEXADIRECTORYLib {8DD598B5-94BF-4E70-B762-7744C050DFD1} 1.0 "Some Type Library"
//     importlib stdole2.tlb
//     coclass Thing {2091E9C6-FB00-48E1-9607-236E9F997370} "Thing Class"
//       implements IThing default
//     interface IThing {88D88CDC-C4D5-41E0-96EF-2F020E0AC2E5} IUnknown "IThing Interface"
//       method Initialize "method Initialize" ([in] IUnknown* pNotify)
//     record Pair
//       field BSTR bstrName
//       field LONG bStop
//
// - "library" comes first and once; "implements", "method" and "field" belong to the coclass, interface
//   or record above them. An interface may carry the flags "dual" and "oleautomation" before its help text.
//   A method's signature is the rest of its line, kept as written.
// - Field types: BSTR, PTR (any pointer), LONG, ULONG, INT, UINT, SHORT, USHORT, CHAR, BYTE, DOUBLE, DATE,
//   GUID. Records are laid out as the compiler lays out the same struct on this platform (pointers of
//   sizeof(void*), natural alignment, 8 at most), so a record's size is sizeof of the struct the module
//   hands out: {BSTR, BSTR, ULONG, CHAR} is 24 bytes and {BSTR, LONG} 16 with 8-byte pointers.
// - Anything else (an unknown keyword or type, a malformed GUID or version, a member outside its
//   declaration, a missing library line, text after a closing quote) refuses the whole text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace com::typelib {

enum class Kind { kCoclass, kInterface, kRecord };

struct Member {
    std::u16string name;
    std::u16string help;       // methods
    std::u16string signature;  // methods: the parameter list as written; fields: the type
    bool isDefault = false;    // implemented interfaces
    ULONG offset = 0;          // fields
};

struct TypeEntry {
    Kind kind = Kind::kRecord;
    std::u16string name;
    GUID guid = GUID_NULL;
    std::u16string help;
    std::u16string base;  // interfaces
    bool dual = false;
    bool oleAutomation = false;
    std::vector<Member> members;
    ULONG size = 0;  // records
    WORD alignment = 4;
};

struct Library {
    std::u16string name;
    GUID libid = GUID_NULL;
    WORD majorVersion = 0;
    WORD minorVersion = 0;
    std::u16string help;
    std::vector<std::u16string> imports;
    std::vector<TypeEntry> types;
};

// Reads the text; false (and `error` says why and on which line) when it is refused.
bool ParseLibraryText(std::string_view text, Library& library, std::string& error);

}  // namespace com::typelib
