// The parse error object behind IXMLDOMParseError: a copy of what the document's last load found.
#pragma once

#include "platform/xml/dom_tree.h"
#include "platform/xml/msxml.h"

namespace xml::dom {

// With one reference; null when memory runs out.
IXMLDOMParseError* NewParseError(const ParseErrorInfo& info);

}  // namespace xml::dom
