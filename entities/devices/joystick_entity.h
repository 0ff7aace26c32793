// TJoystickEntity (class id 14, entity type 10): a joystick, as a network device, with the value assigned
// to each of its four buttons (one field group, bit 16).
//
// Stream form of this level: the four buttons (tag 1 each, when present), this level's with-timestamps
// flag, then JoystickTimestamp.
#pragma once

#include <cstdint>

#include "entities/devices/network_device_entity.h"

// The values of buttons 1 to 4; a value member without class id.
class TJoystickButtons {
public:
    // Every button 0.
    TJoystickButtons() = default;
    TJoystickButtons(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) : buttons{b1, b2, b3, b4} {}

    // The value of button n (1 to 4); 0 for any other n.
    uint8_t GetButton(int32_t n) const { return n >= 1 && n <= 4 ? buttons[n - 1] : 0; }
    // Stores the value of button n (1 to 4) and true; any other n changes nothing and gives false.
    bool SetButton(int32_t n, uint8_t value);

    // Button1 to Button4, one element of tag 1 each. True.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TJoystickButtons&) const = default;

private:
    uint8_t buttons[4] = {};
};

class TJoystickEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassJoystickEntity;
    static constexpr uint32_t kEntityType = 10;

    // Buttons 1, 2, 3, 4 holding 1, 2, 3, 4; the group absent.
    explicit TJoystickEntity(const GUID& guid);
    ~TJoystickEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TJoystickButtons& GetButtons() const { return Buttons; }
    // Marks the group present and copies the four values; the timestamp is not touched.
    void SetButtons(const TJoystickButtons& buttons);
    const TDateTime& GetJoystickTimestamp() const { return JoystickTimestamp; }
    void SetJoystickTimestamp(TDateTime t) { JoystickTimestamp = t; }

protected:
    TJoystickButtons Buttons{1, 2, 3, 4};
    TDateTime JoystickTimestamp;

private:
    static const TFieldGroupLevel<TJoystickEntity>& FieldGroups();
};
