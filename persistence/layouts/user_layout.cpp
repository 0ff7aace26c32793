// The user's store, on top of the device base: "Password" (the hash), "Right", "UserLevel", "Email",
// "PTZPriorityLevel" and "Privileges" (a stream message: the bit count and the bytes), each with its
// companion timestamp.
#include "entities/applications/user_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kPasswordValue = u"Password";
constexpr const WCHAR* kPasswordTimestamp = u"PasswordTimestamp";
constexpr const WCHAR* kRightValue = u"Right";
constexpr const WCHAR* kRightTimestamp = u"RightTimestamp";
constexpr const WCHAR* kUserLevelValue = u"UserLevel";
constexpr const WCHAR* kUserLevelTimestamp = u"UserLevelTimestamp";
constexpr const WCHAR* kEmailValue = u"Email";
constexpr const WCHAR* kEmailTimestamp = u"EmailTimestamp";
constexpr const WCHAR* kPTZPriorityValue = u"PTZPriorityLevel";
constexpr const WCHAR* kPTZPriorityTimestamp = u"PTZPriorityTimestamp";
constexpr const WCHAR* kPrivilegesValue = u"Privileges";
constexpr const WCHAR* kPrivilegesTimestamp = u"PrivilegesTimestamp";

// What a level-5 user's Right and PTZ priority read as when nothing is stored.
constexpr uint32_t kAllRights = 0xFFFFFFFF;

// The stored privileges, or an empty mask when they are missing or unreadable: a message that is not
// exactly a bit count and the bytes it needs (more bytes than the count needs are ignored).
TUserPrivileges ReadPrivileges(TConfigStore& store) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, nullptr, kPrivilegesValue);
    if (!bytes) return {};
    TMemoryStream message(bytes->data(), static_cast<uint32_t>(bytes->size()));
    if (!message.IsValid()) return {};
    TTypedStream stream(message);
    TUserPrivileges read;
    try {
        read.Stream(stream, false, 0);
    } catch (const TVexaException&) {
        return {};
    }
    if (message.GetRemaining() != 0) return {};
    return read;
}

}  // namespace

bool TEntityConfigSerializer::LoadUser(TConfigStore& store, TUserEntity& entity) {
    const bool device = LoadDevice(store, entity);

    // Every group is set whatever was read: a missing value keeps the entity's own.
    uint32_t value = entity.GetPasswordHash();
    (void)store.GetDword(nullptr, kPasswordValue, &value);  // missing: the current hash
    entity.SetPasswordHash(value);
    ReadTimestamp(store, kPasswordTimestamp, entity, &TUserEntity::SetPasswordTimestamp);

    // Right before UserLevel, the merge's order: a stored level 5 leaves Right 7.
    const bool fullAccess = entity.GetUserLevel() == TUserEntity::kFullAccessLevel;
    value = fullAccess ? kAllRights : entity.GetRight();
    (void)store.GetDword(nullptr, kRightValue, &value);  // missing: as above
    entity.SetRight(value);
    ReadTimestamp(store, kRightTimestamp, entity, &TUserEntity::SetRightTimestamp);

    value = entity.GetUserLevel();
    (void)store.GetDword(nullptr, kUserLevelValue, &value);  // missing: the current level
    entity.SetUserLevel(static_cast<uint8_t>(value));
    ReadTimestamp(store, kUserLevelTimestamp, entity, &TUserEntity::SetUserLevelTimestamp);

    TStringEx email = entity.GetEmail();
    (void)store.GetString(nullptr, kEmailValue, email);  // missing: the current address
    entity.SetEmail(email);
    ReadTimestamp(store, kEmailTimestamp, entity, &TUserEntity::SetEmailTimestamp);

    value = entity.GetUserLevel() == TUserEntity::kFullAccessLevel ? 0 : entity.GetPTZPriorityLevel();
    (void)store.GetDword(nullptr, kPTZPriorityValue, &value);  // missing: as above
    entity.SetPTZPriorityLevel(value);
    ReadTimestamp(store, kPTZPriorityTimestamp, entity, &TUserEntity::SetPTZPriorityTimestamp);

    entity.SetPrivileges(ReadPrivileges(store));
    ReadTimestamp(store, kPrivilegesTimestamp, entity, &TUserEntity::SetPrivilegesTimestamp);
    return device;
}

bool TEntityConfigSerializer::SaveUser(TConfigStore& store, const TUserEntity& entity) {
    TStoreWrites writes(SaveDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasPasswordField()) {
        writes(store.SetDword(nullptr, kPasswordValue, entity.GetPasswordHash()));
        writes(SetTimestamp(store, nullptr, kPasswordTimestamp, entity.GetPasswordTimestamp()));
    }
    if (mask.HasRightField()) {
        writes(store.SetDword(nullptr, kRightValue, entity.GetRight()));
        writes(SetTimestamp(store, nullptr, kRightTimestamp, entity.GetRightTimestamp()));
    }
    if (mask.HasUserLevelField()) {
        writes(store.SetDword(nullptr, kUserLevelValue, entity.GetUserLevel()));
        writes(SetTimestamp(store, nullptr, kUserLevelTimestamp, entity.GetUserLevelTimestamp()));
    }
    if (mask.HasEmailField()) {
        writes(store.SetString(nullptr, kEmailValue, entity.GetEmail()));
        writes(SetTimestamp(store, nullptr, kEmailTimestamp, entity.GetEmailTimestamp()));
    }
    if (mask.HasPTZPriorityLevelField()) {
        writes(store.SetDword(nullptr, kPTZPriorityValue, entity.GetPTZPriorityLevel()));
        writes(SetTimestamp(store, nullptr, kPTZPriorityTimestamp, entity.GetPTZPriorityTimestamp()));
    }
    if (mask.HasPrivilegesField()) {
        writes(SetStreamMessage(store, nullptr, kPrivilegesValue, entity.GetPrivileges()));
        writes(SetTimestamp(store, nullptr, kPrivilegesTimestamp, entity.GetPrivilegesTimestamp()));
    }
    return writes.Ok();
}
