// Writing a document to a file so that the file holds the old or the new document, never a part.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "platform/base/types.h"

namespace xml::dom {

// The document in UTF-8, indented, with its XML declaration, written atomically to path (msxml.h, save).
// S_OK, or the failure mapped from the system's error; path is unchanged on failure. refusal: why a
// document past a bound of load was not written (empty otherwise).
HRESULT SaveDocument(xmlDocPtr doc, const std::string& path, std::u16string& refusal);

}  // namespace xml::dom
