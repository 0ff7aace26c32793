/*
 * Implements the schedule level. Two plain structs stream the info and coverage members in a fixed
 * order, and a static table makes each struct one group with one timestamp. Coverage is streamed
 * first and carries the level's flag through GroupFlagStep(1), so the flag goes out only when
 * coverage is present. CoversTime compares times of day as whole-second tick counts built by
 * TimeOfDay, and uses SameDate only for type 3. Every setter marks the presence bit of the struct
 * it writes into.
 */
#include "entities/control/schedule_entity.h"

#include "core/field_group.h"
#include "entities/values/signed_word_field.h"

namespace {

// 100-nanosecond ticks.
constexpr int64_t kTicksPerSecond = 10'000'000;

// The time of day to the whole second, as a date-time on 1601-01-01.
int64_t TimeOfDay(const TDateTime& t) {
    // Milliseconds are dropped: 22:00:00.900 gives 79,200 s, or 792,000,000,000 ticks, the same
    // result as 22:00:00.000.
    return (t.GetHour() * 3600LL + t.GetMinute() * 60LL + t.GetSecond()) * kTicksPerSecond;
}

bool SameDate(const TDateTime& a, const TDateTime& b) {
    // Compares calendar fields only, so any two moments on the same day match.
    return a.GetYear() == b.GetYear() && a.GetMonth() == b.GetMonth() && a.GetDay() == b.GetDay();
}

}  // namespace

bool TScheduleInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // Reading and writing run the same calls in the same order, so the two directions cannot drift
    // apart.
    StreamField(stream, ScheduleScriptGuid, bWrite, 0);
    StreamField(stream, ScheduleMonitorGuid, bWrite, 0);
    StreamField(stream, ScheduleCameraGuid, bWrite, 0);
    StreamField(stream, ScheduleUserGuid, bWrite, 0);
    StreamField(stream, ScheduleTile, bWrite, 0);
    return true;
}

bool TScheduleCoverage::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // ScheduleType goes through the signed-word helper, ScheduleDayIndex through the plain field
    // form, and the two date-times stream themselves.
    StreamWordAsSigned(stream, ScheduleType, bWrite);
    StreamField(stream, ScheduleDayIndex, bWrite, 0);
    ScheduleStart.Stream(stream, bWrite, 0);
    ScheduleEnd.Stream(stream, bWrite, 0);
    return true;
}

const TFieldGroupLevel<TScheduleEntity>& TScheduleEntity::FieldGroups() {
    using E = TScheduleEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Info, &E::ScheduleInfoTimestamp>(TFieldMask::kScheduleInfoField),
        FieldGroup<E, &E::Coverage, &E::ScheduleCoverageTimestamp>(TFieldMask::kScheduleCoverageField),
    };
    // Index 1 is Coverage and index 0 is Info. Coverage's value and timestamp come before Info's,
    // even though Info is first in the array.
    static const TFieldStep form[] = {GroupFlagStep(1), ValueStep(1), TimestampStep(1), ValueStep(0),
                                      TimestampStep(0)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TScheduleEntity::TScheduleEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    SetClassId(kClassId);
    // Start and end are both the current UTC time, so they are equal. Until they are set, any type
    // but 0 and 3 covers nothing. A fresh entity (type 2, no weekday bits) never covers any
    // moment.
    Coverage.ScheduleStart = TDateTime::NowUtc();
    Coverage.ScheduleEnd = Coverage.ScheduleStart;
}

bool TScheduleEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TScheduleEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TScheduleEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TScheduleEntity, TEntity>(*this, classId, out);
}

bool TScheduleEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TScheduleEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TScheduleEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TScheduleEntity, TEntity>(*this, other, reply, FieldGroups());
}

bool TScheduleEntity::CoversTime(const TDateTime& t) const {
    const uint32_t type = Coverage.ScheduleType;
    // Type 0 skips the weekday and time checks entirely.
    if (type == 0) return true;
    const int64_t now = TimeOfDay(t);
    const int64_t start = TimeOfDay(Coverage.ScheduleStart);
    const int64_t end = TimeOfDay(Coverage.ScheduleEnd);
    // Type 3 includes its end and never wraps past midnight: if the end comes before the start,
    // nothing on that date matches.
    if (type == 3) return SameDate(t, Coverage.ScheduleStart) && start <= now && now <= end;
    if (type == 2) {
        const int dayOfWeek = t.GetDayOfWeek();  // 1 = Sunday
        // Day 1 (Sunday) tests bit 0 and day 7 (Saturday) tests bit 6. Monday is day 2, so 0x3E
        // covers it and 0x01 does not. The day is t's own, so after midnight a night that began on
        // Monday is judged by Tuesday's bit.
        if (dayOfWeek < 1 || (Coverage.ScheduleDayIndex & (1u << (dayOfWeek - 1))) == 0) return false;
    }
    // When the end comes before the start, the range wraps past midnight. With start 22:00 and end
    // 06:00, the moment 05:59:59 is below the end and is covered; 06:00 matches neither side and
    // is not.
    if (end < start) return now < end || now >= start;
    // Start is included and end excluded, so start == end covers nothing.
    return start <= now && now < end;
}

void TScheduleEntity::SetScheduleType(uint32_t type) {
    // All four coverage setters mark the coverage bit, so setting any one member makes the whole
    // struct travel.
    GetFieldMask().SetScheduleCoverageField(true);
    Coverage.ScheduleType = type;
}

void TScheduleEntity::SetScheduleStart(const TDateTime& start) {
    GetFieldMask().SetScheduleCoverageField(true);
    Coverage.ScheduleStart = start;
}

void TScheduleEntity::SetScheduleEnd(const TDateTime& end) {
    GetFieldMask().SetScheduleCoverageField(true);
    Coverage.ScheduleEnd = end;
}

void TScheduleEntity::SetScheduleDayIndex(uint8_t days) {
    GetFieldMask().SetScheduleCoverageField(true);
    Coverage.ScheduleDayIndex = days;
}

void TScheduleEntity::SetScheduleScriptGuid(const GUID& guid) {
    // All five info setters mark the info bit; the coverage bit is left as it is.
    GetFieldMask().SetScheduleInfoField(true);
    Info.ScheduleScriptGuid = guid;
}

void TScheduleEntity::SetScheduleMonitorGuid(const GUID& guid) {
    GetFieldMask().SetScheduleInfoField(true);
    Info.ScheduleMonitorGuid = guid;
}

void TScheduleEntity::SetScheduleCameraGuid(const GUID& guid) {
    GetFieldMask().SetScheduleInfoField(true);
    Info.ScheduleCameraGuid = guid;
}

void TScheduleEntity::SetScheduleUserGuid(const GUID& guid) {
    GetFieldMask().SetScheduleInfoField(true);
    Info.ScheduleUserGuid = guid;
}

void TScheduleEntity::SetScheduleTile(uint32_t tile) {
    GetFieldMask().SetScheduleInfoField(true);
    Info.ScheduleTile = tile;
}
