/*
 * Output-pin behaviours stream field by field. The list offers lookup by event id and builders for
 * the three behaviour types.
 */
#include "entities/devices/behavior_list.h"

#include <memory>

#include "core/field_group.h"

bool TBehavior::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // The order of this loop fixes the stream order: ID, type, duty cycle, period, pulse count.
    for (int32_t* value : {&ID, &BehaviorType, &DutyCycle, &Period, &NbPulse})
        StreamField(stream, *value, bWrite, 0);
    return true;
}

const TBehavior* TBehaviorList::FindBehavior(uint32_t id) const {
    // ID is compared as unsigned, so a stored -1 matches id 0xFFFFFFFF.
    for (const auto& behavior : items)
        if (static_cast<uint32_t>(behavior->ID) == id) return behavior.get();
    return nullptr;
}

void TBehaviorList::AddBehaviorType1(uint32_t id, int32_t dutyCycle, int32_t period, int32_t pulseCount) {
    Append(
        std::make_unique<TBehavior>(TBehavior{static_cast<int32_t>(id), 1, dutyCycle, period, pulseCount}));
}

void TBehaviorList::AddBehaviorType2(uint32_t id) {
    Append(std::make_unique<TBehavior>(TBehavior{static_cast<int32_t>(id), 2, 0, 0, 1}));
}

void TBehaviorList::AddBehaviorType3(uint32_t id) {
    Append(std::make_unique<TBehavior>(TBehavior{static_cast<int32_t>(id), 3, 0, 0, 1}));
}
