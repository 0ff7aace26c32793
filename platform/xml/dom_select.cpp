/*
 * ParseSelection turns a query into a Selection: at most one leading "./" is removed, then an
 * optional "@", then either "*" or an NCName. Select applies the result to the direct children or
 * attributes of a single node. ElementsByName instead walks every descendant element. Select adds
 * the count of entries it examined to visited, a shared atomic counter that
 * NodesVisitedBySelections reads.
 */
#include "platform/xml/dom_select.h"

#include <atomic>
#include <cstring>

#include "platform/xml/xml_chars.h"
#include "platform/xml/xml_test_seams.h"

namespace xml::dom {

namespace {

// Relaxed ordering is enough because the value is only a running total and orders no other data.
std::atomic<size_t> visited{0};

}  // namespace

bool ParseSelection(std::u16string_view query, Selection& out) {
    out = Selection();
    // Only one "./" is removed, so "./" alone leaves an empty query, which IsNCName rejects. "*"
    // must match the whole rest exactly, so "* " is refused.
    if (query.substr(0, 2) == u"./") query.remove_prefix(2);
    if (!query.empty() && query.front() == u'@') {
        out.attributes = true;
        query.remove_prefix(1);
    }
    if (query == u"*") {
        out.any = true;
        return true;
    }
    return IsNCName(query) && ToUtf8(query, out.name);
}

std::vector<xmlNodePtr> Select(xmlNodePtr node, const Selection& selection, size_t limit) {
    std::vector<xmlNodePtr> found;
    auto matches = [&](const xmlChar* name) {
        return selection.any || std::strcmp(reinterpret_cast<const char*>(name), selection.name.c_str()) == 0;
    };
    size_t looked = 0;
    if (selection.attributes) {
        if (node->type != XML_ELEMENT_NODE) return found;
        // The loop stops once limit matches are found, so looked counts only the entries examined
        // up to that point.
        for (xmlAttrPtr a = node->properties; a && found.size() < limit; a = a->next, ++looked)
            if (matches(a->name)) found.push_back(reinterpret_cast<xmlNodePtr>(a));
    } else if (node->type != XML_ATTRIBUTE_NODE) {
        for (xmlNodePtr c = node->children; c && found.size() < limit; c = c->next, ++looked)
            if (c->type == XML_ELEMENT_NODE && matches(c->name)) found.push_back(c);
    }
    visited.fetch_add(looked, std::memory_order_relaxed);
    return found;
}

std::vector<xmlNodePtr> ElementsByName(xmlNodePtr node, const char* name) {
    std::vector<xmlNodePtr> found;
    std::vector<xmlNodePtr> pending;
    // Children are pushed last to first so the first child sits on top of the stack. Popping then
    // gives a pre-order walk in document order. Non-element nodes are skipped together with
    // anything beneath them.
    for (xmlNodePtr c = node->last; c; c = c->prev) pending.push_back(c);
    while (!pending.empty()) {
        xmlNodePtr n = pending.back();
        pending.pop_back();
        if (n->type != XML_ELEMENT_NODE) continue;
        if (!name || std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) found.push_back(n);
        for (xmlNodePtr c = n->last; c; c = c->prev) pending.push_back(c);
    }
    return found;
}

}  // namespace xml::dom

namespace xml::testing {

size_t NodesVisitedBySelections() {
    return dom::visited.load(std::memory_order_relaxed);
}

}  // namespace xml::testing
