// What one document may hold besides its size in bytes (msxml.h: kMaxElements, kMaxAttributes,
// kMaxElementAttributes, kMaxNamespacesInScope, kMaxNames, kMaxTreeBytes). A file of tiny nodes would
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
    // Bytes held while the tree is built (the input, the parser's dictionary of names); a later call replaces
    // the figure of an earlier one. A share of the bound is kept for the parser's own tables.
    [[nodiscard]] bool SetInput(size_t bytes);
    // An element with that many attributes (namespace declarations included) in the scope of that many
    // namespace declarations (its own included); its attributes are added one by one after it.
    [[nodiscard]] bool AddElement(size_t nameBytes, size_t attributes, size_t namespacesInScope);
    [[nodiscard]] bool AddAttribute(size_t nameBytes, size_t valueBytes);
    // A text or comment of that many bytes; newNode false when it is appended to the text node before it.
    [[nodiscard]] bool AddText(size_t bytes, bool newNode);
    [[nodiscard]] bool AddInstruction(size_t targetBytes, size_t dataBytes);
    // The different names the document holds so far: GUID element names, numbered element names, and the
    // others.
    [[nodiscard]] bool SetNames(size_t names, size_t guidNames, size_t numberedNames);

    // Why the last Add answered false; empty while none did.
    const std::u16string& Reason() const { return reason_; }

private:
    bool Check();

    size_t elements_ = 0;
    size_t attributes_ = 0;
    size_t names_ = 0;
    size_t guidNames_ = 0;
    size_t numberedNames_ = 0;
    size_t input_ = 0;
    size_t tree_ = 0;
    std::u16string reason_;
};

// Whether an element name is "_" and a GUID without braces, as the configuration store names an entity or a
// folder named by a GUID. Such names count towards kMaxGuidNames, not kMaxNames: a store holds one or more
// per entity.
bool IsGuidElementName(const xmlChar* name);
// Whether an element name is of a form the configuration store makes from a number: a word, an encoded
// blank and "0x" with eight hexadecimal digits ("Event_x0020_0x0000000a"); an encoded leading digit and up to
// nine more digits ("_x0031_2", the position 12); up to eight upper-case hexadecimal digits that begin with
// a letter ("A1F"). Such names count towards kMaxNumberedNames, not kMaxNames: a store may hold one per
// event, custom entry or list position it has.
bool IsNumberedElementName(const xmlChar* name);
// What a load keeps for each different name it counts apart (GUID or numbered), to count them.
inline constexpr size_t kGuidNameBytes = 48;

// Why a load refuses an element of more than kMaxElementAttributes attributes.
std::u16string CrowdedElementReason();

[[nodiscard]] bool FitsTreeBounds(xmlDocPtr doc, size_t fileBytes, std::u16string& reason);

}  // namespace xml::dom
