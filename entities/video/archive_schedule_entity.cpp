/*
 * Gives the archive schedule entity its field groups, stream, cast, copy and merge, each through
 * the shared level templates with TEntity as the level below. The field-group table is built once
 * and shared by streaming, copying and Reconcile. Every path that stores an item (the setter, and
 * copies made through the group's copier) goes through SetItem, so the item always carries this
 * entity's GUID. GetIsRunning reads the current UTC clock and the item's stop time to decide
 * whether a one-date schedule has ended.
 */
#include "entities/video/archive_schedule_entity.h"

#include "core/field_group.h"
#include "entities/values/daylight_saving.h"

const TFieldGroupLevel<TArchiveScheduleEntity>& TArchiveScheduleEntity::FieldGroups() {
    using E = TArchiveScheduleEntity;
    // The ScheduleList copier replaces a plain member copy so that a copied item takes the
    // receiver's GUID rather than the source's.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::ScheduleList, &E::ScheduleListTimestamp>(TFieldMask::kScheduleListField)
            .CopiedBy([](E& dst, const E& src) { dst.SetItem(src.ScheduleList); }),
        FieldGroup<E, &E::EncoderList, &E::EncoderListTimestamp>(TFieldMask::kEncoderListField),
    };
    static constexpr auto form = StandardStreamForm<2>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TArchiveScheduleEntity::TArchiveScheduleEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    // The TEntity constructor sets the base class id, so this entity's own id is set afterwards.
    SetClassId(kClassId);
    ScheduleList.Guid = guid;
}

bool TArchiveScheduleEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TArchiveScheduleEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

uint32_t TArchiveScheduleEntity::GetIsRunning() const {
    if (ScheduleList.PeriodType != TScheduleItem::kOneDate) return 1;
    const TDateTime exact = TDateTime::NowUtc();
    // Seconds are dropped from now, so a stop at 18:30 still counts as running at 18:30:59 but not
    // at 18:31.
    const TDateTime now(exact.GetYear(), exact.GetMonth(), exact.GetDay(), exact.GetHour(),
                        exact.GetMinute());
    const TDateTime& stop = ScheduleList.StopTime;
    int hour = stop.GetHour();
    const bool nowInDaylight = now.IsDaylightSavingDay();
    // The bias is applied only when now and the stop time lie in different seasons. In the Central
    // Europe test, a winter stop of 18:30 judged in summer becomes 17:30.
    if (nowInDaylight != stop.IsDaylightSavingDay())
        hour += nowInDaylight ? DaylightBiasHours() : -DaylightBiasHours();
    // An hour moved outside the day carries into the day before or after.
    TTimeSpan sinceMidnight;
    sinceMidnight.SetTimeSpan(0, hour, stop.GetMinute(), 0, 0, 0, 0);
    const TDateTime end = ScheduleList.GetEndDate() + sinceMidnight;
    // The comparison is inclusive: an end equal to now still counts as running.
    return end.ticks >= now.ticks ? 1 : 0;
}

bool TArchiveScheduleEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TArchiveScheduleEntity, TEntity>(*this, classId, out);
}

bool TArchiveScheduleEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TArchiveScheduleEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TArchiveScheduleEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TArchiveScheduleEntity, TEntity>(*this, other, reply, FieldGroups());
}

void TArchiveScheduleEntity::SetScheduleList(const TScheduleItem& item) {
    GetFieldMask().SetScheduleListField(true);
    SetItem(item);
}

void TArchiveScheduleEntity::SetEncoderList(const TGuidList& encoders) {
    GetFieldMask().SetEncoderListField(true);
    EncoderList = encoders;
}

// The GUID is written after the assignment because the assignment brings the source item's GUID.
void TArchiveScheduleEntity::SetItem(const TScheduleItem& item) {
    ScheduleList = item;
    ScheduleList.Guid = GetGuid();
}
