// Owned, streamable lists of recorded-video sequences. TVideoSequenceList (class id 80), the answer to a
// sequence query, adds two header values and a GUID ahead of the records.
//
// Records inside the lists carry no stamp or class id and are written with flags 0. Reading replaces
// the records; a read that fails part-way leaves the list empty (see core/streamable_list.h).
#pragma once

#include <cstdint>

#include "core/guid.h"
#include "core/streamable_list.h"
#include "entities/values/video_sequence.h"

class TVideoSequenceListBase : public TStreamableList<TVideoSequence> {
public:
    using TStreamableList<TVideoSequence>::TStreamableList;
};

class TVideoSequenceList : public TVideoSequenceListBase {
public:
    static constexpr uint32_t kClassId = kClassVideoSequenceList;

    TVideoSequenceList(uint32_t first, uint32_t second, const GUID& guid)
        : TVideoSequenceListBase(kClassId), first(first), second(second), guid(guid) {}
    // Copies of the records, the header values and the GUID.
    TVideoSequenceList(const TVideoSequenceList& other) = default;
    TVideoSequenceList& operator=(const TVideoSequenceList& other) = default;

    // The second header value (tag 3), the first (tag 3), the GUID (tag 8), the count (tag 6), each record.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Assign, then the other's header values and GUID.
    virtual TVideoSequenceList& CopyFrom(const TVideoSequenceList& other);
    // Reverses the records; then, unless n is 0xFFFFFFFF, drops records from the end until at most n remain.
    void Trim(uint32_t n);

    uint32_t GetFirstValue() const { return first; }
    uint32_t GetSecondValue() const { return second; }
    const TGuid& GetGuid() const { return guid; }

private:
    uint32_t first;
    uint32_t second;
    TGuid guid;
};
