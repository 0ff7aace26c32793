// Loading a document safely: bytes in, a libxml2 document or the reason it was refused out.
//
// Nothing outside the bytes is ever read (no network, no DTD, no external entity: a document type
// declaration stops the parse), no entity is substituted, and the bounds of msxml.h apply (size before
// anything is parsed, nesting, text length). Whitespace-only text between elements is dropped.
// Any thread; each call is independent.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "platform/xml/dom_tree.h"

namespace xml::dom {

// The parsed document (the caller frees it), or null with error filled. givenAsText: the bytes are the
// UTF-8 form of a text handed over by the caller, whose encoding declaration no longer applies.
xmlDocPtr ParseDocument(std::string_view bytes, bool givenAsText, ParseErrorInfo& error);

// Reads a whole file of at most the document size limit; false with error filled otherwise.
bool ReadDocumentFile(const std::string& path, std::string& bytes, ParseErrorInfo& error);

// The size limit in force (kMaxDocumentBytes unless a test lowered it).
size_t DocumentByteLimit();

}  // namespace xml::dom
