// TCustomEntry: one user-defined event or action of the custom event/action entity: its id, the text
// shown for it and a mark for an entry deleted but kept. TCustomEvent and TCustomAction are the entries of
// the two lists (custom_entry_list.h). Plain values; one thread at a time.
#pragma once

#include <cstdint>

#include "core/string_ex.h"
#include "core/typed_stream.h"

class TCustomEntry {
public:
    TCustomEntry() = default;
    TCustomEntry(uint32_t id, const WCHAR* description) : Id(id), Description(description) {}
    TCustomEntry(const TCustomEntry&) = default;
    TCustomEntry& operator=(const TCustomEntry&) = default;
    virtual ~TCustomEntry() = default;

    // Id (tag 3), Deleted (tag 12), Description (tag 15); flags unused; true. Malformed input throws.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    // Copies Id, Description and Deleted.
    virtual void Assign(const TCustomEntry& other) { *this = other; }
    // Same Id and the same Description, compared exactly (null and empty equal); Deleted is not compared.
    virtual bool Equals(const TCustomEntry& other) const;

    uint32_t Id = 0;
    TStringEx Description;
    uint8_t Deleted = 0;
};

class TCustomEvent : public TCustomEntry {
public:
    using TCustomEntry::TCustomEntry;
};

class TCustomAction : public TCustomEntry {
public:
    using TCustomEntry::TCustomEntry;
};
