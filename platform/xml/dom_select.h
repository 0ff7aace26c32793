// The child selections selectNodes and selectSingleNode take: a literal name, never an expression.
// "NAME" or "*" selects child elements, "@NAME" or "@*" attributes, each optionally after "./"; NAME must
// be an NCName. Anything else is not a selection.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xml::dom {

struct Selection {
    bool attributes = false;
    bool any = false;
    std::string name;  // UTF-8, when not any
};

bool ParseSelection(std::u16string_view query, Selection& out);
// The selected nodes of node, in document order; at most `limit` of them.
std::vector<xmlNodePtr> Select(xmlNodePtr node, const Selection& selection, size_t limit = SIZE_MAX);
// Every element below node whose name is name (null: every element), in document order.
std::vector<xmlNodePtr> ElementsByName(xmlNodePtr node, const char* name);

}  // namespace xml::dom
