// TOutputPinEntity (class id 19, entity type 13): a digital output, with its default state and a list of
// behaviours, each tied to an event. It supports the events of its behaviours and the two events that
// drive the output to or from its default state.
//
// Stream form of this level: DefaultState (tag 6) and the behaviour list always, present or not; this
// level's with-timestamps flag; then the timestamps of DefaultState and BehaviorList, each only when its
// group is present.
#pragma once

#include <cstdint>

#include "entities/devices/behavior_list.h"
#include "entities/devices/io_pin_entity.h"

class TEventDescriptor;

class TOutputPinEntity : public TIoPinEntity {
public:
    static constexpr uint32_t kClassId = kClassOutputPinEntity;
    static constexpr uint32_t kEntityType = 13;
    // The events that set the output (behaviour 2 when the default state is 1, else 3) and reset it (the
    // reverse).
    static constexpr uint32_t kSetEventId = 0x400004B1;
    static constexpr uint32_t kResetEventId = 0x400004B2;

    // DefaultState 0, no behaviours; none of this level's groups present.
    explicit TOutputPinEntity(const GUID& guid);
    ~TOutputPinEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // True for the two events above and for the ID of any behaviour.
    bool IsEventSupported(uint32_t eventId) const override;
    // Adds the behaviours' IDs in list order, then the two events above (value 0, no notes); true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    int32_t GetDefaultState() const { return DefaultState; }
    const TBehaviorList& GetBehaviorList() const { return BehaviorList; }
    // The behaviour for the event: out.BehaviorType is set to 0 first. For the two events above, the type
    // they stand for (their other fields left alone) and true; otherwise a copy of the first behaviour with
    // that ID and true, or false when there is none.
    bool GetBehaviorForEvent(const TEventDescriptor& event, TBehavior& out) const;

    // Setters mark the group present and store the value; the timestamp is not touched.
    void SetDefaultState(uint32_t state);
    TBehaviorList& SetBehaviorList(const TBehaviorList& behaviors);

    const TDateTime& GetDefaultStateTimestamp() const { return DefaultStateTimestamp; }
    const TDateTime& GetBehaviorListTimestamp() const { return BehaviorListTimestamp; }
    void SetDefaultStateTimestamp(TDateTime t) { DefaultStateTimestamp = t; }
    void SetBehaviorListTimestamp(TDateTime t) { BehaviorListTimestamp = t; }

protected:
    int32_t DefaultState = 0;
    TBehaviorList BehaviorList;
    TDateTime DefaultStateTimestamp;
    TDateTime BehaviorListTimestamp;

private:
    static const TFieldGroupLevel<TOutputPinEntity>& FieldGroups();
};
