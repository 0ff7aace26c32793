// The site's store, on top of the header: its users as a GUID list in folder "User" with "UserTimestamp",
// and "SiteURL" with "SiteURLTimestamp".
#include "entities/applications/site_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kUserFolder = u"User";
constexpr const WCHAR* kUserTimestamp = u"UserTimestamp";
constexpr const WCHAR* kSiteURLValue = u"SiteURL";
constexpr const WCHAR* kSiteURLTimestamp = u"SiteURLTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadSite(TConfigStore& store, TSiteEntity& entity) {
    const bool header = LoadEntity(store, entity);
    // What is stored replaces the list, which is empty when nothing is.
    TGuidList users;
    (void)LoadGuidList(users, store, kUserFolder);  // a missing folder is an empty list
    entity.SetUsers(users);
    ReadTimestamp(store, kUserTimestamp, entity, &TSiteEntity::SetUserTimestamp);
    TStringEx url;
    if (store.GetString(nullptr, kSiteURLValue, url)) entity.SetSiteURL(url);
    ReadTimestamp(store, kSiteURLTimestamp, entity, &TSiteEntity::SetSiteURLTimestamp);
    return header;
}

bool TEntityConfigSerializer::SaveSite(TConfigStore& store, const TSiteEntity& entity) {
    TStoreWrites writes(SaveEntity(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasUserField()) {
        writes(SaveGuidList(entity.GetUsers(), store, kUserFolder));
        writes(SetTimestamp(store, nullptr, kUserTimestamp, entity.GetUserTimestamp()));
    }
    if (mask.HasSiteURLField()) {
        writes(store.SetString(nullptr, kSiteURLValue, entity.GetSiteURL()));
        writes(SetTimestamp(store, nullptr, kSiteURLTimestamp, entity.GetSiteURLTimestamp()));
    }
    return writes.Ok();
}
