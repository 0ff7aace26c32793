/*
 * Reads a DOM node list through its held interface and hands out each item as a new wrapper from
 * TXmlNode::CreateWrapper; any failed or S_FALSE call answers 0 or null.
 */
#include "core/xml/xml_node_list.h"

int TXmlNodeList::GetLength() {
    LONG length = 0;
    return held && Call(held->get_length(&length)) ? static_cast<int>(length) : 0;
}

void TXmlNodeList::Reset() {
    if (held) Call(held->reset());
}

std::unique_ptr<TXmlNode> TXmlNodeList::NextNode() {
    IXMLDOMNode* item = nullptr;
    // At the end nextNode answers S_FALSE with no item, which ends iteration with null.
    if (!held || !Call(held->nextNode(&item))) return nullptr;
    return TXmlNode::CreateWrapper(item);
}

std::unique_ptr<TXmlNode> TXmlNodeList::GetItem(int i) {
    IXMLDOMNode* item = nullptr;
    // An index past the end answers S_FALSE, so null comes back.
    if (!held || !Call(held->get_item(i, &item))) return nullptr;
    return TXmlNode::CreateWrapper(item);
}
