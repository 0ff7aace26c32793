// TXmlRootIndex: the child elements of a configuration document's root element by name, so that looking for
// an entity that is not stored costs the same however many are stored (an entity's first save reads its
// stored header before anything of it exists).
//
// - Built by one pass over the root's children on first use, and again when the root it was built for has
//   left its document (the document was loaded anew).
// - Kept in step by the document's units of work (xml_document_work.h), which tell it of every child they
//   put under the root or take from it, their undo included.
// - Find answers what TXmlElement::Find answers on the root: the first child of that name whose attribute
//   reads value, in document order. A name that several children share is looked up among them.
// REQUIRES: while the index is in use, the root's children change only through units of work of its
// document; only the thread that holds the unit calls it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/string_ex.h"
#include "core/xml/xml_element.h"

class TXmlRootIndex {
public:
    // Binds out to the child of root, the document's element, as described; false, out as it was, when
    // there is none. A root that has left its document is searched child by child.
    bool Find(TXmlElement& root, const TStringEx& name, const WCHAR* attribute, const WCHAR* value,
              TXmlElement& out);
    // node was put under parent: made there, or put back by an undo.
    void Added(TXmlNode& parent, TXmlNode& node);
    // node was taken out of parent.
    void Removed(TXmlNode& parent, TXmlNode& node);
    // element got its attributes and children back from an undo.
    void Restored(TXmlNode& element);

private:
    using Elements = std::vector<std::unique_ptr<TXmlElement>>;

    bool Build(TXmlElement& from);
    void Forget();
    // Drops what left the root from the children called name.
    void Prune(const std::u16string& name);

    bool built = false;
    TXmlElement root;
    std::unordered_map<std::u16string, Elements> children;
};

// Whether node is a document's element (its parent is the document).
bool IsDocumentElement(TXmlNode& node);
