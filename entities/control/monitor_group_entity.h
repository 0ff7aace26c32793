// TMonitorGroupEntity (class id 31, entity type 26): a named set of monitors with a display mode.
//
// Stream form of this level: MonitorGroup (the GUID list), GroupDisplayMode (tag 3), each when present;
// this level has no with-timestamps flag of its own: when the writer's flags are 1, the timestamps of
// GroupDisplayMode and then of MonitorGroup follow. A reader goes by the base entity's flag in the stream,
// whatever flags it was given. Merge order: GroupDisplayMode, MonitorGroup.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/guid_list.h"

class TMonitorGroupEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassMonitorGroupEntity;
    static constexpr uint32_t kEntityType = 26;

    // No monitors, display mode 0, zero timestamps; none of this level's groups present.
    explicit TMonitorGroupEntity(const GUID& guid);
    ~TMonitorGroupEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // The list itself, for callers that fill it in place; presence is not touched.
    const TGuidList& GetMonitorGroup() const { return MonitorGroup; }
    TGuidList& GetMonitorGroup() { return MonitorGroup; }
    uint32_t GetGroupDisplayMode() const { return GroupDisplayMode; }
    // Setters mark their group present; the timestamp is not touched.
    void SetMonitorGroup(const TGuidList& monitors);
    void SetGroupDisplayMode(uint32_t mode);

    const TDateTime& GetMonitorGroupTimestamp() const { return MonitorGroupTimestamp; }
    const TDateTime& GetGroupDisplayModeTimestamp() const { return GroupDisplayModeTimestamp; }
    void SetMonitorGroupTimestamp(TDateTime t) { MonitorGroupTimestamp = t; }
    void SetGroupDisplayModeTimestamp(TDateTime t) { GroupDisplayModeTimestamp = t; }

protected:
    TGuidList MonitorGroup;
    uint32_t GroupDisplayMode = 0;
    TDateTime MonitorGroupTimestamp;
    TDateTime GroupDisplayModeTimestamp;

private:
    static const TFieldGroupLevel<TMonitorGroupEntity>& FieldGroups();
};
