// TArchiveScheduleEntity (class id 20, entity type 14): a recording schedule of its own in the directory:
// one schedule item (the ScheduleList group, whose item always carries the entity's GUID) and the list of
// encoders that follow it. No events, no actions.
//
// Stream form of this level: the item, EncoderList (each when present), this level's with-timestamps flag,
// then their timestamps in that order; the merge order is the same. Whenever an item is copied into an
// entity (CopyFrom, either side of Reconcile), it takes the receiving entity's GUID.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/guid_list.h"
#include "entities/video/schedule_item.h"

class TArchiveScheduleEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassArchiveScheduleEntity;
    static constexpr uint32_t kEntityType = 14;

    // A default item carrying guid, no encoders, zero timestamps; none of this level's groups present.
    explicit TArchiveScheduleEntity(const GUID& guid);
    ~TArchiveScheduleEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // 1, except for a one-date schedule whose end (its stop time on its end day, moved by the daylight
    // bias when now and the stop time lie in different seasons) lies before now: 0.
    uint32_t GetIsRunning() const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TScheduleItem& GetScheduleList() const { return ScheduleList; }
    const TGuidList& GetEncoderList() const { return EncoderList; }

    // Setters mark the group present and store the value; the item takes this entity's GUID. The
    // timestamp is not touched.
    void SetScheduleList(const TScheduleItem& item);
    void SetEncoderList(const TGuidList& encoders);

    const TDateTime& GetScheduleListTimestamp() const { return ScheduleListTimestamp; }
    const TDateTime& GetEncoderListTimestamp() const { return EncoderListTimestamp; }
    void SetScheduleListTimestamp(TDateTime t) { ScheduleListTimestamp = t; }
    void SetEncoderListTimestamp(TDateTime t) { EncoderListTimestamp = t; }

protected:
    TScheduleItem ScheduleList;
    TGuidList EncoderList;
    TDateTime ScheduleListTimestamp;
    TDateTime EncoderListTimestamp;

private:
    // The item, carrying this entity's GUID.
    void SetItem(const TScheduleItem& item);
    static const TFieldGroupLevel<TArchiveScheduleEntity>& FieldGroups();
};
