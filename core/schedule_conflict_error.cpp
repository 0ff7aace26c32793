/*
 * Extends TResult with a list of encoder GUIDs that travels with it. AddConflict sets code 1 and
 * appends, and Stream puts the list after the result fields. Assign copies the list only from
 * another schedule conflict, so cloning through the factory keeps it.
 */
#include "core/schedule_conflict_error.h"

#include "core/error_object.h"
#include "core/string_ex.h"

TScheduleConflictError::TScheduleConflictError() : TResult(kTypeId, 0, GUID_NULL) {}

TScheduleConflictError::TScheduleConflictError(const TScheduleConflictError& other)
    : TResult(kTypeId, 0, GUID_NULL), encoders(other.encoders) {
    // The qualified call copies only the result fields, since the list is already copied above.
    TResult::Assign(other);
}

bool TScheduleConflictError::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    if (!TResult::Stream(stream, bWrite, flags)) return false;
    return encoders.Stream(stream, bWrite, flags);
}

bool TScheduleConflictError::GetDescription(TStringEx& out) const {
    static constexpr TErrorText kTexts[] = {
        {0, u"No Error: The operation completed successfully."},
        {1, u"There is a conflict with the existing schedules of one or more encoders."},
    };
    // Only codes 0 and 1 have texts of their own here.
    return DescribeErrorCode(kTexts, resultCode, out);
}

void TScheduleConflictError::Assign(const TResult& other) {
    TResult::Assign(other);
    if (const auto* source = ResultCast<TScheduleConflictError>(other)) encoders = source->encoders;
}

bool TScheduleConflictError::CastTo(uint32_t typeId, void** out) {
    return CastErrorTo(*this, typeId, out);
}

void TScheduleConflictError::AddConflict(const GUID& encoder) {
    resultCode = 1;
    encoders.Add(encoder);
}

void TScheduleConflictError::ClearConflicts() {
    resultCode = 0;
    encoders.Clear();
}
