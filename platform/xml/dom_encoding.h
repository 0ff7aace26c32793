// The text a load looks at ahead of the parser must be the text the parser reads. The look ahead reads
// markup in bytes, UTF-16, UCS-4 and EBCDIC; a declaration of another encoding makes the parser decode the
// rest of the document, where "=" may be no "=" byte (UTF-7 writes it "+AD0-"). Such a document is decoded
// to UTF-8 first, with the parser's own decoder, and both the look ahead and the parser read that.
//
// - Kept as it is: a declaration of no encoding, of UTF-8 or UTF-16 (the parser decodes by the first
//   bytes then), or of the very form of UTF-16 its first bytes show.
// - Decoded: a document in bytes or EBCDIC that declares another encoding the parser knows.
// - Refused (the reason says why): an encoding the parser does not know, bytes not valid in it, and a
//   document in UTF-16 or UCS-4 that declares yet another encoding.
// Any thread; pure.
#pragma once

#include <string>
#include <string_view>

namespace xml::dom {

// True and utf8 empty: look at bytes as they are. True and utf8 set: the document in UTF-8, which stands for
// bytes from now on. False: refused, reason set.
[[nodiscard]] bool DecodeForLoad(std::string_view bytes, std::string& utf8, std::u16string& reason);

}  // namespace xml::dom
