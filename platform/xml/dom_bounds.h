// What one document may hold besides its size in bytes (msxml.h: kMaxElements, kMaxAttributes,
// kMaxElementAttributes, kMaxNamespacesInScope, kMaxTreeBytes). A file of tiny nodes would
// otherwise take memory many times its own size: 64 MiB of empty elements is sixteen million nodes. The
// memory of a load is estimated, not measured: the input as the load and the parser hold it, and the tree
// from libxml2's node records and texts, each block as the allocator rounds it.
//
// - TreeBudget: counts what a parse adds, node by node; each Add answers false once a bound is passed, and
//   Reason() then says which, for the load's error report. A load stops at the first false.
// - FitsTreeBounds(doc, fileBytes, reason): whether a tree, written with the indentation a save adds into a
//   file of fileBytes, would load within the bounds again (reason: why not); a save writes nothing that
//   does not.
// Any thread; a budget belongs to one parse.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>

namespace xml::dom {

class TreeBudget {
public:
    // Bytes held while the tree is built (the input, the parser's dictionaries of names); a later call
    // replaces the figure of an earlier one. A share of the bound is kept for the parser's own tables.
    [[nodiscard]] bool SetInput(size_t bytes);
    // An element with that many attributes (namespace declarations included) in the scope of that many
    // namespace declarations (its own included); its attributes are added one by one after it.
    [[nodiscard]] bool AddElement(size_t nameBytes, size_t attributes, size_t namespacesInScope);
    [[nodiscard]] bool AddAttribute(size_t nameBytes, size_t valueBytes);
    // A text or comment of that many bytes; newNode false when it is appended to the text node before it.
    [[nodiscard]] bool AddText(size_t bytes, bool newNode);
    [[nodiscard]] bool AddInstruction(size_t targetBytes, size_t dataBytes);

    // Why the last Add answered false; empty while none did.
    const std::u16string& Reason() const { return reason_; }

private:
    bool Check();

    size_t elements_ = 0;
    size_t attributes_ = 0;
    size_t input_ = 0;
    size_t tree_ = 0;
    std::u16string reason_;
};

// libxml2 keeps the names it meets in a dictionary whose table stops growing at a few thousand chains, so
// that each new name would lengthen the look-up of every later one: a file of a million different names
// would take minutes. A load hands the parser a new dictionary once the one in use holds this many names
// (the old one stays until the parse ends, the names of open elements are in it), so a look-up stays short
// however many names the document holds.
inline constexpr size_t kNamesPerDictionary = 8192;
// What a dictionary takes besides the bytes of its names: its table once full, and a record per name.
inline constexpr size_t kDictionaryBytes = 200000;
inline constexpr size_t kDictionaryNameBytes = 48;

// Why a load refuses an element of more than kMaxElementAttributes attributes.
std::u16string CrowdedElementReason();

[[nodiscard]] bool FitsTreeBounds(xmlDocPtr doc, size_t fileBytes, std::u16string& reason);

}  // namespace xml::dom
