// TScheduleConflictError (result type 1): a failed operation whose encoders' schedules conflict; carries
// the GUIDs of those encoders. Built, streamed and cloned through TResultFactory.
#pragma once

#include <cstdint>

#include "core/guid_list.h"
#include "core/result.h"

class TScheduleConflictError : public TResult {
public:
    static constexpr uint32_t kTypeId = 1;

    TScheduleConflictError();
    // The result fields and a copy of the list.
    TScheduleConflictError(const TScheduleConflictError& other);
    TScheduleConflictError& operator=(const TScheduleConflictError&) = delete;
    ~TScheduleConflictError() override = default;

    // The result part; when it fails, false; else the encoder list.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool GetDescription(TStringEx& out) const override;
    // The result fields of any result; the list too when other is a schedule conflict.
    void Assign(const TResult& other) override;
    bool CastTo(uint32_t typeId, void** out) override;

    // Code 1 and the encoder added to the list.
    void AddConflict(const GUID& encoder);
    // Code 0 and an empty list.
    void ClearConflicts();
    const TGuidList& GetEncoders() const { return encoders; }

private:
    TGuidList encoders;
};
