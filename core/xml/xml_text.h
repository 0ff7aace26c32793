// TXmlText: the wrapper of a DOM text node.
#pragma once

#include "core/xml/xml_node.h"

class TXmlText : public TXmlNodeOf<IXMLDOMText> {};
