// The document object behind IXMLDOMDocument (msxml.h has the contract) and its class, which activation
// answers for CLSID_FreeThreadedDOMDocument once this library is part of the program.
#pragma once

#include "platform/xml/dom_tree.h"
#include "platform/xml/msxml.h"

namespace xml::dom {

// A document object over tree (which may already hold content), with one reference; null when memory
// runs out.
IXMLDOMNode* NewDocumentObject(const TreeRef& tree);

// The document's class object, as activation answers it.
HRESULT GetDocumentClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

}  // namespace xml::dom
