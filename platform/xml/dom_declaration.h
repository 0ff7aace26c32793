// The XML declaration a document starts with, read as XML defines it: "<?xml", then pseudo-attributes
// (a name, "=", a quoted value) each after blanks (space, tab, CR, LF), blanks allowed around "=" and before
// "?>", as many as a writer likes. The declaration ends at its first "?>", which no value it may hold
// contains. Any thread; pure.
#pragma once

#include <string>
#include <string_view>

namespace xml::dom {

// The encoding the declaration at the start of text names, text being the document's first characters as
// ASCII (any other character as a byte that is not ASCII) up to the declaration's "?>" at least. Empty when
// text starts with no declaration, when it names no encoding, and when it is not well-formed up to its "?>"
// or names no valid encoding name: the parser then reports the fault itself.
std::string DeclaredEncoding(std::string_view text);

}  // namespace xml::dom
