/*
 * Handles the base part of every application command: streams Code, Guid, Param1 and Param2 in
 * that order, answers casts to kind 0 only, and copies the base fields.
 */
#include "appconn/records/app_command.h"

#include "appconn/records/record_elements.h"

bool TAppCommand::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Code, bWrite, 0);
    StreamField(stream, Guid, bWrite, 0);
    StreamTag3(stream, Param1, bWrite);
    StreamTag3(stream, Param2, bWrite);
    return true;
}

bool TAppCommand::CastTo(uint32_t kind, TAppCommand** out) {
    *out = kind == kKind ? this : nullptr;
    return *out != nullptr;
}

bool TAppCommand::CastTo(uint32_t kind, const TAppCommand** out) const {
    TAppCommand* found = nullptr;
    // Reuses the mutable overload, which only compares the kind, and hands the result back as a
    // const pointer.
    const bool cast = const_cast<TAppCommand*>(this)->CastTo(kind, &found);
    *out = found;
    return cast;
}

void TAppCommand::Assign(const TAppCommand& other) {
    if (&other == this) return;
    Code = other.Code;
    Guid = other.Guid;
    Param1 = other.Param1;
    Param2 = other.Param2;
}
