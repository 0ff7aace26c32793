// The text a load looks at ahead of the parser must be the text the parser reads. The parser is never let
// switch encodings by the declaration (the declared one is decoded here, or refused); it reads UTF-8, or
// UTF-16 that it tells by the first bytes as the look ahead does. The declaration is read as XML defines it
// (dom_declaration.h), in the code units the first bytes show: bytes, UTF-16, UCS-4 or EBCDIC.
//
// - Kept as it is: bytes (a UTF-8 byte order mark or none) declaring no encoding or UTF-8; UTF-16 declaring
//   none, UTF-16 or UCS-2, or its own byte order.
// - Decoded to UTF-8 with the parser's own decoders: bytes or EBCDIC declaring another encoding the parser
//   knows (the result must read the declaration as the look ahead did); UCS-4 in either common byte order,
//   with or without a byte order mark, declaring none, UCS-4 or UTF-32, or its own byte order.
// - Refused, the reason saying why: an encoding the parser does not know; bytes not valid in it; a
//   document whose first bytes show another encoding than the one it declares (a UTF-8 byte order mark
//   declaring Latin-1, UTF-16 declaring UTF-7, bytes declaring UTF-16); EBCDIC declaring no code page; UCS-4
//   in the byte orders 2143 and 3412.
// Nothing the parser's decoders report reaches standard error. Any thread; pure.
#pragma once

#include <string>
#include <string_view>

namespace xml::dom {

// True and utf8 empty: look at bytes as they are. True and utf8 set: the document in UTF-8, which stands for
// bytes from now on. False: refused, reason set.
[[nodiscard]] bool DecodeForLoad(std::string_view bytes, std::string& utf8, std::u16string& reason);

}  // namespace xml::dom
