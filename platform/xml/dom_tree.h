// The state one document shares with every node object and list made from it: the libxml2 tree, the lock
// every DOM call holds, and what keeps nodes alive.
//
// A node object or list "holds" the libxml2 nodes it points at. A subtree without a parent (removed, or
// created and not inserted yet) is an orphan: it is freed as soon as nothing holds any node in it, and
// never while something does, so no object ever points into freed memory. The tree's own document lives as
// long as the Tree; a load moves the parsed nodes into it instead of replacing it.
// REQUIRES: every call below except the constructor and destructor is made with `lock` held.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/types.h"

namespace xml::dom {

// What the last load found; code 0 after a success.
struct ParseErrorInfo {
    LONG code = 0;
    LONG line = 0;
    LONG linepos = 0;
    LONG filepos = 0;
    std::u16string reason;
    std::u16string srcText;
    std::u16string url;
};

class Tree {
public:
    Tree();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    std::recursive_mutex lock;

    xmlDocPtr Doc() const { return doc; }
    xmlNodePtr DocNode() const { return reinterpret_cast<xmlNodePtr>(doc); }

    void Hold(xmlNodePtr node);
    // The last hold of an orphan's node frees the orphan.
    void Drop(xmlNodePtr node);
    // Drop for each node, each orphan looked at once: a list of a whole orphaned tree is let go in time
    // linear in its size.
    void DropAll(const std::vector<xmlNodePtr>& nodes);
    // A subtree that has no parent now (removed or new): freed at once unless something holds part of it.
    void Orphan(xmlNodePtr top);
    // A former orphan that got a parent.
    void Adopt(xmlNodePtr top) { orphans.erase(top); }
    // The document's children become orphans and the children of parsed (a document of its own) take
    // their place; parsed is freed.
    void ReplaceContent(xmlDocPtr parsed);

    ParseErrorInfo parseError;
    bool validateOnParse = true;

private:
    bool AnyHeld(xmlNodePtr top) const;
    void FreeIfUnheld(xmlNodePtr top);
    void TakeXmlNamespace(xmlDocPtr from, xmlNodePtr top);

    xmlDocPtr doc;
    std::unordered_map<xmlNodePtr, size_t> holds;
    std::unordered_set<xmlNodePtr> orphans;
};

// The outermost ancestor of node (the document node when node is in the tree).
xmlNodePtr TopOf(xmlNodePtr node);
// Links child under parent before ref (at the end for a null ref), without libxml2's merging of adjacent
// text nodes, which would free a node that an object may hold. REQUIRES: child has no parent.
void LinkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref);
// Elements from node up to the document: node itself counts when it is an element.
size_t ElementDepth(xmlNodePtr node);
// The deepest nesting of elements in the subtree (0 for a text).
size_t ElementHeight(xmlNodePtr node);

using TreeRef = std::shared_ptr<Tree>;

}  // namespace xml::dom
