// TXmlNodeList: the wrapper of a DOM node list (a snapshot in document order), whose items come back as
// new wrappers of their kind (TXmlNode::CreateWrapper) owned by the caller.
#pragma once

#include <memory>

#include "core/xml/xml_node.h"
#include "core/xml/xml_object.h"
#include "platform/xml/msxml.h"

class TXmlNodeList : public TXmlHolder<IXMLDOMNodeList> {
public:
    // 0 without a list.
    int GetLength();
    // The next call of NextNode starts at the first item again.
    void Reset();
    // The next item, or null at the end.
    std::unique_ptr<TXmlNode> NextNode();
    // Item i, or null past the end.
    std::unique_ptr<TXmlNode> GetItem(int i);
};
