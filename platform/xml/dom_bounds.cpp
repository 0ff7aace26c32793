#include "platform/xml/dom_bounds.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/msxml.h"
#include "platform/xml/xml_chars.h"
#include "platform/xml/xml_test_seams.h"

namespace xml::dom {
namespace {

// What the allocator adds to each block (header and rounding), on average.
constexpr size_t kBlockOverhead = 16;
// libxml2's indentation string is this long at most.
constexpr size_t kMaxIndent = 60;

std::atomic<size_t> elementLimit{kMaxElements};
std::atomic<size_t> attributeLimit{kMaxAttributes};
std::atomic<size_t> byteLimit{kMaxTreeBytes};

size_t Length(const xmlChar* text) {
    return text ? xmlStrlen(text) : 0;
}

std::u16string Decimal(size_t n) {
    return FromUtf8(std::to_string(n));
}

}  // namespace

bool TreeBudget::AddElement(size_t nameBytes) {
    ++elements_;
    bytes_ += sizeof(xmlNode) + nameBytes + 1 + 2 * kBlockOverhead;
    return Check();
}

bool TreeBudget::AddAttribute(size_t nameBytes, size_t valueBytes) {
    ++attributes_;
    // The attribute, its name, and the text node holding its value.
    bytes_ += sizeof(xmlAttr) + nameBytes + 1 + sizeof(xmlNode) + valueBytes + 1 + 4 * kBlockOverhead;
    return Check();
}

bool TreeBudget::AddText(size_t bytes, bool newNode) {
    bytes_ += bytes + (newNode ? sizeof(xmlNode) + 1 + 2 * kBlockOverhead : 0);
    return Check();
}

bool TreeBudget::Check() {
    if (!reason_.empty()) return false;
    if (elements_ > elementLimit.load())
        reason_ = u"The document holds more than " + Decimal(elementLimit.load()) + u" elements.";
    else if (attributes_ > attributeLimit.load())
        reason_ = u"The document holds more than " + Decimal(attributeLimit.load()) + u" attributes.";
    else if (bytes_ > byteLimit.load())
        reason_ = u"The document would take more than " + Decimal(byteLimit.load()) + u" bytes of memory.";
    return reason_.empty();
}

bool FitsTreeBounds(xmlDocPtr doc) {
    TreeBudget budget;
    std::vector<std::pair<xmlNodePtr, size_t>> pending;
    for (xmlNodePtr top = doc ? doc->children : nullptr; top; top = top->next) pending.emplace_back(top, 0);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->type != XML_ELEMENT_NODE) {
            if (!budget.AddText(Length(node->content), true)) return false;
            continue;
        }
        if (!budget.AddElement(Length(node->name))) return false;
        for (xmlAttrPtr a = node->properties; a; a = a->next) {
            size_t value = 0;
            for (xmlNodePtr t = a->children; t; t = t->next) value += Length(t->content);
            if (!budget.AddAttribute(Length(a->name), value)) return false;
        }
        size_t children = 0;
        bool text = false;
        for (xmlNodePtr c = node->children; c; c = c->next) {
            ++children;
            text = text || c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE;
            pending.emplace_back(c, depth + 1);
        }
        // A save indents the children of an element that holds no text: a line break and the indentation
        // before each of them and before the end tag, which a load reads as text nodes.
        if (children && !text) {
            const size_t indent = 1 + std::min(2 * (depth + 1), kMaxIndent);
            for (size_t i = 0; i <= children; ++i)
                if (!budget.AddText(indent, true)) return false;
        }
    }
    return true;
}

}  // namespace xml::dom

namespace xml::testing {

LimitTree::LimitTree(size_t elements, size_t attributes, size_t bytes) {
    dom::elementLimit = elements;
    dom::attributeLimit = attributes;
    dom::byteLimit = bytes;
}

LimitTree::~LimitTree() {
    dom::elementLimit = kMaxElements;
    dom::attributeLimit = kMaxAttributes;
    dom::byteLimit = kMaxTreeBytes;
}

}  // namespace xml::testing
