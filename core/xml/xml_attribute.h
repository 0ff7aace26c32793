// TXmlAttribute: the wrapper of a DOM attribute node (as selections with "@" hand them out).
#pragma once

#include "core/xml/xml_node.h"

class TXmlAttribute : public TXmlNodeOf<IXMLDOMAttribute> {};
