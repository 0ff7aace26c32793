// TDwordList: an ordered list of 32-bit values (the ids of an event query).
//
// Reading replaces the list. The count read is never trusted: a count that the bytes left cannot hold
// (five bytes per value) is refused before anything is read or allocated, and a read that fails leaves
// the list empty; both throw the typed stream's exception. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class TTypedStream;

class TDwordList {
public:
    TDwordList() = default;
    TDwordList(const TDwordList& other) = default;
    TDwordList& operator=(const TDwordList& other) = default;
    virtual ~TDwordList() = default;

    // The count (tag 6), then each value (tag 6); flags unused; true.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    // Replaces the values by copies of other's.
    virtual void Assign(const TDwordList& other) { values = other.values; }

    uint32_t GetCount() const { return static_cast<uint32_t>(values.size()); }
    uint32_t operator[](uint32_t i) const { return values[i]; }
    void Add(uint32_t value) { values.push_back(value); }
    void Clear() { values.clear(); }
    bool operator==(const TDwordList& other) const { return values == other.values; }

private:
    std::vector<uint32_t> values;
};
