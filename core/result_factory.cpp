/*
 * Maps type ids to creators in a fixed table and builds every factory operation on that lookup.
 * Cloning creates a default object of the source's type and copies into it through the virtual
 * Assign. Reading checks the raw stamp, reads the type id, creates the object and lets it read its
 * own fields. Objects in flight are held by unique_ptr, so an early return or a throw from Stream
 * deletes them.
 */
#include "core/result_factory.h"

#include <memory>

#include "core/device_id_conflict_error.h"
#include "core/export_sequence_error.h"
#include "core/memory_stream.h"
#include "core/result.h"
#include "core/schedule_conflict_error.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"

namespace {

struct ResultClass {
    uint32_t typeId;
    TResultBase* (*create)();
};

// CreateResult scans this table in order, so the first entry wins for a repeated id; each creator
// gives only defaults, which Assign or Stream then overwrite.
constexpr ResultClass kResultClasses[] = {
    {TResult::kTypeId, []() -> TResultBase* { return new TResult(0, GUID_NULL); }},
    {TScheduleConflictError::kTypeId, []() -> TResultBase* { return new TScheduleConflictError(); }},
    {TExportSequenceError::kTypeId, []() -> TResultBase* { return new TExportSequenceError(0); }},
    {TDeviceIdConflictError::kTypeId,
     []() -> TResultBase* { return new TDeviceIdConflictError(GUID_NULL, GUID_NULL, 0xFFFFFFFF); }},
};

}  // namespace

TResultBase* TResultFactory::CreateResult(uint32_t typeId) {
    for (const ResultClass& entry : kResultClasses)
        if (entry.typeId == typeId) return entry.create();
    return nullptr;
}

TResultBase* TResultFactory::CloneResult(const TResultBase* source) {
    // Only TResult and its subclasses can be cloned; a null source also fails this cast and gives
    // null.
    const auto* from = dynamic_cast<const TResult*>(source);
    if (!from) return nullptr;
    std::unique_ptr<TResultBase> copy(CreateResult(source->GetTypeId()));
    auto* to = dynamic_cast<TResult*>(copy.get());
    if (!to) return nullptr;
    to->Assign(*from);
    return copy.release();
}

void TResultFactory::WriteResult(const TResultBase* result, TMemoryStream& stream) {
    TTypedStream typed(stream);
    WriteResultToTypedStream(result, typed);
}

void TResultFactory::WriteResultToTypedStream(const TResultBase* result, TTypedStream& stream) {
    if (!result) return;
    const uint32_t stamp = kObjectStreamStamp;
    uint32_t written = 0;
    // The stamp bypasses the typed elements and goes to the byte stream as four raw bytes, which
    // is what the reader checks before it reads any element.
    stream.GetByteStream().Write(&stamp, sizeof stamp, &written);
    uint32_t typeId = result->GetTypeId();
    TTypedValue type(typeId);
    stream.WriteValue(type);
    // Stream is one operation for both directions; in the write direction it does not change the object.
    const_cast<TResultBase*>(result)->Stream(stream, true, 0);
}

TResultBase* TResultFactory::ReadResult(TMemoryStream& stream) {
    TTypedStream typed(stream);
    return ReadResultFromTypedStream(typed);
}

TResultBase* TResultFactory::ReadResultFromTypedStream(TTypedStream& stream) {
    uint32_t stamp = 0;
    uint32_t read = 0;
    if (!stream.GetByteStream().Read(&stamp, sizeof stamp, &read) || read != sizeof stamp ||
        stamp != kObjectStreamStamp)
        return nullptr;
    uint32_t typeId = 0;
    TTypedValue type(typeId);
    stream.ReadValue(type);
    std::unique_ptr<TResultBase> result(CreateResult(typeId));
    if (!result) return nullptr;
    result->Stream(stream, false, 0);
    return result.release();
}

bool TResultFactory::ReleaseResult(TResultBase*& result) {
    delete result;
    result = nullptr;
    return true;
}
