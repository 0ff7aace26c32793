/*
 * Indexes the element children of a document's root by name, so Find can often answer without
 * scanning the root. The map is built lazily from one pass over the root and pruned by name on
 * each look-up. Find falls back to TXmlElement::Find whenever the map cannot decide. Added,
 * Removed and Restored keep the map in step, or drop it through Forget so that the next Find
 * rebuilds it.
 */
#include "persistence/xml/xml_root_index.h"

#include <new>

#include "core/xml/xml_node_list.h"

namespace {

constexpr int kElementNode = 1;
constexpr int kDocumentNode = 9;

bool NameOf(TXmlNode& node, std::u16string& out) {
    TStringEx name;
    if (!node.GetNodeName(name)) return false;
    // An empty name becomes an empty key without reading the string's pointer.
    out = name.GetLength() ? std::u16string(static_cast<const WCHAR*>(name)) : std::u16string();
    return true;
}

bool Matches(TXmlElement& element, const WCHAR* attribute, const WCHAR* value) {
    TStringEx text;
    // A null attribute matches any element; a null value compares as the empty string, and an
    // attribute that cannot be read does not match.
    return !attribute || (element.GetAttribute(attribute, text) && text.Equals(value ? value : u""));
}

}  // namespace

bool IsDocumentElement(TXmlNode& node) {
    if (node.GetNodeType() != kElementNode) return false;
    const std::unique_ptr<TXmlNode> parent = node.GetParentNode();
    return parent && parent->GetNodeType() == kDocumentNode;
}

void TXmlRootIndex::Forget() {
    built = false;
    root.Release();
    children.clear();
}

bool TXmlRootIndex::Build(TXmlElement& from) {
    // Starts from an empty map, so a failure part-way leaves nothing half built.
    Forget();
    TXmlNodeList list;
    if (!from.SelectNodes(u"*", list)) return false;
    try {
        for (std::unique_ptr<TXmlNode> child; (child = list.NextNode());) {
            auto element = std::make_unique<TXmlElement>();
            std::u16string name;
            // DetachNode hands the list's node over to the wrapper kept in the map.
            if (!element->BindNode(child->DetachNode()) || !NameOf(*element, name)) {
                Forget();
                return false;
            }
            children[name].push_back(std::move(element));
        }
    } catch (const std::bad_alloc&) {
        Forget();
        return false;
    }
    // root is remembered, and built set, only after every child was read.
    root.Assign(from);
    built = true;
    return true;
}

void TXmlRootIndex::Prune(const std::u16string& name) {
    const auto entry = children.find(name);
    if (entry == children.end()) return;
    Elements& elements = entry->second;
    std::erase_if(elements, [](const std::unique_ptr<TXmlElement>& element) {
        const std::unique_ptr<TXmlNode> parent = element->GetParentNode();
        // An element whose parent is gone, or is no longer a document's element, has left the
        // root: it was removed, or the document was loaded anew.
        return !parent || !IsDocumentElement(*parent);
    });
    // An empty entry is erased, so Find treats the name as absent.
    if (elements.empty()) children.erase(entry);
}

bool TXmlRootIndex::Find(TXmlElement& from, const TStringEx& name, const WCHAR* attribute, const WCHAR* value,
                         TXmlElement& out) {
    if (!IsDocumentElement(from)) return out.Find(name, from, attribute, value);
    // Rebuilds when nothing was built yet or the remembered root has left its document; if
    // building fails, the search goes child by child.
    if ((!built || !IsDocumentElement(root)) && !Build(from)) return out.Find(name, from, attribute, value);
    const std::u16string key = name.GetLength() ? std::u16string(static_cast<const WCHAR*>(name)) : std::u16string();
    Prune(key);
    const auto entry = children.find(key);
    // After pruning, no entry means no child of that name, and the answer is false without any
    // search.
    if (entry == children.end()) return false;
    // Several of one name: the first in document order is the one, which only the document knows.
    if (entry->second.size() > 1) return out.Find(name, from, attribute, value);
    TXmlElement& only = *entry->second.front();
    // Example: one child Entity whose Guid reads {x}; a look-up for Guid {y} answers false without
    // walking the document.
    if (!Matches(only, attribute, value)) return false;
    out.Assign(only);
    return true;
}

void TXmlRootIndex::Added(TXmlNode& parent, TXmlNode& node) {
    if (!built || node.GetNodeType() != kElementNode || !IsDocumentElement(parent)) return;
    IXMLDOMNode* bound = node.GetNode();
    // A node that cannot be bound drops the whole index, and the next Find rebuilds it.
    if (!bound) return Forget();
    bound->AddRef();
    std::u16string name;
    auto element = std::make_unique<TXmlElement>();
    if (!element->BindNode(bound) || !NameOf(*element, name)) return Forget();
    try {
        children[name].push_back(std::move(element));
    } catch (const std::bad_alloc&) {
        Forget();
    }
}

void TXmlRootIndex::Removed(TXmlNode& parent, TXmlNode& node) {
    if (!built || node.GetNodeType() != kElementNode || !IsDocumentElement(parent)) return;
    std::u16string name;
    // By the time Removed runs, the node is already out, so pruning its name drops it from the
    // map.
    if (!NameOf(node, name)) return Forget();
    Prune(name);
}

void TXmlRootIndex::Restored(TXmlNode& element) {
    // The root's children were put back whole: the next look-up reads them again.
    if (built && IsDocumentElement(element)) Forget();
}
