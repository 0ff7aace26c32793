// The sequence query of an archive search (the argument of QuerySequence): a video sequence and
// positional numbers and flags; TMotionQuery (motion_query.h) extends it. The archiver gives the fields
// their meaning; this layer copies and marshals them unchanged. One thread at a time.
#pragma once

#include <cstdint>

#include "entities/values/video_sequence.h"

class TSequenceQuery {
public:
    TSequenceQuery() = default;
    TSequenceQuery(const TSequenceQuery& other) = default;
    TSequenceQuery& operator=(const TSequenceQuery& other) = default;
    virtual ~TSequenceQuery() = default;

    virtual void SetFlag2(uint8_t flag) { Flag2 = flag != 0; }
    // The sequence's body; B1, B2, B3 (tag 6); A1, A2 (tag 3); C (tag 6); Flag2, Flag1 (tag 12).
    // Flags unused; true.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    // The defaults; the sequence through its own Reset.
    virtual void Reset();

    TVideoSequence Sequence;
    int32_t A1 = 0;
    int32_t A2 = 0;
    uint32_t B1 = 5;
    uint32_t B2 = 0;
    uint32_t B3 = 0;
    bool Flag1 = false;
    int32_t C = -1;
    bool Flag2 = true;
};
