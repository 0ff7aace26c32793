#include "core/xml/xml_node_list.h"

TXmlNodeList::~TXmlNodeList() { TXmlNodeList::Release(); }

void TXmlNodeList::Release() {
    if (list) list->Release();
    list = nullptr;
}

bool TXmlNodeList::Attach(IXMLDOMNodeList* attached) {
    Release();
    list = attached;
    return list != nullptr;
}

IXMLDOMNodeList* TXmlNodeList::Detach() {
    IXMLDOMNodeList* detached = list;
    list = nullptr;
    return detached;
}

int TXmlNodeList::GetLength() {
    LONG length = 0;
    return list && Call(list->get_length(&length)) ? static_cast<int>(length) : 0;
}

void TXmlNodeList::Reset() {
    if (list) Call(list->reset());
}

std::unique_ptr<TXmlNode> TXmlNodeList::NextNode() {
    IXMLDOMNode* item = nullptr;
    if (!list || !Call(list->nextNode(&item))) return nullptr;
    return TXmlNode::CreateWrapper(item);
}

std::unique_ptr<TXmlNode> TXmlNodeList::GetItem(int i) {
    IXMLDOMNode* item = nullptr;
    if (!list || !Call(list->get_item(i, &item))) return nullptr;
    return TXmlNode::CreateWrapper(item);
}
