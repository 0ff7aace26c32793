/*
 * Keeps the libxml2 nodes of one document alive exactly as long as node objects or lists hold
 * them. `holds` counts holds per node, and `orphans` names parentless subtrees. Drop, DropAll and
 * Orphan all end in FreeIfUnheld, which frees an orphan only when no node anywhere in it is held.
 * ReplaceContent orphans the old children, relinks the parsed ones with LinkChild and repoints
 * their xml-namespace record before freeing the parsed document.
 */
#include "platform/xml/dom_tree.h"

#include <new>
#include <utility>
#include <vector>

namespace xml::dom {

namespace {

// Every node of the subtree, attributes included (their text children are never handed out).
template <class Visit>
void ForEachNode(xmlNodePtr top, Visit visit) {
    // An explicit stack instead of recursion, so deep nesting cannot overflow the call stack;
    // visiting order is not document order.
    std::vector<xmlNodePtr> pending{top};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        visit(node);
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a; a = a->next) visit(reinterpret_cast<xmlNodePtr>(a));
        // An attribute's children, its value texts, are never visited.
        if (node->type != XML_ATTRIBUTE_NODE)
            for (xmlNodePtr c = node->children; c; c = c->next) pending.push_back(c);
    }
}

}  // namespace

// Names in the XML namespace (xml:lang, xml:space) point at the record of it that their document keeps, not
// at a declaration in the tree: a subtree that moves to this document must point at this one's, or it points
// into freed memory once the other document goes.
void Tree::TakeXmlNamespace(xmlDocPtr from, xmlNodePtr top) {
    if (!from->oldNs) return;
    // With no record here, the record itself moves and no walk is needed; clearing from's pointer
    // keeps xmlFreeDoc(from) from freeing it.
    if (!doc->oldNs) {
        doc->oldNs = from->oldNs;
        from->oldNs = nullptr;
        return;
    }
    ForEachNode(top, [&](xmlNodePtr n) {
        // An attribute's ns field lives in xmlAttr, hence the cast.
        xmlNsPtr& ns = n->type == XML_ATTRIBUTE_NODE ? reinterpret_cast<xmlAttrPtr>(n)->ns : n->ns;
        if (ns == from->oldNs) ns = doc->oldNs;
    });
}

namespace {

void FreeSubtree(xmlNodePtr top) {
    if (top->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(top));
    else
        xmlFreeNode(top);
}

}  // namespace

// Throws, so a Tree never exists without its document.
Tree::Tree() : doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))) {
    if (!doc) throw std::bad_alloc();
}

Tree::~Tree() {
    // Orphans are not linked into doc, so xmlFreeDoc would not reach them.
    for (xmlNodePtr top : orphans) FreeSubtree(top);
    xmlFreeDoc(doc);
}

void Tree::Hold(xmlNodePtr node) {
    ++holds[node];
}

void Tree::Drop(xmlNodePtr node) {
    auto found = holds.find(node);
    // A node never held is ignored, so a stray Drop does nothing.
    if (found == holds.end()) return;
    if (--found->second == 0) holds.erase(found);
    const xmlNodePtr top = TopOf(node);
    // Runs even when holds remain; FreeIfUnheld then finds them and keeps the subtree.
    if (orphans.count(top)) FreeIfUnheld(top);
}

void Tree::DropAll(const std::vector<xmlNodePtr>& nodes) {
    std::unordered_set<xmlNodePtr> tops;
    for (xmlNodePtr node : nodes) {
        auto found = holds.find(node);
        if (found == holds.end()) continue;
        if (--found->second == 0) holds.erase(found);
        const xmlNodePtr top = TopOf(node);
        // Distinct tops are gathered first, so each orphan is walked once rather than once per
        // node.
        if (orphans.count(top)) tops.insert(top);
    }
    for (xmlNodePtr top : tops) FreeIfUnheld(top);
}

void Tree::Orphan(xmlNodePtr top) {
    orphans.insert(top);
    FreeIfUnheld(top);
}

bool Tree::AnyHeld(xmlNodePtr top) const {
    // With nothing held anywhere, no walk is needed.
    if (holds.empty()) return false;
    bool held = false;
    ForEachNode(top, [&](xmlNodePtr n) { held = held || holds.count(n) != 0; });
    return held;
}

void Tree::FreeIfUnheld(xmlNodePtr top) {
    if (AnyHeld(top)) return;
    // Erased before freeing, so the set never names freed memory.
    orphans.erase(top);
    FreeSubtree(top);
}

void Tree::ReplaceContent(xmlDocPtr parsed) {
    while (xmlNodePtr old = doc->children) {
        // Unlinked first, because Orphan expects a subtree without a parent; held children
        // survive.
        xmlUnlinkNode(old);
        Orphan(old);
    }
    while (xmlNodePtr moved = parsed->children) {
        xmlUnlinkNode(moved);
        LinkChild(DocNode(), moved, nullptr);
        xmlSetTreeDoc(moved, doc);
        // Runs after xmlSetTreeDoc while pointers still equal parsed->oldNs, and before parsed is
        // freed.
        TakeXmlNamespace(parsed, moved);
    }
    xmlFreeDoc(parsed);
}

xmlNodePtr TopOf(xmlNodePtr node) {
    while (node->parent) node = node->parent;
    return node;
}

void LinkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    child->parent = parent;
    if (ref) {
        // Child takes ref's place after ref's predecessor; when ref was first, parent->children
        // becomes child, and parent->last is untouched because ref still follows.
        child->next = ref;
        child->prev = ref->prev;
        if (ref->prev)
            ref->prev->next = child;
        else
            parent->children = child;
        ref->prev = child;
        return;
    }
    // Appending to a parent without children makes child both its first and its last.
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

size_t ElementDepth(xmlNodePtr node) {
    size_t depth = 0;
    for (; node; node = node->parent)
        if (node->type == XML_ELEMENT_NODE) ++depth;
    return depth;
}

size_t ElementHeight(xmlNodePtr node) {
    if (node->type != XML_ELEMENT_NODE) return 0;
    size_t height = 0;
    // Each node is stacked with its level, so <a><b/><c><d/></c></a> answers 3 without recursion.
    std::vector<std::pair<xmlNodePtr, size_t>> pending{{node, 1}};
    while (!pending.empty()) {
        auto [n, level] = pending.back();
        pending.pop_back();
        if (level > height) height = level;
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) pending.emplace_back(c, level + 1);
    }
    return height;
}

}  // namespace xml::dom
