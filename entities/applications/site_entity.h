// TSiteEntity (class id 4, entity type 7): a named place of the surveillance system with a web address and
// the users that belong to it. A site always counts as running and raises one event, kEventId.
//
// Stream form of this level: User (the GUID list), SiteURL (tag 15), each when present, this level's
// with-timestamps flag, then their timestamps in that order. The user list is merged whole: a newer list
// replaces the older one, never element by element.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/guid_list.h"

class TSiteEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassSiteEntity;
    static constexpr uint32_t kEntityType = 7;
    static constexpr uint32_t kEventId = 0x4000044D;

    // No users, no address, zero timestamps; none of this level's groups present.
    explicit TSiteEntity(const GUID& guid);
    ~TSiteEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Always 1, whatever the header's IsRunning holds.
    uint32_t GetIsRunning() const override { return 1; }
    bool IsEventSupported(uint32_t eventId) const override { return eventId == kEventId; }
    // Adds kEventId (value 0, no notes); true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TGuidList& GetUsers() const { return User; }
    const TStringEx& GetSiteURL() const { return SiteURL; }
    bool HasUser(const GUID& user) const { return User.Contains(user); }

    // Each marks its group present, even when the list does not change; true.
    bool AddUser(const GUID& user);
    bool RemoveUser(const GUID& user);
    bool SetUsers(const TGuidList& users);
    bool SetSiteURL(const TStringEx& url);

    const TDateTime& GetUserTimestamp() const { return UserTimestamp; }
    const TDateTime& GetSiteURLTimestamp() const { return SiteURLTimestamp; }
    void SetUserTimestamp(TDateTime t) { UserTimestamp = t; }
    void SetSiteURLTimestamp(TDateTime t) { SiteURLTimestamp = t; }

protected:
    TGuidList User;
    TStringEx SiteURL;
    TDateTime UserTimestamp;
    TDateTime SiteURLTimestamp;

private:
    static const TFieldGroupLevel<TSiteEntity>& FieldGroups();
};
