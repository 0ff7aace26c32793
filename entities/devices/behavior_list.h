// TBehavior and TBehaviorList: what an output pin does when an event fires. A behaviour is tied to one
// event id (ID); type 1 is a pulse pattern (duty cycle, period, pulse count), types 2 and 3 take no
// parameters.
//
// The list is owned and ordered; it streams as the count (tag 6) and each behaviour's five numbers (tag 6
// each, in declaration order). Reading replaces it, and a read that fails part-way leaves it empty
// (core/streamable_list.h). Class id 0: it travels only inside its output pin.
#pragma once

#include <cstdint>

#include "core/streamable_list.h"

struct TBehavior {
    // The event id that triggers the behaviour.
    int32_t ID = 0;
    // 1 pulse (uses the three fields below), 2 and 3 without parameters.
    int32_t BehaviorType = 0;
    int32_t DutyCycle = 0;
    int32_t Period = 0;
    int32_t NbPulse = 1;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TBehavior&) const = default;
};

class TBehaviorList : public TStreamableList<TBehavior> {
public:
    TBehaviorList() : TStreamableList<TBehavior>(0) {}
    TBehaviorList(const TBehaviorList& other) = default;
    TBehaviorList& operator=(const TBehaviorList& other) {
        Assign(other);
        return *this;
    }

    // The first behaviour with that ID, or null.
    const TBehavior* FindBehavior(uint32_t id) const;
    // Appends a behaviour of type 1 with those parameters.
    void AddBehaviorType1(uint32_t id, int32_t dutyCycle, int32_t period, int32_t pulseCount);
    // Append a behaviour of type 2, respectively 3: duty cycle 0, period 0, one pulse.
    void AddBehaviorType2(uint32_t id);
    void AddBehaviorType3(uint32_t id);
};
