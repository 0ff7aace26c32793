// What one document may hold besides its size in bytes (msxml.h: kMaxElements, kMaxAttributes,
// kMaxTreeBytes). A file of tiny nodes would otherwise take memory many times its own size: 64 MiB of empty
// elements is sixteen million nodes. The tree's memory is estimated from libxml2's own node records, the
// texts and the allocator's overhead, not measured.
//
// - TreeBudget: counts what a parse adds, node by node; each Add answers false once a bound is passed, and
//   Reason() then says which, for the load's error report. A load stops at the first false.
// - FitsTreeBounds(doc): whether a tree, written with the indentation a save adds, would load within the
//   bounds again; a save writes nothing that does not.
// Any thread; a budget belongs to one parse.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>

namespace xml::dom {

class TreeBudget {
public:
    [[nodiscard]] bool AddElement(size_t nameBytes);
    [[nodiscard]] bool AddAttribute(size_t nameBytes, size_t valueBytes);
    // A text, comment or processing instruction of that many bytes; newNode false when it is appended to
    // the text node before it.
    [[nodiscard]] bool AddText(size_t bytes, bool newNode);

    // Why the last Add answered false; empty while none did.
    const std::u16string& Reason() const { return reason_; }

private:
    bool Check();

    size_t elements_ = 0;
    size_t attributes_ = 0;
    size_t bytes_ = 0;
    std::u16string reason_;
};

[[nodiscard]] bool FitsTreeBounds(xmlDocPtr doc);

}  // namespace xml::dom
