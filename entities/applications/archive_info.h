// TArchiveInfo: the period of one encoder's archive that a restore brought back; TArchiveInfoList: those
// periods, one entry per encoder and period, in insertion order, with the overlap tests of a restore.
// The list is an owned list of class id 0 (core/streamable_list.h): it travels only inside the restore
// information, and a read that fails leaves it empty. One thread at a time.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "core/streamable_list.h"
#include "core/string_ex.h"

class TArchiveInfo {
public:
    // EncoderName (tag 15), the encoder GUID (tag 8), StartDatetime, EndDatetime. Flags unused; true.
    // Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // GUID, name (a null and an empty name are equal) and both dates (status and ticks).
    bool operator==(const TArchiveInfo& other) const;

    const TGuid& GetEncoderGuid() const { return EncoderGuid; }

    TGuid EncoderGuid;
    TStringEx EncoderName;
    TDateTime StartDatetime;
    TDateTime EndDatetime;
};

class TArchiveInfoList : public TStreamableList<TArchiveInfo> {
public:
    TArchiveInfoList() : TStreamableList<TArchiveInfo>(0) {}
    TArchiveInfoList(const TArchiveInfoList& other) = default;
    TArchiveInfoList& operator=(const TArchiveInfoList& other) {
        Assign(other);
        return *this;
    }

    // The first entry of that encoder, or null.
    const TArchiveInfo* Find(const TGuid& encoder) const;
    // The entries' encoder GUIDs in list order, each once.
    TGuidList GetEncoderGuids() const;
    // Periods are closed (both ends included) and compared by ticks. True when some entry of other
    // overlaps the first entry of this list with its encoder (entries of encoders this list lacks are
    // ignored).
    bool Overlaps(const TArchiveInfoList& other) const;
    // True when some entry overlaps the period from..to.
    bool Overlaps(const TDateTime& from, const TDateTime& to) const;

    // The same entries, by value, in the same order.
    bool operator==(const TArchiveInfoList& other) const;
};
