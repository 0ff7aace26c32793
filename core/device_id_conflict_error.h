// TDeviceIdConflictError (result type 3, code 0x501): a device asked for a device ID that another device
// already holds; carries the ID and the holder. Built, streamed and cloned through TResultFactory.
#pragma once

#include <cstdint>

#include "core/guid.h"
#include "core/result.h"

class TDeviceIdConflictError : public TResult {
public:
    static constexpr uint32_t kTypeId = 3;
    static constexpr uint32_t kCode = 0x501;

    // The requesting device is the result's entity.
    TDeviceIdConflictError(const GUID& requester, const GUID& holder, uint32_t deviceId);
    TDeviceIdConflictError(const TDeviceIdConflictError& other);
    ~TDeviceIdConflictError() override = default;

    // The result part, then the device ID (tag 6) and the holder (tag 8) whatever the result part
    // answered; the result part's answer.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool GetDescription(TStringEx& out) const override;
    // The result fields of any result; device ID and holder too when other is a device ID conflict.
    void Assign(const TResult& other) override;
    bool CastTo(uint32_t typeId, void** out) override;
    // Every field of other; nothing for itself.
    virtual TDeviceIdConflictError& operator=(const TDeviceIdConflictError& other);
    // As Assign; true.
    virtual bool AssignFrom(const TResult& other);

    uint32_t GetDeviceId() const { return deviceId; }
    const TGuid& GetHolder() const { return holder; }

private:
    uint32_t deviceId;
    TGuid holder;
};
