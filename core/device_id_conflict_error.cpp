/*
 * Holds and moves the fields of a device-ID conflict result on top of TResult. Construction,
 * streaming, the description and copying each handle the result part through TResult first, then
 * the device ID and the holder.
 */
#include "core/device_id_conflict_error.h"

#include "core/error_object.h"
#include "core/stream_field.h"
#include "core/string_ex.h"

TDeviceIdConflictError::TDeviceIdConflictError(const GUID& requester, const GUID& holder, uint32_t deviceId)
    : TResult(kTypeId, kCode, requester), deviceId(deviceId), holder(holder) {}

// After construction the result fields are copied through TResult::Assign, which replaces the null
// entity.
TDeviceIdConflictError::TDeviceIdConflictError(const TDeviceIdConflictError& other)
    : TResult(kTypeId, kCode, GUID_NULL), deviceId(other.deviceId), holder(other.holder) {
    TResult::Assign(other);
}

bool TDeviceIdConflictError::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    const bool result = TResult::Stream(stream, bWrite, flags);
    // The ID travels as a signed 32-bit element and is cast back to unsigned when read.
    int32_t element = static_cast<int32_t>(deviceId);
    StreamField(stream, element, bWrite, 0);
    if (!bWrite) deviceId = static_cast<uint32_t>(element);
    holder.Stream(stream, bWrite, 0);
    return result;
}

bool TDeviceIdConflictError::GetDescription(TStringEx& out) const {
    TStringEx holderText;
    TGuid::FormatText(holderText, holder);
    // %d prints the ID as signed, so an ID above INT32_MAX shows as negative.
    TStringEx::Format(out, u"Error 0x%x: The Device ID %d is already use by Device %s.", resultCode,
                      static_cast<int32_t>(deviceId), holderText);
    return true;
}

void TDeviceIdConflictError::Assign(const TResult& other) {
    TResult::Assign(other);
    if (const auto* source = ResultCast<TDeviceIdConflictError>(other)) {
        deviceId = source->deviceId;
        holder = source->holder;
    }
}

bool TDeviceIdConflictError::CastTo(uint32_t typeId, void** out) {
    return CastErrorTo(*this, typeId, out);
}

TDeviceIdConflictError& TDeviceIdConflictError::operator=(const TDeviceIdConflictError& other) {
    if (&other != this) Assign(other);
    return *this;
}

bool TDeviceIdConflictError::AssignFrom(const TResult& other) {
    Assign(other);
    return true;
}
