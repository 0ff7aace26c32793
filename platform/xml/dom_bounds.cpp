#include "platform/xml/dom_bounds.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/xml/msxml.h"
#include "platform/xml/xml_chars.h"
#include "platform/xml/xml_test_seams.h"

namespace xml::dom {
namespace {

// libxml2's indentation string is this long at most.
constexpr size_t kMaxIndent = 60;
// What the parser needs besides the input and the names (its tables of open elements, attributes and
// namespaces, its dictionary's index, the error report), as a share of the memory bound.
constexpr size_t kParserShare = 64;

std::atomic<size_t> elementLimit{kMaxElements};
std::atomic<size_t> attributeLimit{kMaxAttributes};
std::atomic<size_t> byteLimit{kMaxTreeBytes};

// What the allocator takes for a block of n bytes: a header of 8 bytes, rounded up to 16, 32 at least.
constexpr size_t Block(size_t n) {
    return std::max<size_t>(32, (n + 8 + 15) & ~size_t{15});
}

// A node record with its string (names are owned by their nodes: the tree has no dictionary).
constexpr size_t NodeWith(size_t record, size_t stringBytes) {
    return Block(record) + Block(stringBytes + 1);
}

size_t Length(const xmlChar* text) {
    return text ? xmlStrlen(text) : 0;
}

std::u16string Decimal(size_t n) {
    return FromUtf8(std::to_string(n));
}

bool IsDeclaration(xmlAttrPtr attribute) {
    return !attribute->ns && xmlStrEqual(attribute->name, reinterpret_cast<const xmlChar*>("xmlns"));
}

}  // namespace

std::u16string CrowdedElementReason() {
    return u"An element holds more than " + Decimal(kMaxElementAttributes) + u" attributes.";
}

bool TreeBudget::SetInput(size_t bytes) {
    input_ = bytes;
    return Check();
}

bool TreeBudget::AddElement(size_t nameBytes, size_t attributes, size_t namespacesInScope) {
    if (reason_.empty() && attributes > kMaxElementAttributes) reason_ = CrowdedElementReason();
    if (reason_.empty() && namespacesInScope > kMaxNamespacesInScope)
        reason_ = u"An element is in the scope of more than " + Decimal(kMaxNamespacesInScope) +
                  u" namespace declarations.";
    ++elements_;
    tree_ += NodeWith(sizeof(xmlNode), nameBytes);
    return Check();
}

bool TreeBudget::AddAttribute(size_t nameBytes, size_t valueBytes) {
    ++attributes_;
    // The attribute with its name, and the text node holding its value.
    tree_ += NodeWith(sizeof(xmlAttr), nameBytes) + NodeWith(sizeof(xmlNode), valueBytes);
    return Check();
}

bool TreeBudget::AddText(size_t bytes, bool newNode) {
    tree_ += newNode ? NodeWith(sizeof(xmlNode), bytes) : bytes;
    return Check();
}

bool TreeBudget::AddInstruction(size_t targetBytes, size_t dataBytes) {
    tree_ += NodeWith(sizeof(xmlNode), targetBytes) + Block(dataBytes + 1);
    return Check();
}

bool TreeBudget::SetNames(size_t names) {
    names_ = names;
    return Check();
}

bool TreeBudget::Check() {
    if (!reason_.empty()) return false;
    if (names_ > kMaxNames)
        reason_ = u"The document holds more than " + Decimal(kMaxNames) + u" different names.";
    else if (elements_ > elementLimit.load())
        reason_ = u"The document holds more than " + Decimal(elementLimit.load()) + u" elements.";
    else if (attributes_ > attributeLimit.load())
        reason_ = u"The document holds more than " + Decimal(attributeLimit.load()) + u" attributes.";
    else if (input_ + tree_ + byteLimit.load() / kParserShare > byteLimit.load())
        reason_ = u"The document would take more than " + Decimal(byteLimit.load()) + u" bytes of memory.";
    return reason_.empty();
}

// The budget of a load of the tree, node by node; false at the first bound passed.
static bool FitsBudget(xmlDocPtr doc, size_t fileBytes, TreeBudget& budget) {
    struct Pending {
        xmlNodePtr node;
        size_t depth;
        size_t namespaces;  // the declarations in force at its parent
    };
    std::vector<Pending> pending;
    // The names a load keeps in the parser's dictionaries, met in the order of the file: the dictionary in
    // use, and what the filled ones hold.
    std::unordered_set<std::string_view> names;
    size_t nameBytes = 0, filled = 0;
    const auto name = [&](const xmlChar* text) {
        if (text && names.emplace(reinterpret_cast<const char*>(text)).second) nameBytes += xmlStrlen(text) + 1;
    };
    // A dictionary's stores of names grow fourfold: up to four times their bytes.
    const auto dictionary = [&] { return 4 * nameBytes + kDictionaryNameBytes * names.size(); };
    // Without renewals, every name stays in the one dictionary, up to the bound.
    const auto namesFit = [&] {
        return kRenewsDictionary || budget.SetNames(names.size() + kPredefinedEntityNames);
    };
    const auto renew = [&] {
        if (!kRenewsDictionary || names.size() < kNamesPerDictionary) return;
        filled += dictionary() + kDictionaryBytes;
        names.clear();
        nameBytes = 0;
    };
    for (xmlNodePtr top = doc ? doc->children : nullptr; top; top = top->next) pending.push_back({top, 0, 0});
    std::reverse(pending.begin(), pending.end());
    // A load holds the file's bytes twice (as read, and in the parser's buffer) and its dictionaries.
    const auto inputFits = [&] { return budget.SetInput(2 * fileBytes + filled + dictionary() + 1000); };
    if (!inputFits()) return false;
    while (!pending.empty()) {
        const auto [node, depth, namespaces] = pending.back();
        pending.pop_back();
        if (node->type == XML_PI_NODE) {
            name(node->name);
            if (!namesFit() || !inputFits() ||
                !budget.AddInstruction(Length(node->name), Length(node->content)))
                return false;
            renew();
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) {
            if (!budget.AddText(Length(node->content), true)) return false;
            continue;
        }
        // An attribute called xmlns is written as a namespace declaration, and loads as one.
        size_t attributes = 0, declarations = 0;
        name(node->name);
        if (node->ns) name(node->ns->prefix);
        for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
            ++attributes, ++declarations;
            name(ns->prefix);
            name(ns->href);
        }
        for (xmlAttrPtr a = node->properties; a; a = a->next) {
            ++attributes, declarations += IsDeclaration(a);
            name(a->name);
            if (a->ns) name(a->ns->prefix);
        }
        if (!namesFit() || !inputFits() ||
            !budget.AddElement(Length(node->name), attributes, namespaces + declarations))
            return false;
        renew();
        for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
            if (!budget.AddAttribute(Length(ns->prefix), Length(ns->href))) return false;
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
            pending.push_back({c, depth + 1, namespaces + declarations});
        }
        // Taken in the order of the file, as the parser meets their names.
        std::reverse(pending.end() - static_cast<std::ptrdiff_t>(children), pending.end());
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

bool FitsTreeBounds(xmlDocPtr doc, size_t fileBytes, std::u16string& reason) {
    TreeBudget budget;
    const bool fits = FitsBudget(doc, fileBytes, budget);
    reason = fits ? std::u16string() : budget.Reason();
    return fits;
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
