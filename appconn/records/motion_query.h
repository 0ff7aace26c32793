// The motion query of an archive search (the argument of QueryMotion and QueryMotion2): a sequence query,
// three positional numbers and the grid of cells in which motion counts. One thread at a time.
#pragma once

#include <cstdint>

#include "appconn/records/sequence_query.h"
#include "entities/video/motion_mask.h"

class TMotionQuery : public TSequenceQuery {
public:
    TMotionQuery() = default;
    TMotionQuery(const TMotionQuery& other) = default;
    TMotionQuery& operator=(const TMotionQuery& other) = default;
    ~TMotionQuery() override = default;

    // The sequence query's body; M3, M1, M2 (tag 3); the grid's body.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // The base Reset, then M1, M2 and M3; the grid stays.
    void Reset() override;

    int32_t M1 = 100;
    int32_t M2 = 0;
    int32_t M3 = 0;
    TMotionMask Mask;
};
