// TUserEntity (class id 12, entity type 8): one user of the surveillance system: level, rights mask,
// password hash, e-mail address, privilege bits and PTZ priority. Only the hash of the password is ever
// kept (password_hash.h). A device entity, so it also carries an Event2Action list, attached entities
// and a UniqueID. A user always counts as running.
//
// Level 5 holds every right. A level-5 user's Right travels (CopyFrom and Reconcile) as 0xFFFFFFFF and its
// PTZ priority, in Reconcile, as 0; receiving level 5 also makes Right 7 and present.
//
// Stream form of this level: the present values Right, PasswordHash (tag 3 each), UserLevel (tag 1),
// Email (tag 15), PTZPriorityLevel (tag 3), then Privileges (TUserPrivileges' form), this level's
// with-timestamps flag, then the timestamps of Password, Right, UserLevel, Email, PTZPriorityLevel and
// Privileges. Merge order: Password, Right, UserLevel, Email, Privileges, PTZPriorityLevel.
#pragma once

#include <cstdint>

#include "entities/applications/user_privileges.h"
#include "entities/devices/device_entity.h"

class TUserLogin;

class TUserEntity : public TDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassUserEntity;
    static constexpr uint32_t kEntityType = 8;
    // The level that holds every right.
    static constexpr uint8_t kFullAccessLevel = 5;
    // The Right a level-5 user is given.
    static constexpr uint32_t kFullAccessRight = 7;
    // The bits of a new user's privileges (all set).
    static constexpr uint32_t kPrivilegeBits = 28;

    // Level 1, Right 0, the empty password's hash, no e-mail, 28 privilege bits all set, PTZ priority 1;
    // none of this level's groups present.
    explicit TUserEntity(const GUID& guid);
    TUserEntity(const TUserEntity& other) = default;
    ~TUserEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    uint32_t GetIsRunning() const override { return 1; }
    // Actions 0x401 and 0x402.
    bool IsActionSupported(uint32_t actionId) const override;
    // Events 0x400002BD to 0x400002BF.
    bool IsEventSupported(uint32_t eventId) const override;
    // The two actions, in that order (value 0, no notes); true.
    bool EnumSupportedActions(TSupportedActionList& actions) const override;
    // The three events, in that order; true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // Marks Password present; stores the text's hash unless the text is null.
    virtual void SetPassword(const WCHAR* text);
    // Stores the hash and marks Password present.
    virtual void SetPasswordHash(uint32_t hash);
    virtual uint32_t GetPasswordHash() const { return PasswordHash; }
    // Whether the hash differs from the empty password's.
    virtual bool HasPassword() const;

    uint8_t GetUserLevel() const { return UserLevel; }
    uint32_t GetRight() const { return Right; }
    const TStringEx& GetEmail() const { return Email; }
    const TUserPrivileges& GetPrivileges() const { return Privileges; }
    uint32_t GetPTZPriorityLevel() const { return PTZPriorityLevel; }

    // Setters mark their group present and touch no timestamp.
    void SetRight(uint32_t rights);
    // At level 5 Right also becomes 7 and present.
    void SetUserLevel(uint8_t level);
    void SetEmail(const TStringEx& email);
    void SetPrivileges(const TUserPrivileges& privileges);
    void SetPTZPriorityLevel(uint32_t level);
    // Level 5, then Right 7 (flag set) or 0.
    void SetFullAccess(bool fullAccess);
    // Right |= the right's bit (none for an id outside the rights table); marks Right present.
    void GrantRight(uint8_t rightId);
    // True at level 5; otherwise whether the right's bit is set (false for an id outside the table).
    bool HasRight(uint8_t rightId) const;
    // rights |= the right's bit; the new rights.
    static uint32_t AddRight(uint32_t& rights, uint8_t rightId);
    // The bit of a right id in Right; 0 for an id outside the rights table.
    static uint32_t RightBit(uint8_t rightId);

    // Equal hashes and the same name, compared exactly (case counts; null and empty are equal).
    bool MatchesLogin(const TUserLogin& login) const;

    const TDateTime& GetPasswordTimestamp() const { return PasswordTimestamp; }
    const TDateTime& GetRightTimestamp() const { return RightTimestamp; }
    const TDateTime& GetUserLevelTimestamp() const { return UserLevelTimestamp; }
    const TDateTime& GetEmailTimestamp() const { return EmailTimestamp; }
    const TDateTime& GetPrivilegesTimestamp() const { return PrivilegesTimestamp; }
    const TDateTime& GetPTZPriorityTimestamp() const { return PTZPriorityTimestamp; }
    void SetPasswordTimestamp(TDateTime t) { PasswordTimestamp = t; }
    void SetRightTimestamp(TDateTime t) { RightTimestamp = t; }
    void SetUserLevelTimestamp(TDateTime t) { UserLevelTimestamp = t; }
    void SetEmailTimestamp(TDateTime t) { EmailTimestamp = t; }
    void SetPrivilegesTimestamp(TDateTime t) { PrivilegesTimestamp = t; }
    void SetPTZPriorityTimestamp(TDateTime t) { PTZPriorityTimestamp = t; }

protected:
    uint8_t UserLevel = 1;
    uint32_t Right = 0;
    uint32_t PasswordHash;
    TStringEx Email;
    TUserPrivileges Privileges;
    uint32_t PTZPriorityLevel = 1;
    TDateTime PasswordTimestamp;
    TDateTime RightTimestamp;
    TDateTime UserLevelTimestamp;
    TDateTime EmailTimestamp;
    TDateTime PrivilegesTimestamp;
    TDateTime PTZPriorityTimestamp;

private:
    static const TFieldGroupLevel<TUserEntity>& FieldGroups();
};
