// The node list behind IXMLDOMNodeList: a snapshot of nodes that it holds alive (dom_tree.h).
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "platform/xml/dom_tree.h"
#include "platform/xml/msxml.h"

namespace xml::dom {

// A new list of nodes with one reference; null when memory runs out. REQUIRES: the tree's lock is held.
IXMLDOMNodeList* NewNodeList(const TreeRef& tree, std::vector<xmlNodePtr> nodes);

}  // namespace xml::dom
