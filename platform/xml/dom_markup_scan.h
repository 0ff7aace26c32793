// A look at a document's markup ahead of the parser, for the one thing libxml2 spends more than linear time
// on before any handler of ours sees it: a start tag of many attributes, each of which it compares with
// every earlier one.
//
// One pass over the bytes, in the code units of the document's encoding as the parser finds it (a byte
// order mark or the first characters): UTF-8 and the other encodings whose markup characters are ASCII
// bytes, UTF-16, UCS-4, EBCDIC. Attributes are counted by their "=" outside quoted values; comments,
// CDATA sections and processing instructions are stepped over. A document type declaration or broken markup
// ends the look: the parse stops there itself.
// Any thread; pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace xml::dom {

// The code units the parser reads a document's markup in, by its first bytes (a byte order mark, or the
// first characters): ASCII bytes (UTF-8 and its kin), UTF-16 (either order), UCS-4 (any order), EBCDIC.
// Whether bytes begin with the given ones.
bool StartsWithBytes(std::string_view bytes, std::initializer_list<uint8_t> start);

enum class MarkupUnits { kBytes, kUtf16Le, kUtf16Be, kUcs4, kEbcdic };
MarkupUnits DetectMarkupUnits(std::string_view bytes);

// The first characters of a document in units that hold ASCII (bytes, UTF-16, UCS-4), as ASCII: at most
// count units, byte order mark dropped, any other character as "?". Empty for EBCDIC.
std::string AsciiHead(std::string_view bytes, size_t count);

// The offset of the "<" of the first start tag holding more than limit attributes (namespace declarations
// included), or npos when there is none. asUtf8: the bytes are UTF-8 whatever they begin with.
size_t FindCrowdedStartTag(std::string_view bytes, bool asUtf8, size_t limit);

}  // namespace xml::dom
