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
    // The different names met so far (counted only where the dictionary is not renewed, against kMaxNames).
    [[nodiscard]] bool SetNames(size_t names);

    // Why the last Add answered false; empty while none did.
    const std::u16string& Reason() const { return reason_; }

private:
    bool Check();

    size_t names_ = 0;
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
//
// That renewal reaches into the parser's context: its dictionary, its own three names and its table of the
// namespace declarations in force, which it compares by address. It is built only against the libxml2
// releases whose parser keeps them so: the 2.9 series (2.9.0 brought the dictionary's limit and usage calls
// a load needs) up to 2.9.14, the release it was verified on; a later parser may keep them otherwise.
// Built against any other release (or with VEXA_XML_NAMES_BOUND defined, as a test target does to run this
// path), the parser keeps its one dictionary and a load stops at the first node past kMaxNames different
// names, as many as the 2.9 table spreads over short chains, so a file of look-ups of them takes about as
// long as with renewals (64 MiB of look-ups by the parser alone, 2.9.14 on a busy machine: 8,192 names
// 6 s, 16,384 7 s, 32,768 20 s, 65,536 50 s); a save writes no tree of more. It also stops an XML store of
// 8,000 to 16,000 entities (an element name by GUID each, and those of GUID folders).
#if LIBXML_VERSION >= 20900 && LIBXML_VERSION <= 20914 && !defined(VEXA_XML_NAMES_BOUND)
#define VEXA_XML_RENEWS_DICTIONARY 1
#else
#define VEXA_XML_RENEWS_DICTIONARY 0
#endif
inline constexpr bool kRenewsDictionary = VEXA_XML_RENEWS_DICTIONARY;
inline constexpr size_t kNamesPerDictionary = 8192;
inline constexpr size_t kMaxNames = 16384;
// The names a document's text may bring into the dictionary besides those of its nodes: the predefined
// entities (lt, gt, amp, quot, apos), which a save writes for the characters they stand for.
inline constexpr size_t kPredefinedEntityNames = 5;
// What a dictionary takes besides the bytes of its names: its table once full, and a record per name.
inline constexpr size_t kDictionaryBytes = 200000;
inline constexpr size_t kDictionaryNameBytes = 48;

// Why a load refuses an element of more than kMaxElementAttributes attributes.
std::u16string CrowdedElementReason();

[[nodiscard]] bool FitsTreeBounds(xmlDocPtr doc, size_t fileBytes, std::u16string& reason);

}  // namespace xml::dom
