// TScheduleEntity (class id 29, entity type 24): a time plan that names a script, a monitor, a camera, a
// user and a tile (the info group) and tells when it is active (the coverage group): always (type 0),
// every day between two times of day (any type but 0, 2 and 3), on chosen weekdays between them (type 2),
// or on one date (type 3).
//
// Stream form of this level: the coverage group (when present) as this level's with-timestamps flag,
// ScheduleType (tag 6), ScheduleDayIndex (tag 1), ScheduleStart and ScheduleEnd, then its timestamp when
// the flag is 1; then the info group (when present) as the four GUIDs (tag 8) and ScheduleTile (tag 3),
// then its timestamp. The flag belongs to the coverage group: without it none travels, and the writer's
// flags decide whether the info group's timestamp follows (a reader goes by the base entity's flag in the
// stream). Merge order: info, coverage.
#pragma once

#include <cstdint>

#include "core/entity.h"

class TTypedStream;

// What the schedule runs, and where.
struct TScheduleInfo {
    GUID ScheduleScriptGuid = GUID_NULL;
    GUID ScheduleMonitorGuid = GUID_NULL;
    GUID ScheduleCameraGuid = GUID_NULL;
    GUID ScheduleUserGuid = GUID_NULL;
    uint32_t ScheduleTile = 0;

    // The four GUIDs, then ScheduleTile; flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TScheduleInfo&) const = default;
};

// When the schedule is active.
struct TScheduleCoverage {
    uint32_t ScheduleType = 2;
    TDateTime ScheduleStart;
    TDateTime ScheduleEnd;
    // Weekday bits of type 2: bit 0 Sunday to bit 6 Saturday.
    uint8_t ScheduleDayIndex = 0;

    // ScheduleType (tag 6), ScheduleDayIndex, ScheduleStart, ScheduleEnd; flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TScheduleCoverage&) const = default;
};

class TScheduleEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassScheduleEntity;
    static constexpr uint32_t kEntityType = 24;

    // Type 2 without weekdays, start and end the current UTC time, null GUIDs, tile 0, zero timestamps;
    // none of this level's groups present.
    explicit TScheduleEntity(const GUID& guid);
    ~TScheduleEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // Whether the plan is active at t. Times of day count in whole seconds. Type 0: always; type 3: on
    // ScheduleStart's date from its time of day to ScheduleEnd's, both included; type 2: on the weekdays of
    // ScheduleDayIndex (by t's day of week), then as every other type: from the start's time of day
    // (included) to the end's (excluded), over midnight when the end comes before the start.
    bool CoversTime(const TDateTime& t) const;

    const TScheduleInfo& GetScheduleInfo() const { return Info; }
    const TScheduleCoverage& GetScheduleCoverage() const { return Coverage; }
    uint32_t GetScheduleType() const { return Coverage.ScheduleType; }
    TDateTime GetScheduleStart() const { return Coverage.ScheduleStart; }
    TDateTime GetScheduleEnd() const { return Coverage.ScheduleEnd; }
    uint8_t GetScheduleDayIndex() const { return Coverage.ScheduleDayIndex; }
    GUID GetScheduleScriptGuid() const { return Info.ScheduleScriptGuid; }
    GUID GetScheduleMonitorGuid() const { return Info.ScheduleMonitorGuid; }
    GUID GetScheduleCameraGuid() const { return Info.ScheduleCameraGuid; }
    GUID GetScheduleUserGuid() const { return Info.ScheduleUserGuid; }
    uint32_t GetScheduleTile() const { return Info.ScheduleTile; }

    // Each setter stores its value and marks its group present; the timestamp is not touched.
    void SetScheduleType(uint32_t type);
    void SetScheduleStart(const TDateTime& start);
    void SetScheduleEnd(const TDateTime& end);
    void SetScheduleDayIndex(uint8_t days);
    void SetScheduleScriptGuid(const GUID& guid);
    void SetScheduleMonitorGuid(const GUID& guid);
    void SetScheduleCameraGuid(const GUID& guid);
    void SetScheduleUserGuid(const GUID& guid);
    void SetScheduleTile(uint32_t tile);

    const TDateTime& GetScheduleCoverageTimestamp() const { return ScheduleCoverageTimestamp; }
    const TDateTime& GetScheduleInfoTimestamp() const { return ScheduleInfoTimestamp; }
    void SetScheduleCoverageTimestamp(TDateTime t) { ScheduleCoverageTimestamp = t; }
    void SetScheduleInfoTimestamp(TDateTime t) { ScheduleInfoTimestamp = t; }

protected:
    TScheduleInfo Info;
    TScheduleCoverage Coverage;
    TDateTime ScheduleCoverageTimestamp;
    TDateTime ScheduleInfoTimestamp;

private:
    static const TFieldGroupLevel<TScheduleEntity>& FieldGroups();
};
