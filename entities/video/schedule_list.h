// TScheduleList (class id 83): the recording schedule of a video device: an owned list of schedule items
// in insertion order. The item that governs a moment is the active item with the greatest PeriodType, so
// a one-date item overrides a weekly one and a weekly one a daily one.
//
// It streams as the count (tag 6) and the items; reading replaces the list, and a read that fails part-way
// leaves it empty (core/streamable_list.h). It travels only inside its owner (no factory builds it). One
// thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable_list.h"
#include "entities/video/schedule_item.h"

class TScheduleList : public TStreamableList<TScheduleItem> {
public:
    static constexpr uint32_t kClassId = kClassScheduleList;

    TScheduleList() : TStreamableList<TScheduleItem>(kClassId) {}
    TScheduleList(const TScheduleList& other) = default;
    TScheduleList& operator=(const TScheduleList& other) {
        Assign(other);
        return *this;
    }
    ~TScheduleList() override = default;

    // Deletes the first item with that GUID; false when none has it.
    bool RemoveItem(const GUID& guid);
    // Appends a copy of item; the copy.
    TScheduleItem& AddItem(const TScheduleItem& item);
    // The first item with that GUID, or null.
    const TScheduleItem* FindItem(const GUID& guid) const;
    // True when some item overlaps item (TScheduleItem::Overlaps).
    bool FindConflict(const TScheduleItem& item) const;
    // Of the items active at the UTC moment t, the one with the greatest PeriodType, the first in list
    // order among equals; null when none is active.
    const TScheduleItem* FindActiveItem(const TDateTime& t) const;
};
