/*
 * Implements the user level. A rights table maps right ids to bits of Right. FieldGroups lists six
 * timestamped groups in merge order, some with their own copy or reconcile hooks that apply the
 * level-5 rules. A separate stream form sets the order of the values and timestamps on the wire.
 * The virtual calls hand these to the shared level templates, with TDeviceEntity as the base
 * level, and every setter marks its group present.
 */
#include "entities/applications/user_entity.h"

#include <algorithm>

#include "core/field_group.h"
#include "entities/applications/password_hash.h"
#include "entities/applications/user_login.h"
#include "entities/values/event_action_record.h"

namespace {

// Right ids and their bits in Right; the first row with the id counts.
struct TRightRow {
    uint8_t rightId;
    uint32_t bit;
};
// RightBit(15) gives 0x08 and RightBit(16) gives 0x40; an id with no row, such as 1, gives 0.
constexpr TRightRow kRights[] = {{4, 0x01},  {2, 0x02}, {3, 0x04}, {15, 0x08},
                                 {14, 0x10}, {6, 0x20}, {16, 0x40}};

constexpr uint32_t kActions[] = {0x401, 0x402};
constexpr uint32_t kEvents[] = {0x400002BD, 0x400002BE, 0x400002BF};

// What a level-5 user's Right is sent as.
constexpr uint32_t kAllRights = 0xFFFFFFFF;

}  // namespace

const TFieldGroupLevel<TUserEntity>& TUserEntity::FieldGroups() {
    using E = TUserEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::PasswordHash, &E::PasswordTimestamp>(TFieldMask::kPasswordField),
        FieldGroup<E, &E::Right, &E::RightTimestamp>(TFieldMask::kRightField)
            .CopiedBy([](E& dst, const E& src) {
                // A level-5 sender's Right arrives as all ones, whatever it stored; any other
                // sender's value is copied as it stands.
                dst.Right = src.UserLevel == kFullAccessLevel ? kAllRights : src.Right;
            }),
        // After Right, so that a level-5 sender of both leaves Right at 7.
        FieldGroup<E, &E::UserLevel, &E::UserLevelTimestamp>(TFieldMask::kUserLevelField)
            .CopiedBy([](E& dst, const E& src) { dst.SetUserLevel(src.UserLevel); }),
        FieldGroup<E, &E::Email, &E::EmailTimestamp>(TFieldMask::kEmailField),
        FieldGroup<E, &E::Privileges, &E::PrivilegesTimestamp>(TFieldMask::kPrivilegesField)
            .CopiedBy([](E& dst, const E& src) { TBitMask::Copy(dst.Privileges, src.Privileges); }),
        FieldGroup<E, &E::PTZPriorityLevel, &E::PTZPriorityTimestamp>(TFieldMask::kPTZPriorityLevelField)
            .ReconciledBy([](E& dst, const E& src) {
                // Only Reconcile uses this hook, so a level-5 user's PTZ priority arrives as 0
                // there, while CopyFrom passes the stored value.
                dst.PTZPriorityLevel = src.UserLevel == kFullAccessLevel ? 0 : src.PTZPriorityLevel;
            }),
    };
    // The numbers are positions in groups above. The values go out in the order Right, Password,
    // UserLevel, Email, PTZPriorityLevel, Privileges, and after the flag the timestamps go out as
    // Password, Right, UserLevel, Email, PTZPriorityLevel, Privileges.
    static const TFieldStep form[] = {ValueStep(1),     ValueStep(0),     ValueStep(2),     ValueStep(3),
                                      ValueStep(5),     ValueStep(4),     kFlagStep,        TimestampStep(0),
                                      TimestampStep(1), TimestampStep(2), TimestampStep(3), TimestampStep(5),
                                      TimestampStep(4)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TUserEntity::TUserEntity(const GUID& guid)
    : TDeviceEntity(guid, kEntityType), PasswordHash(::PasswordHash(nullptr)) {
    SetClassId(kClassId);
    // The 28 bits are set only when Allocate reports success.
    if (Privileges.Allocate(kPrivilegeBits)) Privileges.SetAll(true);
}

bool TUserEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TUserEntity, TDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TUserEntity::IsActionSupported(uint32_t actionId) const {
    return std::find(std::begin(kActions), std::end(kActions), actionId) != std::end(kActions);
}

bool TUserEntity::IsEventSupported(uint32_t eventId) const {
    return std::find(std::begin(kEvents), std::end(kEvents), eventId) != std::end(kEvents);
}

bool TUserEntity::EnumSupportedActions(TSupportedActionList& actions) const {
    for (uint32_t id : kActions) AddSupportedAction(actions, id, 0, nullptr);
    return true;
}

bool TUserEntity::EnumSupportedEvents(TEventList& events) const {
    for (uint32_t id : kEvents) events.Add(id, 0, nullptr);
    return true;
}

bool TUserEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TUserEntity, TDeviceEntity>(*this, classId, out);
}

bool TUserEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TUserEntity, TDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TUserEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TUserEntity, TDeviceEntity>(*this, other, reply, FieldGroups());
}

void TUserEntity::SetPassword(const WCHAR* text) {
    GetFieldMask().SetPasswordField(true);
    // A null text still marks Password present but keeps the hash already stored.
    if (text) PasswordHash = ::PasswordHash(text);
}

void TUserEntity::SetPasswordHash(uint32_t hash) {
    GetFieldMask().SetPasswordField(true);
    PasswordHash = hash;
}

bool TUserEntity::HasPassword() const {
    return PasswordHash != ::PasswordHash(nullptr);
}

void TUserEntity::SetRight(uint32_t rights) {
    GetFieldMask().SetRightField(true);
    Right = rights;
}

void TUserEntity::SetUserLevel(uint8_t level) {
    GetFieldMask().SetUserLevelField(true);
    UserLevel = level;
    // SetRight also marks Right present, so a later copy sends the 7 along with the level.
    if (level == kFullAccessLevel) SetRight(kFullAccessRight);
}

void TUserEntity::SetEmail(const TStringEx& email) {
    GetFieldMask().SetEmailField(true);
    Email = email;
}

void TUserEntity::SetPrivileges(const TUserPrivileges& privileges) {
    GetFieldMask().SetPrivilegesField(true);
    Privileges = privileges;
}

void TUserEntity::SetPTZPriorityLevel(uint32_t level) {
    GetFieldMask().SetPTZPriorityLevelField(true);
    PTZPriorityLevel = level;
}

void TUserEntity::SetFullAccess(bool fullAccess) {
    // The level is 5 either way, so HasRight answers true for every id; the argument only chooses
    // the stored Right.
    SetUserLevel(kFullAccessLevel);
    SetRight(fullAccess ? kFullAccessRight : 0);
}

uint32_t TUserEntity::RightBit(uint8_t rightId) {
    // Linear search, so the first row with a matching id wins.
    for (const TRightRow& row : kRights)
        if (row.rightId == rightId) return row.bit;
    return 0;
}

void TUserEntity::GrantRight(uint8_t rightId) {
    // An id outside the table ORs in 0, which leaves Right unchanged but still marks it present.
    SetRight(Right | RightBit(rightId));
}

bool TUserEntity::HasRight(uint8_t rightId) const {
    // At level 5 the stored Right is not consulted.
    return UserLevel == kFullAccessLevel || (Right & RightBit(rightId)) != 0;
}

uint32_t TUserEntity::AddRight(uint32_t& rights, uint8_t rightId) {
    // Changes the caller's value in place and returns it, so calls can be chained.
    return rights |= RightBit(rightId);
}

bool TUserEntity::MatchesLogin(const TUserLogin& login) const {
    // The hash is compared first, and the name only when the hashes match.
    return login.GetPasswordHash() == PasswordHash && Name.Equals(login.GetUserName());
}
