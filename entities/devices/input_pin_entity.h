// TInputPinEntity (class id 18, entity type 12): a digital input. It adds its default state, the two
// action ids its rising and falling edges stand for (one field group with one timestamp), and whether it
// raises its event on a schedule. It supports exactly the actions held in its two edges.
//
// Stream form of this level: RisingEdge and FallingEdge (tag 3 each), DefaultState, EventOnSchedule (tag
// 12 each), each group when present; this level's with-timestamps flag; then the timestamps of
// DefaultState, the edges and EventOnSchedule. Merge order: DefaultState, the edges, EventOnSchedule.
#pragma once

#include <cstdint>

#include "entities/devices/io_pin_entity.h"

class TInputPinEntity : public TIoPinEntity {
public:
    static constexpr uint32_t kClassId = kClassInputPinEntity;
    static constexpr uint32_t kEntityType = 12;
    static constexpr uint32_t kDefaultRisingEdge = 0x901;
    static constexpr uint32_t kDefaultFallingEdge = 0x902;

    // DefaultState false, edges 0x901 and 0x902, EventOnSchedule false; none of this level's groups present.
    explicit TInputPinEntity(const GUID& guid);
    ~TInputPinEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // True for the ids held in the two edges.
    bool IsActionSupported(uint32_t actionId) const override;
    // Adds RisingEdge, then FallingEdge (value 0, no notes); true.
    bool EnumSupportedActions(TSupportedActionList& actions) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    bool GetDefaultState() const { return DefaultState; }
    bool GetEventOnSchedule() const { return EventOnSchedule; }
    // The id of edge 0 (rising) or 1 (falling); 0 for any other index.
    uint32_t GetEdge(uint32_t index) const;

    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetDefaultState(bool state);
    void SetEventOnSchedule(bool onSchedule);
    // Edge 0 (rising) or 1 (falling) takes the id, or its default for id 0; any other index does nothing.
    void SetEdge(uint32_t index, uint32_t actionId);

    const TDateTime& GetDefaultStateTimestamp() const { return DefaultStateTimestamp; }
    // The one timestamp of both edges.
    const TDateTime& GetRisingEdgeTimestamp() const { return RisingEdgeTimestamp; }
    const TDateTime& GetEventOnScheduleTimestamp() const { return EventOnScheduleTimestamp; }
    void SetDefaultStateTimestamp(TDateTime t) { DefaultStateTimestamp = t; }
    void SetRisingEdgeTimestamp(TDateTime t) { RisingEdgeTimestamp = t; }
    void SetEventOnScheduleTimestamp(TDateTime t) { EventOnScheduleTimestamp = t; }

protected:
    bool DefaultState = false;
    uint32_t RisingEdge = kDefaultRisingEdge;
    uint32_t FallingEdge = kDefaultFallingEdge;
    bool EventOnSchedule = false;
    TDateTime DefaultStateTimestamp;
    TDateTime RisingEdgeTimestamp;
    TDateTime EventOnScheduleTimestamp;

private:
    static const TFieldGroupLevel<TInputPinEntity>& FieldGroups();
};
