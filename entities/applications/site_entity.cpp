/*
 * Implements the site level. Its two field groups, User and SiteURL, each carry a timestamp and
 * use the standard stream form. Stream, CastTo, CopyFrom and Reconcile all pass this level and its
 * field groups to the shared level templates, with TEntity as the base level below. Every setter
 * marks its group present before storing, so a later copy or reconcile sends that field.
 */
#include "entities/applications/site_entity.h"

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

const TFieldGroupLevel<TSiteEntity>& TSiteEntity::FieldGroups() {
    using E = TSiteEntity;
    // The order of this array fixes the order of the values and of the timestamps in
    // StandardStreamForm, and the order in which the groups are merged.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::User, &E::UserTimestamp>(TFieldMask::kUserField),
        FieldGroup<E, &E::SiteURL, &E::SiteURLTimestamp>(TFieldMask::kSiteURLField),
    };
    static constexpr auto form = StandardStreamForm<2>();
    // A function-local static, built once on first use and shared by every site.
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TSiteEntity::TSiteEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TSiteEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TSiteEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TSiteEntity::EnumSupportedEvents(TEventList& events) const {
    // Value 0 and no notes; the list must already exist, since this only adds to it.
    events.Add(kEventId, 0, nullptr);
    return true;
}

bool TSiteEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TSiteEntity, TEntity>(*this, classId, out);
}

bool TSiteEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TSiteEntity, TEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TSiteEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TSiteEntity, TEntity>(*this, other, reply, FieldGroups());
}

bool TSiteEntity::AddUser(const GUID& user) {
    // The group is marked even when the user is already present, so even a no-op call makes the
    // whole list travel on the next merge.
    GetFieldMask().SetUserField(true);
    User.Add(user);
    return true;
}

bool TSiteEntity::RemoveUser(const GUID& user) {
    // Removing a user who is absent still marks the group and returns true.
    GetFieldMask().SetUserField(true);
    User.Remove(user);
    return true;
}

bool TSiteEntity::SetUsers(const TGuidList& users) {
    GetFieldMask().SetUserField(true);
    User = users;
    return true;
}

bool TSiteEntity::SetSiteURL(const TStringEx& url) {
    GetFieldMask().SetSiteURLField(true);
    SiteURL = url;
    return true;
}
